// The codes of refusals: names each method that takes one refuses, missing and existing
// elements, reserved arguments, Stat and Commit flags, and the entry points' arguments.
#include <cstdio>
#include <string>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

// Gives structured storage calls wrong, borderline and ordinary arguments and reports the result
// code of each. Names, Reserved and Flags work on the root that MakeRoot returns, Order closes
// such a file and reopens it in two access modes, and EntryPoints tests the creating and opening
// functions themselves. A result goes to Report::Call when it stands as it is, and to
// Report::Documented, mostly through Refused, when the documented code is to be shown beside the
// actual one. References to new elements are kept in short scopes, so an element that a call does
// hand out is released before the next call.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// Elements inside a storage have to be opened with STGM_SHARE_EXCLUSIVE. The cases below that
// leave it out, such as a bare STGM_READWRITE, do so to provoke a refusal.
constexpr DWORD kChild = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// The limit behind the 31 and 32 unit cases is the directory entry's name field, which holds 32
// UTF-16 units with the terminating null. The alphabet and five digits make 31 and fit; a sixth
// digit makes 32 and does not.
struct NameCase {
  const char* label;
  // Null and "" are separate cases: Names passes a null pointer for the first and a pointer to an
  // empty string for the second.
  const char* ascii;  // null for a null name
  // The null case is marked true although it is no name at all, which makes Names report its
  // result through Report::Call instead of against STG_E_INVALIDNAME.
  bool storable;      // whether the format can hold it as an element's name
};

// The names a method is given: "s" and "d" are the file's stream and storage.
constexpr NameCase kNames[] = {
    {"null", nullptr, true},
    {"empty", "", false},
    {"31 units", "abcdefghijklmnopqrstuvwxyz01234", true},
    {"32 units", "abcdefghijklmnopqrstuvwxyz012345", false},
    {"backslash", "a\\b", false},
    {"slash", "a/b", false},
    {"colon", "a:b", false},
    {"bang", "a!b", false},
    {"control unit", "\x01x", true},
    {"missing", "missing", true},
    {"stream", "s", true},
    {"storage", "d", true},
};

// Where the documentation asks for a refusal the stand-in does not give.
void Refused(Report& report, const std::string& what, const char* documented, HRESULT hr) {
  // The call has already run when its result arrives here, so a caller that gets a success still
  // has to release or free whatever the call returned.
  report.Documented(what, documented, ResultName(hr));
}

// A new file's root holding stream "s" (5 bytes) and storage "d" (with stream "i").
bool MakeRoot(Report& report, const OleString& path, InterfaceRef<IStorage>* root) {
  // Creating the file alone decides the return value. The checks on stream and storage skip the
  // inner steps when an element was not made. kCreate contains STGM_CREATE, so a file already at
  // the path is replaced.
  if (FAILED(report.Call("StgCreateDocfile",
                         StgCreateDocfile(path.c_str(), kCreate, 0, root->Address())))) {
    return false;
  }
  // These references are local so that "s", "d" and "i" are closed on return. The caller is left
  // with the root alone and can open "s" and "d" again with the exclusive kChild mode.
  InterfaceRef<IStream> stream;
  InterfaceRef<IStorage> storage;
  (*root)->CreateStream(Wide("s").c_str(), kChild, 0, 0, stream.Address());
  ULONG written = 0;
  if (stream) stream->Write("hello", 5, &written);
  (*root)->CreateStorage(Wide("d").c_str(), kChild, 0, 0, storage.Address());
  InterfaceRef<IStream> inner;
  if (storage) storage->CreateStream(Wide("i").c_str(), kChild, 0, 0, inner.Address());
  return true;
}

// Each method that takes a name, with each name of the table, in a new file each; the tree left
// behind follows each method.
using NameCall = HRESULT (*)(IStorage* root, const OLECHAR* name);

