#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tools/commands.h"
#include "tools/file_beside.h"
#include "tools/host_file.h"
#include "tools/report.h"
#include "tools/storage_path.h"
#include "tools/stream_replacement.h"

namespace morvanite::tools {
namespace {

namespace fs = std::filesystem;

// The new file a put builds is named after the target with this suffix.
constexpr std::string_view kTemporarySuffix = ".put-";

// Opens the compound file for writing. A file that another process holds is waited for, a few
// seconds at most: puts racing into one file (and racing to create it) each hold it only for as
// long as one put takes, and all of them are to land.
HRESULT OpenForWriting(const OleString& file, InterfaceRef<IStorage>* root) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kPatience = std::chrono::seconds(3);
  constexpr auto kLongestPause = std::chrono::milliseconds(50);
  const Clock::time_point deadline = Clock::now() + kPatience;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const HRESULT hr =
        StgOpenStorage(file.c_str(), nullptr, kWriteElement, nullptr, 0, root->Address());
    const bool held = hr == STG_E_SHAREVIOLATION || hr == STG_E_LOCKVIOLATION;
    if (!held || Clock::now() >= deadline) return hr;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
  }
}

// A put into a file that does not exist yet. The whole put is done in a new file beside it,
// which is linked into place only once it holds the stream: the path holds either no file or
// the finished one, and a failed put leaves none. Linking never replaces: when another file
// appeared at the path meanwhile (another put racing with this one), the put goes into that one.
// The new file stays open until its temporary name is gone: one that nobody holds is a killed
// put's, which RemoveAbandonedTemporaries takes away.
int PutIntoNewFile(const FileArgument& file, const std::vector<OleString>& path,
                   ByteSource& source) {
  const fs::path target(file.api);
  fs::path created;
  InterfaceRef<IStorage> root;
  HRESULT hr = CreateBeside(target, kTemporarySuffix, &created, &root);
  if (FAILED(hr)) return Fail("cannot create " + file.shown, hr);
  const int status = ReplaceStream(root.Get(), file, path, source);
  std::error_code linked;
  if (status == kExitOk) fs::create_hard_link(created, target, linked);
  std::error_code removed;
  fs::remove(created, removed);
  root.Reset();
  if (removed) {
    std::fprintf(stderr, "morvanite-stg: cannot remove %s: %s\n", created.string().c_str(),
                 removed.message().c_str());
  }
  if (status != kExitOk) return status;
  if (!linked) return kExitOk;
  if (!fs::exists(target)) {
    return Fail("cannot link the new file into place as " + file.shown + ": " + linked.message());
  }
  if (!source.Rewind()) return Fail("cannot read " + source.Shown() + " again");
  hr = OpenForWriting(file.api, &root);
  if (FAILED(hr)) return Fail("cannot open " + file.shown + " for writing", hr);
  return ReplaceStream(root.Get(), file, path, source);
}

}  // namespace

int PutFromSource(const FileArgument& file, const std::vector<OleString>& path,
                  ByteSource& source) {
  RemoveAbandonedTemporaries(fs::path(file.api), kTemporarySuffix);
  InterfaceRef<IStorage> root;
  const HRESULT hr = OpenForWriting(file.api, &root);
  if (hr == STG_E_FILENOTFOUND) return PutIntoNewFile(file, path, source);
  if (FAILED(hr)) return Fail("cannot open " + file.shown + " for writing", hr);
  return ReplaceStream(root.Get(), file, path, source);
}

int PutCommand(const FileArgument& file, const std::vector<OleString>& path,
               std::string_view host_file) {
  std::unique_ptr<ByteSource> source;
  const int status = OpenHostFile(host_file, file, &source);
  if (status != kExitOk) return status;
  return PutFromSource(file, path, *source);
}

}  // namespace morvanite::tools
