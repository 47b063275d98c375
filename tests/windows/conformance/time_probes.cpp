// The times in STATSTG: which of them a direct-mode file keeps, which calls stamp them, and what
// SetElementTimes sets. A time prints as "zero", "given" (the value last set by SetElementTimes,
// or the older one before it) or "other" (a time the storage stamped), never as the clock's value.
#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kChild = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadFile = STGM_READ | STGM_SHARE_DENY_WRITE;
constexpr DWORD kWriteFile = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Two times far from any clock: 2000-01-01 and 2001-01-01.
constexpr FILETIME kOld = {0xD53E8000, 0x01BF53EB};
constexpr FILETIME kNew = {0x3C2C4000, 0x01C0733E};

bool Same(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

std::string_view Kind(const FILETIME& time) {
  if (time.dwLowDateTime == 0 && time.dwHighDateTime == 0) return "zero";
  if (Same(time, kOld)) return "old";
  if (Same(time, kNew)) return "new";
  return "other";
}

// "what: ctime=... mtime=... atime=...".
void Times(Report& report, std::string_view what, const STATSTG& stat) {
  report.Value(what, "ctime=" + std::string(Kind(stat.ctime)) + " mtime=" +
                         std::string(Kind(stat.mtime)) + " atime=" + std::string(Kind(stat.atime)));
}

template <typename T>
void StatTimes(Report& report, std::string_view what, T* element) {
  STATSTG stat{};
  if (SUCCEEDED(report.Call(std::string(what) + " Stat", element->Stat(&stat, STATFLAG_NONAME)))) {
    Times(report, what, stat);
  }
}

// The times the storage's enumerator reports for its element name.
void EnumTimes(Report& report, IStorage* storage, std::string_view name) {
  InterfaceRef<IEnumSTATSTG> elements;
  if (FAILED(storage->EnumElements(0, nullptr, 0, elements.Address()))) return;
  const OleString wanted = Wide(name);
  STATSTG stat{};
  while (elements->Next(1, &stat, nullptr) == S_OK) {
    const bool match = stat.pwcsName != nullptr && wanted == stat.pwcsName;
    CoTaskMemFree(stat.pwcsName);
    if (match) {
      Times(report, "enumerated " + std::string(name), stat);
      return;
    }
  }
  report.Value("enumerated " + std::string(name), "missing");
}

HRESULT SetTimes(Report& report, std::string_view what, IStorage* storage, const char* name,
                 const FILETIME* ctime, const FILETIME* atime, const FILETIME* mtime) {
  const OleString wide = name == nullptr ? OleString() : Wide(name);
  return report.Call(what, storage->SetElementTimes(name == nullptr ? nullptr : wide.c_str(), ctime,
                                                    atime, mtime));
}

// A new file's root, a new stream and a new storage, by Stat and through the enumerator.
void NewElements(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (FAILED(report.Call("StgCreateDocfile",
                           StgCreateDocfile(path.c_str(), kCreate, 0, root.Address())))) {
      return;
    }
    StatTimes(report, "root", root.Get());
    InterfaceRef<IStream> stream;
    report.Call("CreateStream(S)",
                root->CreateStream(Wide("S").c_str(), kChild, 0, 0, stream.Address()));
    if (stream) StatTimes(report, "S", stream.Get());
    InterfaceRef<IStorage> child;
    report.Call("CreateStorage(D)",
                root->CreateStorage(Wide("D").c_str(), kChild, 0, 0, child.Address()));
    if (child) StatTimes(report, "D", child.Get());
    EnumTimes(report, root.Get(), "S");
    EnumTimes(report, root.Get(), "D");
    StatTimes(report, "root after its children", root.Get());
  }
  InterfaceRef<IStorage> root;
  if (FAILED(report.Call("StgOpenStorage", StgOpenStorage(path.c_str(), nullptr, kReadFile, nullptr,
                                                          0, root.Address())))) {
    return;
  }
  StatTimes(report, "reopened root", root.Get());
  EnumTimes(report, root.Get(), "S");
  EnumTimes(report, root.Get(), "D");
}

