// Null pointer arguments: each method of IStorage, IStream and IEnumSTATSTG, and the functions
// that open files, called with one pointer null, as one table. Where a call has an out pointer,
// the row also says what the failed call left in it.
// Left out, because the stand-in cannot answer them (it faults, or does not implement the
// method): Read(null, n > 0), Stat(null) of a stream, CopyTo with iids counted but null,
// RenameElement with a null name, MoveElementTo. tests/objects holds ours for those too.
#include <cstdio>
#include <string>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kChild = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kMoveCopy = 1;  // STGMOVE_COPY, which our headers leave out

// What every row calls into: a file with the stream S open (holding "hello", its seek pointer
// at the start), the stream T and the storage D closed, an enumerator of the root, and a second
// file's root and stream to copy to.
struct Fixture {
  OleString path;
  InterfaceRef<IStorage> root;
  InterfaceRef<IStream> stream;
  InterfaceRef<IEnumSTATSTG> elements;
  InterfaceRef<IStorage> dest;
  InterfaceRef<IStream> dest_stream;
};

// A row: the call it makes, and whether it has an out pointer, which it gets set to a value
// that is neither null nor an object. documented, where set, is the result the documentation
// names for that argument where the stand-in answers with another (or with a generic
// E_INVALIDARG); ours gives the documented one.
struct Row {
  const char* what;
  HRESULT (*call)(Fixture& f, void** out);
  bool has_out;
  const char* documented = nullptr;
};

template <typename T>
T** As(void** out) {
  return reinterpret_cast<T**>(out);
}

constexpr Row kRows[] = {
    // IStorage
    {"CreateStream(null name)",
     [](Fixture& f, void** out) {
       return f.root->CreateStream(nullptr, kChild, 0, 0, As<IStream>(out));
     },
     true},
    {"CreateStream(null out)",
     [](Fixture& f, void**) {
       return f.root->CreateStream(Wide("N").c_str(), kChild, 0, 0, nullptr);
     },
     false},
    {"OpenStream(null name)",
     [](Fixture& f, void** out) {
       return f.root->OpenStream(nullptr, nullptr, kChild, 0, As<IStream>(out));
     },
     true},
    {"OpenStream(null out)",
     [](Fixture& f, void**) {
       return f.root->OpenStream(Wide("T").c_str(), nullptr, kChild, 0, nullptr);
     },
     false, "STG_E_INVALIDPOINTER"},
    {"CreateStorage(null name)",
     [](Fixture& f, void** out) {
       return f.root->CreateStorage(nullptr, kChild, 0, 0, As<IStorage>(out));
     },
     true},
    {"CreateStorage(null out)",
     [](Fixture& f, void**) {
       return f.root->CreateStorage(Wide("N").c_str(), kChild, 0, 0, nullptr);
     },
     false},
    {"OpenStorage(null name)",
     [](Fixture& f, void** out) {
       return f.root->OpenStorage(nullptr, nullptr, kChild, nullptr, 0, As<IStorage>(out));
     },
     true},
    {"OpenStorage(null out)",
     [](Fixture& f, void**) {
       return f.root->OpenStorage(Wide("D").c_str(), nullptr, kChild, nullptr, 0, nullptr);
     },
     false, "STG_E_INVALIDPOINTER"},
    {"CopyTo(null dest)",
     [](Fixture& f, void**) { return f.root->CopyTo(0, nullptr, nullptr, nullptr); }, false},
    {"EnumElements(null out)",
     [](Fixture& f, void**) { return f.root->EnumElements(0, nullptr, 0, nullptr); }, false},
    {"DestroyElement(null name)",
     [](Fixture& f, void**) { return f.root->DestroyElement(nullptr); }, false},
    {"SetElementTimes(T, null times)",
     [](Fixture& f, void**) {
       return f.root->SetElementTimes(Wide("T").c_str(), nullptr, nullptr, nullptr);
     },
     false},
    {"Stat(null) of a storage",
     [](Fixture& f, void**) { return f.root->Stat(nullptr, STATFLAG_DEFAULT); }, false,
     "STG_E_INVALIDPOINTER"},
    {"QueryInterface(null out) of a storage",
     [](Fixture& f, void**) { return f.root->QueryInterface(IID_IStorage, nullptr); }, false,
     "E_POINTER"},
    // IStream
    {"Read(null, 0)",
     [](Fixture& f, void**) {
       ULONG read = 7;
       return f.stream->Read(nullptr, 0, &read);
     },
     false, "STG_E_INVALIDPOINTER"},
    {"Read(buffer, 5, null count)",
     [](Fixture& f, void**) {
       char buffer[5];
       return f.stream->Read(buffer, 5, nullptr);
     },
     false},
    {"Write(null, 0)",
     [](Fixture& f, void**) {
       ULONG written = 7;
       return f.stream->Write(nullptr, 0, &written);
     },
     false},
    {"Write(null, 5)",
     [](Fixture& f, void**) {
       ULONG written = 7;
       return f.stream->Write(nullptr, 5, &written);
     },
     false},
    {"Write(buffer, 1, null count)",
     [](Fixture& f, void**) { return f.stream->Write("!", 1, nullptr); }, false},
    {"Seek(0, SET, null position)",
     [](Fixture& f, void**) {
       LARGE_INTEGER zero{};
       return f.stream->Seek(zero, STREAM_SEEK_SET, nullptr);
     },
     false},
    {"CopyTo(null dest) of a stream",
     [](Fixture& f, void**) {
       ULARGE_INTEGER count{};
       count.QuadPart = 1;
       ULARGE_INTEGER read{};
       ULARGE_INTEGER written{};
       return f.stream->CopyTo(nullptr, count, &read, &written);
     },
     false},
    {"CopyTo(dest, 1, null counts) of a stream",
     [](Fixture& f, void**) {
       ULARGE_INTEGER count{};
       count.QuadPart = 1;
       return f.stream->CopyTo(f.dest_stream.Get(), count, nullptr, nullptr);
     },
     false},
    {"Clone(null) of a stream", [](Fixture& f, void**) { return f.stream->Clone(nullptr); }, false},
    {"QueryInterface(null out) of a stream",
     [](Fixture& f, void**) { return f.stream->QueryInterface(IID_IStream, nullptr); }, false,
     "E_POINTER"},
    // IEnumSTATSTG
    {"Next(1, null array)",
     [](Fixture& f, void**) {
       ULONG fetched = 7;
       return f.elements->Next(1, nullptr, &fetched);
     },
     false},
    {"Next(1, null array, null count)",
     [](Fixture& f, void**) { return f.elements->Next(1, nullptr, nullptr); }, false},
    {"Clone(null) of an enumerator", [](Fixture& f, void**) { return f.elements->Clone(nullptr); },
     false},
    {"QueryInterface(null out) of an enumerator",
     [](Fixture& f, void**) { return f.elements->QueryInterface(IID_IEnumSTATSTG, nullptr); },
     false, "E_POINTER"},
    // The functions that make a root
    {"StgCreateDocfile(null out)",
     [](Fixture& f, void**) {
       return StgCreateDocfile((f.path + Wide("-new")).c_str(), kCreate, 0, nullptr);
     },
     false},
    {"StgOpenStorage(null name)",
     [](Fixture&, void** out) {
       return StgOpenStorage(nullptr, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                             As<IStorage>(out));
     },
     true},
    {"StgOpenStorage(null out)",
     [](Fixture& f, void**) {
       return StgOpenStorage(f.path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                             nullptr);
     },
     false},
};

