// Streams: reads and writes at their edges, seeking, growing with zeros, clones and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/own/objects/stream_object.h"
#include "tests/objects/objects_fixture.h"

namespace morvanite::testing {
namespace {

// Exercises one stream through its IStream interface and checks return codes, counts, positions,
// size and bytes. Before each test the fixture creates file.stg with an empty, writable stream in
// it, and the helpers seek it, ask its size or read it whole. Position is the state to watch:
// reads, writes, copies and the whole-stream helper move it, so tests check it before reading
// everything back. Two parameterized suites reuse the setup, one for growth across storage sizes
// and one that compares overlapping copies with a model written out in plain string operations.
class StreamTest : public StgTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(Create("file.stg", &m_root), S_OK);
    ASSERT_EQ(m_root->CreateStream(OLESTR("kelp"), kElementWrite, 0, 0, m_stream.Address()), S_OK);
  }

  // Returns whatever position holds after the call. The preset 12345 keeps a successful seek that
  // reports nothing from passing for position 0. Tests that expect a refusal ignore the result.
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
  // Moves the stream's own position to the start and reads on from there, so a test that still
  // needs the old position must check it first.
  std::string All() {
    Seek(0, STREAM_SEEK_SET);
    return ReadRest(m_stream.Get());
  }

  // Declared before the stream, so the stream is released first when the fixture is destroyed.
  InterfaceRef<IStorage> m_root;
  InterfaceRef<IStream> m_stream;
};

TEST_F(StreamTest, ReadsCountEveryCallAndEndWithZeroBytes) {
  ASSERT_EQ(WriteAll(m_stream.Get(), "abcdef"), S_OK);
  // Four of the six bytes lie past offset 2, fewer than the 16 asked for.
  Seek(2, STREAM_SEEK_SET);
  char buffer[16];
  // Preset to 99 before each call, so that a count the call never stored cannot pass for 0.
  ULONG read = 99;
  EXPECT_EQ(m_stream->Read(buffer, sizeof buffer, &read), S_OK);  // a short read succeeds
  EXPECT_EQ(std::string(buffer, read), "cdef");
  read = 99;
  EXPECT_EQ(m_stream->Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(read, 0U);
  // Reading from far past the six bytes is the same as reading at the end: success with a count of
  // 0.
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
  // The null buffer is refused even though no byte would be taken from it.
  EXPECT_EQ(m_stream->Write(nullptr, 0, &written), STG_E_INVALIDPOINTER);
  EXPECT_EQ(written, 0U);
  written = 99;
  EXPECT_EQ(m_stream->Write(nullptr, 3, &written), STG_E_INVALIDPOINTER);
  EXPECT_EQ(written, 0U);
  EXPECT_EQ(Size(), 0U);
  // Lands at offset 0, because the refused writes moved nothing. Had the position advanced, zeros
  // would come before "abc".
  EXPECT_EQ(m_stream->Write("abc", 3, nullptr), S_OK);
  EXPECT_EQ(All(), "abc");
}

// The seeks succeed in both cases and only the write is refused. It must leave the stream empty,
// which also lets the next case start from the same state.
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
    // Relative moves add up, which is how a signed 64-bit move reaches 2^64 - 2. Three more bytes
    // from there would end at 2^64 + 1, beyond an unsigned 64-bit offset.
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
  // Each of these three would land on -1: 3 - 4, 10 - 11 and plain -1.
  Seek(-4, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION);
  Seek(-11, STREAM_SEEK_END, STG_E_INVALIDFUNCTION);
  Seek(-1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION);
  // Origin 3 is none of the set, current and end origins, which are 0 to 2.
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
  // Counted from the size after the cut, not from the bytes first written.
  std::size_t gap;    // then a write this far past the end
  std::size_t grow;   // then SetSize up to this
};

void PrintTo(const Growth& g, std::ostream* out) { *out << g.label; }

class GrowthTest : public StreamTest, public ::testing::WithParamInterface<Growth> {};

