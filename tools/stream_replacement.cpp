#include "tools/stream_replacement.h"

#include <span>
#include <string>

#include "frame/interface_ref.h"
#include "tools/element_path.h"
#include "tools/progress.h"
#include "tools/report.h"
#include "tools/storage_path.h"

namespace morvanite::tools {
namespace {

// What a put has added to the file, taken out again unless the put keeps it: the temporary
// stream, then the storages made on the way. Declared before the stream it names, so that the
// stream is released before it is destroyed.
class Additions {
 public:
  explicit Additions(StoragePath* parents) : m_parents(parents) {}
  Additions(const Additions&) = delete;
  Additions& operator=(const Additions&) = delete;
  ~Additions() {
    if (m_kept) return;
    // Nothing is left to report to; after a failed write the engine commits nothing anyway.
    if (!m_temporary.empty()) m_parents->Last()->DestroyElement(m_temporary.c_str());
    m_parents->DestroyCreated();
  }

  void AddedTemporary(const OleString& name) { m_temporary = name; }
  void Keep() { m_kept = true; }

 private:
  StoragePath* m_parents;
  OleString m_temporary;
  bool m_kept = false;
};

// A new stream in parent under a name no element has: made without STGM_CREATE, so that an
// existing element of the name is never replaced, and tried with the next name when there is
// one. Names the format holds (at most 31 units) and a reader recognises as the tool's.
HRESULT CreateTemporaryStream(IStorage* parent, OleString* name, InterfaceRef<IStream>* stream) {
  constexpr int kNames = 1000;
  HRESULT hr = STG_E_FILEALREADYEXISTS;
  for (int n = 0; n < kNames && hr == STG_E_FILEALREADYEXISTS; ++n) {
    const std::string text = "~morvanite-stg put " + std::to_string(n);
    *name = OleString(text.begin(), text.end());
    hr = parent->CreateStream(name->c_str(), kWriteElement, 0, 0, stream->Address());
  }
  return hr;
}

}  // namespace

int ReplaceStream(IStorage* root, const FileArgument& file, const std::vector<OleString>& path,
                  ByteSource& source) {
  const std::string where = DisplayPath(path) + " in " + file.shown;
  StoragePath parents(root);
  Additions additions(&parents);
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
  // Known before the temporary stream exists, which may itself have the name when it was free.
  bool replacing = false;
  {
    InterfaceRef<IStream> existing;
    hr = parent->OpenStream(name, nullptr, kReadElement, 0, existing.Address());
    if (FAILED(hr) && hr != STG_E_FILENOTFOUND) return Fail("cannot open " + where, hr);
    replacing = SUCCEEDED(hr);
  }

  OleString temporary;
  InterfaceRef<IStream> stream;
  hr = CreateTemporaryStream(parent, &temporary, &stream);
  if (FAILED(hr)) return Fail("cannot create a new stream for " + where, hr);
  additions.AddedTemporary(temporary);
  std::vector<char> buffer(1 << 16);
  Progress progress("put " + where, source.Size());
  for (;;) {
    std::size_t got = 0;
    if (!source.Read(buffer, &got)) return Fail("cannot read " + source.Shown());
    if (got == 0) break;
    hr = stream->Write(buffer.data(), static_cast<ULONG>(got), nullptr);
    if (FAILED(hr)) return Fail("cannot write " + where, hr);
    progress.Advance(got);
  }
  stream.Reset();  // an open element is neither destroyed nor renamed

  if (replacing) {
    hr = parent->DestroyElement(name);
    if (FAILED(hr)) return Fail("cannot replace " + where, hr);
  }
  if (temporary != path.back()) {
    hr = parent->RenameElement(temporary.c_str(), name);
    if (FAILED(hr)) return Fail("cannot replace " + where, hr);
  }
  additions.Keep();
  hr = root->Commit(STGC_DEFAULT);
  if (FAILED(hr)) return Fail("cannot commit " + file.shown, hr);
  return kExitOk;
}

}  // namespace morvanite::tools
