// Relative file names: StgCreateDocfile and StgOpenStorage resolve them against the current
// directory, the root's Stat reports the full name, and a relative name into the prefix keeps the
// prefix's rule on links.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/own/api/errors.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/scoped_prefix.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

class RelativeNameTest : public StgTest {
 protected:
  RelativeNameTest() : m_previous(fs::current_path()) {
    fs::create_directories(m_work);
    fs::create_directories(m_outside);
  }
  ~RelativeNameTest() override { fs::current_path(m_previous); }

  // The root's Stat name of the file at path, made new and opened again.
  void ExpectFullName(const char16_t* path, const std::u16string& full_name) {
    {
      InterfaceRef<IStorage> root;
      ASSERT_EQ(StgCreateDocfile(path, kCreateMode, 0, root.Address()), S_OK);
      EXPECT_EQ(StatName(root.Get()), full_name);
    }
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path, nullptr, kReadMode, nullptr, 0, root.Address()), S_OK);
    EXPECT_EQ(StatName(root.Get()), full_name);
  }

  static std::u16string StatName(IStorage* storage) {
    STATSTG stat{};
    if (storage->Stat(&stat, STATFLAG_DEFAULT) != S_OK) return u"(Stat failed)";
    std::u16string name = stat.pwcsName;
    CoTaskMemFree(stat.pwcsName);
    return name;
  }

  const fs::path m_top = fs::canonical(m_dir.Path());
  const fs::path m_prefix = m_top / "prefix";
  const fs::path m_work = m_prefix / "drive_c" / "work";
  const fs::path m_outside = m_top / "outside";
  const fs::path m_previous;
};

TEST_F(RelativeNameTest, InADriveTheFullNameIsTheDrivePath) {
  const ScopedPrefix prefix(m_prefix.c_str());
  fs::current_path(m_work);
  ExpectFullName(u"rel.stg", u"C:\\work\\rel.stg");
  ExpectFullName(u".\\a\\..\\dot.stg", u"C:\\work\\dot.stg");
  ExpectFullName(u"..\\up.stg", u"C:\\up.stg");
  EXPECT_TRUE(fs::is_regular_file(m_work / "rel.stg"));
  EXPECT_TRUE(fs::is_regular_file(m_work / "dot.stg"));
  EXPECT_TRUE(fs::is_regular_file(m_prefix / "drive_c" / "up.stg"));
}

TEST_F(RelativeNameTest, OutsideTheDrivesTheFullNameIsTheHostPath) {
  const ScopedPrefix prefix(m_prefix.c_str());
  fs::current_path(m_outside);
  const std::string host = (m_outside / "rel.stg").string();
  ExpectFullName(u"rel.stg", std::u16string(host.begin(), host.end()));
  EXPECT_TRUE(fs::is_regular_file(m_outside / "rel.stg"));
}

// No relative name leaves a drive, and none follows a link below the prefix, whether the current
// directory is in the drive or outside the prefix.
TEST_F(RelativeNameTest, NoRelativeNameLeavesTheDriveOrFollowsALinkBelowThePrefix) {
  const ScopedPrefix prefix(m_prefix.c_str());
  fs::create_directory_symlink(m_outside, m_work / "out");
  fs::current_path(m_work);
  struct Case {
    const char16_t* path;
    HRESULT create;
  };
  for (const Case& c : {
           Case{u"out\\new.stg", STG_E_ACCESSDENIED},
           Case{u"..\\..\\..\\outside\\new.stg", STG_E_PATHNOTFOUND},
           Case{u"..\\..\\drive_c\\work\\new.stg", STG_E_PATHNOTFOUND},
       }) {
    SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
    InterfaceRef<IStorage> root;
    EXPECT_EQ(StgCreateDocfile(c.path, kCreateMode, 0, root.Address()), c.create);
  }
  fs::current_path(m_outside);
  InterfaceRef<IStorage> root;
  EXPECT_EQ(
      StgCreateDocfile(u"..\\prefix\\drive_c\\work\\out\\new.stg", kCreateMode, 0, root.Address()),
      STG_E_ACCESSDENIED);
  EXPECT_TRUE(fs::is_empty(m_outside));
}

}  // namespace
}  // namespace morvanite::testing
