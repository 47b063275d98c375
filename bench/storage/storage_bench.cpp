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
// reopened and every stream opened and read. Counters: the seconds of each run and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/storage/peak_memory.h"
#include "frame/interface_ref.h"
#include "platform/com.h"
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

template <typename Run>
double Seconds(Run&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::u16string Utf16(const std::string& text) { return {text.begin(), text.end()}; }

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

// Creates count streams of 100 bytes, commits, reopens and reads them all.
double ManyStreams(benchmark::State& state, const std::u16string& path, int count) {
  const std::string data(100, 'd');
  return Seconds([&] {
    {
      InterfaceRef<IStorage> root;
      if (StgCreateDocfile(path.c_str(), kCreate, 0, root.Address()) != S_OK) {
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
    }
    InterfaceRef<IStorage> root;
    if (StgOpenStorage(path.c_str(), nullptr, kRead, nullptr, 0, root.Address()) != S_OK) {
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
}

void BM_ManyStreams(benchmark::State& state) {
  TempDirectory dir;
  const std::u16string path = Utf16(dir / "many.stg");
  double small = 0, large = 0;
  for (auto _ : state) {
    small = ManyStreams(state, path, 10000);
    large = ManyStreams(state, path, 100000);
    state.SetIterationTime(small + large);
  }
  state.counters["s_10k"] = small;
  state.counters["s_100k"] = large;
  state.counters["ratio_100k_10k"] = large / small;
}
BENCHMARK(BM_ManyStreams)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
