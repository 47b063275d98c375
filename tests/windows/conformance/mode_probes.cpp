// The modes the entry points and the element calls take: every access mode, sharing mode and the
// other mode flags, each on its own, as StgOpenStorage, StgCreateDocfile, CreateStream,
// OpenStream, CreateStorage and OpenStorage answer them; the flags an element call ignores; and
// what a child may have of its parent's access, with every child mode in parents that only read
// or only write.
#include <cstdio>
#include <span>
#include <string>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kChild = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

using Flag = ModeFlag;

// The flags of direct mode, with the two that only qualify transacted mode and two bits no mode
// has. Transacted mode and the modes built on it are not offered here (refused with
// STG_E_INVALIDFLAG), so they are not held against the system's answers.
constexpr Flag kExtras[] = {{0, ""},
                            {STGM_CREATE, "|CREATE"},
                            {STGM_NOSCRATCH, "|NOSCRATCH"},
                            {STGM_NOSNAPSHOT, "|NOSNAPSHOT"},
                            {0x4, "|0x4"},
                            {0x80, "|0x80"}};

// The flags direct mode has no use for in an element, which some element calls ignore: a
// conversion, priority, single-writer-multiple-reader and simple mode, and deletion on release.
constexpr Flag kElementExtras[] = {{STGM_CONVERT, "|CONVERT"},
                                   {STGM_PRIORITY, "|PRIORITY"},
                                   {STGM_DIRECT_SWMR, "|DIRECT_SWMR"},
                                   {STGM_SIMPLE, "|SIMPLE"},
                                   {STGM_DELETEONRELEASE, "|DELETEONRELEASE"}};
// Without a flag and with STGM_CREATE, the two a child's mode has in direct mode.
constexpr Flag kCreateExtras[] = {{0, ""}, {STGM_CREATE, "|CREATE"}};

// Runs call once per access, sharing mode and one of extras, each with a name of its own
// ("m<n>"), printing "<what> <mode> -> RESULT".
template <typename Call>
void EveryMode(Report& report, std::span<const Flag> extras, const char* what, Call call) {
  int n = 0;
  for (const Flag& extra : extras) {
    for (const Flag& access : kAccessValues) {
      for (const Flag& share : kShareModes) {
        const std::string name = "m" + std::to_string(n++);
        const std::string mode = std::string(access.name) + "|" + share.name + extra.name;
        report.Call(std::string(what) + " " + mode,
                    call(name, access.value | share.value | extra.value));
      }
    }
  }
}

void MakeFile(const OleString& path) {
  InterfaceRef<IStorage> root;
  if (SUCCEEDED(StgCreateDocfile(path.c_str(), kCreate, 0, root.Address()))) {
    InterfaceRef<IStream> stream;
    root->CreateStream(Wide("s").c_str(), kChild, 0, 0, stream.Address());
  }
}

void FileOpen(Report& report, const Scratch& scratch) {
  EveryMode(report, kExtras, "StgOpenStorage", [&](const std::string& name, DWORD mode) {
    const OleString path = scratch.Path(name + ".stg");
    MakeFile(path);
    InterfaceRef<IStorage> root;
    return StgOpenStorage(path.c_str(), nullptr, mode, nullptr, 0, root.Address());
  });
}

void FileCreateNew(Report& report, const Scratch& scratch) {
  EveryMode(report, kExtras, "StgCreateDocfile(new)", [&](const std::string& name, DWORD mode) {
    InterfaceRef<IStorage> root;
    return StgCreateDocfile(scratch.Path(name + ".stg").c_str(), mode, 0, root.Address());
  });
}

void FileCreateExisting(Report& report, const Scratch& scratch) {
  EveryMode(report, kExtras, "StgCreateDocfile(existing)",
            [&](const std::string& name, DWORD mode) {
              const OleString path = scratch.Path(name + ".stg");
              MakeFile(path);
              InterfaceRef<IStorage> root;
              return StgCreateDocfile(path.c_str(), mode, 0, root.Address());
            });
}

