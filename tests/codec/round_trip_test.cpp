// Text written through the writer reads back through the reader exactly; a stream cut short reads
// back only where a writer may have left it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <random>
#include <string_view>
#include <vector>

#include "tests/codec/reader_fixture.h"
#include "tests/codec/writer_fixture.h"
#include "tests/support/codec_test_data.h"
#include "tests/support/recording_stream.h"

namespace morvanite::testing {
namespace {

// Alternates 100000 bytes of text with 30000 of noise, each part with its own seed, and cuts off
// the overshoot: 2 << 20 bytes take 33 parts, 2180000 bytes before the cut.
Bytes Mixed(std::size_t size, std::uint32_t seed) {
  Bytes data;
  for (std::uint32_t i = 0; data.size() < size; ++i) {
    const Bytes part = (i % 2 == 0) ? TextLikeData(100000, seed + i) : RandomBytes(30000, seed + i);
    data.insert(data.end(), part.begin(), part.end());
  }
  data.resize(size);
  return data;
}

// The returned function keeps a reference to the generator, which must outlive it, and moves it on
// with each call. Sizes start at 1, since a request of zero bytes can end a read loop with E_FAIL.
std::function<ULONG()> Uniform(std::mt19937& random, ULONG most) {
  return [&random, most] { return std::uniform_int_distribution<ULONG>(1, most)(random); };
}

TEST(CodecRoundTrip, RandomDataInRandomPieces) {
  struct Case {
    const char* name;
    Bytes data;
    ULONG most_written;
    ULONG most_read;
    ULONG source_limit;
  };
  const Case cases[] = {
      {"text, tiny writes, byte reads", TextLikeData(60000, 1), 200, 1, ~ULONG{0}},
      {"text, large pieces", TextLikeData(3 << 20, 2), 300000, 70000, ~ULONG{0}},
      {"noise", RandomBytes(1 << 20, 3), 100000, 5000, ~ULONG{0}},
      {"text and noise, short source reads", Mixed(2 << 20, 4), 50000, 20000, 777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(42);
    std::vector<std::size_t> sizes;
    // Sizes are drawn until they cover the data; the last may reach past its end, and Split clips
    // it.
    for (std::size_t total = 0; total < c.data.size(); total += sizes.back()) {
      sizes.push_back(Uniform(random, c.most_written)());
    }
    const Pieces pieces = Split(c.data, sizes);

    CRecordingStream stream;
    {
      Writer writer;
      writer.Attach(&stream);
      for (const auto& piece : pieces) {
        ULONG written = 0;
        ASSERT_EQ(writer.Write(piece.data(), static_cast<ULONG>(piece.size()), &written), S_OK);
        ASSERT_EQ(written, piece.size());
      }
      ASSERT_TRUE(writer.Close());
      // Close writes the end of the stream, so the sizes are compared after it.
      EXPECT_EQ(stream.Data().size(), writer.CompressedSize());
    }
    // The pieces, not just their joined bytes, go to the reference compressor: each Write ends in
    // a flush, so the boundaries show in the output.
    EXPECT_EQ(stream.Data(), ZlibDeflateInUnits(pieces));

    CRecordingStream source(stream.Data());
    source.LimitReads(c.source_limit);
    Reader reader;
    ASSERT_TRUE(reader.Attach(&source));
    const ReadOutcome outcome = ReadToEnd(reader, Uniform(random, c.most_read));
    EXPECT_EQ(outcome.last, S_FALSE);
    EXPECT_TRUE(outcome.data == c.data);
    EXPECT_TRUE(reader.Close());
  }
}

// Where a cut may leave a stream readable, according to zlib stopping at each block boundary:
// input offset -> text length decoded there. Only boundaries with no bits left over in the last
// byte and before the last block count, and the end of the zlib stream.
std::map<std::size_t, std::size_t> CleanCuts(const Bytes& data) {
  // Offset 0 is entered by hand, as the loop below records only places inflate reaches by taking
  // input.
  std::map<std::size_t, std::size_t> cuts{{0, 0}};
  z_stream zs{};
  inflateInit(&zs);
  // The output room is set once and never renewed, so the whole decoded text has to fit in 1 MiB.
  Bytes out(1 << 20);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  for (;;) {
    const int status = inflate(&zs, Z_BLOCK);
    if (status == Z_STREAM_END) {
      cuts[zs.total_in] = zs.total_out;
      break;
    }
    EXPECT_EQ(status, Z_OK);
    // EXPECT_EQ does not leave the loop, so an error has to break it here.
    if (status != Z_OK) break;
    // The masked value must be 128 alone: 128 + 3 would mean three bits left over, 128 + 64 the
    // last block. The stop right after the two-byte zlib header passes too, giving the entry 2 ->
    // 0.
    if ((zs.data_type & (128 | 64 | 7)) == 128) cuts[zs.total_in] = zs.total_out;
  }
  inflateEnd(&zs);
  return cuts;
}

TEST(CodecRoundTrip, StreamCutAtEveryByte) {
  constexpr std::string_view kSecond =
      "This is the second string. I will repeat the following string a few times to get data "
      "size up.\n";
  constexpr std::string_view kThird =
      "And another string here. Must create much longer text testing otherwise compression has "
      "to little data to work with.\n";
  const std::string_view texts[] = {
      "Hello there!\n", kSecond, kThird, kThird, "%s %n 100% sure\n",
  };
  Pieces pieces;
  Bytes text;
  for (const std::string_view t : texts) {
    pieces.emplace_back(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    text.insert(text.end(), t.begin(), t.end());
  }
  CRecordingStream stream;
  Writer writer;
  writer.Attach(&stream);
  for (const auto& piece : pieces)
    writer.Write(piece.data(), static_cast<ULONG>(piece.size()), nullptr);
  ASSERT_TRUE(writer.Close());
  const Bytes& data = stream.Data();

  // Each Write's flush is a clean place to stop, holding the text written up to it.
  const std::map<std::size_t, std::size_t> cuts = CleanCuts(data);
  std::size_t written = 0;
  for (std::size_t i = 1; i <= pieces.size(); ++i) {
    written += pieces[i - 1].size();
    // Compressing the first i pieces without the finish gives the offset of flush i; for i = 1 the
    // text there is the 13 bytes of the first string.
    const std::size_t flushed =
        ZlibDeflate(Pieces(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(i)), false)
            .size();
    ASSERT_TRUE(cuts.contains(flushed)) << "flush " << i;
    EXPECT_EQ(cuts.at(flushed), written);
  }
  ASSERT_TRUE(cuts.contains(data.size()));

  std::mt19937 random(7);
  // Runs from the empty stream to the whole one. Cuts at 0 and 2 are clean and give no text, while
  // a cut at 1 splits the header and must fail.
  for (std::size_t cut = 0; cut <= data.size(); ++cut) {
    SCOPED_TRACE(cut);
    CRecordingStream source{std::span(data).first(cut)};
    Reader reader;
    reader.Attach(&source);
    const ReadOutcome outcome = ReadToEnd(reader, Uniform(random, 40));
    const auto clean = cuts.find(cut);
    if (clean != cuts.end()) {
      EXPECT_EQ(outcome.last, S_FALSE);
      EXPECT_EQ(outcome.data, Bytes(text.begin(), text.begin() + clean->second));
    } else {
      EXPECT_EQ(outcome.last, E_FAIL);
      // std::equal reads as many bytes from text as were delivered, so the length is checked
      // first.
      ASSERT_LE(outcome.data.size(), text.size());
      EXPECT_TRUE(std::equal(outcome.data.begin(), outcome.data.end(), text.begin()));
    }
  }
}

}  // namespace
}  // namespace morvanite::testing