// Gives methods with different signatures one shape, so Names can run them in a single loop. A new
// row needs both flags set: takes_null decides whether the null case runs, and names decides how
// unstorable names are reported.
struct Method {
  const char* name;
  NameCall call;
  bool takes_null;  // false where the stand-in crashes on a null name
  // True for creating and for the new name of a rename. It is false for opening, destroying and
  // the old name of a rename, where the name is only looked up.
  bool names;       // whether the name becomes an element's name
};

// The new stream's reference ends with this function, so the element is closed before Names lists
// the tree.
HRESULT CreateStreamCall(IStorage* root, const OLECHAR* name) {
  InterfaceRef<IStream> stream;
  return root->CreateStream(name, kChild, 0, 0, stream.Address());
}
// With STGM_CREATE an existing element of that name is replaced, where CreateStreamCall would meet
// a name collision. The "stream" and "storage" cases show the difference.
HRESULT CreateStreamReplacing(IStorage* root, const OLECHAR* name) {
  InterfaceRef<IStream> stream;
  return root->CreateStream(name, kChild | STGM_CREATE, 0, 0, stream.Address());
}
HRESULT OpenStreamCall(IStorage* root, const OLECHAR* name) {
  InterfaceRef<IStream> stream;
  return root->OpenStream(name, nullptr, kChild, 0, stream.Address());
}
HRESULT CreateStorageCall(IStorage* root, const OLECHAR* name) {
  InterfaceRef<IStorage> storage;
  return root->CreateStorage(name, kChild, 0, 0, storage.Address());
}
HRESULT CreateStorageReplacing(IStorage* root, const OLECHAR* name) {
  InterfaceRef<IStorage> storage;
  return root->CreateStorage(name, kChild | STGM_CREATE, 0, 0, storage.Address());
}
HRESULT OpenStorageCall(IStorage* root, const OLECHAR* name) {
  InterfaceRef<IStorage> storage;
  return root->OpenStorage(name, nullptr, kChild, nullptr, 0, storage.Address());
}
HRESULT DestroyCall(IStorage* root, const OLECHAR* name) { return root->DestroyElement(name); }
// The fixed target "renamed" is not in kNames and every call gets a new file, so the target cannot
// collide and the result depends on the old name.
HRESULT RenameFrom(IStorage* root, const OLECHAR* name) {
  return root->RenameElement(name, Wide("renamed").c_str());
}
// The source "s" always comes from MakeRoot. The "stream" case therefore renames "s" to itself,
// and the "storage" case renames it to the name that "d" already has.
HRESULT RenameStreamTo(IStorage* root, const OLECHAR* name) {
  return root->RenameElement(Wide("s").c_str(), name);
}
// The mirror of RenameStreamTo: here "storage" is the rename to itself and "stream" is the
// collision.
HRESULT RenameStorageTo(IStorage* root, const OLECHAR* name) {
  return root->RenameElement(Wide("d").c_str(), name);
}

// Ten methods with twelve names make 120 pairs. The three renames skip the null name, which leaves
// 117 calls, each on its own file.
constexpr Method kMethods[] = {
    {"CreateStream", CreateStreamCall, true, true},
    {"CreateStream|CREATE", CreateStreamReplacing, true, true},
    {"OpenStream", OpenStreamCall, true, false},
    {"CreateStorage", CreateStorageCall, true, true},
    {"CreateStorage|CREATE", CreateStorageReplacing, true, true},
    {"OpenStorage", OpenStorageCall, true, false},
    {"DestroyElement", DestroyCall, true, false},
    {"RenameElement(name, renamed)", RenameFrom, false, false},
    {"RenameElement(s, name)", RenameStreamTo, false, true},
    {"RenameElement(d, name)", RenameStorageTo, false, true},
};

