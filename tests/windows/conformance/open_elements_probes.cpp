// Elements that are open while their storage changes them: destroyed, created over, renamed,
// moved or copied under a caller that still holds them. The old handles answer STG_E_REVERTED to
// every call but the reference counting.
#include <cstdio>
#include <string>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

// STGM_CREATE lets StgCreateDocfile replace a file left at the same path, so a probe starts from
// an empty root. Without STGM_TRANSACTED the root is in direct mode, and changes need no Commit to
// reach the file.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// Without STGM_CREATE, creating over a taken name fails instead of replacing the element.
// STGM_SHARE_EXCLUSIVE is required here, as compound files open child elements in no other share
// mode.
constexpr DWORD kChild = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// The same bits as kCreate, but used on elements inside a storage, where STGM_CREATE destroys the
// element that holds the name, whichever kind it is.
constexpr DWORD kReplace = STGM_CREATE | kChild;
constexpr DWORD kMoveCopy = 1;  // STGMOVE_COPY, which the platform's own headers leave unnamed

// Creates the stream and writes data into it in one step, so one result covers both. If the
// creation fails, nothing is written. If only the write fails, the failure is returned but *out
// already holds the new stream, which is why callers can test the pointer apart from the result.
HRESULT NewStream(IStorage* storage, const char* name, IStream** out, const char* data = "") {
  const HRESULT hr = storage->CreateStream(Wide(name).c_str(), kChild, 0, 0, out);
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  // The length stops at the first NUL: "inner" writes 5 bytes and the default "" writes none. The
  // seek pointer stays behind the data, so a later Write through the same handle appends:
  // "current" followed by "!" gives 8 bytes.
  return (*out)->Write(data, static_cast<ULONG>(std::string(data).size()), &written);
}

// Uses kChild, so a name already taken is reported as a failure and no existing element is
// replaced while a probe is being set up.
HRESULT NewStorage(IStorage* storage, const char* name, IStorage** out) {
  return storage->CreateStorage(Wide(name).c_str(), kChild, 0, 0, out);
}

// Every IStream call on stream, each under "what.Method".
void StreamCalls(Report& report, const std::string& what, IStream* stream, IStream* other) {
  char buffer[8] = {};
  ULONG count = 0;
  report.Call(what + ".Read", stream->Read(buffer, sizeof buffer, &count));
  // One byte is enough to show whether a write still gets through. A byte that did would appear in
  // the file tree a probe prints at its end.
  report.Call(what + ".Write", stream->Write("x", 1, &count));
  LARGE_INTEGER move{};
  ULARGE_INTEGER position{};
  report.Call(what + ".Seek", stream->Seek(move, STREAM_SEEK_SET, &position));
  ULARGE_INTEGER size{};
  // The size is zero, so this would truncate a stream that still accepted the call. The same zero
  // serves below as the offset of the locked region.
  report.Call(what + ".SetSize", stream->SetSize(size));
  ULARGE_INTEGER one{};
  one.QuadPart = 1;
  // The source is the handle under test, so other has to be a live stream; otherwise a failure
  // could come from the destination. The two null pointers decline the counts of bytes read and
  // written.
  report.Call(what + ".CopyTo", stream->CopyTo(other, one, nullptr, nullptr));
  report.Call(what + ".Commit", stream->Commit(STGC_DEFAULT));
  report.Call(what + ".Revert", stream->Revert());
  report.Call(what + ".LockRegion", stream->LockRegion(size, one, LOCK_EXCLUSIVE));
  report.Call(what + ".UnlockRegion", stream->UnlockRegion(size, one, LOCK_EXCLUSIVE));
  STATSTG stat{};
  // STATFLAG_NONAME leaves pwcsName null, so there is no string to free afterwards.
  report.Call(what + ".Stat", stream->Stat(&stat, STATFLAG_NONAME));
  // Two things are wrong at once when the stream is reverted: its state and the null pointer. The
  // answer shows which of them is checked first.
  report.Call(what + ".Stat(null)", stream->Stat(nullptr, STATFLAG_NONAME));
  InterfaceRef<IStream> clone;
  report.Call(what + ".Clone", stream->Clone(clone.Address()));
  InterfaceRef<IStream> same;
  report.Call(what + ".QueryInterface", stream->QueryInterface(IID_IStream, same.VoidAddress()));
  // The counts themselves are the implementation's (an enumerator may hold its storage).
  const ULONG added = stream->AddRef();
  // Compares the two results with each other and not with a fixed number. With one reference held,
  // AddRef gives 2 and Release gives 1, and 1 + 1 == 2 reports "counted". AddRef must come first,
  // or Release could drop the caller's last reference.
  report.Value(what + ".AddRef then Release", stream->Release() + 1 == added ? "counted" : "not");
}

