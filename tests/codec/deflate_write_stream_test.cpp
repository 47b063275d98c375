/*
 * Checks the compressing writer against zlib's own output for the same pieces of data. A Writer is
 * attached to a CRecordingStream, which records the writes, lengths and commits it receives and
 * can be told to fail a given write. Write compresses its input, ends with a sync flush and hands
 * the buffer to the stream only once it is full; the tests call that hand-over a pass. Close
 * finishes the zlib data, passes on the remainder, sets the stream's length, commits and lets the
 * stream go, so the complete output can be compared only after it.
 */
#include "codec/deflate_write_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "frame/stack_object.h"
#include "tests/codec/writer_fixture.h"
#include "tests/support/codec_test_data.h"
#include "tests/support/recording_stream.h"

namespace morvanite::testing {
namespace {

constexpr ULONG kUnit = CDeflateWriteStream::kBufferSize;
// Preset in output counts, so that a call that must not store a count can be told from one that
// stores 0.
constexpr ULONG kUntouched = 0xDEADBEEF;

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Goes on after a failure and returns the first one, so the remaining pieces still reach the
// writer.
HRESULT WriteAll(Writer& writer, const Pieces& pieces) {
  HRESULT first = S_OK;
  for (const auto& piece : pieces) {
    const HRESULT result = writer.Write(piece.data(), static_cast<ULONG>(piece.size()), nullptr);
    if (SUCCEEDED(first) && FAILED(result)) first = result;
  }
  return first;
}

// Every write the stream received is one whole buffer, except the last one, made by Close.
void ExpectBufferUnits(const CRecordingStream& stream) {
  const auto& sizes = stream.WriteSizes();
  ASSERT_FALSE(sizes.empty());
  // With a single write the loop does not run, since that write is also the last and may be short.
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], kUnit) << "write " << i;
  EXPECT_GT(sizes.back(), 0U);
  EXPECT_LE(sizes.back(), kUnit);
}

TEST(DeflateWriteStream, SmallWriteWaitsInTheBufferUntilClose) {
  const std::string_view hello = "Hello there!\n";
  CRecordingStream stream;
  Writer writer;
  ASSERT_TRUE(writer.Attach(&stream));
  EXPECT_EQ(stream.References(), 1U);

  ULONG written = kUntouched;
  EXPECT_EQ(writer.Write(hello.data(), 13, &written), S_OK);
  EXPECT_EQ(written, 13U);
  EXPECT_TRUE(stream.WriteSizes().empty());
  // Only bytes passed to the stream are counted, not those still waiting in the buffer.
  EXPECT_EQ(writer.CompressedSize(), 0U);

  EXPECT_TRUE(writer.Close());
  const Bytes expected = ZlibDeflate(Pieces{AsBytes(hello)});
  EXPECT_EQ(stream.Data(), expected);
  EXPECT_EQ(stream.WriteSizes(), std::vector<ULONG>{static_cast<ULONG>(expected.size())});
  EXPECT_EQ(writer.CompressedSize(), expected.size());
  EXPECT_EQ(stream.SetSizes(), std::vector<std::uint64_t>{expected.size()});
  EXPECT_EQ(stream.Commits(), 1);
  EXPECT_EQ(stream.References(), 0U);
}

TEST(DeflateWriteStream, WriterWithoutDataMakesTheEmptyStream) {
  CRecordingStream stream;
  Writer writer;
  writer.Attach(&stream);
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(stream.Data(), ZlibDeflate(Pieces{}));
  // Two bytes of zlib header, two for an empty final block and four of checksum.
  EXPECT_EQ(stream.Data().size(), 8U);
  EXPECT_EQ(stream.SetSizes(), std::vector<std::uint64_t>{8});
}

TEST(DeflateWriteStream, LargeWriteReachesTheStreamInBufferUnits) {
  // Random data does not shrink, so the output is sure to fill the buffer several times.
  const Bytes data = RandomBytes(100000, 1);
  const Bytes expected = ZlibDeflateInUnits(Pieces{data});
  CRecordingStream stream;
  Writer writer;
  writer.Attach(&stream);
  ULONG written = 0;
  EXPECT_EQ(writer.Write(data.data(), static_cast<ULONG>(data.size()), &written), S_OK);
  EXPECT_EQ(written, data.size());
  // Built as long as the list of writes, so the comparison checks only that they are all whole
  // units; the minimum of three keeps it from passing on an empty list.
  const std::vector<ULONG> units(stream.WriteSizes().size(), kUnit);
  EXPECT_GE(units.size(), 3U);
  EXPECT_EQ(stream.WriteSizes(), units);
  EXPECT_EQ(writer.CompressedSize(), kUnit * units.size());
  // Before Close the stream holds a prefix of the final output. The length check also keeps
  // std::equal from reading past the end of expected.
  ASSERT_LE(stream.Data().size(), expected.size());
  EXPECT_TRUE(std::equal(stream.Data().begin(), stream.Data().end(), expected.begin()));

  EXPECT_TRUE(writer.Close());
  ExpectBufferUnits(stream);
  EXPECT_EQ(stream.Data(), expected);
  EXPECT_EQ(stream.SetSizes(), std::vector<std::uint64_t>{writer.CompressedSize()});
}