// In the "mini" case 300 bytes are cut to 100, "end" is written at 150 to 152, and the stream
// grows to 1000. Bytes 100 to 149 and 153 to 999 must be zero, although 100 to 299 once held the
// pattern.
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
  // Only appends zeros, as each case's grow is larger than cut + gap + 3. A smaller value would
  // cut off "end".
  expected.resize(g.grow, '\0');
  EXPECT_EQ(All(), expected);

  // Stream and root are both released, so the second comparison reads through a newly opened root.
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
  // The clone wrote at 2 and 3 while the original stayed at 2, so the original reads the new bytes
  // and then the old "ef".
  EXPECT_EQ(ReadRest(m_stream.Get()), "XYef");
  ASSERT_EQ(clone->SetSize({3}), S_OK);
  EXPECT_EQ(Size(), 3U);

  // The clone keeps the stream open after the original goes.
  m_stream.Reset();
  InterfaceRef<IStream> again;
  EXPECT_EQ(m_root->OpenStream(OLESTR("kelp"), nullptr, kElementRead, 0, again.Address()),
            STG_E_ACCESSDENIED);
  // With the last reference gone, the stream can be opened by name again.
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
  // 100000 bytes less the position of 71000.
  EXPECT_EQ(read.QuadPart, 29000U);
  ASSERT_EQ(target->Seek({0}, STREAM_SEEK_SET, nullptr), S_OK);
  // The target's position was 5 after "head:", so both copies follow it without a gap.
  EXPECT_EQ(ReadRest(target.Get()), "head:" + Pattern<std::string>(100000).substr(1000));
  EXPECT_EQ(m_stream->CopyTo(nullptr, {1}, &read, &written), STG_E_INVALIDPOINTER);
}

// CopyTo onto the stream itself or onto a clone whose range overlaps: each chunk is a Read and
// then a Write, so the source's position is past a chunk before the chunk is written.
struct OverlapCopy {
  const char* label;
  std::size_t size;     // the stream's bytes before the copy
  std::uint64_t from;   // the source's position
  std::int64_t to;      // the clone's position, or -1 to copy onto the source itself
  std::uint64_t count;  // CopyTo's count
};

void PrintTo(const OverlapCopy& c, std::ostream* out) { *out << c.label; }

// The stream after the copy, the counts and both positions: Windows' order of a Read of up to a
// chunk at the source, then a Write of what was read at the destination.
struct CopyOutcome {
  std::string data;
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  std::uint64_t source = 0;
  std::uint64_t dest = 0;
};

// Models CopyTo on a string. Copying "0123456789" onto itself from 0 with count 6 reads 0 to 5,
// leaves the one shared position at 6, writes 6 to 11 and ends at 12 with both counts 6.
CopyOutcome ReadThenWrite(std::string data, std::uint64_t from, std::int64_t to,
                          std::uint64_t count) {
  // Taken from the implementation because chunk borders decide which bytes an overlapping copy
  // reads after they were overwritten.
  constexpr std::size_t kChunk = stg::CStreamObject::kCopyChunk;
  const bool self = to < 0;
  CopyOutcome out{std::move(data), 0, 0, from, self ? from : static_cast<std::uint64_t>(to)};
  for (std::uint64_t left = count; left > 0;) {
    const std::uint64_t want = std::min<std::uint64_t>(left, kChunk);
    // substr throws when its start is past the end, so that case yields an empty chunk instead.
    const std::string chunk =
        out.source < out.data.size() ? out.data.substr(out.source, want) : std::string();
    out.source += chunk.size();
    out.read += chunk.size();
    // One stream has one position, so the read has already moved the place where the write lands.
    if (self) out.dest = out.source;
    if (chunk.empty()) break;
    // Also fills a gap with zeros: a destination at 100005 in a stream of 100000 bytes leaves
    // five.
    if (out.data.size() < out.dest + chunk.size()) out.data.resize(out.dest + chunk.size());
    out.data.replace(out.dest, chunk.size(), chunk);
    out.dest += chunk.size();
    out.written += chunk.size();
    if (self) out.source = out.dest;
    // A short read ends the copy. Going on could read bytes that this copy had itself just
    // appended.
    if (chunk.size() < want) break;
    left -= chunk.size();
  }
  return out;
}

class OverlapCopyTest : public StreamTest, public ::testing::WithParamInterface<OverlapCopy> {};

