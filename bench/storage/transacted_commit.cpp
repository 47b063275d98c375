// BM_TransactedCommit/<MiB>/<kind>: a transacted session on a large file (large_files.h's shape,
// made through the API) that changes one 100-byte stream and commits, again and again, in one
// open; beside it, in the same process and on the same file, the baseline: the same change in
// direct mode (open, write, commit, release) each time. kind is what is transacted:
//   0  the root in place (STGM_SHARE_DENY_WRITE), the streams at the root
//   1  a storage below a direct root, which holds all the streams; its commit publishes into the
//      root, whose commit writes the file
//   2  the shared root (STGM_SHARE_DENY_NONE), the streams at the root
// The engine sees the disk through a counting file system (counting_file_system.h) that passes
// the syncs on; a scratch's own temporary file is not counted.
// Counters (medians over the iterations; bytes in B, times in ms):
//   written_B, syncs          what one change and commit wrote to the file, and its syncs
//   grown_B                   the most the file grew over its size before the session
//   ms                        one change and commit of the session
//   direct_written_B, direct_ms   the same for the direct-mode change
// Goal: written_B about direct_written_B and grown_B far below the file, both independent of its
// size: a transacted commit writes what changed, not the file nor the storage.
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
constexpr DWORD kShared = STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_DENY_NONE;
constexpr DWORD kDirect = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr const OLECHAR* kPart = u"part";

enum Kind : std::int64_t { kRoot = 0, kStorage = 1, kSharedRoot = 2 };

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Moves every stream of the shape from the root into a new storage kPart.
bool MoveIntoPart(const std::u16string& name, const morvanite::bench::LargeFileShape& shape) {
  InterfaceRef<IStorage> root;
  InterfaceRef<IStorage> part;
  if (StgOpenStorage(name.c_str(), nullptr, kDirect, nullptr, 0, root.Address()) != S_OK ||
      root->CreateStorage(kPart, kDirect, 0, 0, part.Address()) != S_OK) {
    return false;
  }
  for (std::uint32_t i = 0; i < shape.streams; ++i) {
    for (const std::u16string& stream :
         {morvanite::bench::BigName(i), morvanite::bench::SmallName(i)}) {
      if (root->MoveElementTo(stream.c_str(), part.Get(), stream.c_str(), 0) != S_OK) return false;
    }
  }
  part.Reset();
  // The file keeps the sectors the moved streams left free: file_MiB counts them.
  return root->Commit(STGC_DEFAULT) == S_OK;
}

// The storage kind changes: the root itself, or kPart for kStorage; root stays open beside it.
HRESULT Open(const std::u16string& name, Kind kind, bool transacted, InterfaceRef<IStorage>* root,
             InterfaceRef<IStorage>* changed) {
  const DWORD mode = !transacted           ? kDirect
                     : kind == kRoot       ? kTransacted
                     : kind == kSharedRoot ? kShared
                                           : kDirect;
  if (const HRESULT hr = StgOpenStorage(name.c_str(), nullptr, mode, nullptr, 0, root->Address());
      FAILED(hr)) {
    return hr;
  }
  if (kind != kStorage) {
    *changed = *root;
    return S_OK;
  }
  return (*root)->OpenStorage(kPart, nullptr, transacted ? kDirect | STGM_TRANSACTED : kDirect,
                              nullptr, 0, changed->Address());
}

// One change of stream in changed and its commits up to the file.
bool Change(IStorage* root, IStorage* changed, const std::u16string& stream, char fill) {
  if (!morvanite::bench::ChangeSmallStream(changed, stream, fill)) return false;
  return changed == root || root->Commit(STGC_DEFAULT) == S_OK;
}

void BM_TransactedCommit(benchmark::State& state) {
  const auto mebibytes = static_cast<std::uint64_t>(state.range(0));
  const auto kind = static_cast<Kind>(state.range(1));
  const morvanite::bench::LargeFileShape shape = morvanite::bench::ShapeOf(mebibytes);
  morvanite::testing::TempDirectory dir;
  const std::string path = dir / "large.stg";
  const std::u16string name(path.begin(), path.end());
  if (morvanite::bench::BuildThroughApi(path, shape) != S_OK ||
      (kind == kStorage && !MoveIntoPart(name, shape))) {
    state.SkipWithError("cannot build the large file");
    return;
  }
  const auto file_size = [&] { return static_cast<double>(std::filesystem::file_size(path)); };
  const double size = file_size();
  const std::u16string stream = morvanite::bench::SmallName(shape.streams / 2);
  CountingFileSystem disk(morvanite::os::HostFileSystem());
  std::vector<double> written, syncs, ms, direct_written, direct_ms;
  double largest = size;
  char fill = 'a';
  {
    const morvanite::bench::ScopedFileSystem scoped(&disk);
    InterfaceRef<IStorage> root;
    InterfaceRef<IStorage> session;
    if (Open(name, kind, true, &root, &session) != S_OK) {
      state.SkipWithError("cannot open the file transacted");
      return;
    }
    for (auto _ : state) {
      disk.Reset();
      bool ok = true;
      ms.push_back(Seconds([&] { ok = Change(root.Get(), session.Get(), stream, ++fill); }) * 1e3);
      written.push_back(static_cast<double>(disk.Counts().written_bytes));
      syncs.push_back(static_cast<double>(disk.Counts().syncs));
      largest = std::max(largest, file_size());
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
                          InterfaceRef<IStorage> changed;
                          ok = Open(name, kind, false, &root, &changed) == S_OK &&
                               Change(root.Get(), changed.Get(), stream, ++fill);
                        }) *
                        1e3);
    direct_written.push_back(static_cast<double>(disk.Counts().written_bytes));
    if (!ok) state.SkipWithError("the direct change failed");
  }
  state.counters["file_MiB"] = size / (1 << 20);
  state.counters["written_B"] = Median(written);
  state.counters["syncs"] = Median(syncs);
  state.counters["grown_B"] = largest - size;
  state.counters["ms"] = Median(ms);
  state.counters["direct_written_B"] = Median(direct_written);
  state.counters["direct_ms"] = Median(direct_ms);
}
BENCHMARK(BM_TransactedCommit)
    ->ArgNames({"MiB", "kind"})
    ->Args({64, kRoot})
    ->Args({1024, kRoot})
    ->Args({64, kStorage})
    ->Args({256, kStorage})
    ->Args({64, kSharedRoot})
    ->Args({256, kSharedRoot})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