TEST(DeflateWriteStream, OutputEqualsZlibWithTheSameFlushes) {
  const Bytes text = TextLikeData(300000, 2);
  const Bytes noise = RandomBytes(70000, 3);
  const std::vector<std::size_t> sizes = {1, 2, 117, 16384, 5, 40000, 95, 16383, 3, 100000};
  for (const Bytes* data : {&text, &noise}) {
    // Each Write ends in a flush that leaves its mark in the output, so the reference must be
    // built from the same pieces, not from the joined data.
    const Pieces pieces = Split(*data, sizes);
    CRecordingStream stream;
    Writer writer;
    writer.Attach(&stream);
    EXPECT_EQ(WriteAll(writer, pieces), S_OK);
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(stream.Data(), ZlibDeflateInUnits(pieces));
    ExpectBufferUnits(stream);
    EXPECT_EQ(stream.Data().size(), writer.CompressedSize());
  }
}

// A Write whose output ends exactly at the buffer's end keeps the full buffer; the next Write
// passes it on first.
TEST(DeflateWriteStream, BufferLeftFullIsPassedOnByTheNextWrite) {
  const Bytes data = RandomBytes(20000, 4);
  // The length of a prefix of data whose flushed output is exactly kUnit bytes; 0 would mean that
  // none was found.
  const std::size_t n = LengthFlushingTo(data, kUnit);
  ASSERT_GT(n, 0U);
  CRecordingStream stream;
  Writer writer;
  writer.Attach(&stream);
  EXPECT_EQ(writer.Write(data.data(), static_cast<ULONG>(n), nullptr), S_OK);
  EXPECT_TRUE(stream.WriteSizes().empty());
  ULONG written = kUntouched;
  // This succeeds although no input is given: zlib ran out of output space exactly at the end of
  // the flush, so it does not take the flush as completed and lets it be repeated.
  EXPECT_EQ(writer.Write(data.data(), 0, &written), S_OK);
  EXPECT_EQ(written, 0U);
  EXPECT_EQ(stream.WriteSizes(), std::vector<ULONG>{kUnit});
  EXPECT_EQ(writer.CompressedSize(), kUnit);
}

// Close passes a full buffer and then the rest, both when the buffer was left full and when the
// finish does not fit behind the pending bytes.
TEST(DeflateWriteStream, CloseWritesAFullBufferThenTheFinish) {
  const Bytes data = RandomBytes(20000, 5);
  // With two bytes left, the finish cannot fit: the checksum alone takes four. Its start fills the
  // buffer and the rest needs a second write.
  for (const std::size_t pending : {std::size_t{kUnit}, std::size_t{kUnit - 2}}) {
    SCOPED_TRACE(pending);
    const std::size_t n = LengthFlushingTo(data, pending);
    ASSERT_GT(n, 0U);
    CRecordingStream stream;
    Writer writer;
    writer.Attach(&stream);
    writer.Write(data.data(), static_cast<ULONG>(n), nullptr);
    EXPECT_TRUE(writer.Close());
    ASSERT_EQ(stream.WriteSizes().size(), 2U);
    EXPECT_EQ(stream.WriteSizes()[0], kUnit);
    EXPECT_EQ(stream.Data(), ZlibDeflate(Pieces{std::span(data).first(n)}));
  }
}

// zlib answers a repeated sync flush without new input with an error, which Write passes on.
TEST(DeflateWriteStream, ZeroByteWrites) {
  const char text[] = "Hello there!\n";
  {
    CRecordingStream stream;
    Writer writer;
    writer.Attach(&stream);
    ULONG written = kUntouched;
    // No flush has gone before, so zlib has its header to put out and does not report an error.
    EXPECT_EQ(writer.Write(text, 0, &written), S_OK) << "first write after Attach";
    EXPECT_EQ(written, 0U);
  }
  {
    CRecordingStream stream;
    Writer writer;
    writer.Attach(&stream);
    writer.Write(text, 13, nullptr);
    ULONG written = kUntouched;
    EXPECT_EQ(writer.Write(text, 0, &written), E_FAIL) << "right after a completed flush";
    EXPECT_EQ(written, kUntouched);
    // The error does no lasting harm: the zlib state stays usable, and the output is the same as
    // without the empty write.
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(stream.Data(), ZlibDeflate(Pieces{AsBytes("Hello there!\n")}));
  }
}

