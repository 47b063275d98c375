// The program run as a user runs it, each time in a fresh prefix: what it prints, its exit code,
// and what it leaves in the compound file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/com.h"
#include "storage/storage_file.h"

#include "tests/support/storage_file_streams.h"
#include "tests/support/temp_directory.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

constexpr const OLECHAR* kKelpdata = OLESTR("kelpdata");
constexpr const OLECHAR* kComStream = OLESTR("com_stream");

const std::string kFirstBanner = "Test c++ implementation of morvanite\n\n";
const std::string kSecondBanner = "\n\nTest COM implementation of morvanite\n\n";

const std::string_view kPieces[] = {
    "Hello there!\n",
    "This is the second string. I will repeat the following string a few times to get data size "
    "up.\n",
    "And another string here. Must create much longer text testing otherwise compression has to "
    "little data to work with.\n"};
// The lengths are 13, 95 and 117 bytes, so the whole text is 13 + 95 + 25 * 117 = 3033 bytes, the
// size ExpectedOutput spells out. Changing a piece or this count changes that number.
constexpr int kRepeats = 25;

std::string SampleText() {
  std::string text{kPieces[0]};
  text += kPieces[1];
  for (int i = 0; i < kRepeats; ++i) text += kPieces[2];
  return text;
}

// zlib's own size for the text written as the program writes it: one sync flush per piece, then
// the end of the stream.
uLong ExpectedCompressedSize() {
  // Zeroed fields leave zalloc and zfree null, which makes zlib use its own allocator.
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, Z_DEFAULT_COMPRESSION), Z_OK);
  // Must hold the whole compressed stream, because nothing drains it between calls.
  unsigned char out[8192];
  zs.next_out = out;
  zs.avail_out = sizeof out;
  auto feed = [&zs](std::string_view piece, int flush) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    zs.avail_in = static_cast<uInt>(piece.size());
    return deflate(&zs, flush);
  };
  // Each sync flush ends a block and adds marker bytes, so compressing the text in one call would
  // give a different size. The pieces and flushes have to follow the same sequence as the
  // writer's.
  EXPECT_EQ(feed(kPieces[0], Z_SYNC_FLUSH), Z_OK);
  EXPECT_EQ(feed(kPieces[1], Z_SYNC_FLUSH), Z_OK);
  for (int i = 0; i < kRepeats; ++i) EXPECT_EQ(feed(kPieces[2], Z_SYNC_FLUSH), Z_OK);
  // Z_STREAM_END comes back only if the rest of the output fitted in the buffer, so this also
  // checks that out was large enough.
  EXPECT_EQ(feed({}, Z_FINISH), Z_STREAM_END);
  const uLong size = zs.total_out;
  deflateEnd(&zs);
  return size;
}

std::string Inflated(const std::string& data) {
  // Room for 65536 bytes. Longer text, like damaged or truncated data, makes uncompress fail, and
  // the marker returned then equals no expected text.
  std::string out(1 << 16, '\0');
  // Passes the capacity in and comes back as the number of bytes actually inflated.
  uLongf size = out.size();
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(data.data()), data.size()) != Z_OK) {
    return "<invalid>";
  }
  out.resize(size);
  return out;
}

// Every path below a directory, to show a run added nothing.
std::set<fs::path> Tree(const fs::path& root) {
  // Directory iteration has no fixed order; a sorted set lets two snapshots be compared directly.
  std::set<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) paths.insert(entry.path());
  return paths;
}

struct ProgramRun {
  // The raw value from std::system, not a decoded exit code; zero means a normal exit with code 0.
  int status;
  std::string output;
};

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() { fs::create_directories(m_prefix); }

  fs::path StorageFile() const { return m_prefix / "drive_c/work/source/quelvarn/test.stg"; }
  void CreateFixedDirectory() const { fs::create_directories(StorageFile().parent_path()); }

  // Registers both component classes as served by `library`.
  void Register(const std::string& library) const {
    // Opening truncates, so a second call replaces the earlier registrations. The stream closes on
    // return, before a program run can read the file.
    std::ofstream classes(m_prefix / "classes");
    classes << "# component server\n"
            << "{F9EA22E3-D21F-498B-9101-FA20008C3568} " << library << "\n"
            << "{E941264F-C103-4CC6-97BA-E373434359E1} " << library << "\n";
  }

  ProgramRun RunProgram() const {
    // Kept beside the prefix rather than in it, so capturing output does not alter what the
    // program sees there. Standard error is not captured.
    const fs::path out = m_base / "stdout";
    // The single quotes keep spaces in the paths intact for the shell; a path that itself held a
    // single quote would break the command.
    const std::string command = "MORVANITE_PREFIX='" + m_prefix.string() + "' '" +
                                MORVANITE_PROGRAM + "' > '" + out.string() + "'";
    const int status = std::system(command.c_str());
    return {status, ReadTextFile(out)};
  }

  // The declaration order matters: each path below is initialized from the member before it, and
  // the constructor body then uses m_prefix.
  TempDirectory m_temp;
  const fs::path m_base = m_temp.Path();
  const fs::path m_prefix = m_base / "prefix";
};

// Both of the program's streams hold the sample text, in the same format through the component
// as in process.
void ExpectBothStreams(CStorageFile& file) {
  const std::optional<std::string> kelpdata = ReadStream(file, kKelpdata);
  // A failed ASSERT leaves only this function, so the checks on the second stream are skipped
  // while the calling test continues.
  ASSERT_TRUE(kelpdata);
  EXPECT_EQ(kelpdata->size(), ExpectedCompressedSize());
  EXPECT_EQ(Inflated(*kelpdata), SampleText());
  const std::optional<std::string> com_stream = ReadStream(file, kComStream);
  ASSERT_TRUE(com_stream);
  EXPECT_EQ(Inflated(*com_stream), SampleText());
}