void Names(Report& report, const Scratch& scratch) {
  // Counts files and not table positions: skipped pairs leave the loop before the increment, so a
  // full run uses n0.stg to n116.stg without gaps.
  int n = 0;
  for (const Method& method : kMethods) {
    for (const NameCase& name : kNames) {
      if (name.ascii == nullptr && !method.takes_null) continue;
      InterfaceRef<IStorage> root;
      // A new file for every pair keeps one call's created, renamed or destroyed elements from
      // changing the next result. If a file cannot be made, the whole probe ends.
      if (!MakeRoot(report, scratch.Path("n" + std::to_string(n++) + ".stg"), &root)) return;
      const OleString text = name.ascii == nullptr ? OleString() : Wide(name.ascii);
      const std::string what = std::string(method.name) + " " + name.label;
      // The null has to be passed explicitly, since c_str() of the empty text would be a valid
      // pointer to an empty string.
      const HRESULT hr = method.call(root.Get(), name.ascii == nullptr ? nullptr : text.c_str());
      // Names the format cannot hold are refused as the documentation says, where the stand-in
      // takes them.
      if (method.names && !name.storable) {
        // The tree is left out in this branch because a call that accepts the name would leave an
        // element the documented refusal does not. For example, "CreateStream empty" comes here,
        // while "OpenStream empty" goes to the other branch because opening names nothing.
        report.Documented(what, "STG_E_INVALIDNAME", ResultName(hr));
      } else {
        report.Call(what, hr);
        report.Tree(root.Get());
      }
    }
  }
}

// Reserved arguments, each one alone not zero.
void Reserved(Report& report, const Scratch& scratch) {
  InterfaceRef<IStorage> root;
  if (!MakeRoot(report, scratch.Path("a.stg"), &root)) return;
  const OleString fresh = Wide("fresh");
  const OleString s = Wide("s");
  const OleString d = Wide("d");
  // Any pointer that is not null serves as the reserved argument of OpenStream.
  void* anything = &report;
  {
    InterfaceRef<IStream> stream;
    report.Call("CreateStream reserved1",
                root->CreateStream(fresh.c_str(), kChild, 1, 0, stream.Address()));
  }
  {
    InterfaceRef<IStream> stream;
    report.Call("CreateStream reserved2",
                root->CreateStream(fresh.c_str(), kChild, 0, 1, stream.Address()));
  }
  {
    InterfaceRef<IStream> stream;
    Refused(report, "OpenStream reserved1", "STG_E_INVALIDPARAMETER",
            root->OpenStream(s.c_str(), anything, kChild, 0, stream.Address()));
  }
  {
    InterfaceRef<IStream> stream;
    Refused(report, "OpenStream reserved2", "STG_E_INVALIDPARAMETER",
            root->OpenStream(s.c_str(), nullptr, kChild, 1, stream.Address()));
  }
  {
    InterfaceRef<IStorage> storage;
    Refused(report, "CreateStorage reserved1", "STG_E_INVALIDPARAMETER",
            root->CreateStorage(fresh.c_str(), kChild, 1, 0, storage.Address()));
  }
  {
    InterfaceRef<IStorage> storage;
    Refused(report, "CreateStorage reserved2", "STG_E_INVALIDPARAMETER",
            root->CreateStorage(fresh.c_str(), kChild, 0, 1, storage.Address()));
  }
  {
    InterfaceRef<IStorage> storage;
    Refused(report, "OpenStorage reserved", "STG_E_INVALIDPARAMETER",
            root->OpenStorage(d.c_str(), nullptr, kChild, nullptr, 1, storage.Address()));
  }
  {
    // A missing name with a reserved argument: which of the two is answered.
    InterfaceRef<IStream> stream;
    Refused(report, "OpenStream missing reserved2", "STG_E_INVALIDPARAMETER",
            root->OpenStream(fresh.c_str(), nullptr, kChild, 1, stream.Address()));
  }
  {
    InterfaceRef<IStream> stream;
    // This call and the next two pair up three faults: a bad name, a bad mode and a reserved
    // argument. Together the pairs show which check comes before which.
    report.Call("CreateStream bad name reserved1",
                root->CreateStream(Wide("a!b").c_str(), kChild, 1, 0, stream.Address()));
  }
  {
    InterfaceRef<IStream> stream;
    report.Call("CreateStream bad flag reserved1",
                root->CreateStream(fresh.c_str(), STGM_READWRITE, 1, 0, stream.Address()));
  }
  {
    InterfaceRef<IStream> stream;
    report.Call("CreateStream bad name bad flag",
                root->CreateStream(Wide("a!b").c_str(), STGM_READWRITE, 0, 0, stream.Address()));
  }
}