TEST(DeflateWriteStream, WriteOnlyWhileOpen) {
  CRecordingStream stream;
  Writer writer;
  ULONG written = kUntouched;
  EXPECT_EQ(writer.Write("abc", 3, &written), E_FAIL) << "before Attach";
  writer.Attach(&stream);
  writer.Close();
  EXPECT_EQ(writer.Write("abc", 3, &written), E_FAIL) << "after Close";
  EXPECT_EQ(written, kUntouched);
  // The one write is the empty stream made by Close; the refused calls added nothing.
  EXPECT_EQ(stream.WriteSizes().size(), 1U);
}

TEST(DeflateWriteStream, ReadIsNotImplemented) {
  Writer writer;
  std::uint8_t buffer[4] = {1, 2, 3, 4};
  ULONG read = kUntouched;
  EXPECT_EQ(writer.Read(buffer, sizeof buffer, &read), E_NOTIMPL);
  EXPECT_EQ(read, kUntouched);
  EXPECT_EQ(buffer[0], 1);
}

TEST(DeflateWriteStream, AttachOnAnOpenWriterKeepsTheFirstStream) {
  CRecordingStream first;
  CRecordingStream second;
  Writer writer;
  EXPECT_TRUE(writer.Attach(&first));
  EXPECT_FALSE(writer.Attach(&second));
  // The refused stream must not be referenced, as the writer would never release it.
  EXPECT_EQ(second.References(), 0U);
  writer.Write("abc", 3, nullptr);
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(first.Data(), ZlibDeflate(Pieces{AsBytes("abc")}));
  EXPECT_TRUE(second.WriteSizes().empty());
}

TEST(DeflateWriteStream, SecondCloseDoesNothing) {
  CRecordingStream stream;
  Writer writer;
  writer.Attach(&stream);
  EXPECT_TRUE(writer.Close());
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(stream.WriteSizes().size(), 1U);
  EXPECT_EQ(stream.SetSizes().size(), 1U);
  EXPECT_EQ(stream.Commits(), 1);
}

TEST(DeflateWriteStream, DestructionFinishesTheStream) {
  CRecordingStream stream;
  {
    // Lives in an inner block so that its destructor, in place of Close, has finished the stream
    // before the checks.
    Writer writer;
    writer.Attach(&stream);
    writer.Write("abc", 3, nullptr);
  }
  EXPECT_EQ(stream.Data(), ZlibDeflate(Pieces{AsBytes("abc")}));
  EXPECT_EQ(stream.SetSizes().size(), 1U);
  EXPECT_EQ(stream.References(), 0U);
}

TEST(DeflateWriteStream, StreamLengthIsTheCompressedSizeEvenOverLongerData) {
  // Far longer than the new output, which overwrites only its beginning; the length set by Close
  // has to cut off the rest.
  const Bytes old = RandomBytes(50000, 6);
  CRecordingStream stream(old);
  Writer writer;
  writer.Attach(&stream);
  writer.Write("abc", 3, nullptr);
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(stream.Data().size(), writer.CompressedSize());
  EXPECT_EQ(stream.Data(), ZlibDeflate(Pieces{AsBytes("abc")}));
}

// The writer is attached once in the system; a second Attach carries the compressed size on.
TEST(DeflateWriteStream, AttachAfterCloseKeepsCountingTheCompressedSize) {
  CRecordingStream first;
  CRecordingStream second;
  Writer writer;
  writer.Attach(&first);
  writer.Close();
  writer.Attach(&second);
  writer.Close();
  // Two empty streams of 8 bytes: the count runs on over both, though the second stream received
  // only its own 8.
  EXPECT_EQ(writer.CompressedSize(), 16U);
  EXPECT_EQ(second.WriteSizes(), std::vector<ULONG>{8});
}

