// The storage API on large and many streams, each against a baseline in the same run.
//
// BM_LargeStream: 1 GiB written in 16 KiB writes and committed, then read back in 16 KiB reads,
// beside the same bytes written and read at their offsets in a plain file through the host's
// file layer (pwrite/pread), both ending their writing with one sync. Each iteration runs both,
// in alternating order, each on a fresh file that its read finds in the host's cache as its
// write and sync left it; the best write and the best read of each over the iterations count.
// Counters: write_ratio and read_ratio are the plain file's time over the compound file's (1 is
// equal speed), open_s the compound file's share of its read spent opening the file and the
// stream, peak_MiB the most heap the compound file's run held above what was in use before it.
//
// BM_ManyStreams: 10,000 and then 100,000 streams of 100 bytes created and committed, the file
// reopened and every stream opened and read. Counters: the seconds of each run and their ratio,
// and peak_ratio, the most heap the reading of the 100,000 held (above what was in use before
// it) over the size of the file's directory on disk. Goal: ratio_100k_10k at most 12 (no step
// worse than n log n).
//
// BM_MillionStreams: the same for 1,000,000 streams (some seconds; run it alone with
// --benchmark_filter=BM_MillionStreams). Counters: create_s (creating and committing), read_s
// (reopening and reading), peak_MiB and directory_MiB, and peak_ratio, their ratio. Goal:
// create_s under 3, read_s under 1.5, peak_ratio under 1.5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/storage/bench_timing.h"
#include "bench/storage/peak_memory.h"
#include "frame/interface_ref.h"
#include "platform/com.h"
#include "platform/own/cfb/sector_map.h"
#include "platform/own/os/file.h"
#include "tests/support/temp_directory.h"