// Every IStorage call on storage, each under "what.Method"; dest is another storage. Where the
// stand-in has no such call (MoveElementTo, SetElementTimes) the documented STG_E_REVERTED holds;
// CopyTo and Commit are left out, as the stand-in crashes on them once the storage is reverted
// (ours answers STG_E_REVERTED there too, which the unit tests hold).
void StorageCalls(Report& report, const std::string& what, IStorage* storage, IStorage* dest) {
  // Neither "n" nor "m" is an element of the storages the probes pass in. A storage that still
  // looked up names would therefore answer the open, destroy and rename calls differently from one
  // that refuses them for being reverted.
  const OleString name = Wide("n");
  {
    // The block releases whatever the call handed out before the next call runs. Otherwise a
    // stream created here would still be held exclusively when OpenStream asks for the same name.
    InterfaceRef<IStream> stream;
    report.Call(what + ".CreateStream",
                storage->CreateStream(name.c_str(), kReplace, 0, 0, stream.Address()));
  }
  {
    InterfaceRef<IStream> stream;
    report.Call(what + ".OpenStream",
                storage->OpenStream(name.c_str(), nullptr, kChild, 0, stream.Address()));
  }
  {
    InterfaceRef<IStorage> child;
    report.Call(what + ".CreateStorage",
                storage->CreateStorage(Wide("m").c_str(), kReplace, 0, 0, child.Address()));
  }
  {
    InterfaceRef<IStorage> child;
    report.Call(what + ".OpenStorage", storage->OpenStorage(Wide("m").c_str(), nullptr, kChild,
                                                            nullptr, 0, child.Address()));
  }
  report.Documented(
      what + ".MoveElementTo", "STG_E_REVERTED",
      ResultName(storage->MoveElementTo(name.c_str(), dest, Wide("moved").c_str(), kMoveCopy)));
  report.Call(what + ".Revert", storage->Revert());
  {
    InterfaceRef<IEnumSTATSTG> elements;
    report.Call(what + ".EnumElements", storage->EnumElements(0, nullptr, 0, elements.Address()));
  }
  report.Call(what + ".DestroyElement", storage->DestroyElement(name.c_str()));
  report.Call(what + ".RenameElement",
              storage->RenameElement(name.c_str(), Wide("renamed").c_str()));
  // A FILETIME counts 100-nanosecond ticks, so this is the smallest nonzero time. The null name in
  // the call below addresses the storage itself and not one of its elements.
  FILETIME time{};
  time.dwLowDateTime = 1;
  report.Documented(what + ".SetElementTimes", "STG_E_REVERTED",
                    ResultName(storage->SetElementTimes(nullptr, &time, &time, &time)));
  report.Call(what + ".SetClass", storage->SetClass(CLSID_NULL));
  report.Call(what + ".SetStateBits", storage->SetStateBits(1, 1));
  STATSTG stat{};
  report.Call(what + ".Stat", storage->Stat(&stat, STATFLAG_NONAME));
  InterfaceRef<IStorage> same;
  report.Call(what + ".QueryInterface", storage->QueryInterface(IID_IStorage, same.VoidAddress()));
  // The counts themselves are the implementation's (an enumerator may hold its storage).
  const ULONG added = storage->AddRef();
  // The same comparison as in StreamCalls: the count after Release must be one below the count
  // AddRef returned, whatever other references exist.
  report.Value(what + ".AddRef then Release", storage->Release() + 1 == added ? "counted" : "not");
}

void EnumeratorCalls(Report& report, const std::string& what, IEnumSTATSTG* elements) {
  STATSTG stat{};
  ULONG fetched = 0;
  // S_OK for a request of one element means that stat was filled. At the end of the list the
  // answer is S_FALSE, and on failure an error, and in both cases there is no name to free.
  const HRESULT hr = report.Call(what + ".Next", elements->Next(1, &stat, &fetched));
  // Next allocates the element's name with the COM task allocator and leaves it to the caller,
  // unlike the Stat calls above, which ask for no name.
  if (hr == S_OK) CoTaskMemFree(stat.pwcsName);
  report.Call(what + ".Skip", elements->Skip(1));
  report.Call(what + ".Reset", elements->Reset());
  InterfaceRef<IEnumSTATSTG> clone;
  report.Call(what + ".Clone", elements->Clone(clone.Address()));
}

