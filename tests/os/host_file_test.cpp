/*
 * Runs the host's file system against real files in a fresh temporary directory, checking the
 * result code of each call and what is left on disk. OpenFile and CreateFile wrap the two ways to
 * get a file and check on each call that an object comes back exactly when the call succeeds. A
 * created file still has to be published, which NewFile does at once for the tests that only read,
 * write and resize. ReadAll then turns a read into a string cut to the count reported.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include "platform/own/api/errors.h"
#include "platform/own/os/file.h"
#include "tests/support/temp_directory.h"

namespace morvanite::testing {
namespace {

using namespace os;

// The span only views the text, so the characters must outlive its use.
std::span<const std::byte> Bytes(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

// Without a file argument the opened file lands in local and is closed on return, so the caller
// learns only the result.
HRESULT OpenFile(const std::string& path, FileOpenOptions options,
                 std::unique_ptr<File>* file = nullptr) {
  std::unique_ptr<File> local;
  if (file == nullptr) file = &local;
  const HRESULT result = HostFileSystem().Open(path, options, file);
  EXPECT_EQ(*file != nullptr, SUCCEEDED(result)) << path;
  return result;
}

HRESULT CreateFile(const std::string& path, bool replace, std::unique_ptr<File>* file = nullptr) {
  std::unique_ptr<File> local;
  if (file == nullptr) file = &local;
  const HRESULT result = HostFileSystem().Create(path, {.write = true}, replace, file);
  EXPECT_EQ(*file != nullptr, SUCCEEDED(result)) << path;
  return result;
}

// A new file, already at its path.
std::unique_ptr<File> NewFile(const std::string& path) {
  std::unique_ptr<File> file;
  EXPECT_EQ(CreateFile(path, false, &file), S_OK);
  EXPECT_EQ(file->Publish(), S_OK);
  return file;
}

std::string ReadAll(File& file, std::uint64_t offset, std::size_t count, HRESULT* result) {
  // The filler makes bytes that are counted as read but never filled in show up as question marks.
  std::string out(count, '?');
  std::size_t read = 0;
  *result = file.ReadAt(offset, std::as_writable_bytes(std::span(out.data(), out.size())), &read);
  out.resize(read);
  return out;
}

class HostFileTest : public ::testing::Test {
 protected:
  TempDirectory m_dir;
};

TEST_F(HostFileTest, OpenFailuresSayWhatIsMissing) {
  WriteTextFile(m_dir / "file", "x");
  std::filesystem::create_directory(m_dir / "dir");
  const FileOpenOptions read{};
  EXPECT_EQ(OpenFile(m_dir / "missing", read), STG_E_FILENOTFOUND);
  EXPECT_EQ(OpenFile(m_dir / "missing", {.write = true}), STG_E_FILENOTFOUND);
  // A missing last name is file not found; a missing directory, or a plain file used as one, is
  // path not found.
  EXPECT_EQ(OpenFile(m_dir / "no_dir/file", read), STG_E_PATHNOTFOUND);
  EXPECT_EQ(OpenFile(m_dir / "file/below_a_file", read), STG_E_PATHNOTFOUND);
  EXPECT_EQ(OpenFile(m_dir / "dir", read), STG_E_ACCESSDENIED);
  for (const bool replace : {false, true}) {
    EXPECT_EQ(CreateFile(m_dir / "no_dir/file", replace), STG_E_PATHNOTFOUND);
    EXPECT_EQ(CreateFile(m_dir / "file/below_a_file", replace), STG_E_PATHNOTFOUND);
  }
  // A directory counts as an existing file for a plain create, but can't be replaced by one.
  EXPECT_EQ(CreateFile(m_dir / "dir", false), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(CreateFile(m_dir / "dir", true), STG_E_ACCESSDENIED);
  // The failed open for writing must not have made the file.
  EXPECT_FALSE(std::filesystem::exists(m_dir / "missing"));
}

// On POSIX systems a plain open of a fifo for reading waits for a writer. None ever comes here, so
// an open that blocked would hang the test.
TEST_F(HostFileTest, AFifoIsRefusedWithoutBlocking) {
  const std::string fifo = m_dir / "fifo";
  if (std::system(("mkfifo '" + fifo + "'").c_str()) != 0) GTEST_SKIP() << "no mkfifo";
  EXPECT_EQ(OpenFile(fifo, {}), STG_E_ACCESSDENIED);
  EXPECT_EQ(OpenFile(fifo, {.write = true}), STG_E_ACCESSDENIED);
}

TEST_F(HostFileTest, AReadOnlyFileOpensForReadingOnly) {
  const std::string path = m_dir / "read_only";
  WriteTextFile(path, "kept");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  // A privileged user can append despite the mode, and then the refusal can't be tested. Append
  // mode leaves the contents alone if the probe does open.
  if (std::ofstream(path, std::ios::app)) GTEST_SKIP() << "privileged: permissions not enforced";
  EXPECT_EQ(OpenFile(path, {.write = true}), STG_E_ACCESSDENIED);
  EXPECT_EQ(OpenFile(path, {}), S_OK);
}

TEST_F(HostFileTest, AReadOnlyOpenRefusesWrites) {
  const std::string path = m_dir / "file";
  WriteTextFile(path, "kept");
  std::unique_ptr<File> file;
  ASSERT_EQ(OpenFile(path, {}, &file), S_OK);
  EXPECT_EQ(file->WriteAt(0, Bytes("lost")), STG_E_ACCESSDENIED);
  EXPECT_EQ(file->Truncate(0), STG_E_ACCESSDENIED);
  EXPECT_EQ(ReadTextFile(path), "kept");
}

TEST_F(HostFileTest, OpeningNeverTruncates) {
  const std::string path = m_dir / "file";
  WriteTextFile(path, "contents");
  std::unique_ptr<File> file;
  ASSERT_EQ(OpenFile(path, {.write = true}, &file), S_OK);
  std::uint64_t size = 0;
  EXPECT_EQ(file->Size(&size), S_OK);
  EXPECT_EQ(size, 8U);
  file.reset();
  EXPECT_EQ(ReadTextFile(path), "contents");
}

TEST_F(HostFileTest, ReadsWritesAndSizes) {
  const std::unique_ptr<File> file = NewFile(m_dir / "file");
  ASSERT_NE(file, nullptr);
  // Starts at a wrong value, so that the zero expected below must come from the call.
  std::uint64_t size = 1;
  EXPECT_EQ(file->Size(&size), S_OK);
  EXPECT_EQ(size, 0U);

  EXPECT_EQ(file->WriteAt(0, Bytes("0123456789")), S_OK);
  EXPECT_EQ(file->WriteAt(12, Bytes("CD")), S_OK);  // past the end: the gap reads as zeros
  EXPECT_EQ(file->Sync(), S_OK);
  HRESULT result = E_FAIL;
  // The explicit length of 14 keeps the zeros at offsets 10 and 11; without it the string would
  // end at the first of them.
  EXPECT_EQ(ReadAll(*file, 0, 14, &result), std::string("0123456789\0\0CD", 14));
  EXPECT_EQ(result, S_OK);

  // Short reads come only at the end, and reading beyond it gives nothing.
  EXPECT_EQ(ReadAll(*file, 8, 100, &result), std::string("89\0\0CD", 6));
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(ReadAll(*file, 14, 5, &result), "");
  EXPECT_EQ(result, S_OK);
  // An offset too large for the host's signed file offsets is still just past the end: no bytes
  // and success, not an error.
  EXPECT_EQ(ReadAll(*file, std::numeric_limits<std::uint64_t>::max(), 5, &result), "");
  EXPECT_EQ(result, S_OK);

  EXPECT_EQ(file->Truncate(4), S_OK);
  EXPECT_EQ(file->Size(&size), S_OK);
  EXPECT_EQ(size, 4U);
  // Growing again from 4 to 6 must bring zeros, not the old 4 and 5 that were cut off.
  EXPECT_EQ(file->Truncate(6), S_OK);
  EXPECT_EQ(ReadAll(*file, 0, 10, &result), std::string("0123\0\0", 6));
}

TEST_F(HostFileTest, WritesBeyondTheLargestFileFail) {
  const std::unique_ptr<File> file = NewFile(m_dir / "file");
  ASSERT_NE(file, nullptr);
  // The end of this write, 2^64 - 2 plus 2, wraps to 0 in 64 bits, so a limit check on the plain
  // sum would let it pass.
  EXPECT_EQ(file->WriteAt(std::numeric_limits<std::uint64_t>::max() - 1, Bytes("ab")),
            STG_E_WRITEFAULT);
  EXPECT_EQ(file->Truncate(std::numeric_limits<std::uint64_t>::max()), STG_E_WRITEFAULT);
  std::uint64_t size = 1;
  EXPECT_EQ(file->Size(&size), S_OK);
  // Neither refused call may have grown the file.
  EXPECT_EQ(size, 0U);
}

}  // namespace
}  // namespace morvanite::testing
