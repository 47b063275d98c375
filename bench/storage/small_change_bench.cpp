// BM_SmallChange/<MiB>: one 100-byte stream replaced in a large file of 1 MiB and 100-byte
// streams (large_files.h: about 1,000 of each per GiB; 64 MiB to 1 GiB made through the API as
// version 3 files, 4 GiB laid out as a sparse version 4 file). Each replace opens the file
// read-write through the API, opens the stream, writes 100 bytes over it, releases the stream
// and commits: the engine sees the disk through a counting file system (counting_file_system.h),
// which passes its syncs on in one replace and answers them at once in the next, so the cost
// with and without the commit's syncs shows side by side.
// Baseline, in the same run: the same change made by hand through the host's file layer: open,
// read the header and two sectors, write the two sectors (as the data and the directory entry)
// and the header, each unchanged, with a sync before and after the header's write, or none.
// Counters (medians over the iterations; bytes in B, times in ms):
//   open_read_B, open_reads   what opening the file read, and in how many calls
//   read_B                    what the rest of the replace read
//   written_B, writes, syncs  what the replace wrote, in how many calls, and its syncs
//   first_grown_B, grown_B    how much the file grew at the first replace after it was made,
//                             and at each later one (the mean; negative: it shrank)
//   ms, sync_ms               the replace without its syncs, and with them
//   plain_ms, plain_sync_ms, plain_written_B   the baseline's, which writes 3 sectors
//   ratio, sync_ratio         the baseline's time over the replace's (1: as fast)
//   difat_B                   the file's DIFAT, which opening must read
// Goal: open_read_B independent of the file's size apart from difat_B (1/16384 of a version 3
// file); written_B at most 16 KiB plus the DIFAT sectors that had to move; ms no more than
// Windows' storage takes for the same change (which cannot run in this process: about 3 ms for
// the 1 GiB file under Wine on this kind of machine), the baseline's 3 sectors being the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "bench/storage/bench_timing.h"
#include "bench/storage/counting_file_system.h"
#include "bench/storage/large_files.h"
#include "frame/interface_ref.h"
#include "platform/com.h"
#include "platform/own/cfb/format.h"
#include "platform/own/cfb/header.h"
#include "platform/own/os/file.h"
#include "tests/support/temp_directory.h"