// A root created at path for the probe, or the failure reported.
bool NewFile(Report& report, const OleString& path, InterfaceRef<IStorage>* root) {
  // The root is opened exclusively, so the file is held until its references are released. Callers
  // leave the probe when this returns false, because root is then null and cannot be called
  // through.
  return SUCCEEDED(
      report.Call("StgCreateDocfile", StgCreateDocfile(path.c_str(), kCreate, 0, root->Address())));
}

// The tree most probes change under open handles: a new file whose root holds storage D with
// stream X ("inner"), both left open.
struct OpenTree {
  // Members are destroyed in reverse order of declaration, so X is released first, then D, then
  // the root. Keep that order: the system reverts children when their root goes first.
  InterfaceRef<IStorage> root;
  InterfaceRef<IStorage> storage;
  InterfaceRef<IStream> inner;
};

// Builds from the root downwards and stops at the first element that is missing, since the next
// step calls through it. The result depends on the pointers: if X was created but writing "inner"
// failed, the failure is reported and the probe still runs.
bool NewTree(Report& report, const OleString& path, OpenTree* tree) {
  if (!NewFile(report, path, &tree->root)) return false;
  report.Call("CreateStorage(D)", NewStorage(tree->root.Get(), "D", tree->storage.Address()));
  if (!tree->storage) return false;
  report.Call("D.CreateStream(X)",
              NewStream(tree->storage.Get(), "X", tree->inner.Address(), "inner"));
  return static_cast<bool>(tree->inner);
}

// Destroys S through the root while two handles to it are open, the original and a clone, and runs
// the whole set of stream calls on both. T stays alive throughout to serve as the CopyTo
// destination.
void DestroyOpenStream(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (!NewFile(report, path, &root)) return;
    InterfaceRef<IStream> stream;
    InterfaceRef<IStream> other;
    report.Call("CreateStream(S)", NewStream(root.Get(), "S", stream.Address(), "hello"));
    report.Call("CreateStream(T)", NewStream(root.Get(), "T", other.Address()));
    InterfaceRef<IStream> clone;
    // Taken before S is destroyed. A clone has its own seek pointer but shares the bytes, so it
    // has to be reverted along with the original.
    report.Call("S.Clone", stream->Clone(clone.Address()));
    report.Call("DestroyElement(S)", root->DestroyElement(Wide("S").c_str()));
    StreamCalls(report, "S", stream.Get(), other.Get());
    StreamCalls(report, "clone", clone.Get(), other.Get());
    // The name is free again, and a new stream there is a stream of its own.
    InterfaceRef<IStream> again;
    report.Call("CreateStream(S) again", NewStream(root.Get(), "S", again.Address(), "new"));
    // The old handle must not reach the new stream through the shared name. If it did, the tree
    // printed below would show something other than "new" in S.
    report.Call("S.Write after the new S", stream->Write("x", 1, nullptr));
  }
  // Printed after the block, when every reference on the file has been released and the exclusive
  // hold on it is gone. The other probes that print a tree follow the same order.
  report.FileTree(path.c_str());
}

// Destroys a storage with open elements at two depths: D holds X and E, and E holds Y. One
// DestroyElement on the root has to revert all four handles and the enumerator, though only D is
// named in the call.
void DestroyOpenStorage(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    OpenTree tree;
    if (!NewTree(report, path, &tree)) return;
    const InterfaceRef<IStorage>& root = tree.root;
    const InterfaceRef<IStorage>& storage = tree.storage;
    const InterfaceRef<IStream>& inner = tree.inner;
    InterfaceRef<IStorage> nested;
    report.Call("D.CreateStorage(E)", NewStorage(storage.Get(), "E", nested.Address()));
    InterfaceRef<IStream> deep;
    report.Call("E.CreateStream(Y)", NewStream(nested.Get(), "Y", deep.Address(), "deep"));
    InterfaceRef<IEnumSTATSTG> elements;
    // Taken while D is alive and already holds X and E, so a refusal from Next later on cannot be
    // mistaken for the end of an empty list.
    report.Call("D.EnumElements", storage->EnumElements(0, nullptr, 0, elements.Address()));
    InterfaceRef<IStream> other;
    // T and K lie beside D and not under it, so they survive its destruction and remain valid
    // destinations for the copy and move calls.
    report.Call("CreateStream(T)", NewStream(root.Get(), "T", other.Address()));
    InterfaceRef<IStorage> dest;
    report.Call("CreateStorage(K)", NewStorage(root.Get(), "K", dest.Address()));

    report.Call("DestroyElement(D)", root->DestroyElement(Wide("D").c_str()));
    StorageCalls(report, "D", storage.Get(), dest.Get());
    StreamCalls(report, "X", inner.Get(), other.Get());
    StorageCalls(report, "E", nested.Get(), dest.Get());
    StreamCalls(report, "Y", deep.Get(), other.Get());
    EnumeratorCalls(report, "D's enumerator", elements.Get());
    // The root and what is open beside the destroyed storage go on.
    report.Call("T.Write", other->Write("t", 1, nullptr));
    STATSTG stat{};
    report.Call("root.Stat", root->Stat(&stat, STATFLAG_NONAME));
  }
  report.FileTree(path.c_str());
}

