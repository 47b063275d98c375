// File names that are not absolute ("rel.stg", "C:rel.stg", "\\rel.stg"): StgCreateDocfile and
// StgOpenStorage resolve them against the current directory (or its drive), the root's Stat
// reports the full name, and such a name into the prefix keeps the prefix's rule on links.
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

// "C:x" and "\\x" as Windows takes them, and trailing dots and spaces stripped: the file is made
// under the stripped name, which Stat reports, and any form of the name opens it again.
TEST_F(RelativeNameTest, DriveAndRootRelativeNamesAndTrailingDotsNameTheDrivePath) {
  const ScopedPrefix prefix(m_prefix.c_str());
  fs::create_directories(m_prefix / "drive_d");
  fs::current_path(m_work);
  ExpectFullName(u"C:drel.stg", u"C:\\work\\drel.stg");
  ExpectFullName(u"d:other.stg", u"d:\\other.stg");
  ExpectFullName(u"\\top.stg", u"C:\\top.stg");
  ExpectFullName(u"trail.stg. .", u"C:\\work\\trail.stg");
  ExpectFullName(u"..\\work.\\trail2.stg ", u"C:\\work\\trail2.stg");
  ExpectFullName(u"C:\\work\\abs.stg..", u"C:\\work\\abs.stg");
  EXPECT_TRUE(fs::is_regular_file(m_work / "drel.stg"));
  EXPECT_TRUE(fs::is_regular_file(m_prefix / "drive_d" / "other.stg"));
  EXPECT_TRUE(fs::is_regular_file(m_prefix / "drive_c" / "top.stg"));
  for (const char* made : {"trail.stg", "trail2.stg", "abs.stg"}) {
    EXPECT_TRUE(fs::is_regular_file(m_work / made)) << made;
  }
  InterfaceRef<IStorage> root;
  ASSERT_EQ(
      StgOpenStorage(u"\\work\\trail.stg  ...", nullptr, kReadMode, nullptr, 0, root.Address()),
      S_OK);
  EXPECT_EQ(StatName(root.Get()), u"C:\\work\\trail.stg");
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
           Case{u"out.\\new.stg", STG_E_ACCESSDENIED},
           Case{u"C:out\\new.stg", STG_E_ACCESSDENIED},
           Case{u"\\work\\out\\new.stg", STG_E_ACCESSDENIED},
           Case{u"..\\..\\..\\outside\\new.stg", STG_E_PATHNOTFOUND},
           Case{u"..\\..\\drive_c\\work\\new.stg", STG_E_PATHNOTFOUND},
           Case{u"C:..\\..\\..\\outside\\new.stg", STG_E_PATHNOTFOUND},
           Case{u"\\..\\..\\outside\\new.stg", STG_E_PATHNOTFOUND},
           Case{u"...\\...\\outside\\new.stg", STG_E_PATHNOTFOUND},
       }) {
    SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
    InterfaceRef<IStorage> root;
    EXPECT_EQ(StgCreateDocfile(c.path, kCreateMode, 0, root.Address()), c.create);
  }
  fs::current_path(m_outside);
  // Outside the drives "\\" is the host's root, and a name through it into the prefix keeps the
  // prefix's rule on links.
  std::u16string from_root;
  for (const char c : (m_work / "out" / "new.stg").string()) {
    from_root.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
  }
  for (const std::u16string& path :
       {std::u16string(u"..\\prefix\\drive_c\\work\\out\\new.stg"), from_root}) {
    InterfaceRef<IStorage> root;
    EXPECT_EQ(StgCreateDocfile(path.c_str(), kCreateMode, 0, root.Address()), STG_E_ACCESSDENIED);
  }
  EXPECT_TRUE(fs::is_empty(m_outside));
}

}  // namespace
}  // namespace morvanite::testing
