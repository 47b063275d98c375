// compact writes the compacted copy with our engine (it lays out a file from the start, which
// the storage API does not: a new file through it grows as any other, with the engine's gaps)
// into a new file beside the original, then renames it over the original. The original stays
// held exclusively from the first read to the rename: nobody changes it meanwhile, and a file
// that someone has open is refused. It is held for writing, as any edit holds it, so a file
// the caller may not write is refused although the directory would let the rename through.
// The new file takes the original's identity (mode, and owner where the process may), so the
// rename changes the file's layout and nothing else about it. A link compacts its target and
// stays a link; a file of several names is refused, as a rename would part them.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/own/cfb/compacted_copy.h"
#include "platform/own/os/file.h"
#include "platform/own/os/paths.h"
#include "tools/commands.h"
#include "tools/file_beside.h"
#include "tools/report.h"

namespace morvanite::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTemporarySuffix = ".compact-";

std::uintmax_t SizeOf(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

}  // namespace

int CompactCommand(const FileArgument& file) {
  std::string host;
  HRESULT hr = os::ResolvePath(file.api.c_str(), &host);
  if (FAILED(hr)) return Fail("cannot compact " + file.shown, hr);
  const os::FileOpenOptions exclusive{.write = true, .deny_read = true, .deny_write = true};
  std::unique_ptr<os::File> source;
  // Opened through the path as given, so the host's rules on links hold; then the path gives
  // way to the file's own, for the rename to replace the file and leave a link be.
  hr = os::CurrentFileSystem().Open(host, exclusive, &source);
  if (FAILED(hr)) return Fail("cannot open " + file.shown + " for compacting", hr);
  std::error_code resolved;
  const fs::path target = fs::canonical(host, resolved);
  if (resolved) return Fail("cannot compact " + file.shown + ": " + resolved.message());
  const std::uintmax_t names = fs::hard_link_count(target, resolved);
  if (resolved) return Fail("cannot compact " + file.shown + ": " + resolved.message());
  if (names > 1) {
    return Fail("cannot compact " + file.shown +
                    ": it has more than one name, and the new file would take only this one",
                STG_E_ACCESSDENIED);
  }
  RemoveAbandonedTemporaries(target, kTemporarySuffix);
  const std::uintmax_t before = SizeOf(target);

  // The new file is made unseen and published under its temporary name once whole; it stays
  // held until that name is gone, as RemoveAbandonedTemporaries expects.
  const os::FileOpenOptions& writing = exclusive;
  fs::path created;
  std::unique_ptr<os::File> copy;
  hr = STG_E_FILEALREADYEXISTS;
  for (int n = 0; n < kTemporaryNames && hr == STG_E_FILEALREADYEXISTS; ++n) {
    created = TemporaryBeside(target, kTemporarySuffix);
    hr = os::CurrentFileSystem().Create(created.string(), writing, false, &copy);
  }
  if (FAILED(hr)) return Fail("cannot create the new file beside " + file.shown, hr);
  hr = copy->TakeIdentityOf(*source);
  if (FAILED(hr)) return Fail("cannot give the new file the mode and owner of " + file.shown, hr);
  std::string reason;
  std::error_code renamed;
  const auto rename = [&] {
    if (const HRESULT published = copy->Publish(); FAILED(published)) return published;
    fs::rename(created, target, renamed);
    return renamed ? STG_E_CANTSAVE : S_OK;
  };
  hr = cfb::WriteCompactedCopy(std::move(source), *copy, rename, &reason);
  if (renamed) {
    std::error_code removed;
    fs::remove(created, removed);
    return Fail("cannot rename the new file over " + file.shown + ": " + renamed.message());
  }
  if (FAILED(hr)) {
    if (reason.empty()) return Fail("cannot compact " + file.shown, hr);
    const char* verdict =
        hr == STG_E_FILEALREADYEXISTS ? " is not a compound file: " : " is damaged: ";
    return Fail(file.shown + verdict + reason, hr);
  }
  copy.reset();
  std::printf("%s: %ju bytes before, %ju after\n", file.shown.c_str(), before, SizeOf(target));
  if (std::fflush(stdout) != 0) return Fail("cannot write the sizes");
  return kExitOk;
}

}  // namespace morvanite::tools