// A stream destroyed while a storage beside it (not above it) is open stays untouched, and so
// does an open storage when a stream of its parent goes.
void DestroyBesideOpen(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    OpenTree tree;
    if (!NewTree(report, path, &tree)) return;
    const InterfaceRef<IStorage>& root = tree.root;
    const InterfaceRef<IStorage>& storage = tree.storage;
    const InterfaceRef<IStream>& inner = tree.inner;
    InterfaceRef<IStream> stream;
    report.Call("CreateStream(S)", NewStream(root.Get(), "S", stream.Address(), "s"));
    report.Call("DestroyElement(S)", root->DestroyElement(Wide("S").c_str()));
    // Here X itself is open and is destroyed through its own parent, so the handle inner is
    // reverted while D stays usable.
    report.Call("D.DestroyElement(X)", storage->DestroyElement(Wide("X").c_str()));
    STATSTG stat{};
    report.Call("D.Stat", storage->Stat(&stat, STATFLAG_NONAME));
    InterfaceRef<IStream> fresh;
    // D must still accept new elements after losing X. The final tree then has D with Z alone, as
    // S and X are both gone.
    report.Call("D.CreateStream(Z)", NewStream(storage.Get(), "Z", fresh.Address(), "z"));
    report.Call("X.Stat", inner->Stat(&stat, STATFLAG_NONAME));
  }
  report.FileTree(path.c_str());
}

// Creates S a second time while the first S and a clone of it are open, first without and then
// with STGM_CREATE. The old handles are tried only after the replacing call.
void CreateOverOpenStream(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (!NewFile(report, path, &root)) return;
    InterfaceRef<IStream> stream;
    report.Call("CreateStream(S)", NewStream(root.Get(), "S", stream.Address(), "old"));
    InterfaceRef<IStream> clone;
    report.Call("S.Clone", stream->Clone(clone.Address()));
    InterfaceRef<IStream> again;
    // The name is taken and kChild does not replace, so this attempt is expected to be refused and
    // to leave "old" in place for the next call.
    report.Call("CreateStream(S) without STGM_CREATE",
                root->CreateStream(Wide("S").c_str(), kChild, 0, 0, again.Address()));
    report.Call("CreateStream(S, STGM_CREATE)",
                root->CreateStream(Wide("S").c_str(), kReplace, 0, 0, again.Address()));
    report.Call("old S.Write", stream->Write("x", 1, nullptr));
    STATSTG stat{};
    report.Call("old S.Stat", stream->Stat(&stat, STATFLAG_NONAME));
    report.Call("clone.Stat", clone->Stat(&stat, STATFLAG_NONAME));
    // Null if the replacing call failed, in which case there is no new stream to write to.
    if (again) {
      report.Call("new S.Write", again->Write("new", 3, nullptr));
      report.Call("new S.Stat", again->Stat(&stat, STATFLAG_NONAME));
      // stat was last filled from the new stream, so this is its size: 3 bytes after "new" is
      // written from position 0.
      report.Value("new S.cbSize", stat.cbSize.QuadPart);
    }
  }
  report.FileTree(path.c_str());
}