// Runs call in a new file's root, which holds stream "s" and storage "d".
template <typename Call>
void InRoot(Report& report, const Scratch& scratch, Call call) {
  InterfaceRef<IStorage> root;
  if (FAILED(report.Call("StgCreateDocfile", StgCreateDocfile(scratch.Path("a.stg").c_str(),
                                                              kCreate, 0, root.Address())))) {
    return;
  }
  {
    InterfaceRef<IStream> stream;
    InterfaceRef<IStorage> storage;
    root->CreateStream(Wide("s").c_str(), kChild, 0, 0, stream.Address());
    root->CreateStorage(Wide("d").c_str(), kChild, 0, 0, storage.Address());
  }
  call(root.Get());
}

void StreamCalls(Report& report, const Scratch& scratch) {
  InRoot(report, scratch, [&](IStorage* root) {
    EveryMode(report, kExtras, "CreateStream(new)", [&](const std::string& name, DWORD mode) {
      InterfaceRef<IStream> stream;
      return root->CreateStream(Wide(name).c_str(), mode, 0, 0, stream.Address());
    });
    EveryMode(report, kExtras, "CreateStream(existing)", [&](const std::string&, DWORD mode) {
      InterfaceRef<IStream> stream;
      return root->CreateStream(Wide("s").c_str(), mode, 0, 0, stream.Address());
    });
    EveryMode(report, kExtras, "OpenStream", [&](const std::string&, DWORD mode) {
      InterfaceRef<IStream> stream;
      return root->OpenStream(Wide("s").c_str(), nullptr, mode, 0, stream.Address());
    });
  });
}

void StorageCalls(Report& report, const Scratch& scratch) {
  InRoot(report, scratch, [&](IStorage* root) {
    EveryMode(report, kExtras, "CreateStorage(new)", [&](const std::string& name, DWORD mode) {
      InterfaceRef<IStorage> storage;
      return root->CreateStorage(Wide(name).c_str(), mode, 0, 0, storage.Address());
    });
    EveryMode(report, kExtras, "CreateStorage(existing)", [&](const std::string&, DWORD mode) {
      InterfaceRef<IStorage> storage;
      return root->CreateStorage(Wide("d").c_str(), mode, 0, 0, storage.Address());
    });
    EveryMode(report, kExtras, "OpenStorage", [&](const std::string&, DWORD mode) {
      InterfaceRef<IStorage> storage;
      return root->OpenStorage(Wide("d").c_str(), nullptr, mode, nullptr, 0, storage.Address());
    });
  });
}

// The element calls, each on a name of its own ("fresh": prefix followed by EveryMode's name)
// or on parent's stream "s" or storage "d".
struct ElementCall {
  const char* what;
  const char* name;
  bool fresh;
  bool storage;
  bool open;
};

constexpr ElementCall kElementCalls[] = {
    {"CreateStream(new)", "t", true, false, false},
    {"CreateStream(existing)", "s", false, false, false},
    {"OpenStream", "s", false, false, true},
    {"CreateStorage(new)", "g", true, true, false},
    {"CreateStorage(existing)", "d", false, true, false},
    {"OpenStorage", "d", false, true, true},
    {"CreateStorage(over stream)", "s", false, true, false},
};