void Flags(Report& report, const Scratch& scratch) {
  InterfaceRef<IStorage> root;
  if (!MakeRoot(report, scratch.Path("a.stg"), &root)) return;
  InterfaceRef<IStream> stream;
  report.Call("OpenStream",
              root->OpenStream(Wide("s").c_str(), nullptr, kChild, 0, stream.Address()));
  // STATFLAG_NONAME, 0x1, is a valid request and so is not tried alone. The labels are decimal, so
  // 0x100 appears as "(256)".
  for (const DWORD flag : {0x2u, 0x3u, 0x4u, 0x100u}) {
    STATSTG stat{};
    const std::string what = "(" + std::to_string(flag) + ")";
    const HRESULT storage_hr = root->Stat(&stat, flag);
    Refused(report, "IStorage::Stat" + what, "STG_E_INVALIDFLAG", storage_hr);
    // A Stat that succeeds without STATFLAG_NONAME hands the caller a name allocated with the COM
    // task allocator. The null check covers 0x3, which includes the NONAME bit.
    if (SUCCEEDED(storage_hr) && stat.pwcsName != nullptr) CoTaskMemFree(stat.pwcsName);
    if (stream) {
      STATSTG stream_stat{};
      const HRESULT stream_hr = stream->Stat(&stream_stat, flag);
      Refused(report, "IStream::Stat" + what, "STG_E_INVALIDFLAG", stream_hr);
      if (SUCCEEDED(stream_hr) && stream_stat.pwcsName != nullptr) {
        CoTaskMemFree(stream_stat.pwcsName);
      }
    }
  }
  // These are the four defined STGC bits one at a time, then all of them together as 0xF. The loop
  // after this one uses bits outside that set, for which a refusal is documented.
  for (const DWORD flag : {0x1u, 0x2u, 0x4u, 0x8u, 0xFu}) {
    const std::string what = "(" + std::to_string(flag) + ")";
    report.Call("IStorage::Commit" + what, root->Commit(flag));
    if (stream) report.Call("IStream::Commit" + what, stream->Commit(flag));
  }
  for (const DWORD flag : {0x10u, 0x100u}) {
    const std::string what = "(" + std::to_string(flag) + ")";
    Refused(report, "IStorage::Commit" + what, "STG_E_INVALIDFLAG", root->Commit(flag));
    if (stream) {
      Refused(report, "IStream::Commit" + what, "STG_E_INVALIDFLAG", stream->Commit(flag));
    }
  }
  report.Tree(root.Get());
}