// Replaces an open storage that has an open stream inside. X is not named in the call, yet its
// handle is checked too, because the old contents go with the old D.
void CreateOverOpenStorage(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    OpenTree tree;
    if (!NewTree(report, path, &tree)) return;
    const InterfaceRef<IStorage>& root = tree.root;
    const InterfaceRef<IStorage>& storage = tree.storage;
    const InterfaceRef<IStream>& inner = tree.inner;
    InterfaceRef<IStorage> again;
    report.Call("CreateStorage(D) without STGM_CREATE",
                root->CreateStorage(Wide("D").c_str(), kChild, 0, 0, again.Address()));
    report.Call("CreateStorage(D, STGM_CREATE)",
                root->CreateStorage(Wide("D").c_str(), kReplace, 0, 0, again.Address()));
    STATSTG stat{};
    report.Call("old D.Stat", storage->Stat(&stat, STATFLAG_NONAME));
    report.Call("X.Stat", inner->Stat(&stat, STATFLAG_NONAME));
    if (again) {
      InterfaceRef<IStream> fresh;
      // The replacement starts empty, so the final tree shows D with Z and without X.
      report.Call("new D.CreateStream(Z)", NewStream(again.Get(), "Z", fresh.Address(), "z"));
    }
  }
  report.FileTree(path.c_str());
}

// A stream created over an open storage of that name, and a storage over an open stream.
void CreateOverOpenOtherKind(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    OpenTree tree;
    if (!NewTree(report, path, &tree)) return;
    const InterfaceRef<IStorage>& root = tree.root;
    const InterfaceRef<IStorage>& storage = tree.storage;
    const InterfaceRef<IStream>& inner = tree.inner;
    InterfaceRef<IStream> stream;
    report.Call("CreateStream(S)", NewStream(root.Get(), "S", stream.Address(), "old"));

    // Streams and storages in one parent share a single set of names, so a stream cannot be added
    // as D while the storage D exists; it has to replace it.
    InterfaceRef<IStream> over_storage;
    report.Call("CreateStream(D) without STGM_CREATE",
                root->CreateStream(Wide("D").c_str(), kChild, 0, 0, over_storage.Address()));
    // Turning D into a stream also removes X beneath it, so both old handles are checked below.
    report.Call("CreateStream(D, STGM_CREATE)",
                root->CreateStream(Wide("D").c_str(), kReplace, 0, 0, over_storage.Address()));
    STATSTG stat{};
    report.Call("old D.Stat", storage->Stat(&stat, STATFLAG_NONAME));
    report.Call("X.Stat", inner->Stat(&stat, STATFLAG_NONAME));

    InterfaceRef<IStorage> over_stream;
    report.Call("CreateStorage(S) without STGM_CREATE",
                root->CreateStorage(Wide("S").c_str(), kChild, 0, 0, over_stream.Address()));
    // The reverse case. If both replacements succeed, the file ends with an empty stream D and an
    // empty storage S, each name having changed its kind.
    report.Call("CreateStorage(S, STGM_CREATE)",
                root->CreateStorage(Wide("S").c_str(), kReplace, 0, 0, over_stream.Address()));
    report.Call("old S.Stat", stream->Stat(&stat, STATFLAG_NONAME));
  }
  report.FileTree(path.c_str());
}

// Checks that an element opened exclusively cannot be opened again until its last holder lets go.
// It prints no tree, since it changes nothing after the setup.
void OpenTwice(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  InterfaceRef<IStorage> root;
  if (!NewFile(report, path, &root)) return;
  InterfaceRef<IStream> stream;
  report.Call("CreateStream(S)", NewStream(root.Get(), "S", stream.Address(), "s"));
  InterfaceRef<IStorage> storage;
  report.Call("CreateStorage(D)", NewStorage(root.Get(), "D", storage.Address()));
  InterfaceRef<IStream> second_stream;
  report.Call("OpenStream(S) again",
              root->OpenStream(Wide("S").c_str(), nullptr, kChild, 0, second_stream.Address()));
  // Differs from the call above in access alone, which shows whether asking just to read changes
  // the answer. The share mode has to stay exclusive for a child element.
  report.Call("OpenStream(S) again for reading",
              root->OpenStream(Wide("S").c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                               second_stream.Address()));
  InterfaceRef<IStorage> second_storage;
  report.Call("OpenStorage(D) again", root->OpenStorage(Wide("D").c_str(), nullptr, kChild, nullptr,
                                                        0, second_storage.Address()));
  // An enumerator holds its storage open.
  InterfaceRef<IEnumSTATSTG> elements;
  report.Call("D.EnumElements", storage->EnumElements(0, nullptr, 0, elements.Address()));
  // Both direct handles go here, but elements still refers to D. The next open therefore tests the
  // enumerator's hold by itself.
  stream.Reset();
  storage.Reset();
  report.Call(
      "OpenStorage(D) while its enumerator lives",
      root->OpenStorage(Wide("D").c_str(), nullptr, kChild, nullptr, 0, second_storage.Address()));
  // Drops the last hold on D, so the two opens below ask for elements that nobody has open any
  // more.
  elements.Reset();
  report.Call("OpenStream(S) after its release",
              root->OpenStream(Wide("S").c_str(), nullptr, kChild, 0, second_stream.Address()));
  report.Call(
      "OpenStorage(D) after its release",
      root->OpenStorage(Wide("D").c_str(), nullptr, kChild, nullptr, 0, second_storage.Address()));
}