namespace {

using morvanite::testing::TempDirectory;

constexpr std::size_t kChunk = 16 << 10;
constexpr std::uint64_t kLarge = std::uint64_t{1} << 30;
constexpr std::size_t kChunks = kLarge / kChunk;
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kRead = STGM_READ | STGM_SHARE_DENY_WRITE;
constexpr DWORD kElement = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kElementRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

using morvanite::bench::Seconds;
using morvanite::bench::Utf16;

// Chunk i carries i in its first bytes, so a misplaced chunk shows on reading.
void Stamp(std::vector<char>& chunk, std::uint64_t i) { std::memcpy(chunk.data(), &i, sizeof i); }
bool Stamped(const std::vector<char>& chunk, std::uint64_t i) {
  return std::memcmp(chunk.data(), &i, sizeof i) == 0;
}

struct LargeTimes {
  double write = 0;
  double commit = 0;  // the compound file's commit, or the plain file's sync
  double read = 0;
  double open = 0;  // the part of read spent opening
};

// The best write (with its commit) and the best read of two runs.
LargeTimes Best(const LargeTimes& a, const LargeTimes& b) {
  LargeTimes best = a.write <= b.write ? a : b;
  const LargeTimes& reader = a.read <= b.read ? a : b;
  best.read = reader.read;
  best.open = reader.open;
  return best;
}

LargeTimes Plain(benchmark::State& state, const std::string& path) {
  LargeTimes t;
  std::vector<char> chunk(kChunk, 'x');
  auto& fs = morvanite::os::HostFileSystem();
  t.write = Seconds([&] {
    std::unique_ptr<morvanite::os::File> file;
    fs.Create(path, {.write = true}, true, &file);
    for (std::size_t i = 0; i < kChunks; ++i) {
      Stamp(chunk, i);
      file->WriteAt(i * kChunk, std::as_bytes(std::span(chunk)));
    }
    t.commit = Seconds([&] {
      file->Sync();
      file->Publish();
    });
  });
  t.read = Seconds([&] {
    std::unique_ptr<morvanite::os::File> file;
    fs.Open(path, {}, &file);
    for (std::size_t i = 0; i < kChunks; ++i) {
      std::size_t got = 0;
      file->ReadAt(i * kChunk, std::as_writable_bytes(std::span(chunk)), &got);
      if (got != kChunk || !Stamped(chunk, i)) state.SkipWithError("plain file read back wrong");
    }
  });
  std::filesystem::remove(path);
  return t;
}

LargeTimes Compound(benchmark::State& state, const std::string& path, std::size_t* peak) {
  LargeTimes t;
  std::vector<char> chunk(kChunk, 'x');
  const std::u16string name = Utf16(path);
  const std::size_t before = morvanite::bench::ResetPeakMemory();
  t.write = Seconds([&] {
    InterfaceRef<IStorage> root;
    InterfaceRef<IStream> stream;
    if (StgCreateDocfile(name.c_str(), kCreate, 0, root.Address()) != S_OK ||
        root->CreateStream(u"large", kElement, 0, 0, stream.Address()) != S_OK) {
      state.SkipWithError("cannot create the compound file");
      return;
    }
    for (std::size_t i = 0; i < kChunks; ++i) {
      Stamp(chunk, i);
      ULONG written = 0;
      if (stream->Write(chunk.data(), kChunk, &written) != S_OK) {
        state.SkipWithError("write failed");
        return;
      }
    }
    t.commit = Seconds([&] { stream->Commit(STGC_DEFAULT); });
  });
  t.read = Seconds([&] {
    InterfaceRef<IStorage> root;
    InterfaceRef<IStream> stream;
    bool opened = false;
    t.open = Seconds([&] {
      opened = StgOpenStorage(name.c_str(), nullptr, kRead, nullptr, 0, root.Address()) == S_OK &&
               root->OpenStream(u"large", nullptr, kElementRead, 0, stream.Address()) == S_OK;
    });
    if (!opened) {
      state.SkipWithError("cannot open the compound file");
      return;
    }
    for (std::size_t i = 0; i < kChunks; ++i) {
      ULONG got = 0;
      stream->Read(chunk.data(), kChunk, &got);
      if (got != kChunk || !Stamped(chunk, i)) {
        state.SkipWithError("compound file read back wrong");
        return;
      }
    }
  });
  *peak = std::max(*peak, morvanite::bench::PeakMemory() - before);
  std::filesystem::remove(path);
  return t;
}

// Each iteration runs both, in alternating order; the best write and the best read count.
void BM_LargeStream(benchmark::State& state) {
  TempDirectory dir;
  LargeTimes plain{1e9, 0, 1e9};
  LargeTimes compound{1e9, 0, 1e9};
  std::size_t peak = 0;
  bool compound_first = false;
  for (auto _ : state) {
    LargeTimes c;
    if (compound_first) c = Compound(state, dir / "large.stg", &peak);
    plain = Best(plain, Plain(state, dir / "plain.bin"));
    if (!compound_first) c = Compound(state, dir / "large.stg", &peak);
    compound = Best(compound, c);
    compound_first = !compound_first;
    state.SetIterationTime(c.write + c.read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kLarge));
  state.counters["write_ratio"] = plain.write / compound.write;
  state.counters["read_ratio"] = plain.read / compound.read;
  state.counters["ratio"] = (plain.write + plain.read) / (compound.write + compound.read);
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["plain_write_s"] = plain.write;
  state.counters["plain_sync_s"] = plain.commit;
  state.counters["plain_read_s"] = plain.read;
  state.counters["write_s"] = compound.write;
  state.counters["commit_s"] = compound.commit;
  state.counters["read_s"] = compound.read;
  state.counters["open_s"] = compound.open;
}
BENCHMARK(BM_LargeStream)->Iterations(4)->UseManualTime()->Unit(benchmark::kSecond);

struct ManyTimes {
  double create = 0;  // creating every stream and committing
  double read = 0;    // reopening the file, opening and reading every stream
  std::size_t read_peak = 0;
  std::uint64_t directory_bytes = 0;
};

// The sectors of the file's directory, as the engine's sector map finds them.
std::uint64_t DirectoryBytes(const std::string& path) {
  std::unique_ptr<morvanite::os::File> file;
  morvanite::cfb::SectorMap map;
  std::string reason;
  if (morvanite::os::HostFileSystem().Open(path, {}, &file) != S_OK ||
      morvanite::cfb::MapSectors(std::move(file), &map, &reason) != S_OK) {
    return 0;
  }
  for (const morvanite::cfb::SectorOwner& owner : map.owners) {
    if (owner.use == morvanite::cfb::SectorUse::kDirectory) return owner.sectors * map.sector_size;
  }
  return 0;
}

// Creates count streams of 100 bytes, commits, reopens and reads them all.
ManyTimes ManyStreams(benchmark::State& state, const std::string& path, int count) {
  const std::u16string file = Utf16(path);
  const std::string data(100, 'd');
  ManyTimes t;
  t.create = Seconds([&] {
    InterfaceRef<IStorage> root;
    if (StgCreateDocfile(file.c_str(), kCreate, 0, root.Address()) != S_OK) {
      state.SkipWithError("cannot create the compound file");
      return;
    }
    for (int i = 0; i < count; ++i) {
      const std::u16string name = Utf16("stream" + std::to_string(i));
      InterfaceRef<IStream> stream;
      ULONG written = 0;
      if (root->CreateStream(name.c_str(), kElement, 0, 0, stream.Address()) != S_OK ||
          stream->Write(data.data(), 100, &written) != S_OK) {
        state.SkipWithError("cannot write a stream");
        return;
      }
    }
    root->Commit(STGC_DEFAULT);
  });
  const std::size_t before = morvanite::bench::ResetPeakMemory();
  t.read = Seconds([&] {
    InterfaceRef<IStorage> root;
    if (StgOpenStorage(file.c_str(), nullptr, kRead, nullptr, 0, root.Address()) != S_OK) {
      state.SkipWithError("cannot reopen the compound file");
      return;
    }
    char buffer[128];
    for (int i = 0; i < count; ++i) {
      const std::u16string name = Utf16("stream" + std::to_string(i));
      InterfaceRef<IStream> stream;
      ULONG read = 0;
      if (root->OpenStream(name.c_str(), nullptr, kElementRead, 0, stream.Address()) != S_OK ||
          stream->Read(buffer, sizeof buffer, &read) != S_OK || read != 100) {
        state.SkipWithError("cannot read a stream back");
        return;
      }
    }
  });
  t.read_peak = morvanite::bench::PeakMemory() - before;
  t.directory_bytes = DirectoryBytes(path);
  return t;
}

double PeakRatio(const ManyTimes& t) {
  return static_cast<double>(t.read_peak) / static_cast<double>(t.directory_bytes);
}

void BM_ManyStreams(benchmark::State& state) {
  TempDirectory dir;
  ManyTimes small;
  ManyTimes large;
  for (auto _ : state) {
    small = ManyStreams(state, dir / "many.stg", 10000);
    large = ManyStreams(state, dir / "many.stg", 100000);
    state.SetIterationTime(small.create + small.read + large.create + large.read);
  }
  state.counters["s_10k"] = small.create + small.read;
  state.counters["s_100k"] = large.create + large.read;
  state.counters["ratio_100k_10k"] = (large.create + large.read) / (small.create + small.read);
  state.counters["create_ratio"] = large.create / small.create;
  state.counters["read_ratio"] = large.read / small.read;
  state.counters["peak_ratio"] = PeakRatio(large);
}
BENCHMARK(BM_ManyStreams)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_MillionStreams(benchmark::State& state) {
  TempDirectory dir;
  ManyTimes t;
  for (auto _ : state) {
    t = ManyStreams(state, dir / "million.stg", 1000000);
    state.SetIterationTime(t.create + t.read);
  }
  state.counters["create_s"] = t.create;
  state.counters["read_s"] = t.read;
  state.counters["peak_MiB"] = static_cast<double>(t.read_peak) / (1 << 20);
  state.counters["directory_MiB"] = static_cast<double>(t.directory_bytes) / (1 << 20);
  state.counters["peak_ratio"] = PeakRatio(t);
}
BENCHMARK(BM_MillionStreams)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