// A failed pass loses data, so the call that made it reports the first failure among its passes.
TEST(DeflateWriteStream, WriteReportsTheFirstFailedPass) {
  const Bytes data = RandomBytes(100000, 7);
  int passes = 0;
  {
    // A run without failures counts the passes. The same data gives the same passes again, so
    // passes - 1 is the index of the last one in the cases below.
    CRecordingStream stream;
    Writer writer;
    writer.Attach(&stream);
    EXPECT_EQ(writer.Write(data.data(), static_cast<ULONG>(data.size()), nullptr), S_OK);
    passes = static_cast<int>(stream.WriteSizes().size());
  }
  ASSERT_GE(passes, 3);
  struct Case {
    const char* name;
    // Pairs of a write's index, counted from 0, and the result it is to return.
    std::vector<std::pair<int, HRESULT>> failures;
    HRESULT expected;
  };
  const Case cases[] = {
      {"first of several passes", {{0, STG_E_WRITEFAULT}}, STG_E_WRITEFAULT},
      {"last pass of the loop", {{passes - 1, STG_E_MEDIUMFULL}}, STG_E_MEDIUMFULL},
      {"two failures", {{1, STG_E_WRITEFAULT}, {passes - 1, STG_E_MEDIUMFULL}}, STG_E_WRITEFAULT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRecordingStream stream;
    for (const auto& [call, result] : c.failures) stream.FailWrite(call, result);
    Writer writer;
    writer.Attach(&stream);
    ULONG written = 0;
    EXPECT_EQ(writer.Write(data.data(), static_cast<ULONG>(data.size()), &written), c.expected);
    // The input counts as written even when a pass fails, because it has all been compressed. The
    // loop also goes on after the failure, so the number of passes and the compressed size match
    // the run without failures.
    EXPECT_EQ(written, data.size());
    EXPECT_EQ(stream.WriteSizes().size(), static_cast<std::size_t>(passes));
    EXPECT_EQ(writer.CompressedSize(), static_cast<ULONG>(passes) * kUnit);
    EXPECT_EQ(writer.Write("abc", 3, nullptr), S_OK) << "the next call starts afresh";
    EXPECT_TRUE(writer.Close());
  }
}

TEST(DeflateWriteStream, WriteReportsAFailedPassOfTheBufferLeftFull) {
  const Bytes data = RandomBytes(20000, 4);
  const std::size_t n = LengthFlushingTo(data, kUnit);
  ASSERT_GT(n, 0U);
  CRecordingStream stream;
  stream.FailWrite(0, STG_E_WRITEFAULT);
  Writer writer;
  writer.Attach(&stream);
  // Fills the buffer exactly without passing it on, so the failure set for write 0 cannot show
  // yet. It surfaces in the next call, which passes the buffer on first and still takes its own
  // three bytes.
  EXPECT_EQ(writer.Write(data.data(), static_cast<ULONG>(n), nullptr), S_OK);
  ULONG written = 0;
  EXPECT_EQ(writer.Write("abc", 3, &written), STG_E_WRITEFAULT);
  EXPECT_EQ(written, 3U);
}

TEST(DeflateWriteStream, CloseReportsAFailedPass) {
  const Bytes data = RandomBytes(20000, 4);
  const std::size_t full = LengthFlushingTo(data, kUnit);
  const std::size_t spill = LengthFlushingTo(data, kUnit - 2);
  ASSERT_GT(full, 0U);
  ASSERT_GT(spill, 0U);
  struct Case {
    const char* name;
    std::size_t length;
    // The index of the stream write that fails. With the buffer left full, write 0 is that buffer
    // and write 1 the remainder, so the same length serves two cases.
    int failing;
  };
  const Case cases[] = {
      {"the remainder", 13, 0},
      {"the buffer left full", full, 0},
      {"the remainder after a full buffer", full, 1},
      {"a buffer filled by the finish", spill, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRecordingStream stream;
    stream.FailWrite(c.failing, STG_E_MEDIUMFULL);
    Writer writer;
    writer.Attach(&stream);
    writer.Write(data.data(), static_cast<ULONG>(c.length), nullptr);
    EXPECT_FALSE(writer.Close());
    // A failed pass does not cut Close short: the length is still set, the commit made and the
    // reference released.
    EXPECT_EQ(stream.SetSizes(), std::vector<std::uint64_t>{writer.CompressedSize()});
    EXPECT_EQ(stream.Commits(), 1);
    EXPECT_EQ(stream.References(), 0U);
  }
}

// Without a stream the writer still compresses and counts the compressed size, but every pass
// fails: the loop's in Write, and the last one in Close.
TEST(DeflateWriteStream, WithoutAStreamPassesFailButSizeIsCounted) {
  const Bytes data = RandomBytes(200000, 8);
  Writer writer;
  EXPECT_TRUE(writer.Attach(nullptr));
  // Thirteen bytes do not fill the buffer, so no pass is tried and the missing stream goes
  // unnoticed until the next call.
  EXPECT_EQ(writer.Write(data.data(), 13, nullptr), S_OK);
  EXPECT_EQ(writer.Write(data.data(), static_cast<ULONG>(data.size()), nullptr), E_FAIL);
  EXPECT_FALSE(writer.Close());
  const Pieces pieces{std::span(data).first(13), data};
  // The failed passes are counted too, so the size equals that of the complete output, including
  // the remainder from Close.
  EXPECT_EQ(writer.CompressedSize(), ZlibDeflateInUnits(pieces).size());
}

}  // namespace
}  // namespace morvanite::testing