// Renames two open elements and a closed one. The results build on each other, so the order of the
// four RenameElement calls matters.
void RenameOpen(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (!NewFile(report, path, &root)) return;
    InterfaceRef<IStream> stream;
    report.Call("CreateStream(S)", NewStream(root.Get(), "S", stream.Address(), "s"));
    InterfaceRef<IStorage> storage;
    report.Call("CreateStorage(D)", NewStorage(root.Get(), "D", storage.Address()));
    InterfaceRef<IStream> closed;
    report.Call("CreateStream(C)", NewStream(root.Get(), "C", closed.Address(), "c"));
    // C is released so that its renames can fail only over names and not because C itself is open.
    closed.Reset();
    report.Call("RenameElement(S, S2)", root->RenameElement(Wide("S").c_str(), Wide("S2").c_str()));
    report.Call("RenameElement(D, D2)", root->RenameElement(Wide("D").c_str(), Wide("D2").c_str()));
    // Depends on the first rename. If S moved to S2, the name is free and C takes it; if that was
    // refused, S is still taken and this fails too.
    report.Call("RenameElement(C, S)", root->RenameElement(Wide("C").c_str(), Wide("S").c_str()));
    // Has a source only if the previous rename failed. Once C has become S, there is no C left to
    // rename, whatever the state of the name D.
    report.Call("RenameElement(C, D)", root->RenameElement(Wide("C").c_str(), Wide("D").c_str()));
    STATSTG stat{};
    report.Call("S.Write", stream->Write("x", 1, nullptr));
    // STATFLAG_DEFAULT asks for the name as well, to show which one the open handle reports after
    // the rename.
    report.Call("S.Stat", stream->Stat(&stat, STATFLAG_DEFAULT));
    // stat starts zeroed, so the pointer stays null if Stat fails. Otherwise the string belongs to
    // the caller and is freed once it has been compared.
    if (stat.pwcsName != nullptr) {
      report.Value("S.Stat name", OleString(stat.pwcsName) == Wide("S") ? "S" : "other");
      CoTaskMemFree(stat.pwcsName);
    }
    report.Call("D.Stat", storage->Stat(&stat, STATFLAG_NONAME));
  }
  report.FileTree(path.c_str());
}

// CopyTo while elements are open: their current contents are copied.
void CopyWithOpenChildren(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  const OleString copy = scratch.Path("copy.stg");
  {
    InterfaceRef<IStorage> root;
    if (!NewFile(report, path, &root)) return;
    InterfaceRef<IStream> stream;
    report.Call("CreateStream(S)", NewStream(root.Get(), "S", stream.Address(), "current"));
    InterfaceRef<IStorage> storage;
    report.Call("CreateStorage(D)", NewStorage(root.Get(), "D", storage.Address()));
    InterfaceRef<IStream> inner;
    report.Call("D.CreateStream(X)", NewStream(storage.Get(), "X", inner.Address(), "inner"));
    InterfaceRef<IStorage> target;
    report.Call("StgCreateDocfile(copy)",
                StgCreateDocfile(copy.c_str(), kCreate, 0, target.Address()));
    if (!target) return;
    // Zero exclusions and a null exclusion list copy everything, with D and its stream X included.
    report.Call("CopyTo(copy)", root->CopyTo(0, nullptr, nullptr, target.Get()));
    // Made after the copy, so the two files should differ: "current!" in the source and "current"
    // in the copy.
    report.Call("S.Write after the copy", stream->Write("!", 1, nullptr));
    // CopyTo merges into the destination without clearing it. The contents of D land in the copy's
    // root, which then holds X directly beside S and D.
    report.Call("D.CopyTo(copy)", storage->CopyTo(0, nullptr, nullptr, target.Get()));
  }
  report.FileTree(path.c_str());
  report.FileTree(copy.c_str());
}

