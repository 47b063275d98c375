// Any data, written in sizes taken from the input, must come out as zlib's own stream for the
// same writes, in 16384-byte units, and read back exactly in requests of those sizes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codec/deflate_write_stream.h"
#include "codec/inflate_read_stream.h"
#include "frame/stack_object.h"
#include "fuzz/codec_fuzz_input.h"
#include "tests/support/codec_test_data.h"
#include "tests/support/recording_stream.h"

namespace {

using morvanite::testing::CRecordingStream;

// Marks a count the call left untouched. Sizes are parsed from two bytes, so no real count exceeds
// 65535.
constexpr ULONG kUnset = 0xDEADBEEF;
constexpr ULONG kUnit = CDeflateWriteStream::kBufferSize;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  codec_fuzz::Input input = codec_fuzz::Parse({bytes, size});
  const std::span<const std::uint8_t> data = input.payload;
  // Writes of 0 bytes alone would never move on.
  if (std::ranges::all_of(input.sizes, [](ULONG s) { return s == 0; })) input.sizes[0] = 1;
  std::vector<std::span<const std::uint8_t>> pieces;
  // The index moves on even when a size is 0, and at least one size is not, so the loop ends.
  // Sizes 5, 0, 3 over 12 bytes give pieces of 5, 0, 3 and 4.
  for (std::size_t at = 0, i = 0; at < data.size(); ++i) {
    const std::size_t n =
        std::min<std::size_t>(input.sizes[i % input.sizes.size()], data.size() - at);
    pieces.push_back(data.subspan(at, n));
    at += n;
  }

  CRecordingStream stream;
  CStackObject<CDeflateWriteStream> writer;
  FUZZ_CHECK(writer.Attach(&stream));
  for (const auto& piece : pieces) {
    ULONG written = kUnset;
    const HRESULT result = writer.Write(piece.data(), static_cast<ULONG>(piece.size()), &written);
    if (!piece.empty()) {
      FUZZ_CHECK(result == S_OK);
      FUZZ_CHECK(written == piece.size());
    } else {
      // zlib refuses a sync flush that repeats the one before without new input.
      FUZZ_CHECK(result == S_OK ? written == 0 : result == E_FAIL && written == kUnset);
    }
  }
  FUZZ_CHECK(writer.Close());
  FUZZ_CHECK(stream.Data() == morvanite::testing::ZlibDeflateInUnits(pieces));
  FUZZ_CHECK(stream.Data().size() == writer.CompressedSize());
  // The stream's size must be set exactly once, to the final compressed size.
  FUZZ_CHECK(stream.SetSizes() == std::vector<std::uint64_t>{writer.CompressedSize()});
  const auto& units = stream.WriteSizes();
  // Even empty data must produce a write; this also keeps end() - 1 valid below.
  FUZZ_CHECK(!units.empty());
  // The last write is exempt, as it carries whatever remains.
  FUZZ_CHECK(std::all_of(units.begin(), units.end() - 1, [](ULONG u) { return u == kUnit; }));
  FUZZ_CHECK(stream.References() == 0);

  CRecordingStream source(stream.Data());
  // The source may now return less than it is asked for, yet the reader must still fill each
  // request until the end.
  source.LimitReads(input.read_limit);
  CStackObject<CInflateReadStream> reader;
  FUZZ_CHECK(reader.Attach(&source));
  std::vector<std::uint8_t> text;
  for (std::size_t i = 0;; ++i) {
    // Raised to at least 1, so every S_OK read makes progress.
    const ULONG request = std::max<ULONG>(1, input.sizes[i % input.sizes.size()]);
    std::vector<std::uint8_t> buffer(request);
    ULONG read = kUnset;
    const HRESULT result = reader.Read(buffer.data(), request, &read);
    // Also fails when the count was left at kUnset, before it is used as a length.
    FUZZ_CHECK(read <= request);
    // Appended before the result is looked at, because the S_FALSE read can still deliver bytes:
    // 10 bytes in requests of 4 must arrive as 4, 4 and 2.
    text.insert(text.end(), buffer.begin(), buffer.begin() + read);
    FUZZ_CHECK(text.size() <= data.size());
    if (result == S_FALSE) break;
    FUZZ_CHECK(result == S_OK);
    FUZZ_CHECK(read == request);
  }
  // Compares lengths too, so an S_FALSE that comes too early fails here.
  FUZZ_CHECK(std::equal(text.begin(), text.end(), data.begin(), data.end()));
  FUZZ_CHECK(reader.Close());
  return 0;
}