// Which refusal wins where two arguments are wrong, in a read-only root and a read-write one.
void Order(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    // The scope closes the exclusive root from MakeRoot, so that the loop can open the same path
    // again.
    InterfaceRef<IStorage> root;
    if (!MakeRoot(report, path, &root)) return;
  }
  // The read-only pass comes first because it cannot change the file, so the read-write pass
  // starts from what MakeRoot left. DWORD is spelled out because the braced list needs elements of
  // one type.
  for (const DWORD root_mode : {DWORD{STGM_READ | STGM_SHARE_EXCLUSIVE}, kChild}) {
    InterfaceRef<IStorage> root;
    if (FAILED(report.Call(
            root_mode == kChild ? "StgOpenStorage READWRITE" : "StgOpenStorage READ",
            StgOpenStorage(path.c_str(), nullptr, root_mode, nullptr, 0, root.Address())))) {
      // A failed open skips this mode alone; the other one is still tried.
      continue;
    }
    // These strings must outlive the table below, whose cases keep the raw pointers from c_str().
    const OleString s = Wide("s");
    const OleString d = Wide("d");
    const OleString missing = Wide("missing");
    const OleString fresh = Wide("fresh");
    const OleString long_name = Wide("abcdefghijklmnopqrstuvwxyz012345");
    // The two bools select one of four methods: storage chooses between storage and stream, create
    // between creating and opening. With both false the call is OpenStream.
    struct Case {
      const char* what;
      const OLECHAR* name;
      DWORD mode;
      bool storage;
      bool create;
      // Passed as the first reserved argument of the create methods and as the last one of the
      // open methods.
      DWORD reserved;
    };
    const Case cases[] = {
        {"CreateStream null name, no share", nullptr, STGM_READWRITE, false, true, 0},
        {"CreateStream null name, reserved", nullptr, kChild, false, true, 1},
        {"CreateStream 32 units, no share", long_name.c_str(), STGM_READWRITE, false, true, 0},
        {"CreateStream 32 units, reserved", long_name.c_str(), kChild, false, true, 1},
        {"CreateStream existing, read", s.c_str(), STGM_READ | STGM_SHARE_EXCLUSIVE, false, true,
         0},
        {"CreateStream existing, no share", s.c_str(), STGM_READWRITE, false, true, 0},
        {"CreateStorage existing, deny-write", d.c_str(), STGM_READWRITE | STGM_SHARE_DENY_WRITE,
         true, true, 0},
        // The stand-in leaves a new storage behind when it refuses this one.
        {"CreateStorage new, read deny-write", fresh.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE,
         true, true, 0},
        {"OpenStream null name, no share", nullptr, STGM_READWRITE, false, false, 0},
        {"OpenStream missing, no share", missing.c_str(), STGM_READWRITE, false, false, 0},
        {"OpenStream missing, read-write", missing.c_str(), kChild, false, false, 0},
        {"OpenStorage missing, deny-write", missing.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE,
         true, false, 0},
        {"OpenStorage missing, read-write", missing.c_str(), kChild, true, false, 0},
        {"OpenStorage stream, deny-write", s.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, true,
         false, 0},
        {"OpenStorage null name, no share", nullptr, STGM_READ, true, false, 0},
    };
    // All cases share one root, so their order matters: whatever a call changes in the read-write
    // pass is there for the calls after it.
    for (const Case& c : cases) {
      HRESULT hr = E_FAIL;
      if (c.storage) {
        InterfaceRef<IStorage> storage;
        hr = c.create ? root->CreateStorage(c.name, c.mode, c.reserved, 0, storage.Address())
                      : root->OpenStorage(c.name, nullptr, c.mode, nullptr, c.reserved,
                                          storage.Address());
      } else {
        InterfaceRef<IStream> stream;
        hr = c.create ? root->CreateStream(c.name, c.mode, c.reserved, 0, stream.Address())
                      : root->OpenStream(c.name, nullptr, c.mode, c.reserved, stream.Address());
      }
      report.Call(std::string("  ") + c.what, hr);
    }
    // These methods take no mode or reserved argument, so they do not fit the table. They run
    // after it because they can remove or rename the elements that the cases use.
    report.Call("  DestroyElement missing", root->DestroyElement(missing.c_str()));
    report.Call("  DestroyElement 32 units", root->DestroyElement(long_name.c_str()));
    report.Call("  RenameElement missing to s", root->RenameElement(missing.c_str(), s.c_str()));
    report.Call("  RenameElement s to d", root->RenameElement(s.c_str(), d.c_str()));
    report.Call("  RenameElement s to s", root->RenameElement(s.c_str(), s.c_str()));
    // Element names are compared without regard to case, so this new name matches the stream's own
    // entry. It differs from the call above in the spelling alone.
    report.Call("  RenameElement s to S", root->RenameElement(s.c_str(), Wide("S").c_str()));
  }
}