// CopyTo onto open elements of the destination: an open stream there is replaced (and
// reverted), an open storage cannot take the copy. Each source storage holds one kind, so what the
// copy leaves does not depend on the order it takes the elements in.
void CopyOntoOpen(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  const OleString copy = scratch.Path("copy.stg");
  {
    InterfaceRef<IStorage> source;
    if (!NewFile(report, path, &source)) return;
    InterfaceRef<IStorage> streams;
    report.Call("CreateStorage(one)", NewStorage(source.Get(), "one", streams.Address()));
    InterfaceRef<IStream> stream;
    report.Call("one.CreateStream(S)", NewStream(streams.Get(), "S", stream.Address(), "source"));
    // Source elements are closed before copying, here and for D and X below, so that the open
    // elements met by CopyTo are those of the destination.
    stream.Reset();
    InterfaceRef<IStorage> storages;
    report.Call("CreateStorage(two)", NewStorage(source.Get(), "two", storages.Address()));
    InterfaceRef<IStorage> storage;
    report.Call("two.CreateStorage(D)", NewStorage(storages.Get(), "D", storage.Address()));
    InterfaceRef<IStream> inner;
    report.Call("D.CreateStream(X)", NewStream(storage.Get(), "X", inner.Address(), "inner"));
    inner.Reset();
    storage.Reset();

    InterfaceRef<IStorage> target;
    report.Call("StgCreateDocfile(copy)",
                StgCreateDocfile(copy.c_str(), kCreate, 0, target.Address()));
    if (!target) return;
    InterfaceRef<IStorage> first;
    report.Call("copy.CreateStorage(first)", NewStorage(target.Get(), "first", first.Address()));
    InterfaceRef<IStream> open_stream;
    // Longer than the source on purpose: 19 bytes against the 6 of "source". Overwriting in place
    // without truncating would leave 13 old bytes at the end, which the tree would show.
    report.Call("first.CreateStream(S)",
                NewStream(first.Get(), "S", open_stream.Address(), "destination, longer"));
    report.Call("one.CopyTo(first)", streams->CopyTo(0, nullptr, nullptr, first.Get()));
    STATSTG stat{};
    report.Call("first's S.Stat", open_stream->Stat(&stat, STATFLAG_NONAME));

    InterfaceRef<IStorage> second;
    report.Call("copy.CreateStorage(second)", NewStorage(target.Get(), "second", second.Address()));
    InterfaceRef<IStorage> open_storage;
    report.Call("second.CreateStorage(D)", NewStorage(second.Get(), "D", open_storage.Address()));
    InterfaceRef<IStream> open_inner;
    report.Call("second.D.CreateStream(X)",
                NewStream(open_storage.Get(), "X", open_inner.Address(), "destination inner"));
    // Brings a D holding X onto a D that is open with an X of its own. The two Stat calls below
    // tell whether the destination's handles outlive the attempt.
    report.Call("two.CopyTo(second)", storages->CopyTo(0, nullptr, nullptr, second.Get()));
    report.Call("second's D.Stat", open_storage->Stat(&stat, STATFLAG_NONAME));
    report.Call("second's X.Stat", open_inner->Stat(&stat, STATFLAG_NONAME));
    open_inner.Reset();
    open_storage.Reset();

    // Names held by the other kind, closed: a stream over a storage, a storage onto a stream.
    InterfaceRef<IStorage> third;
    report.Call("copy.CreateStorage(third)", NewStorage(target.Get(), "third", third.Address()));
    InterfaceRef<IStorage> in_the_way;
    report.Call("third.CreateStorage(S)", NewStorage(third.Get(), "S", in_the_way.Address()));
    in_the_way.Reset();
    // Here the stream S meets a storage named S that nobody holds, so the outcome depends on the
    // kind of element and not on an open handle.
    report.Call("one.CopyTo(third)", streams->CopyTo(0, nullptr, nullptr, third.Get()));
    InterfaceRef<IStorage> fourth;
    report.Call("copy.CreateStorage(fourth)", NewStorage(target.Get(), "fourth", fourth.Address()));
    InterfaceRef<IStream> stream_in_the_way;
    report.Call("fourth.CreateStream(D)",
                NewStream(fourth.Get(), "D", stream_in_the_way.Address(), "a stream"));
    stream_in_the_way.Reset();
    // The opposite clash: the storage D, with X inside, meets a closed stream named D.
    report.Call("two.CopyTo(fourth)", storages->CopyTo(0, nullptr, nullptr, fourth.Get()));
  }
  // Only the destination is printed, as the source is merely read by the copies.
  report.FileTree(copy.c_str());
}