// SetElementTimes on a storage, a stream and the root (null name), each time alone, and what a
// reopened file still holds.
void SetElementTimes(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (FAILED(report.Call("StgCreateDocfile",
                           StgCreateDocfile(path.c_str(), kCreate, 0, root.Address())))) {
      return;
    }
    {
      InterfaceRef<IStream> stream;
      root->CreateStream(Wide("S").c_str(), kChild, 0, 0, stream.Address());
      InterfaceRef<IStorage> child;
      root->CreateStorage(Wide("D").c_str(), kChild, 0, 0, child.Address());
    }
    SetTimes(report, "SetElementTimes(D, all old)", root.Get(), "D", &kOld, &kOld, &kOld);
    EnumTimes(report, root.Get(), "D");
    SetTimes(report, "SetElementTimes(D, ctime new)", root.Get(), "D", &kNew, nullptr, nullptr);
    EnumTimes(report, root.Get(), "D");
    SetTimes(report, "SetElementTimes(D, mtime new)", root.Get(), "D", nullptr, nullptr, &kNew);
    EnumTimes(report, root.Get(), "D");
    SetTimes(report, "SetElementTimes(D, atime new)", root.Get(), "D", nullptr, &kNew, nullptr);
    EnumTimes(report, root.Get(), "D");
    SetTimes(report, "SetElementTimes(D, none)", root.Get(), "D", nullptr, nullptr, nullptr);
    EnumTimes(report, root.Get(), "D");
    {
      InterfaceRef<IStorage> child;
      report.Call("OpenStorage(D)", root->OpenStorage(Wide("D").c_str(), nullptr, kChild, nullptr,
                                                      0, child.Address()));
      if (child) StatTimes(report, "D", child.Get());
    }

    SetTimes(report, "SetElementTimes(S, all old)", root.Get(), "S", &kOld, &kOld, &kOld);
    EnumTimes(report, root.Get(), "S");
    {
      InterfaceRef<IStream> stream;
      report.Call("OpenStream(S)",
                  root->OpenStream(Wide("S").c_str(), nullptr, kChild, 0, stream.Address()));
      if (stream) StatTimes(report, "S", stream.Get());
    }

    SetTimes(report, "SetElementTimes(null, all old)", root.Get(), nullptr, &kOld, &kOld, &kOld);
    StatTimes(report, "root", root.Get());
    SetTimes(report, "SetElementTimes(missing)", root.Get(), "missing", &kOld, &kOld, &kOld);
    SetTimes(report, "SetElementTimes(bad!name)", root.Get(), "bad!name", &kOld, &kOld, &kOld);
  }
  InterfaceRef<IStorage> root;
  if (FAILED(report.Call("StgOpenStorage", StgOpenStorage(path.c_str(), nullptr, kReadFile, nullptr,
                                                          0, root.Address())))) {
    return;
  }
  StatTimes(report, "reopened root", root.Get());
  EnumTimes(report, root.Get(), "S");
  EnumTimes(report, root.Get(), "D");
  SetTimes(report, "read-only SetElementTimes(D)", root.Get(), "D", &kNew, &kNew, &kNew);
  SetTimes(report, "read-only SetElementTimes(null)", root.Get(), nullptr, &kNew, &kNew, &kNew);
  EnumTimes(report, root.Get(), "D");
}

// Sets D's times to old, runs step on D (open) and prints D's times as D and its parent see them.
void AfterStep(Report& report, IStorage* root, std::string_view what, void (*step)(IStorage*)) {
  SetTimes(report, "SetElementTimes(D, all old)", root, "D", &kOld, &kOld, &kOld);
  InterfaceRef<IStorage> child;
  if (FAILED(root->OpenStorage(Wide("D").c_str(), nullptr, kChild, nullptr, 0, child.Address()))) {
    report.Value(what, "D does not open");
    return;
  }
  step(child.Get());
  StatTimes(report, "D after " + std::string(what), child.Get());
  child = nullptr;
  EnumTimes(report, root, "D");
}

