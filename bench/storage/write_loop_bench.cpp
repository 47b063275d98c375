// BM_WriteLoop/<bytes>: 1 GiB written into one new stream in writes of 512 bytes, 16 KiB or
// 1 MiB: the compound file's write loop alone (the file and stream created before it, the
// commit after it, neither counted), beside the same writes at the same offsets in a new plain
// file through the host's file layer (pwrite). Each iteration runs both, in alternating order,
// each on a fresh file, each file synced after its loop so the next starts on a quiet disk; the
// best of each over the iterations counts.
// Counters: ratio, the plain loop's wall time over the compound file's (1: as fast); cpu_s_GiB
// and plain_cpu_s_GiB, the processor time (user and system) each spent per GiB written, and
// cpu_ratio, the compound file's over the plain file's.
// Goal: ratio at least 0.9 for 16 KiB and 1 MiB writes and 0.8 for 512-byte ones; cpu_ratio
// at most 2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/storage/bench_timing.h"
#include "frame/interface_ref.h"
#include "platform/com.h"
#include "platform/own/os/file.h"
#include "tests/support/temp_directory.h"

namespace {

using morvanite::bench::CpuSeconds;
using morvanite::bench::Seconds;

constexpr std::uint64_t kTotal = std::uint64_t{1} << 30;
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kElement = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

struct LoopTimes {
  double wall = 1e9;
  double cpu = 1e9;
};

LoopTimes Best(const LoopTimes& a, const LoopTimes& b) {
  return {std::min(a.wall, b.wall), std::min(a.cpu, b.cpu)};
}

LoopTimes PlainLoop(benchmark::State& state, const std::string& path, std::size_t size) {
  const std::vector<std::byte> chunk(size, std::byte{'x'});
  std::unique_ptr<morvanite::os::File> file;
  if (morvanite::os::HostFileSystem().Create(path, {.write = true}, true, &file) != S_OK) {
    state.SkipWithError("cannot create the plain file");
    return {};
  }
  LoopTimes t;
  t.cpu = CpuSeconds([&] {
    t.wall = Seconds([&] {
      for (std::uint64_t at = 0; at < kTotal; at += size) {
        if (file->WriteAt(at, chunk) != S_OK) {
          state.SkipWithError("plain write failed");
          return;
        }
      }
    });
  });
  file->Sync();
  file.reset();
  std::filesystem::remove(path);
  return t;
}

LoopTimes CompoundLoop(benchmark::State& state, const std::string& path, std::size_t size) {
  const std::vector<char> chunk(size, 'x');
  const std::u16string name(path.begin(), path.end());
  LoopTimes t;
  {
    InterfaceRef<IStorage> root;
    InterfaceRef<IStream> stream;
    if (StgCreateDocfile(name.c_str(), kCreate, 0, root.Address()) != S_OK ||
        root->CreateStream(u"large", kElement, 0, 0, stream.Address()) != S_OK) {
      state.SkipWithError("cannot create the compound file");
      return {};
    }
    t.cpu = CpuSeconds([&] {
      t.wall = Seconds([&] {
        for (std::uint64_t at = 0; at < kTotal; at += size) {
          ULONG written = 0;
          if (stream->Write(chunk.data(), static_cast<ULONG>(size), &written) != S_OK) {
            state.SkipWithError("compound write failed");
            return;
          }
        }
      });
    });
    if (stream->Commit(STGC_DEFAULT) != S_OK) state.SkipWithError("commit failed");
  }
  std::filesystem::remove(path);
  return t;
}

void BM_WriteLoop(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  morvanite::testing::TempDirectory dir;
  LoopTimes plain;
  LoopTimes compound;
  bool compound_first = false;
  for (auto _ : state) {
    LoopTimes c;
    if (compound_first) c = CompoundLoop(state, dir / "loop.stg", size);
    plain = Best(plain, PlainLoop(state, dir / "loop.bin", size));
    if (!compound_first) c = CompoundLoop(state, dir / "loop.stg", size);
    compound = Best(compound, c);
    compound_first = !compound_first;
    state.SetIterationTime(c.wall);
  }
  constexpr double kGiB = static_cast<double>(kTotal) / (1 << 30);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
  state.counters["ratio"] = plain.wall / compound.wall;
  state.counters["s"] = compound.wall;
  state.counters["plain_s"] = plain.wall;
  state.counters["cpu_s_GiB"] = compound.cpu / kGiB;
  state.counters["plain_cpu_s_GiB"] = plain.cpu / kGiB;
  state.counters["cpu_ratio"] = compound.cpu / plain.cpu;
}
BENCHMARK(BM_WriteLoop)
    ->Arg(512)
    ->Arg(16 << 10)
    ->Arg(1 << 20)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
