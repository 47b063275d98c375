// The storage file's calls to the platform, checked against stand-ins: the modes asked for, when a
// file is created, and that exactly one reference is held to what it opens.
#include <gtest/gtest.h>

#include "storage/storage_file.h"
#include "tests/storage/fake_storage.h"

namespace morvanite::testing {
namespace {

// Runs the storage wrapper against fakes that log every call and count references. The fixture
// points g_openers at its own FakeOpeners, whose results a test sets before it calls the wrapper;
// the test then compares the logged modes, names and counts with what it expects. The fakes'
// counts start at 0 and Release destroys nothing, so a count is exactly what the wrapper and its
// streams hold, and it can still be read after they are gone.
constexpr const OLECHAR* kPath = OLESTR("C:\\dir\\file.stg");

class StorageFileCallsTest : public ::testing::Test {
 protected:
  StorageFileCallsTest() {
    m_openers.storage = &m_storage;
    g_openers = &m_openers;
  }
  // The openers' data dies with the fixture, so the global pointer must not outlive it.
  ~StorageFileCallsTest() override { g_openers = nullptr; }

  CFakeStorage m_storage;
  FakeOpeners m_openers;
};

struct OpenCase {
  const char* name;
  bool for_writing;
  HRESULT open_result;
  HRESULT create_result;
  // Listed in call order: {false, 0x12} then {true, 0x1012} means an open attempt followed by a
  // create.
  std::vector<std::pair<bool, DWORD>> expected_calls;  // (created, mode)
  bool expected_result;
};

class StorageFileOpenTest : public StorageFileCallsTest,
                            public ::testing::WithParamInterface<OpenCase> {};

TEST_P(StorageFileOpenTest, AsksForTheModeAndCreatesOnlyForWriting) {
  const OpenCase& c = GetParam();
  m_openers.open_result = c.open_result;
  m_openers.create_result = c.create_result;
  {
    // The inner scope destroys the wrapper before the last check, which expects its reference to
    // be gone.
    CStorageFile file;
    EXPECT_EQ(file.Open(kPath, c.for_writing), c.expected_result);
    // Stops the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(m_openers.calls.size(), c.expected_calls.size());
    for (std::size_t i = 0; i < m_openers.calls.size(); ++i) {
      EXPECT_EQ(m_openers.calls[i].create, c.expected_calls[i].first) << i;
      EXPECT_EQ(m_openers.calls[i].mode, c.expected_calls[i].second) << i;
      EXPECT_EQ(m_openers.calls[i].path, kPath) << i;
      EXPECT_TRUE(m_openers.calls[i].reserved_zero) << i;
    }
    EXPECT_EQ(m_storage.refs, c.expected_result ? 1U : 0U);
    // A stream can be had only if the wrapper kept the storage. The temporary reference ends with
    // this statement.
    EXPECT_EQ(static_cast<bool>(file.OpenStream(OLESTR("s"), false)), c.expected_result);
  }
  EXPECT_EQ(m_storage.refs, 0U);
}

// Where no create is expected after a successful open, create_result is E_FAIL, so a stray create
// could not pass as success. In ReadingMissingNeverCreates it is S_OK instead: a wrapper that fell
// back to creating would return true and log a second call.
INSTANTIATE_TEST_SUITE_P(
    Cases, StorageFileOpenTest,
    ::testing::Values(
        OpenCase{"WritingExisting", true, S_OK, E_FAIL, {{false, 0x12}}, true},
        OpenCase{"WritingMissing",
                 true,
                 STG_E_FILENOTFOUND,
                 S_OK,
                 {{false, 0x12}, {true, 0x1012}},
                 true},
        OpenCase{"WritingUncreatable",
                 true,
                 STG_E_PATHNOTFOUND,
                 STG_E_PATHNOTFOUND,
                 {{false, 0x12}, {true, 0x1012}},
                 false},
        OpenCase{"ReadingExisting", false, S_OK, E_FAIL, {{false, 0x20}}, true},
        OpenCase{
            "ReadingMissingNeverCreates", false, STG_E_FILENOTFOUND, S_OK, {{false, 0x20}}, false}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

TEST_F(StorageFileCallsTest, OpeningConstructorOpensAndDestructorReleases) {
  {
    CStorageFile file(kPath, false);
    ASSERT_EQ(m_openers.calls.size(), 1U);
    EXPECT_EQ(m_openers.calls[0].mode, 0x20U);
    EXPECT_EQ(m_storage.refs, 1U);
  }
  EXPECT_EQ(m_storage.refs, 0U);
}

TEST_F(StorageFileCallsTest, FailedOpenKeepsTheStorageHeldAndSuccessfulOneReplacesIt) {
  CStorageFile file;
  ASSERT_TRUE(file.Open(kPath, true));

  CFakeStorage second;
  m_openers.storage = &second;
  m_openers.open_result = STG_E_SHAREVIOLATION;
  // Creating fails as well, so the writing attempt is refused whether or not the wrapper tries to
  // create after the sharing violation.
  m_openers.create_result = STG_E_SHAREVIOLATION;
  EXPECT_FALSE(file.Open(kPath, true));
  EXPECT_FALSE(file.Open(kPath, false));
  EXPECT_EQ(m_storage.refs, 1U);
  // The single logged call on m_storage shows that the wrapper still uses the first storage, not
  // second.
  file.OpenStream(OLESTR("s"), false);
  EXPECT_EQ(m_storage.calls.size(), 1U);

  m_openers.open_result = S_OK;
  EXPECT_TRUE(file.Open(kPath, false));
  EXPECT_EQ(m_storage.refs, 0U);
  EXPECT_EQ(second.refs, 1U);
  // Declared after file, second is destroyed first, so the wrapper has to let go of it here, while
  // it still exists.
  file.Close();
  EXPECT_EQ(second.refs, 0U);
  file.Close();  // closing an empty wrapper does nothing
}

TEST_F(StorageFileCallsTest, OpenStreamAsksForTheModeAndHoldsOneReference) {
  CStorageFile file;
  ASSERT_TRUE(file.Open(kPath, true));
  {
    InterfaceRef<IStream> created = file.OpenStream(OLESTR("kelp"), true);
    EXPECT_EQ(created.Get(), &m_storage.stream);
    EXPECT_EQ(m_storage.stream.refs, 1U);
    InterfaceRef<IStream> opened = file.OpenStream(OLESTR("kelp"), false);
    EXPECT_EQ(m_storage.stream.refs, 2U);
  }
  EXPECT_EQ(m_storage.stream.refs, 0U);
  ASSERT_EQ(m_storage.calls.size(), 2U);
  EXPECT_TRUE(m_storage.calls[0].create);
  EXPECT_EQ(m_storage.calls[0].mode, 0x1012U);
  EXPECT_FALSE(m_storage.calls[1].create);
  EXPECT_EQ(m_storage.calls[1].mode, 0x10U);
  for (const StreamCall& call : m_storage.calls) {
    EXPECT_EQ(call.name, u"kelp");
    EXPECT_TRUE(call.reserved_zero);
  }
}

TEST_F(StorageFileCallsTest, FailedStreamCallGivesNullWhateverItLeftInItsOutPointer) {
  // Its count starts at 0 and is unsigned, so one unmatched Release would wrap it to the largest
  // ULONG and fail the last check.
  CCountedStream stray;
  m_storage.stream_result = STG_E_FILENOTFOUND;
  m_storage.on_failure = &stray;
  CStorageFile file;
  ASSERT_TRUE(file.Open(kPath, true));
  EXPECT_FALSE(file.OpenStream(OLESTR("missing"), false));
  EXPECT_FALSE(file.OpenStream(OLESTR("missing"), true));
  EXPECT_EQ(stray.refs, 0U);
}

TEST_F(StorageFileCallsTest, EmptyWrapperGivesNullStreams) {
  CStorageFile never_opened;
  EXPECT_FALSE(never_opened.OpenStream(OLESTR("s"), true));
  EXPECT_FALSE(never_opened.OpenStream(OLESTR("s"), false));

  m_openers.open_result = STG_E_FILENOTFOUND;
  // A constructor returns no result, so the failed open shows only in the null stream.
  CStorageFile failed(kPath, false);
  EXPECT_FALSE(failed.OpenStream(OLESTR("s"), true));
  EXPECT_TRUE(m_storage.calls.empty());
}

}  // namespace
}  // namespace morvanite::testing
