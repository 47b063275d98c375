#include "tools/file_edit.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/file_beside.h"
#include "tools/report.h"
#include "tools/storage_path.h"

namespace morvanite::tools {
namespace {

namespace fs = std::filesystem;

// A new file is built as target's name with this suffix and eight hex digits.
constexpr std::string_view kTemporarySuffix = ".put-";

// What building a file beside its path came to.
enum class Linked { kFailed, kDone, kOtherFileThere };

// Builds a new file of the sector size (CreateBeside) beside the path with build and links it
// into place. Linking never replaces.
// The new file stays open until its temporary name is gone: one that nobody holds is a killed
// command's, which RemoveAbandonedTemporaries takes away.
Linked BuildBeside(const FileArgument& file, const Edit& build, ULONG sector_size) {
  const fs::path target(file.api);
  fs::path created;
  InterfaceRef<IStorage> root;
  const HRESULT hr = CreateBeside(target, kTemporarySuffix, &created, &root, sector_size);
  if (FAILED(hr)) {
    Fail("cannot create " + file.shown, hr);
    return Linked::kFailed;
  }
  const int status = build(root.Get());
  std::error_code linked;
  if (status == kExitOk) fs::create_hard_link(created, target, linked);
  std::error_code removed;
  fs::remove(created, removed);
  root.Reset();
  if (removed) {
    Fail("cannot remove " + created.string() + ": " + removed.message());
  }
  if (status != kExitOk) return Linked::kFailed;
  if (!linked) return Linked::kDone;
  if (!fs::exists(target)) {
    Fail("cannot link the new file into place as " + file.shown + ": " + linked.message());
    return Linked::kFailed;
  }
  return Linked::kOtherFileThere;
}

}  // namespace

HRESULT OpenForWriting(const OleString& file, InterfaceRef<IStorage>* root) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kPatience = std::chrono::seconds(3);
  constexpr auto kLongestPause = std::chrono::milliseconds(50);
  const Clock::time_point deadline = Clock::now() + kPatience;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const HRESULT hr = StgOpenStorage(file.c_str(), nullptr, kWriteElement | STGM_TRANSACTED,
                                      nullptr, 0, root->Address());
    const bool held = hr == STG_E_SHAREVIOLATION || hr == STG_E_LOCKVIOLATION;
    if (!held || Clock::now() >= deadline) return hr;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
  }
}

int EditFile(const FileArgument& file, bool create_missing, const Edit& edit) {
  RemoveAbandonedTemporaries(fs::path(file.api), kTemporarySuffix);
  InterfaceRef<IStorage> root;
  HRESULT hr = OpenForWriting(file.api, &root);
  if (hr == STG_E_FILENOTFOUND && create_missing) {
    switch (BuildBeside(file, edit, kVersion3SectorSize)) {
      case Linked::kFailed:
        return kExitFailure;
      case Linked::kDone:
        return kExitOk;
      case Linked::kOtherFileThere:
        hr = OpenForWriting(file.api, &root);
        break;
    }
  }
  if (FAILED(hr)) return Fail("cannot open " + file.shown + " for writing", hr);
  return edit(root.Get());
}

int BuildFile(const FileArgument& file, const Edit& build, ULONG sector_size) {
  RemoveAbandonedTemporaries(fs::path(file.api), kTemporarySuffix);
  std::error_code error;
  if (fs::exists(fs::symlink_status(fs::path(file.api), error))) {
    return Fail("cannot create " + file.shown + ": a file is there", STG_E_FILEALREADYEXISTS);
  }
  switch (BuildBeside(file, build, sector_size)) {
    case Linked::kFailed:
      return kExitFailure;
    case Linked::kDone:
      return kExitOk;
    case Linked::kOtherFileThere:
      break;
  }
  return Fail("cannot create " + file.shown + ": a file appeared there meanwhile",
              STG_E_FILEALREADYEXISTS);
}

}  // namespace morvanite::tools
