#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tools/commands.h"
#include "tools/element_path.h"
#include "tools/report.h"
#include "tools/storage_path.h"

namespace morvanite::tools {
namespace {

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The compound file for writing, made when it does not exist yet. The create does not replace:
// a file that appeared in between is refused rather than truncated.
HRESULT OpenForWriting(const OleString& file, InterfaceRef<IStorage>* root) {
  const HRESULT hr =
      StgOpenStorage(file.c_str(), nullptr, kWriteElement, nullptr, 0, root->Address());
  if (hr != STG_E_FILENOTFOUND) return hr;
  return StgCreateDocfile(file.c_str(), kWriteElement, 0, root->Address());
}

}  // namespace

int PutCommand(const FileArgument& file, const std::vector<OleString>& path,
               std::string_view host_file) {
  // The host file first: a missing one leaves the compound file untouched.
  const std::string host(host_file);
  const std::unique_ptr<std::FILE, CloseFile> input(std::fopen(host.c_str(), "rb"));
  if (!input) return Fail("cannot open " + host);

  InterfaceRef<IStorage> root;
  HRESULT hr = OpenForWriting(file.api, &root);
  if (FAILED(hr)) return Fail("cannot open " + file.shown + " for writing", hr);

  const std::span<const OleString> storages(path.data(), path.size() - 1);
  StoragePath parents(root.Get());
  std::size_t failed_at = 0;
  hr = parents.Open(storages, true, &failed_at);
  if (FAILED(hr)) {
    const auto reached = std::span<const OleString>(path).first(failed_at + 1);
    return Fail("cannot make the storage " + DisplayPath(reached) + " in " + file.shown, hr);
  }
  IStorage* parent = parents.Last();
  // STGM_CREATE would replace a storage of that name, and everything in it, by the stream.
  {
    InterfaceRef<IStorage> existing;
    if (SUCCEEDED(parent->OpenStorage(path.back().c_str(), nullptr, kWriteElement, nullptr, 0,
                                      existing.Address()))) {
      return Fail(DisplayPath(path) + " in " + file.shown + " is a storage, not a stream");
    }
  }
  InterfaceRef<IStream> stream;
  hr = parent->CreateStream(path.back().c_str(), kWriteElement | STGM_CREATE, 0, 0,
                            stream.Address());
  if (FAILED(hr)) {
    return Fail("cannot create the stream " + DisplayPath(path) + " in " + file.shown, hr);
  }

  std::vector<char> buffer(1 << 16);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), input.get());
    if (got > 0) {
      hr = stream->Write(buffer.data(), static_cast<ULONG>(got), nullptr);
      if (FAILED(hr)) return Fail("cannot write " + DisplayPath(path) + " in " + file.shown, hr);
    }
    if (got < buffer.size()) break;
  }
  if (std::ferror(input.get()) != 0) return Fail("cannot read " + host);

  hr = stream->Commit(STGC_DEFAULT);
  if (SUCCEEDED(hr)) {
    stream.Reset();
    hr = root->Commit(STGC_DEFAULT);
  }
  if (FAILED(hr)) return Fail("cannot commit " + file.shown, hr);
  return kExitOk;
}

}  // namespace morvanite::tools
