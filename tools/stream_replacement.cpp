/*
 * Copies a byte source into one stream of a compound file and commits the root at the end. The
 * parent storages are opened or made first, a storage that already has the final name is refused,
 * and then the stream is created empty and filled block by block. Each failure returns before the
 * commit or from it.
 */
#include "tools/stream_replacement.h"

#include <span>
#include <string>

#include "frame/interface_ref.h"
#include "tools/element_path.h"
#include "tools/progress.h"
#include "tools/report.h"
#include "tools/storage_path.h"

namespace morvanite::tools {

int ReplaceStream(IStorage* root, const FileArgument& file, const std::vector<OleString>& path,
                  ByteSource& source) {
  const std::string where = DisplayPath(path) + " in " + file.shown;
  StoragePath parents(root);
  std::size_t failed_at = 0;
  HRESULT hr = parents.Open(std::span<const OleString>(path).first(path.size() - 1),
                            StoragePath::Mode::kCreate, &failed_at);
  if (FAILED(hr)) {
    const auto reached = std::span<const OleString>(path).first(failed_at + 1);
    return Fail("cannot make the storage " + DisplayPath(reached) + " in " + file.shown, hr);
  }
  IStorage* parent = parents.Last();
  const OLECHAR* name = path.back().c_str();
  // The stream replaces a stream only: a storage of that name, and everything in it, stays.
  {
    InterfaceRef<IStorage> existing;
    if (SUCCEEDED(
            parent->OpenStorage(name, nullptr, kWriteElement, nullptr, 0, existing.Address()))) {
      return Fail(where + " is a storage, not a stream");
    }
  }
  // Written in place: until the root's commit the file holds the old stream, whatever fails.
  InterfaceRef<IStream> stream;
  hr = parent->CreateStream(name, kWriteElement | STGM_CREATE, 0, 0, stream.Address());
  if (FAILED(hr)) return Fail("cannot create " + where, hr);
  // Blocks are at most 65536 bytes, so got fits the ULONG that Write takes.
  std::vector<char> buffer(1 << 16);
  Progress progress("put " + where, source.Size());
  for (;;) {
    std::size_t got = 0;
    if (!source.Read(buffer, &got)) return Fail("cannot read " + source.Shown());
    // Only a count of zero ends the copy, not a short block; an empty source leaves an empty
    // stream.
    if (got == 0) break;
    hr = stream->Write(buffer.data(), static_cast<ULONG>(got), nullptr);
    if (FAILED(hr)) return Fail("cannot write " + where, hr);
    progress.Advance(got);
  }
  stream.Reset();
  // The storages in parents were opened without STGM_TRANSACTED, so this one commit covers them.
  hr = root->Commit(STGC_DEFAULT);
  if (FAILED(hr)) return Fail("cannot commit " + file.shown, hr);
  return kExitOk;
}

}  // namespace morvanite::tools