// The entry points' own arguments.
void EntryPoints(Report& report, const Scratch& scratch) {
  // The creation calls come first, while no file has been made at this path by MakeRoot; the later
  // calls need the one it makes.
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    report.Call("StgCreateDocfile reserved",
                StgCreateDocfile(path.c_str(), kCreate, 1, root.Address()));
  }
  {
    InterfaceRef<IStorage> root;
    report.Call("StgCreateDocfile reserved, bad flag",
                StgCreateDocfile(path.c_str(), STGM_READWRITE, 1, root.Address()));
  }
  {
    InterfaceRef<IStorage> root;
    // No file has an empty path: the answer StgOpenStorage gives for it (the stand-in answers
    // E_FAIL here).
    Refused(report, "StgCreateDocfile empty name", "STG_E_PATHNOTFOUND",
            StgCreateDocfile(Wide("").c_str(), kCreate, 0, root.Address()));
  }
  {
    InterfaceRef<IStorage> root;
    // A null name is valid for StgCreateDocfile, which then makes a temporary file with a unique
    // name. That leaves the mode as the argument at fault here and in the next two calls.
    report.Call("StgCreateDocfile null name, bad flag",
                StgCreateDocfile(nullptr, STGM_READWRITE, 0, root.Address()));
  }
  {
    InterfaceRef<IStorage> root;
    report.Call("StgCreateDocfile null name, read only",
                StgCreateDocfile(nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, root.Address()));
  }
  {
    InterfaceRef<IStorage> root;
    // The access values are 0 for read, 1 for write and 2 for read-write, so 3 is none of them.
    report.Call("StgCreateDocfile null name, access 3",
                StgCreateDocfile(nullptr, 3 | STGM_SHARE_EXCLUSIVE, 0, root.Address()));
  }
  {
    InterfaceRef<IStorage> root;
    // The exclusive root is released at the end of this scope; otherwise the opens below would
    // meet a sharing conflict instead of the argument checks they are about.
    MakeRoot(report, path, &root);
  }
  {
    InterfaceRef<IStorage> root;
    report.Call("StgOpenStorage reserved",
                StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 1,
                               root.Address()));
  }
  {
    InterfaceRef<IStorage> root;
    report.Call("StgOpenStorage null name",
                StgOpenStorage(nullptr, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                               root.Address()));
  }
  {
    InterfaceRef<IStorage> root;
    report.Call("StgOpenStorage null name, bad flag",
                StgOpenStorage(nullptr, nullptr, STGM_READWRITE, nullptr, 0, root.Address()));
  }
  {
    InterfaceRef<IStorage> root;
    report.Call("StgOpenStorage empty name",
                StgOpenStorage(Wide("").c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                               nullptr, 0, root.Address()));
  }
  {
    InterfaceRef<IStorage> root;
    report.Call("StgOpenStorage missing, bad flag",
                StgOpenStorage(scratch.Path("missing.stg").c_str(), nullptr, STGM_READWRITE,
                               nullptr, 0, root.Address()));
  }
  {
    InterfaceRef<IStorage> root;
    // The mode lacks both a share mode and STGM_CREATE, so the missing share mode and the existing
    // file are each a reason to refuse. The closing FileTree shows what the file holds afterwards.
    report.Call("StgCreateDocfile existing, bad flag",
                StgCreateDocfile(path.c_str(), STGM_READWRITE, 0, root.Address()));
  }
  {
    // An exclusion list is an array of pointers to writable strings that ends with a null pointer,
    // hence the local array in place of a literal.
    OLECHAR exclude_name[] = {'s', 0};
    OLECHAR* exclude[] = {exclude_name, nullptr};
    InterfaceRef<IStorage> root;
    Refused(report, "StgOpenStorage exclusions", "STG_E_INVALIDPARAMETER",
            StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, exclude, 0,
                           root.Address()));
  }
  report.FileTree(path.c_str());
}

constexpr Probe kProbes[] = {
    {"names", Names}, {"reserved", Reserved},        {"flags", Flags},
    {"order", Order}, {"entry-points", EntryPoints},
};

}  // namespace

// The span refers to the static table and copies nothing, so it stays valid for the whole run.
std::span<const Probe> CodeProbes() { return kProbes; }

}  // namespace morvanite::conformance
