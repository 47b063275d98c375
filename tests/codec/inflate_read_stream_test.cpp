/*
 * Checks a zlib decompressing read stream through its calls, from Attach over Read to Close. The
 * tests compress known bytes, serve them from a recording stream that can fail or shorten its
 * reads, and compare what the reader hands out with the original. Read is held to S_OK for a
 * filled request, S_FALSE at the end of the data and a failure code for bad input or a failing
 * source. Streams are declared before the reader that uses them, so they outlive the reference it
 * takes.
 */
#include "codec/inflate_read_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "tests/codec/reader_fixture.h"
#include "tests/support/codec_test_data.h"
#include "tests/support/recording_stream.h"

namespace morvanite::testing {
namespace {

// Preset in count variables to show when a call leaves them alone; it is larger than any request
// made here, so it cannot pass for a real count.
constexpr ULONG kUntouched = 0xDEADBEEF;

Bytes Compressed(std::span<const std::uint8_t> data) {
  return ZlibDeflate(std::vector<std::span<const std::uint8_t>>{data});
}

TEST(InflateReadStream, WriteIsNotImplemented) {
  Reader reader;
  ULONG written = kUntouched;
  EXPECT_EQ(reader.Write("abc", 3, &written), E_NOTIMPL);
  EXPECT_EQ(written, kUntouched);
}

TEST(InflateReadStream, AttachTakesAReferenceAndCloseDropsIt) {
  const Bytes data = Compressed(TextLikeData(1000, 1));
  CRecordingStream first(data);
  CRecordingStream second(data);
  Reader reader;
  EXPECT_TRUE(reader.Attach(&first));
  // A reader holds one stream at a time: the second Attach is refused and takes no reference, so
  // the count of the stream turned away stays at 0.
  EXPECT_FALSE(reader.Attach(&second));
  EXPECT_EQ(first.References(), 1U);
  EXPECT_EQ(second.References(), 0U);
  EXPECT_TRUE(reader.Close());
  EXPECT_EQ(first.References(), 0U);
  EXPECT_TRUE(reader.Close());
}

TEST(InflateReadStream, DestructionLetsTheStreamGo) {
  const Bytes data = Compressed(TextLikeData(1000, 1));
  CRecordingStream stream(data);
  {
    Reader reader;
    reader.Attach(&stream);
    std::uint8_t buffer[10];
    // Only 10 of the 1000 bytes are taken, so the reader is destroyed in the middle of the text
    // and without a Close.
    EXPECT_EQ(reader.Read(buffer, sizeof buffer, nullptr), S_OK);
  }
  EXPECT_EQ(stream.References(), 0U);
}

TEST(InflateReadStream, WithoutAStreamReadsEndAtOnce) {
  Reader before;
  Reader attached;
  EXPECT_TRUE(attached.Attach(nullptr));
  for (Reader* reader : {&before, &attached}) {
    for (int i = 0; i < 2; ++i) {
      std::uint8_t buffer[8];
      ULONG read = kUntouched;
      EXPECT_EQ(reader->Read(buffer, sizeof buffer, &read), S_FALSE);
      EXPECT_EQ(read, 0U);
    }
  }
}

TEST(InflateReadStream, EmptySourceIsAnEmptyText) {
  // A source without a single byte counts as a clean end, not as a stream cut short.
  CRecordingStream stream;
  Reader reader;
  reader.Attach(&stream);
  const ReadOutcome outcome = ReadToEnd(reader, Fixed(31));
  EXPECT_EQ(outcome.last, S_FALSE);
  EXPECT_TRUE(outcome.data.empty());
}

TEST(InflateReadStream, ReadsAfterTheEndKeepEnding) {
  const Bytes text = TextLikeData(5000, 2);
  Bytes with_tail = Compressed(text);
  const std::size_t length = with_tail.size();
  with_tail.insert(with_tail.end(), {1, 2, 3, 4, 5});
  // The first size serves the exact zlib stream, the second adds five stray bytes, which must
  // neither reach the output nor turn the end into a failure.
  for (const std::size_t size : {length, with_tail.size()}) {
    SCOPED_TRACE(size);
    CRecordingStream stream{std::span(with_tail).first(size)};
    Reader reader;
    reader.Attach(&stream);
    const ReadOutcome outcome = ReadToEnd(reader, Fixed(1000));
    EXPECT_EQ(outcome.last, S_FALSE);
    EXPECT_EQ(outcome.data, text);
    for (int i = 0; i < 2; ++i) {
      std::uint8_t buffer[8];
      ULONG read = kUntouched;
      EXPECT_EQ(reader.Read(buffer, sizeof buffer, &read), S_FALSE);
      EXPECT_EQ(read, 0U);
    }
  }
}

// With no room, inflate still takes the header and the first code; asked again it can do nothing,
// which zlib reports as an error. Either way nothing is lost.
TEST(InflateReadStream, ZeroByteReads) {
  const Bytes text = TextLikeData(5000, 3);
  const Bytes data = Compressed(text);
  CRecordingStream stream(data);
  Reader reader;
  reader.Attach(&stream);
  std::uint8_t buffer[8];
  ULONG read = kUntouched;
  EXPECT_EQ(reader.Read(buffer, 0, &read), S_OK) << "first read";
  EXPECT_EQ(read, 0U);
  read = kUntouched;
  EXPECT_EQ(reader.Read(buffer, 0, &read), E_FAIL) << "nothing to do";
  EXPECT_EQ(read, kUntouched);
  // The E_FAIL above does not stick: reading with room goes on from the same place and still gives
  // the whole text.
  const ReadOutcome rest = ReadToEnd(reader, Fixed(4096));
  EXPECT_EQ(rest.last, S_FALSE);
  EXPECT_EQ(rest.data, text);
  EXPECT_EQ(reader.Read(buffer, 0, &read), S_FALSE) << "at the end";
  EXPECT_EQ(read, 0U);
}

// A source that fails without delivering ends that Read with its failure, after the bytes it could
// deliver. A failure inside a Read that still delivers lets the Read fill up and then reports
// it. Nothing is lost, so a source that recovers reads on to the exact text.
TEST(InflateReadStream, SourceFailureEndsTheRead) {
  const Bytes text = RandomBytes(60000, 4);
  const Bytes data = Compressed(text);
  // Random bytes hardly shrink, so the input outgrows three buffers and the source is read often
  // enough for read numbers 0 to 2 below to occur.
  ASSERT_GT(data.size(), 3 * CInflateReadStream::kBufferSize);
  struct Case {
    const char* name;
    int call;
    ULONG request;
    ULONG deliver;
    bool failed_read_full;
  };
  const Case cases[] = {
      {"first refill, whole request", 0, 100000, 0, false},
      {"refill inside a read", 1, 100000, 0, false},
      {"refill at a read's start or inside", 2, 4096, 0, false},
      {"failure that still delivers", 1, 4096, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRecordingStream stream(data);
    stream.FailRead(c.call, STG_E_READFAULT, c.deliver);
    Reader reader;
    reader.Attach(&stream);
    Bytes got;
    int failed = 0;
    std::vector<std::uint8_t> buffer(c.request);
    // About 15 reads of 4096 cover the 60000 bytes; the bound keeps a reader that never ends from
    // hanging the test.
    for (int i = 0; i < 1000; ++i) {
      ULONG read = kUntouched;
      const HRESULT result = reader.Read(buffer.data(), c.request, &read);
      ASSERT_NE(read, kUntouched);
      // Bytes are kept before the result is looked at, because a failing Read may have delivered
      // some.
      got.insert(got.end(), buffer.begin(), buffer.begin() + read);
      if (result == STG_E_READFAULT) {
        ++failed;
        EXPECT_EQ(read == c.request, c.failed_read_full);
        continue;
      }
      ASSERT_TRUE(result == S_OK || result == S_FALSE) << result;
      if (result == S_FALSE) break;
    }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(got, text);
  }
}

TEST(InflateReadStream, ShortSourceReadsAreEnough) {
  const Bytes text = TextLikeData(100000, 5);
  const Bytes data = Compressed(text);
  CRecordingStream stream(data);
  // Each source read gives one byte at most, so the reader has to go on refilling until the
  // request is full: ReadToEnd rejects an S_OK with room left.
  stream.LimitReads(1);
  Reader reader;
  reader.Attach(&stream);
  const ReadOutcome outcome = ReadToEnd(reader, Fixed(4096));
  EXPECT_EQ(outcome.last, S_FALSE);
  EXPECT_EQ(outcome.data, text);
}

// After Close the decompressor is gone: input still held reaches an ended decompressor, which
// fails; with none held, the reader has no stream to read from and the data ends.
TEST(InflateReadStream, ReadAfterClose) {
  const Bytes text = TextLikeData(50000, 6);
  const Bytes data = Compressed(text);
  // All the input fits in one buffer, so after a read of 100 of the 50000 bytes the reader can
  // already hold the rest of it.
  ASSERT_LT(data.size(), CInflateReadStream::kBufferSize);
  for (const bool to_the_end : {false, true}) {
    SCOPED_TRACE(to_the_end ? "read to the end" : "input held");
    CRecordingStream stream(data);
    Reader reader;
    reader.Attach(&stream);
    if (to_the_end) {
      EXPECT_EQ(ReadToEnd(reader, Fixed(100000)).data, text);
    } else {
      std::uint8_t buffer[100];
      EXPECT_EQ(reader.Read(buffer, sizeof buffer, nullptr), S_OK);
    }
    EXPECT_TRUE(reader.Close());
    EXPECT_EQ(stream.References(), 0U);
    std::uint8_t buffer[100];
    ULONG read = kUntouched;
    EXPECT_EQ(reader.Read(buffer, sizeof buffer, &read), to_the_end ? S_FALSE : E_FAIL);
    EXPECT_EQ(read, to_the_end ? 0U : kUntouched);
  }
}

TEST(InflateReadStream, ForeignBytesFail) {
  const Bytes text = TextLikeData(3000, 8);
  Bytes bad_check = Compressed(text);
  // The last byte belongs to the checksum that closes a zlib stream, so the body stays intact and
  // just the final comparison fails.
  bad_check.back() ^= 1;
  Bytes garbage_body = RandomBytes(3000, 9);
  // 0x789C is 30876, a multiple of 31 as a zlib header must be, so the failure has to come from
  // the random body.
  garbage_body[0] = 0x78;
  garbage_body[1] = 0x9C;
  const std::string_view plain = "Hello there!\nThis is not compressed.\n";
  const Bytes gzip_like = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03};
  const std::pair<const char*, Bytes> cases[] = {
      {"plain text", Bytes(plain.begin(), plain.end())},
      {"random bytes", RandomBytes(3000, 10)},
      {"zlib header, random body", garbage_body},
      {"wrong check value", bad_check},
      {"other container", gzip_like},
  };
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    // The wrong check value comes after 3000 good bytes, reached in many requests of 31 or in one
    // of 100000; either way the reading must end in E_FAIL.
    for (const ULONG request : {31U, 100000U}) {
      CRecordingStream stream(data);
      Reader reader;
      reader.Attach(&stream);
      EXPECT_EQ(ReadToEnd(reader, Fixed(request)).last, E_FAIL);
    }
  }
}

}  // namespace
}  // namespace morvanite::testing
