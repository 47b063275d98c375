// Throughput of the writer and the reader against zlib driven directly the same way, measured
// side by side in each iteration. Counters: vs_zlib is zlib's time over the codec's (1 means equal
// speed, above 1 faster), from the fastest iteration of each; compression is compressed bytes over
// text bytes, beside the same text deflated without any flush.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "bench/codec/memory_stream.h"
#include "codec/deflate_write_stream.h"
#include "codec/inflate_read_stream.h"
#include "frame/stack_object.h"
#include "tests/support/codec_test_data.h"

namespace {

using morvanite::testing::Bytes;
using Pieces = std::vector<std::span<const std::uint8_t>>;

// 64 MiB, or 67,108,864 bytes, which fits uInt, so NoFlushCompression can hand zlib the whole text
// in one avail_in.
constexpr std::size_t kTextSize = std::size_t{64} << 20;
// Buffer size for the zlib baselines, taken from the writer so that the two sides are compared on
// equal terms.
constexpr uInt kUnit = CDeflateWriteStream::kBufferSize;

// Generated on the first call and kept for the whole run, so the spans that Split returns stay
// valid.
const Bytes& Text() {
  static const Bytes text = morvanite::testing::TextLikeData(kTextSize, 2024);
  return text;
}

// Cuts the text into views, not copies; the last one may be shorter. At 16 KiB the text gives 4096
// pieces, at 1 MiB 64. A size of 0 would never advance the loop.
Pieces Split(std::size_t size) {
  Pieces pieces;
  const std::span<const std::uint8_t> text(Text());
  for (std::size_t at = 0; at < text.size(); at += size) {
    pieces.push_back(text.subspan(at, std::min(size, text.size() - at)));
  }
  return pieces;
}

// Room for the compressed text, however it is flushed.
std::size_t CompressedRoom() { return kTextSize + kTextSize / 8 + (1 << 20); }

// The text as the system stores it: written in 16 KiB pieces.
const Bytes& Compressed() {
  static const Bytes compressed = [] {
    CMemoryStream stream(CompressedRoom());
    CStackObject<CDeflateWriteStream> writer;
    writer.Attach(&stream);
    for (const auto& piece : Split(16 << 10)) {
      writer.Write(piece.data(), static_cast<ULONG>(piece.size()), nullptr);
    }
    writer.Close();
    return Bytes(stream.Data().begin(), stream.Data().end());
  }();
  return compressed;
}

double NoFlushCompression() {
  static const double ratio = [] {
    z_stream zs;
    morvanite::testing::ZlibInit(zs);
    // deflateBound gives enough room for a single deflate call with Z_FINISH to complete, so
    // total_out is the whole compressed size.
    Bytes out(deflateBound(&zs, kTextSize));
    zs.next_in = const_cast<Bytef*>(Text().data());
    zs.avail_in = static_cast<uInt>(kTextSize);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    const double size = static_cast<double>(zs.total_out);
    deflateEnd(&zs);
    return size / kTextSize;
  }();
  return ratio;
}

template <typename Run>
double Seconds(Run&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the baseline and the codec once per iteration, in alternating order, and reports the
// codec's time as the iteration's.
template <typename Baseline, typename Codec>
void Compare(benchmark::State& state, Baseline&& baseline, Codec&& codec) {
  double best_baseline = std::numeric_limits<double>::max();
  double best_codec = std::numeric_limits<double>::max();
  // Starting from false, zlib runs first in the odd iterations and the codec in the even ones, so
  // that running second does not favour one side.
  bool codec_first = false;
  for (auto _ : state) {
    double codec_time = 0;
    if (codec_first) codec_time = Seconds(codec);
    best_baseline = std::min(best_baseline, Seconds(baseline));
    if (!codec_first) codec_time = Seconds(codec);
    best_codec = std::min(best_codec, codec_time);
    // Takes effect through UseManualTime on the registrations; without it the library would report
    // the time of both sides together.
    state.SetIterationTime(codec_time);
    codec_first = !codec_first;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTextSize));
  // Fastest against fastest: 300 ms for zlib and 240 ms for the codec give 1.25.
  state.counters["vs_zlib"] = best_baseline / best_codec;
}

void BM_Writer(benchmark::State& state) {
  const Pieces pieces = Split(static_cast<std::size_t>(state.range(0)));
  CMemoryStream zlib_out(CompressedRoom());
  CMemoryStream codec_out(CompressedRoom());
  std::vector<Bytef> unit(kUnit);
  Compare(
      state,
      [&] {
        // Emptied on each run: the room is reserved for one compressed text, and the comparison
        // after the loop needs the output of a single run.
        zlib_out.Clear();
        morvanite::testing::ZlibDeflateInUnits(pieces, unit.data(), kUnit,
                                               [&](const Bytef* bytes, uInt size) {
                                                 ULONG written = 0;
                                                 zlib_out.Write(bytes, size, &written);
                                               });
      },
      [&] {
        codec_out.Clear();
        CStackObject<CDeflateWriteStream> writer;
        writer.Attach(&codec_out);
        for (const auto& piece : pieces) {
          ULONG written = 0;
          writer.Write(piece.data(), static_cast<ULONG>(piece.size()), &written);
        }
        writer.Close();
      });
  // Both streams hold the last iteration's output. The times compare only if the two sides did the
  // same work, so a differing byte turns the result into an error.
  if (!std::ranges::equal(zlib_out.Data(), codec_out.Data())) {
    state.SkipWithError("the writer's output differs from zlib's");
  }
  state.counters["compression"] = static_cast<double>(codec_out.Data().size()) / kTextSize;
  state.counters["compression_no_flush"] = NoFlushCompression();
}

void BM_Reader(benchmark::State& state) {
  const auto request = static_cast<uInt>(state.range(0));
  CMemoryStream source(Compressed());
  std::vector<Bytef> out(request);
  std::vector<Bytef> in(kUnit);
  std::size_t zlib_total = 0;
  std::size_t codec_total = 0;
  Compare(
      state,
      [&] {
        source.Rewind();
        z_stream zs{};
        inflateInit(&zs);
        zlib_total = 0;
        for (bool more = true; more;) {
          zs.next_out = out.data();
          zs.avail_out = request;
          while (zs.avail_out > 0) {
            // Input left over from one request serves the next, so the buffer is refilled only
            // when drained.
            if (zs.avail_in == 0) {
              ULONG count = 0;
              source.Read(in.data(), kUnit, &count);
              zs.next_in = in.data();
              zs.avail_in = count;
            }
            // Stops when the source has no more bytes or inflate returns anything but Z_OK,
            // Z_STREAM_END included. The break still reaches the addition below, so a last partial
            // piece is counted.
            if (zs.avail_in == 0 || inflate(&zs, Z_SYNC_FLUSH) != Z_OK) {
              more = false;
              break;
            }
          }
          zlib_total += request - zs.avail_out;
          benchmark::DoNotOptimize(out.data());
        }
        inflateEnd(&zs);
      },
      [&] {
        source.Rewind();
        CStackObject<CInflateReadStream> reader;
        reader.Attach(&source);
        codec_total = 0;
        for (HRESULT result = S_OK; result == S_OK;) {
          ULONG read = 0;
          result = reader.Read(out.data(), request, &read);
          // Added before the loop tests the result, so bytes that arrive with the final Read count
          // too.
          codec_total += read;
          benchmark::DoNotOptimize(out.data());
        }
        reader.Close();
      });
  // Both totals restart at 0 in each run, so this checks the last one.
  if (zlib_total != kTextSize || codec_total != kTextSize) {
    state.SkipWithError("the text did not read back whole");
  }
  state.counters["compression"] = static_cast<double>(Compressed().size()) / kTextSize;
}

BENCHMARK(BM_Writer)
    ->ArgName("write")
    ->Arg(16 << 10)
    ->Arg(1 << 20)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// PrintText also asks for 31 bytes at a time. Covering the text that way takes about 2.16 million
// Reads, against 64 at 1 MiB, so the small request shows the cost of a call.
BENCHMARK(BM_Reader)
    ->ArgName("request")
    ->Arg(31)
    ->Arg(4 << 10)
    ->Arg(1 << 20)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
