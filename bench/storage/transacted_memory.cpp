// BM_TransactedMemory/<MiB>: the memory of a shared transacted session (STGM_TRANSACTED with
// deny-none sharing) on a large file (large_files.h's shape, made through the API) that opens,
// changes one 100-byte stream, commits and is released; beside it, on the same file, the baseline:
// the same change in direct mode. Heap is counted by peak_memory.h's allocation functions.
// Counters (the most over the iterations, as fractions of the file's size):
//   peak_ratio          the most heap the session's open, change, commit and release held above
//                       what was in use before it
//   held_ratio          the heap in use while the session is open, after its change and commit
//   direct_peak_ratio   peak_ratio for the direct-mode change
//   grown_ratio         the most the file grew over its size before the first session
// Goal: peak_ratio near direct_peak_ratio and both far below 1: the session's snapshot lies on a
// temporary file, and what it holds in memory is the engine's tables of it; grown_ratio near 0:
// a commit writes what the session changed, beside the rest of the file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>

#include "bench/storage/large_files.h"
#include "bench/storage/peak_memory.h"
#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/support/temp_directory.h"

namespace {

constexpr DWORD kShared = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;
constexpr DWORD kDirect = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

struct Memory {
  std::size_t peak = 0;
  std::size_t held = 0;
};

// Opens the file in mode, changes the stream, commits and releases it; false on any failure.
bool ChangeAndCommit(const std::u16string& name, DWORD mode, const std::u16string& stream,
                     char fill, Memory* memory) {
  const std::size_t before = morvanite::bench::ResetPeakMemory();
  bool ok = false;
  {
    InterfaceRef<IStorage> root;
    ok = StgOpenStorage(name.c_str(), nullptr, mode, nullptr, 0, root.Address()) == S_OK &&
         morvanite::bench::ChangeSmallStream(root.Get(), stream, fill);
    memory->peak = std::max(memory->peak, morvanite::bench::PeakMemory() - before);
    // A reset returns what is in use now.
    memory->held = std::max(memory->held, morvanite::bench::ResetPeakMemory() - before);
  }
  memory->peak = std::max(memory->peak, morvanite::bench::PeakMemory() - before);
  return ok;
}

void BM_TransactedMemory(benchmark::State& state) {
  const auto mebibytes = static_cast<std::uint64_t>(state.range(0));
  const morvanite::bench::LargeFileShape shape = morvanite::bench::ShapeOf(mebibytes);
  morvanite::testing::TempDirectory dir;
  const std::string path = dir / "large.stg";
  if (morvanite::bench::BuildThroughApi(path, shape) != S_OK) {
    state.SkipWithError("cannot build the large file");
    return;
  }
  // The file as the sessions open it.
  const auto size = static_cast<double>(std::filesystem::file_size(path));
  const std::u16string name(path.begin(), path.end());
  const std::u16string stream = morvanite::bench::SmallName(shape.streams / 2);
  Memory shared;
  Memory direct;
  double largest = size;
  char fill = 'a';
  for (auto _ : state) {
    if (!ChangeAndCommit(name, kShared, stream, ++fill, &shared) ||
        !ChangeAndCommit(name, kDirect, stream, ++fill, &direct)) {
      state.SkipWithError("the change failed");
      return;
    }
    largest = std::max(largest, static_cast<double>(std::filesystem::file_size(path)));
  }
  state.counters["file_MiB"] = size / (1 << 20);
  state.counters["peak_ratio"] = static_cast<double>(shared.peak) / size;
  state.counters["held_ratio"] = static_cast<double>(shared.held) / size;
  state.counters["direct_peak_ratio"] = static_cast<double>(direct.peak) / size;
  state.counters["grown_ratio"] = (largest - size) / size;
}
BENCHMARK(BM_TransactedMemory)->Arg(64)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
