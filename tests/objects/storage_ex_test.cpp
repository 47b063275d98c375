// StgIsStorageFile, StgCreateStorageEx and StgOpenStorageEx on real files: what the conformance
// probes cannot show, such as the files' locks once a call is done and the files each version
// writes.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/objects/objects_fixture.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

// An ID no storage is expected to answer, for the row below that must end in E_NOINTERFACE.
constexpr IID kOtherIid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};

// The stream is a temporary, so the file is flushed and closed when the statement ends, before a
// test looks at it.
void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Whether the file opens exclusively for writing: nothing else holds it.
bool Unheld(const std::u16string& path) {
  // Goes out of scope on return, so the check leaves no lock of its own. Any other failure also
  // gives false, so true means the file exists and opens as a storage too.
  InterfaceRef<IStorage> root;
  return StgOpenStorage(path.c_str(), nullptr, kWriteMode, nullptr, 0, root.Address()) == S_OK;
}

TEST_F(StgTest, StgIsStorageFileLooksOnlyAtTheSignatureAndHoldsNothing) {
  {
    // Released at the end of the block; a root still open for writing would turn the first case
    // into a sharing violation, as the end of this test shows.
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("compound.stg", &root), S_OK);
  }
  WriteBytes(HostPathOf("text"), std::string(600, 'x'));
  WriteBytes(HostPathOf("empty"), "");
  // The eight signature bytes alone give S_OK, though no header follows them. One byte fewer, in
  // "short", gives S_FALSE and not a read error.
  WriteBytes(HostPathOf("signature"), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  WriteBytes(HostPathOf("short"), "\xD0\xCF\x11\xE0\xA1\xB1\x1A");
  fs::create_directory(HostPathOf("directory"));
  // "missing" lacks just the file, while "no/file" lacks the directory above it, and the two get
  // different errors.
  const struct {
    const char* name;
    HRESULT expected;
  } kCases[] = {
      {"compound.stg", S_OK},
      {"text", S_FALSE},
      {"empty", S_FALSE},
      {"signature", S_OK},
      {"short", S_FALSE},
      {"missing", STG_E_FILENOTFOUND},
      {"no/file", STG_E_PATHNOTFOUND},
      {"directory", STG_E_ACCESSDENIED},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(StgIsStorageFile(PathOf(c.name).c_str()), c.expected) << c.name;
  }
  EXPECT_EQ(StgIsStorageFile(nullptr), STG_E_INVALIDNAME);
  EXPECT_TRUE(Unheld(PathOf("compound.stg"))) << "the look leaves no lock behind";
  // Beside a reader it reads; an exclusive open keeps it out, as it keeps out every reader.
  {
    InterfaceRef<IStorage> reader;
    ASSERT_EQ(Open("compound.stg", kReadMode, &reader), S_OK);
    EXPECT_EQ(StgIsStorageFile(PathOf("compound.stg").c_str()), S_OK);
  }
  InterfaceRef<IStorage> writer;
  ASSERT_EQ(Open("compound.stg", kWriteMode, &writer), S_OK);
  EXPECT_EQ(StgIsStorageFile(PathOf("compound.stg").c_str()), STG_E_SHAREVIOLATION);
}

