// The times in STATSTG: which of them a direct-mode file keeps, which calls stamp them, and what
// SetElementTimes sets. A time prints as "zero", "old" or "new" (the values the probes set) or
// "other" (a time the storage stamped), never as the clock's value.
//
// Windows documents that its compound files keep the creation and modification times of the
// storages inside a file, none for streams (reported as zero), and the file's own times for the
// root; the stand-in keeps no times at all and ignores SetElementTimes. Where they differ the lines
// print the documented times (Report::Documented). The root's times and those SetElementTimes
// gives a stream are left out: ours keeps both in the file's entries, as they are set (README.md).
#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

constexpr DWORD kChild = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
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

std::string Times(const STATSTG& stat) {
  return "ctime=" + std::string(Kind(stat.ctime)) + " mtime=" + std::string(Kind(stat.mtime)) +
         " atime=" + std::string(Kind(stat.atime));
}

// "what = ctime=... mtime=... atime=...", the times Windows documents for the element.
template <typename T>
void StatTimes(Report& report, std::string_view what, T* element, std::string_view documented) {
  STATSTG stat{};
  if (SUCCEEDED(report.Call(std::string(what) + " Stat", element->Stat(&stat, STATFLAG_NONAME)))) {
    report.Documented(what, documented, Times(stat));
  }
}

// The times the storage's enumerator reports for its element name.
void EnumTimes(Report& report, IStorage* storage, std::string_view name,
               std::string_view documented) {
  STATSTG stat{};
  const std::string what = "enumerated " + std::string(name);
  if (FindElement(storage, name, &stat)) {
    report.Documented(what, documented, Times(stat));
  } else {
    report.Value(what, "missing");
  }
}

// SetElementTimes(name, ...), its result printed; documented, when given, is the result Windows
// documents where the stand-in answers S_OK to anything.
void SetTimes(Report& report, std::string_view what, IStorage* storage, const char* name,
              const FILETIME* ctime, const FILETIME* atime, const FILETIME* mtime,
              std::string_view documented = {}) {
  const OleString wide = name == nullptr ? OleString() : Wide(name);
  const HRESULT hr =
      storage->SetElementTimes(name == nullptr ? nullptr : wide.c_str(), ctime, atime, mtime);
  if (documented.empty()) {
    report.Call(what, hr);
  } else {
    report.Documented(what, documented, ResultName(hr));
  }
}

constexpr std::string_view kZero = "ctime=zero mtime=zero atime=zero";
constexpr std::string_view kStamped = "ctime=other mtime=other atime=zero";

// A new stream and a new storage, by Stat and through the enumerator, and again after a reopen.
void NewElements(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (!CreateFile(report, path, &root)) return;
    InterfaceRef<IStream> stream;
    report.Call("CreateStream(S)",
                root->CreateStream(Wide("S").c_str(), kChild, 0, 0, stream.Address()));
    if (stream) StatTimes(report, "S", stream.Get(), kZero);
    InterfaceRef<IStorage> child;
    report.Call("CreateStorage(D)",
                root->CreateStorage(Wide("D").c_str(), kChild, 0, 0, child.Address()));
    if (child) StatTimes(report, "D", child.Get(), kStamped);
    EnumTimes(report, root.Get(), "S", kZero);
    EnumTimes(report, root.Get(), "D", kStamped);
  }
  InterfaceRef<IStorage> root;
  if (!OpenToRead(report, path, &root)) return;
  EnumTimes(report, root.Get(), "S", kZero);
  EnumTimes(report, root.Get(), "D", kStamped);
}

