// Writes the seed corpora of the codec fuzz targets into DIR/reader and DIR/round_trip: streams
// made by the writer (the sample text, the empty stream, text and noise in various pieces), a
// stream stopped at a sync flush, one cut inside a block, and bytes that are no zlib stream.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "codec/deflate_write_stream.h"
#include "frame/stack_object.h"
#include "fuzz/codec_fuzz_input.h"
#include "tests/support/codec_test_data.h"
#include "tests/support/recording_stream.h"

namespace {

using morvanite::testing::Bytes;
using morvanite::testing::CRecordingStream;
using Pieces = std::vector<std::span<const std::uint8_t>>;

// A view, not a copy: the text must outlive the span, as the string literals used here do.
std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The pieces view the data in order, the last one taking what is left: 40000 bytes by 1000 give 40
// pieces, and empty data gives none. The size must not be 0, or the loop would never advance.
Pieces Split(std::span<const std::uint8_t> data, std::size_t size) {
  Pieces pieces;
  for (std::size_t at = 0; at < data.size(); at += size) {
    pieces.push_back(data.subspan(at, std::min(size, data.size() - at)));
  }
  return pieces;
}

// Compresses the pieces, one Write each. The bytes are taken after Close, so they include what
// closing puts out; with no pieces, attaching and closing alone make the empty stream.
Bytes Written(const Pieces& pieces) {
  CRecordingStream stream;
  CStackObject<CDeflateWriteStream> writer;
  writer.Attach(&stream);
  for (const auto& piece : pieces) {
    writer.Write(piece.data(), static_cast<ULONG>(piece.size()), nullptr);
  }
  writer.Close();
  return stream.Data();
}

void Save(const std::filesystem::path& dir, const std::string& name,
          const std::vector<std::uint8_t>& bytes) {
  // Binary mode keeps newline bytes from being translated, which would change the seed on some
  // platforms.
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path reader = std::filesystem::path(argv[1]) / "reader";
  const std::filesystem::path round_trip = std::filesystem::path(argv[1]) / "round_trip";
  std::filesystem::create_directories(reader);
  std::filesystem::create_directories(round_trip);

  constexpr std::string_view kThird =
      "And another string here. Must create much longer text testing otherwise compression has "
      "to little data to work with.\n";
  Pieces sample{AsBytes("Hello there!\n"),
                AsBytes("This is the second string. I will repeat the following string a few "
                        "times to get data size up.\n")};
  for (int i = 0; i < 25; ++i) sample.push_back(AsBytes(kThird));
  Bytes sample_text;
  for (const auto& piece : sample)
    sample_text.insert(sample_text.end(), piece.begin(), piece.end());
  const Bytes text = morvanite::testing::TextLikeData(40000, 1);
  const Bytes noise = morvanite::testing::RandomBytes(20000, 2);
  const std::string_view plain = "Hello there!\nThis is not compressed.\n";

  const Bytes sample_stream = Written(sample);
  // Only the first three pieces: the two opening lines and one copy of the repeated line.
  const Bytes flushed =
      morvanite::testing::ZlibDeflate(Pieces(sample.begin(), sample.begin() + 3), false);
  // One size and no read limit make the first byte 0; the size 31 follows as 1F 00, then the
  // stream.
  Save(reader, "sample", codec_fuzz::Encode({31}, 0, sample_stream));
  Save(reader, "empty", codec_fuzz::Encode({31}, 0, Written({})));
  // Four sizes and selector 7 make the first byte 3 | 7 << 3 = 59. The source gives at most 7
  // bytes a read, and the sizes include a request for nothing.
  Save(reader, "text_small_reads",
       codec_fuzz::Encode({1, 4096, 0, 7}, 7, Written(Split(text, 1000))));
  // Selector 20 limits source reads to (20 - 16) * 1024 = 4096 bytes; 65535 is the largest size
  // two bytes can hold.
  Save(reader, "noise_large_reads",
       codec_fuzz::Encode({16384, 65535}, 20, Written(Split(noise, 5000))));
  Save(reader, "stopped_at_flush", codec_fuzz::Encode({5, 31}, 3, flushed));
  Save(reader, "cut_in_block",
       codec_fuzz::Encode({31}, 0, Bytes(sample_stream.begin(), sample_stream.begin() + 40)));
  Save(reader, "plain_text", codec_fuzz::Encode({31}, 0, AsBytes(plain)));

  // Round-trip payloads are plain data, since that target compresses them itself. The sizes 13, 95
  // and 117 are the lengths of the three sample lines, but they are used in turn, so the fourth
  // write takes 13 bytes again and splits the repeated line.
  Save(round_trip, "sample", codec_fuzz::Encode({13, 95, 117}, 0, sample_text));
  // Selector 17 gives 1024-byte source reads. The 40000 bytes are written as 16384, 1, 0, 5000,
  // 16384, 1, 0 and the last 2230.
  Save(round_trip, "text_mixed", codec_fuzz::Encode({16384, 1, 0, 5000}, 17, text));
  Save(round_trip, "noise", codec_fuzz::Encode({16383, 300}, 0, noise));
  Save(round_trip, "empty", codec_fuzz::Encode({31}, 0, {}));
  return 0;
}
