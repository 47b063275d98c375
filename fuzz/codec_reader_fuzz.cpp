// Any bytes read through the reader, in request sizes and source reads taken from the input. What
// it delivers is checked against zlib inflating the same bytes directly: the same text up to a
// clean end, a prefix of it where the data fails or stops short.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codec/inflate_read_stream.h"
#include "frame/stack_object.h"
#include "fuzz/codec_fuzz_input.h"
#include "tests/support/recording_stream.h"

namespace {

using morvanite::testing::CRecordingStream;

constexpr std::size_t kMostOutput = std::size_t{1} << 22;
constexpr ULONG kUnset = 0xDEADBEEF;

struct Direct {
  std::vector<std::uint8_t> text;
  bool ended = false;   // the zlib stream's end was reached
  bool failed = false;  // inflate refused the data
  bool clean = false;   // the input ran out where a sync flush leaves the data, or was empty
  bool too_big = false;
};

Direct InflateDirectly(std::span<const std::uint8_t> data) {
  Direct direct;
  z_stream zs{};
  inflateInit(&zs);
  direct.text.resize(std::min(kMostOutput, data.size() * 1100 + 1024));
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = direct.text.data();
  zs.avail_out = static_cast<uInt>(direct.text.size());
  const int status = inflate(&zs, Z_SYNC_FLUSH);
  direct.text.resize(zs.total_out);
  if (status == Z_STREAM_END) {
    direct.ended = true;
  } else if (zs.avail_out == 0) {
    direct.too_big = true;
  } else if (status != Z_OK && status != Z_BUF_ERROR) {
    direct.failed = true;
  } else {
    direct.clean = zs.total_in == 0 || (zs.data_type & (128 | 64 | 63)) == 128;
  }
  inflateEnd(&zs);
  return direct;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  codec_fuzz::Input input = codec_fuzz::Parse({bytes, size});
  // Requests of 0 bytes alone would never move on.
  if (std::ranges::all_of(input.sizes, [](ULONG s) { return s == 0; })) input.sizes[0] = 1;
  const Direct direct = InflateDirectly(input.payload);
  if (direct.too_big) return 0;

  CRecordingStream source(input.payload);
  source.LimitReads(input.read_limit);
  CStackObject<CInflateReadStream> reader;
  FUZZ_CHECK(reader.Attach(&source));
  std::vector<std::uint8_t> text;
  HRESULT last = S_OK;
  for (std::size_t i = 0;; ++i) {
    const ULONG request = input.sizes[i % input.sizes.size()];
    // Exactly the size asked for, so that a write past it is caught.
    std::vector<std::uint8_t> buffer(request);
    ULONG read = kUnset;
    last = reader.Read(buffer.data(), request, &read);
    FUZZ_CHECK(last == S_OK || last == S_FALSE || last == E_FAIL);
    if (read != kUnset) {
      FUZZ_CHECK(read <= request);
      text.insert(text.end(), buffer.begin(), buffer.begin() + read);
    }
    FUZZ_CHECK(text.size() <= direct.text.size());
    if (last == S_OK) {
      FUZZ_CHECK(read == request);
      continue;
    }
    // A request for nothing may find inflate with nothing to do, which zlib reports as an error.
    if (last == E_FAIL && request == 0) continue;
    break;
  }

  FUZZ_CHECK(std::equal(text.begin(), text.end(), direct.text.begin()));
  if (direct.ended || direct.clean) {
    FUZZ_CHECK(last == S_FALSE);
    FUZZ_CHECK(text == direct.text);
    std::uint8_t more[16];
    ULONG read = kUnset;
    FUZZ_CHECK(reader.Read(more, sizeof more, &read) == S_FALSE);
    FUZZ_CHECK(read == 0);
  } else {
    FUZZ_CHECK(last == E_FAIL);
  }
  FUZZ_CHECK(reader.Close());
  FUZZ_CHECK(source.References() == 0);
  return 0;
}
