// The storage file on the compound-file engine and real files: creation, sharing, and which
// streams survive an open.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com.h"
#include "storage/storage_file.h"

#include "tests/support/storage_file_streams.h"
#include "tests/support/temp_directory.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

// Drives the wrapper against real files in a temporary directory, with no fakes between. Tests
// open a path for writing or reading, write streams, and then open the file again to see what was
// kept. Because a writing open shuts out other openers, the order in which wrappers and streams
// are let go decides whether the next open succeeds, and many inner scopes exist only for that.
constexpr const OLECHAR* kKelp = OLESTR("kelp");
constexpr const OLECHAR* kOther = OLESTR("other");

class StorageFileTest : public ::testing::Test {
 protected:
  // The host path of a file in the test's directory, as the UTF-16 path the API takes.
  std::u16string PathOf(const std::string& name) const { return ApiPath(m_dir / name); }
  fs::path HostPathOf(const std::string& name) const { return m_dir / name; }

  TempDirectory m_temp;
  // Initialised from m_temp, so it must stay declared after it.
  const fs::path m_dir = m_temp.Path();
};

TEST_F(StorageFileTest, WritingOpenCreatesTheFileAndHoldsItExclusively) {
  const std::u16string path = PathOf("new.stg");
  CStorageFile writer;
  ASSERT_TRUE(writer.Open(path.c_str(), true));
  EXPECT_TRUE(fs::exists(HostPathOf("new.stg")));
  InterfaceRef<IStream> stream = writer.OpenStream(kKelp, true);
  ASSERT_TRUE(stream);
  ULONG written = 0;
  ASSERT_EQ(stream->Write("abc", 3, &written), S_OK);

  CStorageFile other;
  EXPECT_FALSE(other.Open(path.c_str(), false));
  EXPECT_FALSE(other.Open(path.c_str(), true));
  // A stream still held keeps the file open after its storage is let go.
  writer.Close();
  EXPECT_FALSE(other.Open(path.c_str(), false));
  // The stream was the last thing holding the file, so the reading open below now succeeds.
  stream.Reset();

  ASSERT_TRUE(other.Open(path.c_str(), false));
  EXPECT_EQ(ReadStream(other, kKelp), "abc");  // the refused opens destroyed nothing
}

TEST_F(StorageFileTest, ReadingOpenSharesWithReadersButNotWriters) {
  const std::u16string path = PathOf("shared.stg");
  {
    // The writer must be gone before the reader opens, as its hold would refuse it.
    CStorageFile writer(path.c_str(), true);
    WriteStream(writer, kKelp, "abc");
  }
  CStorageFile reader(path.c_str(), false);
  CStorageFile second_reader;
  EXPECT_TRUE(second_reader.Open(path.c_str(), false));
  CStorageFile writer;
  EXPECT_FALSE(writer.Open(path.c_str(), true));
  EXPECT_EQ(ReadStream(reader, kKelp), "abc");
}

TEST_F(StorageFileTest, FailedOpensCreateNothing) {
  CStorageFile file;
  EXPECT_FALSE(file.Open(PathOf("missing.stg").c_str(), false));
  EXPECT_FALSE(fs::exists(HostPathOf("missing.stg")));
  // A writing open creates a missing file but not the missing directory above it.
  EXPECT_FALSE(file.Open(PathOf("no-such-dir/file.stg").c_str(), true));
  EXPECT_FALSE(fs::exists(HostPathOf("no-such-dir")));
  EXPECT_FALSE(file.OpenStream(kKelp, true));
  EXPECT_FALSE(file.OpenStream(kKelp, false));
}

TEST_F(StorageFileTest, WritingOpenKeepsOtherStreamsAndCreateReplacesOnlyItsOwn) {
  const std::u16string path = PathOf("kept.stg");
  {
    CStorageFile file(path.c_str(), true);
    WriteStream(file, kKelp, "an old and longer text");
    WriteStream(file, kOther, "keep me");
  }
  {
    CStorageFile file;
    ASSERT_TRUE(file.Open(path.c_str(), true));
    InterfaceRef<IStream> replaced = file.OpenStream(kKelp, true);
    ASSERT_TRUE(replaced);
    STATSTG stat{};
    ASSERT_EQ(replaced->Stat(&stat, STATFLAG_NONAME), S_OK);
    // Creating over an existing stream empties it at once. Without that, writing 3 bytes over the
    // old 22 would leave a tail, and the later read would not equal "new".
    EXPECT_EQ(stat.cbSize.QuadPart, 0U);
    ULONG written = 0;
    ASSERT_EQ(replaced->Write("new", 3, &written), S_OK);
  }
  CStorageFile file(path.c_str(), false);
  EXPECT_EQ(ReadStream(file, kKelp), "new");
  EXPECT_EQ(ReadStream(file, kOther), "keep me");
  EXPECT_EQ(ReadStream(file, OLESTR("missing")), std::nullopt);
}

TEST_F(StorageFileTest, FailedOpenKeepsTheFileHeldAndSuccessfulOneLetsItGo) {
  const std::u16string first = PathOf("first.stg");
  CStorageFile file(first.c_str(), true);
  EXPECT_FALSE(file.Open(PathOf("missing.stg").c_str(), false));
  // Writing after the refused open shows that first.stg is still held, and still for writing.
  WriteStream(file, kKelp, "still here");

  ASSERT_TRUE(file.Open(PathOf("second.stg").c_str(), true));
  CStorageFile reader;
  // This open would be refused if the wrapper still held first.stg after moving on to second.stg.
  ASSERT_TRUE(reader.Open(first.c_str(), false));
  EXPECT_EQ(ReadStream(reader, kKelp), "still here");
}

}  // namespace
}  // namespace morvanite::testing