TEST_P(OverlapCopyTest, ReadsEachChunkBeforeWritingIt) {
  const OverlapCopy& c = GetParam();
  const std::string before = Pattern<std::string>(c.size);
  ASSERT_EQ(WriteAll(m_stream.Get(), before), S_OK);
  InterfaceRef<IStream> clone;
  IStream* dest = m_stream.Get();
  if (c.to >= 0) {
    ASSERT_EQ(m_stream->Clone(clone.Address()), S_OK);
    // A clone starts at the original's position, here the end of the data, so it has to be placed.
    ASSERT_EQ(clone->Seek({c.to}, STREAM_SEEK_SET, nullptr), S_OK);
    dest = clone.Get();
  }
  Seek(static_cast<std::int64_t>(c.from), STREAM_SEEK_SET);
  ULARGE_INTEGER read{};
  ULARGE_INTEGER written{};
  ASSERT_EQ(m_stream->CopyTo(dest, {c.count}, &read, &written), S_OK);
  const CopyOutcome expected = ReadThenWrite(before, c.from, c.to, c.count);
  EXPECT_EQ(read.QuadPart, expected.read);
  EXPECT_EQ(written.QuadPart, expected.written);
  // Checked before the contents are read back below, since that moves the source's position.
  EXPECT_EQ(Seek(0, STREAM_SEEK_CUR), expected.source);
  if (clone) {
    ULARGE_INTEGER position{};
    ASSERT_EQ(clone->Seek({0}, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position.QuadPart, expected.dest);
  }
  EXPECT_EQ(Size(), expected.data.size());
  EXPECT_TRUE(All() == expected.data);  // not printed: the streams are long
}

// With the clone ahead, a chunk's write covers the first 1000 bytes of the next chunk to be read,
// so a longer copy repeats data. With it behind, writes reach only bytes already read.
INSTANTIATE_TEST_SUITE_P(
    Copies, OverlapCopyTest,
    ::testing::Values(OverlapCopy{"self, in the mini stream", 10, 0, -1, 6},
                      OverlapCopy{"self, all of it", 3000, 0, -1, 3000},
                      OverlapCopy{"self, more than a chunk", 200000, 1000, -1, 150000},
                      OverlapCopy{"self, past the end", 3 * 65536 + 5, 0, -1, 1U << 30},
                      OverlapCopy{"clone ahead", 200000, 0, 1000, 150000},
                      OverlapCopy{"clone behind", 200000, 5000, 0, 150000},
                      OverlapCopy{"clone past the end", 100000, 40000, 100005, 90000}),
    [](const ::testing::TestParamInfo<OverlapCopy>& info) { return TestName(info.param.label); });

// Checks literal bytes, independent of the model: the old "6789" is overwritten and the stream
// grows from 10 bytes to 12.
TEST_F(StreamTest, CopyOntoItselfWritesAfterWhatItRead) {
  ASSERT_EQ(WriteAll(m_stream.Get(), "0123456789"), S_OK);
  Seek(0, STREAM_SEEK_SET);
  ULARGE_INTEGER read{};
  ULARGE_INTEGER written{};
  ASSERT_EQ(m_stream->CopyTo(m_stream.Get(), {6}, &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 6U);
  EXPECT_EQ(written.QuadPart, 6U);
  EXPECT_EQ(Seek(0, STREAM_SEEK_CUR), 12U);
  EXPECT_EQ(All(), "012345012345");
}

TEST_F(StreamTest, UnsupportedAndTrivialMethods) {
  EXPECT_EQ(m_stream->LockRegion({0}, {1}, LOCK_WRITE), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(m_stream->UnlockRegion({0}, {1}, LOCK_WRITE), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(m_stream->Revert(), S_OK);
  EXPECT_EQ(m_stream->Commit(STGC_DEFAULT), S_OK);
  InterfaceRef<ISequentialStream> sequential;
  ASSERT_EQ(m_stream->QueryInterface(IID_ISequentialStream, sequential.VoidAddress()), S_OK);
  // Writes through the narrower interface to the same stream, as the final read shows.
  EXPECT_EQ(sequential->Write("via", 3, nullptr), S_OK);
  InterfaceRef<IStorage> storage;
  EXPECT_EQ(m_stream->QueryInterface(IID_IStorage, storage.VoidAddress()), E_NOINTERFACE);
  EXPECT_EQ(All(), "via");
}

}  // namespace
}  // namespace morvanite::testing