TEST_F(StgTest, TheExtendedCallsHandOutTheInterfaceAskedAndKeepNoOtherReference) {
  // One expected result serves both calls: create and open must answer the same for the same
  // interface.
  const struct {
    const char* label;
    const IID* iid;
    HRESULT expected;
  } kCases[] = {
      {"IStorage", &IID_IStorage, S_OK},
      {"IUnknown", &IID_IUnknown, S_OK},
      {"IStream", &IID_IStream, E_NOINTERFACE},
      {"another", &kOtherIid, E_NOINTERFACE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::u16string path = PathOf(std::string(c.label) + ".stg");
    // Starts non-null, so the null check after a refusal proves that the call cleared it.
    void* out = this;
    EXPECT_EQ(StgCreateStorageEx(path.c_str(), kCreateMode, STGFMT_DOCFILE, 0, nullptr, nullptr,
                                 *c.iid, &out),
              c.expected);
    if (FAILED(c.expected)) {
      EXPECT_EQ(out, nullptr);
    } else {
      ASSERT_NE(out, nullptr);
      // What IUnknown hands out is the storage itself.
      InterfaceRef<IStorage> root;
      ASSERT_EQ(static_cast<IUnknown*>(out)->QueryInterface(
                    IID_IStorage, reinterpret_cast<void**>(root.Address())),
                S_OK);
      EXPECT_EQ(PutStream(root.Get(), OLESTR("s"), "kept"), S_OK);
      // Gives back the reference the call handed out. The one in root goes at the end of the
      // block, and the file must be free right after.
      static_cast<IUnknown*>(out)->Release();
    }
    // Holds for the refused rows as well: the create that returned E_NOINTERFACE still leaves a
    // file that opens as a storage, which the open below then needs.
    EXPECT_TRUE(Unheld(path)) << "the file is released with the last reference";
    out = this;
    EXPECT_EQ(
        StgOpenStorageEx(path.c_str(), kReadMode, STGFMT_ANY, 0, nullptr, nullptr, *c.iid, &out),
        c.expected);
    if (SUCCEEDED(c.expected)) {
      InterfaceRef<IStorage> root;
      ASSERT_EQ(static_cast<IUnknown*>(out)->QueryInterface(
                    IID_IStorage, reinterpret_cast<void**>(root.Address())),
                S_OK);
      // Dropped before the read, so the stream is opened and read with root's reference alone
      // keeping the storage alive.
      static_cast<IUnknown*>(out)->Release();
      InterfaceRef<IStream> stream;
      ASSERT_EQ(root->OpenStream(OLESTR("s"), nullptr, kElementRead, 0, stream.Address()), S_OK);
      EXPECT_EQ(ReadRest(stream.Get()), "kept");
    } else {
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_TRUE(Unheld(path));
  }
}

TEST_F(StgTest, StgCreateStorageExMakesATemporaryFileForANullName) {
  void* out = this;
  ASSERT_EQ(StgCreateStorageEx(nullptr, kCreateMode, STGFMT_DOCFILE, 0, nullptr, nullptr,
                               IID_IStorage, &out),
            S_OK);
  ASSERT_NE(out, nullptr);
  static_cast<IStorage*>(out)->Release();
}

// The sector size of the options picks the version; the file's bytes say which it got.
TEST_F(StgTest, TheSectorSizeOfTheOptionsPicksTheVersionOfTheFile) {
  const struct {
    const char* label;
    ULONG sector_size;
    std::uint16_t major_version;
  } kCases[] = {{"512", 512, 3}, {"4096", 4096, 4}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string name = std::string(c.label) + ".stg";
    STGOPTIONS options{1, 0, c.sector_size, nullptr};
    {
      // The block ends before the raw read below, so the header and the length are those of a
      // released file.
      InterfaceRef<IStorage> root;
      ASSERT_EQ(StgCreateStorageEx(PathOf(name).c_str(), kCreateMode, STGFMT_DOCFILE, 0, &options,
                                   nullptr, IID_IStorage, reinterpret_cast<void**>(root.Address())),
                S_OK);
      // 10000 bytes lie above the 4096-byte mini-stream cutoff, so the data goes to regular
      // sectors: 20 of 512 bytes or 3 of 4096.
      ASSERT_EQ(PutStream(root.Get(), OLESTR("big"), std::string(10000, 'b')), S_OK);
    }
    std::ifstream file(HostPathOf(name), std::ios::binary);
    std::array<unsigned char, 0x20> head{};
    file.read(reinterpret_cast<char*>(head.data()), head.size());
    // Header fields are little-endian: the major version is at 0x1A and the sector size at 0x1E,
    // the latter as a power of two. A shift of 9 gives 512 and 12 gives 4096.
    EXPECT_EQ(head[0x1A] | head[0x1B] << 8, c.major_version);
    EXPECT_EQ(std::size_t{1} << (head[0x1E] | head[0x1F] << 8), c.sector_size);
    EXPECT_EQ(fs::file_size(HostPathOf(name)) % c.sector_size, 0U);
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Open(name, kReadMode, &root), S_OK);
    InterfaceRef<IStream> stream;
    ASSERT_EQ(root->OpenStream(OLESTR("big"), nullptr, kElementRead, 0, stream.Address()), S_OK);
    EXPECT_EQ(ReadRest(stream.Get()), std::string(10000, 'b'));
  }
}

}  // namespace
}  // namespace morvanite::testing
