// BM_TransactedCommit/<MiB>: a transacted session on a large file (large_files.h's shape, made
// through the API) that changes one 100-byte stream and commits, again and again, in one open;
// beside it, in the same process and on the same file, the baseline: the same change in direct
// mode (open, write, commit, release) each time. The engine sees the disk through a counting file
// system (counting_file_system.h) that passes the syncs on.
// Counters (medians over the iterations; bytes in B, times in ms):
//   written_B, syncs          what one transacted commit wrote (its change and the stream's
//                             write before it), and its syncs
//   ms                        one change and commit of the session
//   direct_written_B, direct_ms   the same for the direct-mode change
// Goal: written_B about direct_written_B and independent of the file's size: a transacted
// commit writes what changed, not the file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/storage/bench_timing.h"
#include "bench/storage/counting_file_system.h"
#include "bench/storage/large_files.h"
#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/support/temp_directory.h"

namespace {

using morvanite::bench::CountingFileSystem;
using morvanite::bench::Seconds;

constexpr DWORD kTransacted = STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_DENY_WRITE;
constexpr DWORD kDirect = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

void BM_TransactedCommit(benchmark::State& state) {
  const auto mebibytes = static_cast<std::uint64_t>(state.range(0));
  const morvanite::bench::LargeFileShape shape = morvanite::bench::ShapeOf(mebibytes);
  morvanite::testing::TempDirectory dir;
  const std::string path = dir / "large.stg";
  if (morvanite::bench::BuildThroughApi(path, shape) != S_OK) {
    state.SkipWithError("cannot build the large file");
    return;
  }
  const std::u16string name(path.begin(), path.end());
  const std::u16string stream = morvanite::bench::SmallName(shape.streams / 2);
  CountingFileSystem disk(morvanite::os::HostFileSystem());
  std::vector<double> written, syncs, ms, direct_written, direct_ms;
  char fill = 'a';
  {
    const morvanite::bench::ScopedFileSystem scoped(&disk);
    InterfaceRef<IStorage> session;
    if (StgOpenStorage(name.c_str(), nullptr, kTransacted, nullptr, 0, session.Address()) != S_OK) {
      state.SkipWithError("cannot open the file transacted");
      return;
    }
    for (auto _ : state) {
      disk.Reset();
      bool ok = true;
      ms.push_back(Seconds([&] {
                     ok = morvanite::bench::ChangeSmallStream(session.Get(), stream, ++fill);
                   }) *
                   1e3);
      written.push_back(static_cast<double>(disk.Counts().written_bytes));
      syncs.push_back(static_cast<double>(disk.Counts().syncs));
      if (!ok) state.SkipWithError("the transacted change failed");
      state.SetIterationTime(ms.back() / 1e3);
    }
  }
  // The baseline, once the session has let go of the file.
  const morvanite::bench::ScopedFileSystem scoped(&disk);
  for (std::size_t i = 0; i < ms.size(); ++i) {
    disk.Reset();
    bool ok = false;
    direct_ms.push_back(Seconds([&] {
                          InterfaceRef<IStorage> root;
                          ok = StgOpenStorage(name.c_str(), nullptr, kDirect, nullptr, 0,
                                              root.Address()) == S_OK &&
                               morvanite::bench::ChangeSmallStream(root.Get(), stream, ++fill);
                        }) *
                        1e3);
    direct_written.push_back(static_cast<double>(disk.Counts().written_bytes));
    if (!ok) state.SkipWithError("the direct change failed");
  }
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  state.counters["written_B"] = Median(written);
  state.counters["syncs"] = Median(syncs);
  state.counters["ms"] = Median(ms);
  state.counters["direct_written_B"] = Median(direct_written);
  state.counters["direct_ms"] = Median(direct_ms);
}
BENCHMARK(BM_TransactedCommit)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