// Every element call with every mode of the table and extras, in parent, which holds stream "s"
// and storage "d": each printed as "<prefix><call> <mode> -> RESULT".
void EveryElementCall(Report& report, IStorage* parent, std::span<const Flag> extras,
                      const std::string& prefix) {
  for (const ElementCall& call : kElementCalls) {
    const std::string what = prefix + call.what;
    EveryMode(report, extras, what.c_str(), [&](const std::string& name, DWORD mode) {
      const OleString element = Wide(call.fresh ? call.name + name : std::string(call.name));
      InterfaceRef<IStream> stream;
      InterfaceRef<IStorage> storage;
      if (!call.storage) {
        return call.open ? parent->OpenStream(element.c_str(), nullptr, mode, 0, stream.Address())
                         : parent->CreateStream(element.c_str(), mode, 0, 0, stream.Address());
      }
      return call.open ? parent->OpenStorage(element.c_str(), nullptr, mode, nullptr, 0,
                                             storage.Address())
                       : parent->CreateStorage(element.c_str(), mode, 0, 0, storage.Address());
    });
  }
}

// The flags of kElementExtras in a root that reads and writes.
void ElementFlags(Report& report, const Scratch& scratch) {
  InRoot(report, scratch,
         [&](IStorage* root) { EveryElementCall(report, root, kElementExtras, ""); });
}

// Every child mode in parents that only read or only write, opened as the file's root and as a
// substorage: which refusal comes first where the parent's access, the sharing mode and an
// existing name each refuse.
void ParentModes(Report& report, const Scratch& scratch) {
  constexpr Flag kRootParents[] = {{STGM_READ | STGM_SHARE_EXCLUSIVE, "READ|EXCLUSIVE"},
                                   {STGM_READ | STGM_SHARE_DENY_WRITE, "READ|DENY_WRITE"},
                                   {STGM_WRITE | STGM_SHARE_EXCLUSIVE, "WRITE|EXCLUSIVE"}};
  constexpr Flag kSubParents[] = {{STGM_READ | STGM_SHARE_EXCLUSIVE, "READ|EXCLUSIVE"},
                                  {STGM_WRITE | STGM_SHARE_EXCLUSIVE, "WRITE|EXCLUSIVE"}};
  int n = 0;
  for (const bool sub : {false, true}) {
    for (const Flag& parent_mode : sub ? std::span<const Flag>(kSubParents) : kRootParents) {
      // A file of its own per parent, holding "s" and "d" at the top and inside "d".
      const OleString path = scratch.Path("p" + std::to_string(n++) + ".stg");
      {
        InterfaceRef<IStorage> root;
        if (FAILED(StgCreateDocfile(path.c_str(), kCreate, 0, root.Address()))) return;
        InterfaceRef<IStream> stream;
        InterfaceRef<IStorage> inner;
        root->CreateStream(Wide("s").c_str(), kChild, 0, 0, stream.Address());
        root->CreateStorage(Wide("d").c_str(), kChild, 0, 0, inner.Address());
        InterfaceRef<IStream> inner_stream;
        InterfaceRef<IStorage> inner_storage;
        inner->CreateStream(Wide("s").c_str(), kChild, 0, 0, inner_stream.Address());
        inner->CreateStorage(Wide("d").c_str(), kChild, 0, 0, inner_storage.Address());
      }
      const std::string where = std::string(sub ? "substorage " : "root ") + parent_mode.name;
      InterfaceRef<IStorage> root;
      InterfaceRef<IStorage> parent;
      if (sub) {
        if (FAILED(StgOpenStorage(path.c_str(), nullptr, kChild, nullptr, 0, root.Address()))) {
          return;
        }
        if (FAILED(
                report.Call(where, root->OpenStorage(Wide("d").c_str(), nullptr, parent_mode.value,
                                                     nullptr, 0, parent.Address())))) {
          continue;
        }
      } else if (FAILED(report.Call(where, StgOpenStorage(path.c_str(), nullptr, parent_mode.value,
                                                          nullptr, 0, parent.Address())))) {
        continue;
      }
      EveryElementCall(report, parent.Get(), kCreateExtras, "  ");
    }
  }
}

