// Elements another writer stored under names the API cannot create (tests/support/odd_files.h):
// each opens by its name as Windows opens it; one of an empty name is not listed, the others are.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/objects/objects_fixture.h"
#include "tests/support/odd_files.h"

namespace morvanite::testing {
namespace {

// Writes a prepared compound file, opens it and checks how enumeration, opening, creating and
// renaming treat element names that are empty or hold a colon. A test first calls OpenOdd, which
// leaves the root in m_root, and then works down from it through child interfaces. Listed shows
// what an enumerator gives out, while Expected rebuilds the bytes a stream should hold, so listing
// and opening by name are checked apart.
class OddNamesTest : public StgTest {
 protected:
  void OpenOdd(OddFile odd, DWORD mode) {
    const std::vector<std::uint8_t> bytes = MakeOddFile(odd);
    // The unnamed ofstream is destroyed at the end of this statement, which closes the file before
    // Open reads it.
    std::ofstream(HostPathOf("odd.stg"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(Open("odd.stg", mode, &m_root), S_OK);
  }

  // The names Next(1) hands out, one after the other.
  static std::vector<std::u16string> Listed(IStorage* storage) {
    std::vector<std::u16string> names;
    InterfaceRef<IEnumSTATSTG> elements;
    EXPECT_EQ(storage->EnumElements(0, nullptr, 0, elements.Address()), S_OK);
    STATSTG stat{};
    while (elements->Next(1, &stat, nullptr) == S_OK) {
      names.emplace_back(stat.pwcsName);
      // The enumerator allocates the name for its caller, so it is freed here, after emplace_back
      // has copied it.
      CoTaskMemFree(stat.pwcsName);
    }
    return names;
  }

  static std::string Expected(std::uint64_t size, unsigned seed) {
    const std::vector<std::uint8_t> bytes = OddPattern(static_cast<std::size_t>(size), seed);
    return {bytes.begin(), bytes.end()};
  }

  InterfaceRef<IStorage> m_root;
};

TEST_F(OddNamesTest, AStorageOfAnEmptyNameIsNotListedButOpensByIt) {
  OpenOdd(OddFile::kEmptyStorageName, kReadMode);
  EXPECT_EQ(Listed(m_root.Get()), std::vector<std::u16string>{u"Big"});
  {
    // Neither a batch nor Skip counts it.
    InterfaceRef<IEnumSTATSTG> elements;
    ASSERT_EQ(m_root->EnumElements(0, nullptr, 0, elements.Address()), S_OK);
    STATSTG stats[3]{};
    ULONG fetched = 0;
    EXPECT_EQ(elements->Next(3, stats, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1U);
    EXPECT_EQ(std::u16string(stats[0].pwcsName), u"Big");
    CoTaskMemFree(stats[0].pwcsName);
    ASSERT_EQ(elements->Reset(), S_OK);
    // Had the storage of the empty name counted, two elements would stand in the list and the Next
    // after this Skip would still give one, in whichever order they came.
    EXPECT_EQ(elements->Skip(1), S_OK);
    EXPECT_EQ(elements->Next(1, stats, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0U);
  }
  InterfaceRef<IStorage> sub;
  ASSERT_EQ(m_root->OpenStorage(u"", nullptr, kElementRead, nullptr, 0, sub.Address()), S_OK);
  STATSTG stat{};
  ASSERT_EQ(sub->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(std::u16string(stat.pwcsName), u"");
  EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STORAGE));
  CoTaskMemFree(stat.pwcsName);
  EXPECT_EQ(Listed(sub.Get()), std::vector<std::u16string>{u"In"});
  EXPECT_EQ(GetStream(sub.Get(), u"In"), Expected(kOddInSize, 2));
  // The storage is released first, so the refusal below concerns the element's kind and not an
  // open handle.
  sub.Reset();
  InterfaceRef<IStream> stream;
  EXPECT_EQ(m_root->OpenStream(u"", nullptr, kElementRead, 0, stream.Address()), STG_E_FILENOTFOUND)
      << "it is a storage";
}

TEST_F(OddNamesTest, AnEmptyNameFindsNothingWhereNoElementHasIt) {
  // A file without an empty name is the counter-check: the lookup must fail here, or the success
  // in the test above would prove little.
  OpenOdd(OddFile::kSound, kReadMode);
  InterfaceRef<IStorage> sub;
  EXPECT_EQ(m_root->OpenStorage(u"", nullptr, kElementRead, nullptr, 0, sub.Address()),
            STG_E_FILENOTFOUND);
  InterfaceRef<IStream> stream;
  EXPECT_EQ(m_root->OpenStream(u"", nullptr, kElementRead, 0, stream.Address()),
            STG_E_FILENOTFOUND);
}

TEST_F(OddNamesTest, AStreamNamedWithAColonIsListedAndOpensByItsName) {
  OpenOdd(OddFile::kNameWithColon, kWriteMode);
  InterfaceRef<IStorage> sub;
  ASSERT_EQ(m_root->OpenStorage(u"Sub", nullptr, kElementWrite, nullptr, 0, sub.Address()), S_OK);
  EXPECT_EQ(Listed(sub.Get()), std::vector<std::u16string>{u"I:n"});
  EXPECT_EQ(GetStream(sub.Get(), u"I:n"), Expected(kOddInSize, 2));
  InterfaceRef<IStorage> wrong;
  EXPECT_EQ(sub->OpenStorage(u"I:n", nullptr, kElementRead, nullptr, 0, wrong.Address()),
            STG_E_FILENOTFOUND)
      << "it is a stream";
  InterfaceRef<IStream> created;
  // STGM_CREATE would replace an existing element, but the name is rejected first, and the stream
  // is still there for the rename below.
  EXPECT_EQ(sub->CreateStream(u"I:n", STGM_CREATE | kElementWrite, 0, 0, created.Address()),
            STG_E_INVALIDNAME)
      << "the API creates no such name";
  ASSERT_EQ(sub->RenameElement(u"I:n", u"In"), S_OK);
  EXPECT_EQ(Listed(sub.Get()), std::vector<std::u16string>{u"In"});
  EXPECT_EQ(GetStream(sub.Get(), u"In"), Expected(kOddInSize, 2));
}

}  // namespace
}  // namespace morvanite::testing
