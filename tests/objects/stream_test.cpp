// Streams: reads and writes at their edges, seeking, growing with zeros, clones and copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/objects/objects_fixture.h"

namespace morvanite::testing {
namespace {

class StreamTest : public StgTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(Create("file.stg", &m_root), S_OK);
    ASSERT_EQ(m_root->CreateStream(OLESTR("kelp"), kElementWrite, 0, 0, m_stream.Address()), S_OK);
  }

  std::uint64_t Seek(std::int64_t move, DWORD origin, HRESULT expected = S_OK) {
    ULARGE_INTEGER position{12345};
    EXPECT_EQ(m_stream->Seek({move}, origin, &position), expected);
    return position.QuadPart;
  }
  std::uint64_t Size() {
    STATSTG stat{};
    EXPECT_EQ(m_stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    return stat.cbSize.QuadPart;
  }
  std::string All() {
    Seek(0, STREAM_SEEK_SET);
    return ReadRest(m_stream.Get());
  }

  InterfaceRef<IStorage> m_root;
  InterfaceRef<IStream> m_stream;
};

TEST_F(StreamTest, ReadsCountEveryCallAndEndWithZeroBytes) {
  ASSERT_EQ(WriteAll(m_stream.Get(), "abcdef"), S_OK);
  Seek(2, STREAM_SEEK_SET);
  char buffer[16];
  ULONG read = 99;
  EXPECT_EQ(m_stream->Read(buffer, sizeof buffer, &read), S_OK);  // a short read succeeds
  EXPECT_EQ(std::string(buffer, read), "cdef");
  read = 99;
  EXPECT_EQ(m_stream->Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(read, 0U);
  Seek(100, STREAM_SEEK_SET);
  read = 99;
  EXPECT_EQ(m_stream->Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(read, 0U);
  read = 99;
  EXPECT_EQ(m_stream->Read(nullptr, 4, &read), STG_E_INVALIDPOINTER);
  EXPECT_EQ(read, 0U);
  EXPECT_EQ(m_stream->Read(buffer, 4, nullptr), S_OK);
}

TEST_F(StreamTest, WritesOfNothingAndFromNowhere) {
  ULONG written = 99;
  EXPECT_EQ(m_stream->Write(nullptr, 0, &written), STG_E_INVALIDPOINTER);
  EXPECT_EQ(written, 0U);
  written = 99;
  EXPECT_EQ(m_stream->Write(nullptr, 3, &written), STG_E_INVALIDPOINTER);
  EXPECT_EQ(written, 0U);
  EXPECT_EQ(Size(), 0U);
  EXPECT_EQ(m_stream->Write("abc", 3, nullptr), S_OK);
  EXPECT_EQ(All(), "abc");
}

TEST_F(StreamTest, WritesPastWhatAFileCanHoldAreRefused) {
  constexpr std::int64_t kFar = std::int64_t{1} << 40;  // past a v3 file's 2 GiB
  constexpr std::int64_t kHalf = INT64_MAX;             // twice is 2^64 - 2
  const struct {
    const char* what;
    std::vector<std::int64_t> moves;
    HRESULT expected;
  } cases[] = {
      {"past the version's limit", {kFar}, STG_E_DOCFILETOOLARGE},
      {"past the 64-bit offsets", {kHalf, kHalf}, STG_E_MEDIUMFULL},
  };
  for (const auto& c : cases) {
    Seek(0, STREAM_SEEK_SET);
    for (const std::int64_t move : c.moves) Seek(move, STREAM_SEEK_CUR);
    ULONG written = 99;
    EXPECT_EQ(m_stream->Write("abc", 3, &written), c.expected) << c.what;
    EXPECT_EQ(written, 0U) << c.what;
    EXPECT_EQ(Size(), 0U) << c.what;
  }
}

TEST_F(StreamTest, SeekMovesFromEachOriginButNeverBeforeTheStart) {
  ASSERT_EQ(WriteAll(m_stream.Get(), "0123456789"), S_OK);
  EXPECT_EQ(Seek(4, STREAM_SEEK_SET), 4U);
  EXPECT_EQ(Seek(3, STREAM_SEEK_CUR), 7U);
  EXPECT_EQ(Seek(-2, STREAM_SEEK_CUR), 5U);
  EXPECT_EQ(Seek(-1, STREAM_SEEK_END), 9U);
  EXPECT_EQ(Seek(20, STREAM_SEEK_END), 30U);  // past the end is allowed
  EXPECT_EQ(Size(), 10U);                     // and changes nothing
  Seek(3, STREAM_SEEK_SET);
  Seek(-4, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION);
  Seek(-11, STREAM_SEEK_END, STG_E_INVALIDFUNCTION);
  Seek(-1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION);
  Seek(0, 3, STG_E_INVALIDFUNCTION);
  EXPECT_EQ(Seek(0, STREAM_SEEK_CUR), 3U);  // the refused seeks left it where it was
  EXPECT_EQ(m_stream->Seek({0}, STREAM_SEEK_END, nullptr), S_OK);
  EXPECT_EQ(ReadRest(m_stream.Get()), "");
}

// Growth through a write past the end and through SetSize, inside the mini stream, across the
// cutoff and in regular sectors; what was cut off never comes back.
struct Growth {
  const char* label;
  std::size_t first;  // bytes written first
  std::size_t cut;    // SetSize down to this
  std::size_t gap;    // then a write this far past the end
  std::size_t grow;   // then SetSize up to this
};

void PrintTo(const Growth& g, std::ostream* out) { *out << g.label; }

class GrowthTest : public StreamTest, public ::testing::WithParamInterface<Growth> {};

TEST_P(GrowthTest, NewBytesAreZeros) {
  const Growth& g = GetParam();
  const std::string first = Pattern<std::string>(g.first);
  ASSERT_EQ(WriteAll(m_stream.Get(), first), S_OK);
  ASSERT_EQ(m_stream->SetSize({g.cut}), S_OK);
  std::string expected = first.substr(0, g.cut);
  EXPECT_EQ(Size(), g.cut);
  Seek(static_cast<std::int64_t>(g.cut + g.gap), STREAM_SEEK_SET);
  ASSERT_EQ(WriteAll(m_stream.Get(), "end"), S_OK);
  expected += std::string(g.gap, '\0') + "end";
  ASSERT_EQ(m_stream->SetSize({g.grow}), S_OK);
  expected.resize(g.grow, '\0');
  EXPECT_EQ(All(), expected);

  m_stream.Reset();
  m_root.Reset();
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open("file.stg", kReadMode, &root), S_OK);
  EXPECT_EQ(GetStream(root.Get(), OLESTR("kelp")), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, GrowthTest,
    ::testing::Values(Growth{"mini", 300, 100, 50, 1000},
                      Growth{"mini to regular", 3000, 10, 5000, 9000},
                      Growth{"regular to mini and back", 20000, 1000, 1, 30000},
                      Growth{"regular", 50000, 40000, 10000, 70000}, Growth{"empty", 0, 0, 0, 5}),
    [](const ::testing::TestParamInfo<Growth>& info) { return TestName(info.param.label); });

TEST_F(StreamTest, CloneSharesTheDataButNotThePosition) {
  ASSERT_EQ(WriteAll(m_stream.Get(), "abcdef"), S_OK);
  Seek(2, STREAM_SEEK_SET);
  InterfaceRef<IStream> clone;
  ASSERT_EQ(m_stream->Clone(clone.Address()), S_OK);
  ULARGE_INTEGER position{};
  ASSERT_EQ(clone->Seek({0}, STREAM_SEEK_CUR, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 2U);  // starts where the original was
  ASSERT_EQ(WriteAll(clone.Get(), "XY"), S_OK);
  EXPECT_EQ(Seek(0, STREAM_SEEK_CUR), 2U);
  EXPECT_EQ(ReadRest(m_stream.Get()), "XYef");
  ASSERT_EQ(clone->SetSize({3}), S_OK);
  EXPECT_EQ(Size(), 3U);

  // The clone keeps the stream open after the original goes.
  m_stream.Reset();
  InterfaceRef<IStream> again;
  EXPECT_EQ(m_root->OpenStream(OLESTR("kelp"), nullptr, kElementRead, 0, again.Address()),
            STG_E_ACCESSDENIED);
  clone.Reset();
  EXPECT_EQ(GetStream(m_root.Get(), OLESTR("kelp")), "abX");
}

TEST_F(StreamTest, CopyToMovesBothPositionsAndCounts) {
  ASSERT_EQ(WriteAll(m_stream.Get(), Pattern<std::string>(100000)), S_OK);
  InterfaceRef<IStream> target;
  ASSERT_EQ(m_root->CreateStream(OLESTR("copy"), kElementWrite, 0, 0, target.Address()), S_OK);
  ASSERT_EQ(WriteAll(target.Get(), "head:"), S_OK);
  Seek(1000, STREAM_SEEK_SET);
  ULARGE_INTEGER read{};
  ULARGE_INTEGER written{};
  ASSERT_EQ(m_stream->CopyTo(target.Get(), {70000}, &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 70000U);
  EXPECT_EQ(written.QuadPart, 70000U);
  EXPECT_EQ(Seek(0, STREAM_SEEK_CUR), 71000U);
  // Asking for more than is left copies what is left.
  ASSERT_EQ(m_stream->CopyTo(target.Get(), {1U << 30}, &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 29000U);
  ASSERT_EQ(target->Seek({0}, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(ReadRest(target.Get()), "head:" + Pattern<std::string>(100000).substr(1000));
  EXPECT_EQ(m_stream->CopyTo(nullptr, {1}, &read, &written), STG_E_INVALIDPOINTER);
}

TEST_F(StreamTest, UnsupportedAndTrivialMethods) {
  EXPECT_EQ(m_stream->LockRegion({0}, {1}, LOCK_WRITE), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(m_stream->UnlockRegion({0}, {1}, LOCK_WRITE), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(m_stream->Revert(), S_OK);
  EXPECT_EQ(m_stream->Commit(STGC_DEFAULT), S_OK);
  InterfaceRef<ISequentialStream> sequential;
  ASSERT_EQ(m_stream->QueryInterface(IID_ISequentialStream, sequential.VoidAddress()), S_OK);
  EXPECT_EQ(sequential->Write("via", 3, nullptr), S_OK);
  InterfaceRef<IStorage> storage;
  EXPECT_EQ(m_stream->QueryInterface(IID_IStorage, storage.VoidAddress()), E_NOINTERFACE);
  EXPECT_EQ(All(), "via");
}

}  // namespace
}  // namespace morvanite::testing