// CopyTo into the storage itself or anything below it is refused before anything is copied.
void CopyIntoItself(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (!NewFile(report, path, &root)) return;
    InterfaceRef<IStream> stream;
    report.Call("CreateStream(S)", NewStream(root.Get(), "S", stream.Address(), "s"));
    stream.Reset();
    InterfaceRef<IStorage> child;
    report.Call("CreateStorage(D)", NewStorage(root.Get(), "D", child.Address()));
    InterfaceRef<IStorage> grandchild;
    report.Call("D.CreateStorage(E)", NewStorage(child.Get(), "E", grandchild.Address()));
    report.Call("CopyTo(itself)", root->CopyTo(0, nullptr, nullptr, root.Get()));
    report.Call("CopyTo(its child D)", root->CopyTo(0, nullptr, nullptr, child.Get()));
    report.Call("CopyTo(its grandchild E)", root->CopyTo(0, nullptr, nullptr, grandchild.Get()));
    // The other direction is an ordinary copy, because the root does not lie below D. It adds E to
    // the root, beside S and D.
    report.Call("D.CopyTo(its parent)", child->CopyTo(0, nullptr, nullptr, root.Get()));
  }
  // Shows whether a refused copy left anything behind, such as an S under D or E.
  report.FileTree(path.c_str());
}

// Kept as our design's choice, and so printed as ours on both sides: a child stays usable after
// its parent's last release, and the file stays open until the last of them goes. The system
// reverts the children at the root's last release (STG_E_REVERTED to each call, as for a
// destroyed element) and closes the file, so a new open succeeds; the record run notes that.
void ChildAfterParentRelease(Report& report, const Scratch& scratch) {
  // The two handles are declared outside the block so that they outlive root, which is released at
  // its end.
  const OleString path = scratch.Path("a.stg");
  InterfaceRef<IStream> stream;
  InterfaceRef<IStorage> storage;
  {
    InterfaceRef<IStorage> root;
    if (!NewFile(report, path, &root)) return;
    report.Call("CreateStream(S)", NewStream(root.Get(), "S", stream.Address(), "s"));
    report.Call("CreateStorage(D)", NewStorage(root.Get(), "D", storage.Address()));
  }
  // Folds every success code into one word and keeps the name of a failure, so the comparison
  // rests on whether the call worked and not on which success it returned.
  const auto usable = [](HRESULT hr) { return SUCCEEDED(hr) ? "usable" : ResultName(hr); };
  report.Documented("S.Write after the root's release", "usable",
                    usable(stream->Write("t", 1, nullptr)));
  InterfaceRef<IStream> inner;
  report.Documented("D.CreateStream after the root's release", "usable",
                    usable(NewStream(storage.Get(), "X", inner.Address(), "x")));
  // Tried while stream, storage and inner are still held. An exclusive open has to be refused as
  // long as one of them keeps the file open.
  InterfaceRef<IStorage> again;
  report.Documented(
      "StgOpenStorage while a child is held", "STG_E_SHAREVIOLATION",
      ResultName(StgOpenStorage(path.c_str(), nullptr, kChild, nullptr, 0, again.Address())));
}

// Pairs a probe's name with its function. A new probe has to be added here to be run, since the
// functions are local to this file and reachable only through this table.
constexpr Probe kProbes[] = {
    {"destroy-open-stream", DestroyOpenStream},
    {"destroy-open-storage", DestroyOpenStorage},
    {"destroy-beside-open", DestroyBesideOpen},
    {"create-over-open-stream", CreateOverOpenStream},
    {"create-over-open-storage", CreateOverOpenStorage},
    {"create-over-open-other-kind", CreateOverOpenOtherKind},
    {"open-twice", OpenTwice},
    {"rename-open", RenameOpen},
    {"copy-with-open-children", CopyWithOpenChildren},
    {"copy-onto-open", CopyOntoOpen},
    {"copy-into-itself", CopyIntoItself},
    {"child-after-parent-release", ChildAfterParentRelease},
};

}  // namespace

// The span refers to an array with static storage duration, so it stays valid for the whole run
// and callers need not copy it.
std::span<const Probe> OpenElementsProbes() { return kProbes; }

}  // namespace morvanite::conformance