// The parent's access against the child's, for children created and opened in the root and in a
// substorage.
void ChildAccess(Report& report, const Scratch& scratch) {
  constexpr Flag kParents[] = {{STGM_READ | STGM_SHARE_EXCLUSIVE, "READ|EXCLUSIVE"},
                               {STGM_READ | STGM_SHARE_DENY_WRITE, "READ|DENY_WRITE"},
                               {STGM_WRITE | STGM_SHARE_EXCLUSIVE, "WRITE|EXCLUSIVE"},
                               {STGM_READWRITE | STGM_SHARE_EXCLUSIVE, "READWRITE|EXCLUSIVE"}};
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (FAILED(StgCreateDocfile(path.c_str(), kCreate, 0, root.Address()))) return;
    InterfaceRef<IStream> stream;
    InterfaceRef<IStorage> storage;
    root->CreateStream(Wide("s").c_str(), kChild, 0, 0, stream.Address());
    root->CreateStorage(Wide("d").c_str(), kChild, 0, 0, storage.Address());
    InterfaceRef<IStream> inner_stream;
    InterfaceRef<IStorage> inner_storage;
    storage->CreateStream(Wide("s").c_str(), kChild, 0, 0, inner_stream.Address());
    storage->CreateStorage(Wide("d").c_str(), kChild, 0, 0, inner_storage.Address());
  }
  int n = 0;
  for (const bool sub : {false, true}) {
    for (const Flag& parent_mode : kParents) {
      InterfaceRef<IStorage> root;
      InterfaceRef<IStorage> parent;
      const std::string where = std::string(sub ? "substorage " : "root ") + parent_mode.name;
      if (sub) {
        if (FAILED(StgOpenStorage(path.c_str(), nullptr, kChild, nullptr, 0, root.Address()))) {
          return;
        }
        if (FAILED(
                report.Call(where, root->OpenStorage(Wide("d").c_str(), nullptr, parent_mode.value,
                                                     nullptr, 0, parent.Address())))) {
          continue;
        }
      } else {
        if (FAILED(report.Call(where, StgOpenStorage(path.c_str(), nullptr, parent_mode.value,
                                                     nullptr, 0, parent.Address())))) {
          continue;
        }
      }
      for (const Flag& access : kAccessValues) {
        if (access.value == 3) continue;
        const DWORD mode = access.value | STGM_SHARE_EXCLUSIVE;
        const std::string child = std::string(access.name) + "|EXCLUSIVE";
        const std::string name = "n" + std::to_string(n++);
        {
          InterfaceRef<IStream> stream;
          report.Call("  CreateStream " + child,
                      parent->CreateStream(Wide(name).c_str(), mode, 0, 0, stream.Address()));
        }
        {
          InterfaceRef<IStream> stream;
          report.Call(
              "  CreateStream(existing)|CREATE " + child,
              parent->CreateStream(Wide("s").c_str(), mode | STGM_CREATE, 0, 0, stream.Address()));
        }
        {
          InterfaceRef<IStream> stream;
          report.Call("  OpenStream " + child,
                      parent->OpenStream(Wide("s").c_str(), nullptr, mode, 0, stream.Address()));
        }
        {
          InterfaceRef<IStorage> storage;
          report.Call(
              "  CreateStorage " + child,
              parent->CreateStorage(Wide(name + "d").c_str(), mode, 0, 0, storage.Address()));
        }
        {
          InterfaceRef<IStorage> storage;
          report.Call(
              "  OpenStorage " + child,
              parent->OpenStorage(Wide("d").c_str(), nullptr, mode, nullptr, 0, storage.Address()));
        }
      }
    }
  }
}

constexpr Probe kProbes[] = {
    {"file-open", FileOpen},
    {"file-create-new", FileCreateNew},
    {"file-create-existing", FileCreateExisting},
    {"stream-calls", StreamCalls},
    {"storage-calls", StorageCalls},
    {"child-access", ChildAccess},
    {"element-flags", ElementFlags},
    {"parent-modes", ParentModes},
};

}  // namespace

std::span<const Probe> ModeProbes() { return kProbes; }

}  // namespace morvanite::conformance