namespace {

using morvanite::bench::CountingFileSystem;
using morvanite::bench::DiskCounts;
using morvanite::bench::Seconds;

constexpr DWORD kOpenWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kOpenRead = STGM_READ | STGM_SHARE_DENY_WRITE;
constexpr DWORD kElement = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kElementRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

struct Replace {
  bool ok = false;
  double seconds = 0;
  DiskCounts open;
  DiskCounts all;
  std::int64_t grown = 0;  // negative when the commit cut the file
};

Replace ReplaceOnce(CountingFileSystem& disk, const std::string& path, const std::u16string& stream,
                    char fill) {
  const std::u16string name(path.begin(), path.end());
  const std::vector<char> data(morvanite::bench::kSmallStream, fill);
  const std::uintmax_t before = std::filesystem::file_size(path);
  Replace r;
  disk.Reset();
  r.seconds = Seconds([&] {
    InterfaceRef<IStorage> root;
    if (StgOpenStorage(name.c_str(), nullptr, kOpenWrite, nullptr, 0, root.Address()) != S_OK) {
      return;
    }
    r.open = disk.Counts();
    InterfaceRef<IStream> s;
    ULONG written = 0;
    if (root->OpenStream(stream.c_str(), nullptr, kElement, 0, s.Address()) != S_OK ||
        s->Write(data.data(), static_cast<ULONG>(data.size()), &written) != S_OK) {
      return;
    }
    s.Reset();
    r.ok = root->Commit(STGC_DEFAULT) == S_OK;
  });
  r.all = disk.Counts();
  r.grown = static_cast<std::int64_t>(std::filesystem::file_size(path)) -
            static_cast<std::int64_t>(before);
  return r;
}

// Whether the stream holds what the last replace wrote.
bool Holds(const std::string& path, const std::u16string& stream, char fill) {
  const std::u16string name(path.begin(), path.end());
  InterfaceRef<IStorage> root;
  InterfaceRef<IStream> s;
  char buffer[2 * morvanite::bench::kSmallStream] = {};
  ULONG read = 0;
  return StgOpenStorage(name.c_str(), nullptr, kOpenRead, nullptr, 0, root.Address()) == S_OK &&
         root->OpenStream(stream.c_str(), nullptr, kElementRead, 0, s.Address()) == S_OK &&
         s->Read(buffer, sizeof buffer, &read) == S_OK && read == morvanite::bench::kSmallStream &&
         std::all_of(buffer, buffer + read, [&](char c) { return c == fill; });
}

// The header's sector size and DIFAT size, read by hand.
struct Geometry {
  std::size_t sector_size = 0;
  std::uint64_t difat_bytes = 0;
};

Geometry ReadGeometry(const std::string& path) {
  std::unique_ptr<morvanite::os::File> file;
  std::vector<std::byte> header(morvanite::cfb::kHeaderSize);
  std::size_t got = 0;
  if (morvanite::os::HostFileSystem().Open(path, {}, &file) != S_OK ||
      file->ReadAt(0, header, &got) != S_OK || got != header.size()) {
    return {};
  }
  namespace cfb = morvanite::cfb;
  const std::size_t sector_size = std::size_t{1} << cfb::Load16(header, cfb::kHeaderSectorShift);
  return {sector_size, cfb::Load32(header, cfb::kHeaderDifatSectorCount) * sector_size};
}

// The baseline: three sectors rewritten in place through the host's file layer.
double PlainReplace(const std::string& path, std::size_t sector_size, bool sync) {
  return Seconds([&] {
    std::unique_ptr<morvanite::os::File> file;
    if (morvanite::os::HostFileSystem().Open(path, {.write = true}, &file) != S_OK) return;
    std::vector<std::byte> header(morvanite::cfb::kHeaderSize);
    std::vector<std::byte> sectors(2 * sector_size);
    std::size_t got = 0;
    file->ReadAt(0, header, &got);
    file->ReadAt(2 * sector_size, sectors, &got);
    file->WriteAt(2 * sector_size, std::span(sectors).first(sector_size));
    file->WriteAt(3 * sector_size, std::span(sectors).last(sector_size));
    if (sync) file->Sync();
    file->WriteAt(0, header);
    if (sync) file->Sync();
  });
}

template <typename T>
double Median(std::vector<T> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return static_cast<double>(values[values.size() / 2]);
}

void BM_SmallChange(benchmark::State& state) {
  const auto mebibytes = static_cast<std::uint64_t>(state.range(0));
  const morvanite::bench::LargeFileShape shape = morvanite::bench::ShapeOf(mebibytes);
  morvanite::testing::TempDirectory dir;
  const std::string path = dir / "large.stg";
  // A version 3 file cannot pass 2 GiB; beyond that the file is made by hand.
  const bool sparse = mebibytes > 2048;
  const HRESULT built = sparse ? morvanite::bench::BuildSparseV4(path, shape)
                               : morvanite::bench::BuildThroughApi(path, shape);
  if (built != S_OK) {
    state.SkipWithError("cannot build the large file");
    return;
  }
  const Geometry geometry = ReadGeometry(path);
  const std::u16string stream = morvanite::bench::SmallName(shape.streams / 2);

  CountingFileSystem disk(morvanite::os::HostFileSystem());
  std::vector<Replace> replaces[2];  // without syncs, with them
  std::vector<std::int64_t> grown;   // by each replace in turn
  std::vector<double> plain[2];
  char fill = 'a';
  bool plain_first = false;
  for (auto _ : state) {
    const auto plain_runs = [&] {
      for (const bool sync : {false, true}) {
        plain[sync].push_back(PlainReplace(path, geometry.sector_size, sync));
      }
    };
    if (plain_first) plain_runs();
    for (const bool sync : {false, true}) {
      const morvanite::bench::ScopedFileSystem scoped(&disk);
      disk.PassSyncs(sync);
      replaces[sync].push_back(ReplaceOnce(disk, path, stream, ++fill));
      if (!replaces[sync].back().ok) state.SkipWithError("the replace failed");
      grown.push_back(replaces[sync].back().grown);
    }
    if (!plain_first) plain_runs();
    plain_first = !plain_first;
    state.SetIterationTime(replaces[0].back().seconds);
  }
  if (!Holds(path, stream, fill)) state.SkipWithError("the stream does not hold what was written");

  const auto median = [&](auto field) {
    std::vector<double> values;
    for (const auto& runs : replaces) {
      for (const Replace& r : runs) values.push_back(static_cast<double>(field(r)));
    }
    return Median(values);
  };
  const auto ms = [](const std::vector<Replace>& runs) {
    std::vector<double> values(runs.size());
    std::transform(runs.begin(), runs.end(), values.begin(),
                   [](const Replace& r) { return r.seconds * 1e3; });
    return Median(values);
  };
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  state.counters["difat_B"] = static_cast<double>(geometry.difat_bytes);
  state.counters["open_read_B"] = median([](const Replace& r) { return r.open.read_bytes; });
  state.counters["open_reads"] = median([](const Replace& r) { return r.open.reads; });
  state.counters["read_B"] =
      median([](const Replace& r) { return r.all.read_bytes - r.open.read_bytes; });
  state.counters["written_B"] = median([](const Replace& r) { return r.all.written_bytes; });
  state.counters["writes"] = median([](const Replace& r) { return r.all.writes; });
  state.counters["syncs"] = median([](const Replace& r) { return r.all.syncs; });
  if (grown.size() > 1) {
    state.counters["first_grown_B"] = static_cast<double>(grown.front());
    state.counters["grown_B"] =
        static_cast<double>(std::accumulate(grown.begin() + 1, grown.end(), std::int64_t{0})) /
        static_cast<double>(grown.size() - 1);
  }
  state.counters["ms"] = ms(replaces[0]);
  state.counters["sync_ms"] = ms(replaces[1]);
  state.counters["plain_ms"] = Median(plain[0]) * 1e3;
  state.counters["plain_sync_ms"] = Median(plain[1]) * 1e3;
  state.counters["plain_written_B"] = static_cast<double>(3 * geometry.sector_size);
  state.counters["ratio"] = state.counters["plain_ms"] / state.counters["ms"];
  state.counters["sync_ratio"] = state.counters["plain_sync_ms"] / state.counters["sync_ms"];
}
BENCHMARK(BM_SmallChange)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