// Which changes inside a storage stamp its times.
void ChangesInAStorage(Report& report, const Scratch& scratch) {
  InterfaceRef<IStorage> root;
  if (FAILED(report.Call("StgCreateDocfile", StgCreateDocfile(scratch.Path("a.stg").c_str(),
                                                              kCreate, 0, root.Address())))) {
    return;
  }
  {
    InterfaceRef<IStorage> child;
    root->CreateStorage(Wide("D").c_str(), kChild, 0, 0, child.Address());
  }
  AfterStep(report, root.Get(), "opening it", [](IStorage*) {});
  AfterStep(report, root.Get(), "CreateStream", [](IStorage* d) {
    InterfaceRef<IStream> stream;
    d->CreateStream(Wide("s").c_str(), kChild, 0, 0, stream.Address());
  });
  AfterStep(report, root.Get(), "a write to its stream", [](IStorage* d) {
    InterfaceRef<IStream> stream;
    d->OpenStream(Wide("s").c_str(), nullptr, kChild, 0, stream.Address());
    ULONG written = 0;
    if (stream) stream->Write("hello", 5, &written);
  });
  AfterStep(report, root.Get(), "CreateStorage", [](IStorage* d) {
    InterfaceRef<IStorage> sub;
    d->CreateStorage(Wide("sub").c_str(), kChild, 0, 0, sub.Address());
  });
  AfterStep(report, root.Get(), "RenameElement",
            [](IStorage* d) { d->RenameElement(Wide("s").c_str(), Wide("t").c_str()); });
  AfterStep(report, root.Get(), "DestroyElement",
            [](IStorage* d) { d->DestroyElement(Wide("t").c_str()); });
  AfterStep(report, root.Get(), "SetClass", [](IStorage* d) {
    constexpr CLSID kClass = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
    d->SetClass(kClass);
  });
  AfterStep(report, root.Get(), "SetStateBits", [](IStorage* d) { d->SetStateBits(1, 1); });
  AfterStep(report, root.Get(), "Commit", [](IStorage* d) { d->Commit(STGC_DEFAULT); });
  AfterStep(report, root.Get(), "SetElementTimes of its child",
            [](IStorage* d) { d->SetElementTimes(Wide("sub").c_str(), &kNew, &kNew, &kNew); });
}

// Which changes in the root stamp the root's times: a new stream, a write, a commit, a reopen.
void ChangesInTheRoot(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (FAILED(report.Call("StgCreateDocfile",
                           StgCreateDocfile(path.c_str(), kCreate, 0, root.Address())))) {
      return;
    }
    SetTimes(report, "SetElementTimes(null, all old)", root.Get(), nullptr, &kOld, &kOld, &kOld);
    StatTimes(report, "root", root.Get());
    InterfaceRef<IStream> stream;
    root->CreateStream(Wide("S").c_str(), kChild, 0, 0, stream.Address());
    StatTimes(report, "root after CreateStream", root.Get());
    ULONG written = 0;
    if (stream) stream->Write("hello", 5, &written);
    StatTimes(report, "root after a write", root.Get());
    report.Call("Commit", root->Commit(STGC_DEFAULT));
    StatTimes(report, "root after Commit", root.Get());
  }
  InterfaceRef<IStorage> root;
  if (FAILED(report.Call("StgOpenStorage", StgOpenStorage(path.c_str(), nullptr, kWriteFile,
                                                          nullptr, 0, root.Address())))) {
    return;
  }
  StatTimes(report, "reopened root", root.Get());
}

constexpr Probe kProbes[] = {
    {"new-elements", NewElements},
    {"set-element-times", SetElementTimes},
    {"changes-in-a-storage", ChangesInAStorage},
    {"changes-in-the-root", ChangesInTheRoot},
};

}  // namespace

std::span<const Probe> TimeProbes() { return kProbes; }

}  // namespace morvanite::conformance