// SetElementTimes on a storage, each time alone, what a reopened file still holds, and the
// results for a stream, the root (null name), a missing or bad name and a read-only file.
void SetElementTimes(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (!CreateFile(report, path, &root)) return;
    {
      InterfaceRef<IStream> stream;
      root->CreateStream(Wide("S").c_str(), kChild, 0, 0, stream.Address());
      InterfaceRef<IStorage> child;
      root->CreateStorage(Wide("D").c_str(), kChild, 0, 0, child.Address());
    }
    SetTimes(report, "SetElementTimes(D, all old)", root.Get(), "D", &kOld, &kOld, &kOld);
    EnumTimes(report, root.Get(), "D", "ctime=old mtime=old atime=zero");
    SetTimes(report, "SetElementTimes(D, ctime new)", root.Get(), "D", &kNew, nullptr, nullptr);
    EnumTimes(report, root.Get(), "D", "ctime=new mtime=old atime=zero");
    SetTimes(report, "SetElementTimes(D, mtime new)", root.Get(), "D", nullptr, nullptr, &kNew);
    EnumTimes(report, root.Get(), "D", "ctime=new mtime=new atime=zero");
    SetTimes(report, "SetElementTimes(D, atime old)", root.Get(), "D", nullptr, &kOld, nullptr);
    EnumTimes(report, root.Get(), "D", "ctime=new mtime=new atime=zero");
    SetTimes(report, "SetElementTimes(D, none)", root.Get(), "D", nullptr, nullptr, nullptr);
    EnumTimes(report, root.Get(), "D", "ctime=new mtime=new atime=zero");
    {
      InterfaceRef<IStorage> child;
      report.Call("OpenStorage(D)", root->OpenStorage(Wide("D").c_str(), nullptr, kChild, nullptr,
                                                      0, child.Address()));
      if (child) StatTimes(report, "D", child.Get(), "ctime=new mtime=new atime=zero");
    }
    SetTimes(report, "SetElementTimes(S, all old)", root.Get(), "S", &kOld, &kOld, &kOld);
    SetTimes(report, "SetElementTimes(null, all old)", root.Get(), nullptr, &kOld, &kOld, &kOld);
    SetTimes(report, "SetElementTimes(missing)", root.Get(), "missing", &kOld, &kOld, &kOld,
             "STG_E_FILENOTFOUND");
    SetTimes(report, "SetElementTimes(bad!name)", root.Get(), "bad!name", &kOld, &kOld, &kOld,
             "STG_E_INVALIDNAME");
  }
  InterfaceRef<IStorage> root;
  if (!OpenToRead(report, path, &root)) return;
  EnumTimes(report, root.Get(), "D", "ctime=new mtime=new atime=zero");
  SetTimes(report, "read-only SetElementTimes(D)", root.Get(), "D", &kOld, &kOld, &kOld,
           "STG_E_ACCESSDENIED");
  SetTimes(report, "read-only SetElementTimes(null)", root.Get(), nullptr, &kOld, &kOld, &kOld,
           "STG_E_ACCESSDENIED");
  EnumTimes(report, root.Get(), "D", "ctime=new mtime=new atime=zero");
}

// Sets D's times to old, runs step on D (open) and prints D's times as D and its parent see them:
// old, or with a new modification time when stamped.
void AfterStep(Report& report, IStorage* root, std::string_view what, bool stamps,
               void (*step)(IStorage*)) {
  SetTimes(report, "SetElementTimes(D, all old)", root, "D", &kOld, &kOld, &kOld);
  InterfaceRef<IStorage> child;
  if (FAILED(root->OpenStorage(Wide("D").c_str(), nullptr, kChild, nullptr, 0, child.Address()))) {
    report.Value(what, "D does not open");
    return;
  }
  step(child.Get());
  const std::string_view documented =
      stamps ? "ctime=old mtime=other atime=zero" : "ctime=old mtime=old atime=zero";
  StatTimes(report, "D after " + std::string(what), child.Get(), documented);
  child = nullptr;
  EnumTimes(report, root, "D", documented);
}