std::string ExpectedOutput(bool file_written, bool components_work) {
  std::string text = kFirstBanner;
  // The size line is expected even when no file was written, as the compressed size does not
  // depend on storing it.
  text += "Text size: 3033   Compressed size: " + std::to_string(ExpectedCompressedSize()) + "\n\n";
  if (file_written) text += SampleText();
  text += kSecondBanner;
  // The second copy of the text needs both the file and working components; either one missing
  // leaves just the banner.
  if (file_written && components_work) text += SampleText();
  return text;
}

TEST_F(ProgramTest, FreshRunPrintsTheTextTwiceAndStoresBothStreams) {
  CreateFixedDirectory();
  Register(MORVANITE_COMPONENT_SERVER);
  const ProgramRun run = RunProgram();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, ExpectedOutput(true, true));

  // Opened for reading, which never creates a file, so a run that stored nothing shows up as
  // missing streams.
  CStorageFile file(ApiPath(StorageFile()).c_str(), false);
  ExpectBothStreams(file);
}

TEST_F(ProgramTest, IndependentReaderFindsTheTextInTheFile) {
  // Probes for the module first, so a machine without it skips the test instead of failing it.
  if (std::system("/usr/bin/python3 -c 'import olefile' 2> /dev/null") != 0) {
    GTEST_SKIP() << "python3-olefile is not installed for /usr/bin/python3";
  }
  CreateFixedDirectory();
  Register(MORVANITE_COMPONENT_SERVER);
  ASSERT_EQ(RunProgram().status, 0);
  // These names repeat kKelpdata and kComStream as narrow strings for the command line and must
  // stay equal to them.
  for (const char* stream : {"kelpdata", "com_stream"}) {
    const fs::path out = m_base / stream;
    const std::string command = std::string("/usr/bin/python3 '") + MORVANITE_STREAM_READER +
                                "' '" + StorageFile().string() + "' " + stream + " > '" +
                                out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << stream;
    EXPECT_EQ(ReadTextFile(out), SampleText()) << stream;
  }
}

TEST_F(ProgramTest, SecondRunReplacesBothStreamsAndKeepsTheUsersOwn) {
  CreateFixedDirectory();
  Register(MORVANITE_COMPONENT_SERVER);
  const ProgramRun first = RunProgram();
  {
    // The inner block closes this exclusive open before the second run; held any longer, it would
    // keep the program from opening the file.
    CStorageFile file(ApiPath(StorageFile()).c_str(), true);
    WriteStream(file, OLESTR("notes"), "a user's own stream");
    // Longer than what the program writes, so a stream merely overwritten would show its tail.
    const std::string junk(20000, 'j');
    WriteStream(file, kKelpdata, junk);
    WriteStream(file, kComStream, junk);
  }
  const ProgramRun second = RunProgram();
  EXPECT_EQ(second.status, 0);
  // Matching the first run shows that neither the junk nor the extra stream affects what is
  // printed.
  EXPECT_EQ(second.output, first.output);
  EXPECT_EQ(second.output, ExpectedOutput(true, true));

  CStorageFile file(ApiPath(StorageFile()).c_str(), false);
  EXPECT_EQ(ReadStream(file, OLESTR("notes")), "a user's own stream");
  ExpectBothStreams(file);
}

TEST_F(ProgramTest, MissingDirectoryPrintsBannersAndSizeOnlyAndCreatesNothing) {
  Register(MORVANITE_COMPONENT_SERVER);
  // Taken after Register, so the classes file is in both snapshots and only the run's own
  // additions can differ.
  const std::set<fs::path> before = Tree(m_base);
  const ProgramRun run = RunProgram();
  EXPECT_EQ(run.status, 0);
  // The components are registered here, so the missing directory is the only reason for the text
  // to be absent.
  EXPECT_EQ(run.output, ExpectedOutput(false, true));
  std::set<fs::path> after = Tree(m_base);
  // RunProgram's own redirection made this file, not the program.
  after.erase(m_base / "stdout");
  EXPECT_EQ(after, before);
}

struct Registration {
  const char* name;
  const char* library;  // null: no classes file at all
};

// GoogleTest finds this by argument-dependent lookup and prints the name; otherwise it would dump
// the struct's bytes, pointers included.
void PrintTo(const Registration& registration, std::ostream* out) { *out << registration.name; }

class ProgramWithoutComponentsTest : public ProgramTest,
                                     public ::testing::WithParamInterface<Registration> {};

TEST_P(ProgramWithoutComponentsTest, SecondHalfPrintsNothingAndLeavesAnEmptyStream) {
  CreateFixedDirectory();
  if (GetParam().library != nullptr) Register(GetParam().library);
  const ProgramRun run = RunProgram();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, ExpectedOutput(true, false));

  CStorageFile file(ApiPath(StorageFile()).c_str(), false);
  // An empty string, not nullopt: the stream must exist with no bytes in it. The in-process stream
  // below must still be complete.
  EXPECT_EQ(ReadStream(file, kComStream), "");
  const std::optional<std::string> kelpdata = ReadStream(file, kKelpdata);
  ASSERT_TRUE(kelpdata);
  EXPECT_EQ(Inflated(*kelpdata), SampleText());
}

// The lambda turns each name into a test name suffix, so names must be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Registrations, ProgramWithoutComponentsTest,
    ::testing::Values(Registration{"NoneRegistered", nullptr},
                      Registration{"MissingLibrary", "/nonexistent/libmorvanite_component.so"}),
    [](const ::testing::TestParamInfo<Registration>& info) { return info.param.name; });

}  // namespace
}  // namespace morvanite::testing
