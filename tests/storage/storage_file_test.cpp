// The storage file on the compound-file engine and real files: creation, sharing, and which
// streams survive an open.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "platform/com.h"
#include "storage/storage_file.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

constexpr const OLECHAR* kKelp = OLESTR("kelp");
constexpr const OLECHAR* kOther = OLESTR("other");

class StorageFileTest : public ::testing::Test {
 protected:
  StorageFileTest()
      : m_dir(fs::temp_directory_path() /
              ("morvanite-storage-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(m_dir);
  }
  ~StorageFileTest() override { fs::remove_all(m_dir); }

  // The host path of a file in the test's directory, as the UTF-16 path the API takes.
  std::u16string PathOf(const std::string& name) const {
    const std::string host = (m_dir / name).string();
    return std::u16string(host.begin(), host.end());
  }
  fs::path HostPathOf(const std::string& name) const { return m_dir / name; }

  fs::path m_dir;
};

void WriteText(CStorageFile& file, const OLECHAR* name, std::string_view text) {
  InterfaceRef<IStream> stream = file.OpenStream(name, true);
  ASSERT_TRUE(stream);
  ULONG written = 0;
  ASSERT_EQ(stream->Write(text.data(), static_cast<ULONG>(text.size()), &written), S_OK);
}

std::optional<std::string> ReadText(CStorageFile& file, const OLECHAR* name) {
  InterfaceRef<IStream> stream = file.OpenStream(name, false);
  if (!stream) return std::nullopt;
  std::string text;
  char buffer[64];
  for (;;) {
    ULONG read = 0;
    if (FAILED(stream->Read(buffer, sizeof buffer, &read)) || read == 0) break;
    text.append(buffer, read);
  }
  return text;
}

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
  stream.Reset();

  ASSERT_TRUE(other.Open(path.c_str(), false));
  EXPECT_EQ(ReadText(other, kKelp), "abc");  // the refused opens destroyed nothing
}

TEST_F(StorageFileTest, ReadingOpenSharesWithReadersButNotWriters) {
  const std::u16string path = PathOf("shared.stg");
  {
    CStorageFile writer(path.c_str(), true);
    WriteText(writer, kKelp, "abc");
  }
  CStorageFile reader(path.c_str(), false);
  CStorageFile second_reader;
  EXPECT_TRUE(second_reader.Open(path.c_str(), false));
  CStorageFile writer;
  EXPECT_FALSE(writer.Open(path.c_str(), true));
  EXPECT_EQ(ReadText(reader, kKelp), "abc");
}

TEST_F(StorageFileTest, FailedOpensCreateNothing) {
  CStorageFile file;
  EXPECT_FALSE(file.Open(PathOf("missing.stg").c_str(), false));
  EXPECT_FALSE(fs::exists(HostPathOf("missing.stg")));
  EXPECT_FALSE(file.Open(PathOf("no-such-dir/file.stg").c_str(), true));
  EXPECT_FALSE(fs::exists(HostPathOf("no-such-dir")));
  EXPECT_FALSE(file.OpenStream(kKelp, true));
  EXPECT_FALSE(file.OpenStream(kKelp, false));
}

TEST_F(StorageFileTest, WritingOpenKeepsOtherStreamsAndCreateReplacesOnlyItsOwn) {
  const std::u16string path = PathOf("kept.stg");
  {
    CStorageFile file(path.c_str(), true);
    WriteText(file, kKelp, "an old and longer text");
    WriteText(file, kOther, "keep me");
  }
  {
    CStorageFile file;
    ASSERT_TRUE(file.Open(path.c_str(), true));
    InterfaceRef<IStream> replaced = file.OpenStream(kKelp, true);
    ASSERT_TRUE(replaced);
    STATSTG stat{};
    ASSERT_EQ(replaced->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 0U);
    ULONG written = 0;
    ASSERT_EQ(replaced->Write("new", 3, &written), S_OK);
  }
  CStorageFile file(path.c_str(), false);
  EXPECT_EQ(ReadText(file, kKelp), "new");
  EXPECT_EQ(ReadText(file, kOther), "keep me");
  EXPECT_EQ(ReadText(file, OLESTR("missing")), std::nullopt);
}

TEST_F(StorageFileTest, FailedOpenKeepsTheFileHeldAndSuccessfulOneLetsItGo) {
  const std::u16string first = PathOf("first.stg");
  CStorageFile file(first.c_str(), true);
  EXPECT_FALSE(file.Open(PathOf("missing.stg").c_str(), false));
  WriteText(file, kKelp, "still here");

  ASSERT_TRUE(file.Open(PathOf("second.stg").c_str(), true));
  CStorageFile reader;
  ASSERT_TRUE(reader.Open(first.c_str(), false));
  EXPECT_EQ(ReadText(reader, kKelp), "still here");
}

}  // namespace
}  // namespace morvanite::testing