// Which changes inside a storage stamp its modification time: those of the elements in it.
void ChangesInAStorage(Report& report, const Scratch& scratch) {
  InterfaceRef<IStorage> root;
  if (!CreateFile(report, scratch.Path("a.stg"), &root)) return;
  {
    InterfaceRef<IStorage> child;
    root->CreateStorage(Wide("D").c_str(), kChild, 0, 0, child.Address());
  }
  AfterStep(report, root.Get(), "opening it", false, [](IStorage*) {});
  AfterStep(report, root.Get(), "CreateStream", true, [](IStorage* d) {
    InterfaceRef<IStream> stream;
    d->CreateStream(Wide("s").c_str(), kChild, 0, 0, stream.Address());
  });
  AfterStep(report, root.Get(), "CreateStorage", true, [](IStorage* d) {
    InterfaceRef<IStorage> sub;
    d->CreateStorage(Wide("sub").c_str(), kChild, 0, 0, sub.Address());
  });
  AfterStep(report, root.Get(), "RenameElement", true,
            [](IStorage* d) { d->RenameElement(Wide("s").c_str(), Wide("t").c_str()); });
  AfterStep(report, root.Get(), "DestroyElement", true,
            [](IStorage* d) { d->DestroyElement(Wide("t").c_str()); });
  AfterStep(report, root.Get(), "SetClass", false, [](IStorage* d) {
    constexpr CLSID kClass = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
    d->SetClass(kClass);
  });
  AfterStep(report, root.Get(), "SetStateBits", false, [](IStorage* d) { d->SetStateBits(1, 1); });
  AfterStep(report, root.Get(), "Commit", false, [](IStorage* d) { d->Commit(STGC_DEFAULT); });
  AfterStep(report, root.Get(), "SetElementTimes of its child", false,
            [](IStorage* d) { d->SetElementTimes(Wide("sub").c_str(), &kNew, &kNew, &kNew); });
}

// D opened transacted (its times set old first): which changes made through it stamp its
// modification time, as the transacted storage sees itself and as its parent sees it before and
// after the commit; and that a revert gives the time back.
void TransactedStorage(Report& report, const Scratch& scratch) {
  InterfaceRef<IStorage> root;
  if (!CreateFile(report, scratch.Path("a.stg"), &root)) return;
  {
    InterfaceRef<IStorage> child;
    root->CreateStorage(Wide("D").c_str(), kChild, 0, 0, child.Address());
    if (child) report.Call("D: Write s", WriteStream(child.Get(), "s", "old"));
  }
  struct Step {
    const char* what;
    bool stamps;
    HRESULT (*run)(IStorage*);
  };
  constexpr Step kSteps[] = {
      {"CreateStream", true, [](IStorage* d) { return WriteStream(d, "new", "x"); }},
      {"DestroyElement", true, [](IStorage* d) { return d->DestroyElement(Wide("new").c_str()); }},
      {"RenameElement", true,
       [](IStorage* d) { return d->RenameElement(Wide("s").c_str(), Wide("t").c_str()); }},
      {"a stream written", false,
       [](IStorage* d) {
         InterfaceRef<IStream> stream;
         const HRESULT hr = d->OpenStream(Wide("t").c_str(), nullptr, kChild, 0, stream.Address());
         ULONG done = 0;
         return FAILED(hr) ? hr : stream->Write("more", 4, &done);
       }},
      {"SetStateBits", false, [](IStorage* d) { return d->SetStateBits(1, 1); }},
  };
  for (const Step& step : kSteps) {
    // Reverted first, so that the committed one finds D as the step expects it.
    for (const bool commit : {false, true}) {
      const std::string what = std::string(step.what) + (commit ? ", committed" : ", reverted");
      SetTimes(report, "SetElementTimes(D, all old)", root.Get(), "D", &kOld, &kOld, &kOld);
      InterfaceRef<IStorage> child;
      if (FAILED(report.Call("OpenStorage(D) transacted",
                             root->OpenStorage(Wide("D").c_str(), nullptr, kChild | STGM_TRANSACTED,
                                               nullptr, 0, child.Address())))) {
        return;
      }
      report.Call(what, step.run(child.Get()));
      const std::string_view stamped = "ctime=old mtime=other atime=zero";
      const std::string_view old = "ctime=old mtime=old atime=zero";
      StatTimes(report, "D through itself after " + what, child.Get(), step.stamps ? stamped : old);
      report.Call(commit ? "D: Commit" : "D: Revert",
                  commit ? child->Commit(STGC_DEFAULT) : child->Revert());
      StatTimes(report, "D through itself then", child.Get(),
                step.stamps && commit ? stamped : old);
      child = nullptr;
      EnumTimes(report, root.Get(), "D", step.stamps && commit ? stamped : old);
    }
  }
}

constexpr Probe kProbes[] = {
    {"new-elements", NewElements},
    {"set-element-times", SetElementTimes},
    {"changes-in-a-storage", ChangesInAStorage},
    {"transacted-storage", TransactedStorage},
};

}  // namespace

std::span<const Probe> TimeProbes() { return kProbes; }

}  // namespace morvanite::conformance
