/*
 * Copies one stream of a compound file to standard output. The file is opened first, then the
 * storages leading to the stream, then the stream itself; only when all of these succeed is the
 * output switched to binary and the copying begun. Each failing step returns at once through Fail,
 * but blocks already written stay in the output.
 */
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tools/binary_output.h"
#include "tools/commands.h"
#include "tools/element_path.h"
#include "tools/report.h"
#include "tools/storage_path.h"

namespace morvanite::tools {

int CatCommand(const FileArgument& file, const std::vector<OleString>& path) {
  InterfaceRef<IStorage> root;
  HRESULT hr = StgOpenStorage(file.api.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr,
                              0, root.Address());
  if (FAILED(hr)) return Fail("cannot open " + file.shown, hr);

  // The path must hold at least one name, since size() - 1 would wrap on an empty one. For a/b/c
  // this spans a and b.
  const std::span<const OleString> storages(path.data(), path.size() - 1);
  StoragePath parents(root.Get());
  std::size_t failed_at = 0;
  hr = parents.Open(storages, StoragePath::Mode::kRead, &failed_at);
  if (FAILED(hr)) {
    // failed_at is an index, so one more name is taken to include the storage that failed.
    const auto reached = std::span<const OleString>(path).first(failed_at + 1);
    return Fail("cannot open the storage " + DisplayPath(reached) + " in " + file.shown, hr);
  }
  InterfaceRef<IStream> stream;
  IStorage* parent = parents.Last();
  hr = parent->OpenStream(path.back().c_str(), nullptr, kReadElement, 0, stream.Address());
  if (FAILED(hr)) {
    return Fail("cannot open the stream " + DisplayPath(path) + " in " + file.shown, hr);
  }

  if (!UseBinaryOutput()) return Fail("cannot put standard output in binary mode");
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ULONG read = 0;
    hr = stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read);
    if (FAILED(hr)) return Fail("cannot read " + DisplayPath(path) + " in " + file.shown, hr);
    if (read == 0) break;
    if (std::fwrite(buffer.data(), 1, read, stdout) != read) {
      return Fail("cannot write to standard output");
    }
  }
  // fwrite may only have filled the buffer, so a full disk can first show up here.
  if (std::fflush(stdout) != 0) return Fail("cannot write to standard output");
  return kExitOk;
}

}  // namespace morvanite::tools