bool MakeFixture(Report& report, const Scratch& scratch, Fixture* f) {
  f->path = scratch.Path("a.stg");
  if (FAILED(report.Call("StgCreateDocfile",
                         StgCreateDocfile(f->path.c_str(), kCreate, 0, f->root.Address())))) {
    return false;
  }
  InterfaceRef<IStream> t;
  InterfaceRef<IStorage> d;
  if (FAILED(f->root->CreateStream(Wide("S").c_str(), kChild, 0, 0, f->stream.Address())) ||
      FAILED(f->root->CreateStream(Wide("T").c_str(), kChild, 0, 0, t.Address())) ||
      FAILED(f->root->CreateStorage(Wide("D").c_str(), kChild, 0, 0, d.Address())) ||
      FAILED(f->root->EnumElements(0, nullptr, 0, f->elements.Address())) ||
      FAILED(StgCreateDocfile(scratch.Path("dest.stg").c_str(), kCreate, 0, f->dest.Address())) ||
      FAILED(f->dest->CreateStream(Wide("U").c_str(), kChild, 0, 0, f->dest_stream.Address()))) {
    report.Value("fixture", "failed");
    return false;
  }
  ULONG written = 0;
  LARGE_INTEGER zero{};
  if (FAILED(f->stream->Write("hello", 5, &written)) ||
      FAILED(f->stream->Seek(zero, STREAM_SEEK_SET, nullptr))) {
    report.Value("fixture", "failed");
    return false;
  }
  return true;
}

void NullArguments(Report& report, const Scratch& scratch) {
  Fixture f;
  if (!MakeFixture(report, scratch, &f)) return;
  int sentinel = 0;
  for (const Row& row : kRows) {
    void* out = &sentinel;
    const HRESULT hr = row.call(f, &out);
    if (row.documented != nullptr) {
      report.Documented(row.what, row.documented, ResultName(hr));
    } else {
      report.Call(row.what, hr);
    }
    if (!row.has_out) continue;
    if (SUCCEEDED(hr)) {
      static_cast<IUnknown*>(out)->Release();
      continue;
    }
    report.Documented("  out", "null", out == nullptr ? "null" : "untouched");
  }
}

constexpr Probe kProbes[] = {
    {"null-arguments", NullArguments},
};

}  // namespace

std::span<const Probe> PointerProbes() { return kProbes; }

}  // namespace morvanite::conformance
