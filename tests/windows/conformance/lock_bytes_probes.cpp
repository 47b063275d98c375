// Compound files on byte arrays: a storage made on an in-memory ILockBytes, written, released and
// opened again from the same bytes; the bytes as the memory handle shows them; which byte arrays
// are compound files; the modes the ILockBytes entry points take; and the in-memory stream's
// answers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

// Runs the compound-file calls on memory instead of disk and prints their answers through Report.
// The table at the end pairs names with probe functions, and LockBytesProbes hands that table out.
// A probe makes its own lockbytes or stream, passes results through Report, and gives up early
// when an object it depends on cannot be made. NewLockBytes, LockBytesOf and MakeFile prepare the
// inputs, and EveryMode drives the mode tables. Order matters throughout: storages are released
// before their bytes are opened again, and the bytes must outlive the storages on them.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// Serves for child elements and also for opening a root to read and write. Sharing is exclusive
// because direct mode accepts no other sharing for a child element.
constexpr DWORD kChild = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// HandleBytes compares the start of a finished file with these eight bytes; WhichAreStorages
// writes four or all eight of them as deliberately incomplete files.
constexpr unsigned char kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The system's integers are unions there, plain structs here: both have QuadPart.
ULARGE_INTEGER At(std::uint64_t value) {
  ULARGE_INTEGER at{};
  at.QuadPart = value;
  return at;
}
// Signed, unlike At, because seeks go backwards too: HandleStream passes -200 and -2.
LARGE_INTEGER Move(std::int64_t value) {
  LARGE_INTEGER move{};
  move.QuadPart = value;
  return move;
}

// A caller's own lockbytes that refuses every call with STG_E_READFAULT; it lives on the stack, so
// its references are not counted.
class RefusingLockBytes final : public ILockBytes {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    *ppvObject = nullptr;
    // The out pointer is already null here, so a refused interface leaves the caller with null.
    // IUnknown and ILockBytes can share one pointer because the class has a single base.
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_ILockBytes)) {
      return E_NOINTERFACE;
    }
    *ppvObject = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  // Never reports zero, in keeping with an object whose lifetime is its scope; nothing here
  // deletes it.
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER, void*, ULONG, ULONG* read) override {
    // The count is cleared even though the call fails, so a caller that looks at it sees no bytes
    // moved. The pointer is optional, hence the test.
    if (read != nullptr) *read = 0;
    return STG_E_READFAULT;
  }
  HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER, const void*, ULONG, ULONG* written) override {
    if (written != nullptr) *written = 0;
    return STG_E_READFAULT;
  }
  HRESULT STDMETHODCALLTYPE Flush() override { return STG_E_READFAULT; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_READFAULT; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_READFAULT;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_READFAULT;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return STG_E_READFAULT; }
};

bool NewLockBytes(Report& report, InterfaceRef<ILockBytes>* bytes) {
  // A null handle makes the call allocate its own memory, and TRUE has that memory freed with the
  // last reference. Callers therefore must not free a handle they get from such a lockbytes.
  return SUCCEEDED(report.Call("CreateILockBytesOnHGlobal",
                               CreateILockBytesOnHGlobal(nullptr, TRUE, bytes->Address())));
}

// A compound file holding stream "S" (5 bytes) and storage "D", made on bytes.
void MakeFile(ILockBytes* bytes) {
  // Declared first and so released last, after the stream and the child. When the function
  // returns, no storage is open on the bytes, and the caller can open them under any sharing mode.
  InterfaceRef<IStorage> root;
  // Results are not reported here, so a probe's output holds only the calls it is about.
  // STGM_CREATE in kCreate lets this replace what the bytes already hold.
  if (FAILED(StgCreateDocfileOnILockBytes(bytes, kCreate, 0, root.Address()))) return;
  InterfaceRef<IStream> stream;
  if (SUCCEEDED(root->CreateStream(Wide("S").c_str(), kChild, 0, 0, stream.Address()))) {
    ULONG written = 0;
    stream->Write("hello", 5, &written);
  }
  InterfaceRef<IStorage> child;
  root->CreateStorage(Wide("D").c_str(), kChild, 0, 0, child.Address());
}

void CreateWriteReopen(Report& report, const Scratch&) {
  InterfaceRef<ILockBytes> bytes;
  if (!NewLockBytes(report, &bytes)) return;
  {
    // The inner block bounds the first root's life. It was made with exclusive sharing, so it and
    // its children have to be gone before the bytes are opened again below; only the lockbytes
    // lives on, keeping the memory.
    InterfaceRef<IStorage> root;
    if (FAILED(
            report.Call("StgCreateDocfileOnILockBytes",
                        StgCreateDocfileOnILockBytes(bytes.Get(), kCreate, 0, root.Address())))) {
      return;
    }
    InterfaceRef<IStream> stream;
    report.Call("CreateStream(S)",
                root->CreateStream(Wide("S").c_str(), kChild, 0, 0, stream.Address()));
    if (stream) {
      ULONG written = 0;
      report.Call("Write(5)", stream->Write("hello", 5, &written));
    }
    InterfaceRef<IStorage> child;
    report.Call("CreateStorage(D)",
                root->CreateStorage(Wide("D").c_str(), kChild, 0, 0, child.Address()));
    STATSTG stat{};
    if (SUCCEEDED(report.Call("root Stat", root->Stat(&stat, STATFLAG_DEFAULT)))) {
      report.Value("root name", stat.pwcsName == nullptr ? "null" : "set");
      report.Value("root type", stat.type);
      // STATFLAG_DEFAULT asks for the name, which the callee allocates and the caller frees.
      // CoTaskMemFree accepts null, so a storage without a name needs no separate case.
      CoTaskMemFree(stat.pwcsName);
    }
  }
  InterfaceRef<IStorage> root;
  if (SUCCEEDED(report.Call(
          "StgOpenStorageOnILockBytes(read)",
          StgOpenStorageOnILockBytes(bytes.Get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                                     nullptr, 0, root.Address())))) {
    report.Tree(root.Get());
  }
  // Lets go of the reading root first, since the next open asks for exclusive sharing on the same
  // bytes.
  root.Reset();
  if (SUCCEEDED(report.Call(
          "StgOpenStorageOnILockBytes(readwrite)",
          StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kChild, nullptr, 0, root.Address())))) {
    report.Call("DestroyElement(D)", root->DestroyElement(Wide("D").c_str()));
    // Closing the root before the third open means the tree printed next comes from the bytes, not
    // from a storage still in use, and so shows whether removing "D" reached them.
    root.Reset();
    report.Call("StgOpenStorageOnILockBytes(again)",
                StgOpenStorageOnILockBytes(bytes.Get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                                           nullptr, 0, root.Address()));
    if (root) report.Tree(root.Get());
  }
}

// The bytes behind the lockbytes, through its memory handle.
void HandleBytes(Report& report, const Scratch&) {
  InterfaceRef<ILockBytes> bytes;
  if (!NewLockBytes(report, &bytes)) return;
  MakeFile(bytes.Get());
  // Borrowed from the lockbytes, which frees it on its last release; it is never passed to
  // GlobalFree here.
  HGLOBAL handle = nullptr;
  if (FAILED(report.Call("GetHGlobalFromILockBytes",
                         GetHGlobalFromILockBytes(bytes.Get(), &handle)))) {
    return;
  }
  // Taken before the array is changed. The offsets of the reads and the write below, and the
  // growth printed after it, are all measured from this value.
  const SIZE_T size = GlobalSize(handle);
  // Zeroed so that the name is null, and freeing it harmless, even if Stat fails.
  STATSTG stat{};
  report.Call("Stat", bytes->Stat(&stat, STATFLAG_DEFAULT));
  report.Value("Stat name", stat.pwcsName == nullptr ? "null" : "set");
  CoTaskMemFree(stat.pwcsName);
  report.Value("Stat type", stat.type);
  report.Value("Stat size is the handle's size", stat.cbSize.QuadPart == size ? "yes" : "no");
  // 1536 is three sectors of 512 bytes: the header, one allocation table sector and one directory
  // sector are the least a file needs. 1536 gives yes; 1024 is too small and 1600 leaves a
  // remainder of 64, so both give no.
  report.Value("size in whole sectors", size % 512 == 0 && size >= 1536 ? "yes" : "no");
  const void* data = GlobalLock(handle);
  report.Value("locked", data != nullptr ? "yes" : "no");
  if (data != nullptr) {
    report.Value("signature",
                 std::memcmp(data, kSignature, sizeof kSignature) == 0 ? "compound file" : "other");
    // Ends the use of data. The block must be unlocked before the writes and SetSize below resize
    // it, as they may move the memory.
    GlobalUnlock(handle);
  }
  // Reads past the end give nothing; writes past it grow the array.
  char buffer[8] = {};
  // 99 cannot be a real count for an 8-byte buffer, so a printed 0 was put there by the call. It
  // is set again before each of the next reads for the same reason.
  ULONG read = 99;
  report.Call("ReadAt(end)", bytes->ReadAt(At(size), buffer, sizeof buffer, &read));
  report.Value("read", read);
  read = 99;
  report.Call("ReadAt(end + 1)", bytes->ReadAt(At(size + 1), buffer, sizeof buffer, &read));
  report.Value("read", read);
  read = 99;
  // Straddles the end: eight bytes are asked for and four remain, so a short read shows as 4.
  report.Call("ReadAt(end - 4, 8)", bytes->ReadAt(At(size - 4), buffer, sizeof buffer, &read));
  report.Value("read", read);
  ULONG written = 0;
  // Leaves a gap of ten bytes before the four written. For a size of 1536 the write covers 1546 to
  // 1549, so an array that grows just far enough becomes 1550 bytes, a growth of 14.
  report.Call("WriteAt(end + 10, 4)", bytes->WriteAt(At(size + 10), "abcd", 4, &written));
  report.Value("written", written);
  report.Value("handle size grew by", GlobalSize(handle) - size);
  // Cuts into the header sector, so from here on the bytes are no longer a whole compound file;
  // the calls that follow treat them as a plain array.
  report.Call("SetSize(100)", bytes->SetSize(At(100)));
  report.Value("handle size", GlobalSize(handle));
  // STATFLAG_NONAME asks for no name, so unlike the first Stat there is nothing to free
  // afterwards.
  report.Call("Stat", bytes->Stat(&stat, STATFLAG_NONAME));
  report.Value("Stat size", stat.cbSize.QuadPart);
  report.Call("Flush", bytes->Flush());
  report.Call("LockRegion", bytes->LockRegion(At(0), At(1), LOCK_EXCLUSIVE));
  report.Call("UnlockRegion", bytes->UnlockRegion(At(0), At(1), LOCK_EXCLUSIVE));
}

// A lockbytes of the given bytes.
bool LockBytesOf(Report& report, const void* data, std::size_t size,
                 InterfaceRef<ILockBytes>* bytes) {
  if (!NewLockBytes(report, bytes)) return false;
  ULONG written = 0;
  // With size 0 nothing is written and data may be null, which is how the empty case is made. The
  // cast needs a size that fits 32 bits; the largest passed here is 512. True means that the
  // lockbytes exists, and the write's own result is not reported.
  if (size != 0) (*bytes)->WriteAt(At(0), data, static_cast<ULONG>(size), &written);
  return true;
}

// Goes from a finished file through an empty array, parts of a signature and plain text to bytes
// that cannot be read. Several inputs are both tested and opened, so that the two answers can be
// compared, and each has a lockbytes of its own so that one case cannot disturb the next.
void WhichAreStorages(Report& report, const Scratch&) {
#if defined(_WIN32)
  // The stand-in follows the null pointer and crashes.
  report.Documented("StgIsStorageILockBytes(null)", "STG_E_INVALIDPOINTER", "not called");
#else
  report.Documented("StgIsStorageILockBytes(null)", "STG_E_INVALIDPOINTER",
                    ResultName(StgIsStorageILockBytes(nullptr)));
#endif
  InterfaceRef<ILockBytes> good;
  if (NewLockBytes(report, &good)) {
    MakeFile(good.Get());
    report.Call("StgIsStorageILockBytes(compound file)", StgIsStorageILockBytes(good.Get()));
  }
  InterfaceRef<ILockBytes> empty;
  if (LockBytesOf(report, nullptr, 0, &empty)) {
    report.Call("StgIsStorageILockBytes(empty)", StgIsStorageILockBytes(empty.Get()));
    InterfaceRef<IStorage> root;
    report.Call(
        "StgOpenStorageOnILockBytes(empty)",
        StgOpenStorageOnILockBytes(empty.Get(), nullptr, kChild, nullptr, 0, root.Address()));
  }
  InterfaceRef<ILockBytes> short_bytes;
  // Only the first four of the eight signature bytes, so a comparison of the whole signature runs
  // out of data.
  if (LockBytesOf(report, kSignature, 4, &short_bytes)) {
    report.Call("StgIsStorageILockBytes(half a signature)",
                StgIsStorageILockBytes(short_bytes.Get()));
  }
  InterfaceRef<ILockBytes> bare;
  // The full signature with no header after it: enough for a check that looks at the signature
  // alone, but not for an open, which needs the rest of the header.
  if (LockBytesOf(report, kSignature, sizeof kSignature, &bare)) {
    report.Call("StgIsStorageILockBytes(signature only)", StgIsStorageILockBytes(bare.Get()));
    InterfaceRef<IStorage> root;
    report.Call(
        "StgOpenStorageOnILockBytes(signature only)",
        StgOpenStorageOnILockBytes(bare.Get(), nullptr, kChild, nullptr, 0, root.Address()));
  }
  InterfaceRef<ILockBytes> foreign;
  static constexpr char kText[] = "not a compound file, but long enough to hold a header's bytes";
  // sizeof counts the terminating null, making 62 bytes: more than the eight of a signature, fewer
  // than the 512 of the last case.
  if (LockBytesOf(report, kText, sizeof kText, &foreign)) {
    report.Call("StgIsStorageILockBytes(text)", StgIsStorageILockBytes(foreign.Get()));
    InterfaceRef<IStorage> root;
    report.Call(
        "StgOpenStorageOnILockBytes(text)",
        StgOpenStorageOnILockBytes(foreign.Get(), nullptr, kChild, nullptr, 0, root.Address()));
  }
  // Here the reads themselves fail, which separates an error passed on from the lockbytes from a
  // verdict on its contents.
  RefusingLockBytes refusing;
  report.Call("StgIsStorageILockBytes(refusing)", StgIsStorageILockBytes(&refusing));
  HGLOBAL handle = nullptr;
  // The stand-in copies a stranger's bytes into a new memory block; the documentation has
  // E_INVALIDARG for a lockbytes CreateILockBytesOnHGlobal did not make.
  report.Documented("GetHGlobalFromILockBytes(refusing)", "E_INVALIDARG",
                    ResultName(GetHGlobalFromILockBytes(&refusing, &handle)));
  // Text as long as a header.
  InterfaceRef<ILockBytes> long_text;
  // Being 512 bytes long, this rules out shortness as the reason for a refusal; only the contents
  // are wrong.
  const std::string text(512, 'x');
  if (LockBytesOf(report, text.data(), text.size(), &long_text)) {
    report.Call("StgIsStorageILockBytes(512 bytes of text)",
                StgIsStorageILockBytes(long_text.Get()));
    InterfaceRef<IStorage> root;
    report.Call(
        "StgOpenStorageOnILockBytes(512 bytes of text)",
        StgOpenStorageOnILockBytes(long_text.Get(), nullptr, kChild, nullptr, 0, root.Address()));
  }
}

void NullArguments(Report& report, const Scratch&) {
  // A raw pointer, not an InterfaceRef, because the value is only a marker to compare with null
  // and must never be dereferenced or released.
  IStorage* root = reinterpret_cast<IStorage*>(&report);  // anything but null
  report.Call("StgCreateDocfileOnILockBytes(null bytes)",
              StgCreateDocfileOnILockBytes(nullptr, kCreate, 0, &root));
  report.Documented("out pointer after the failed create", "null",
                    root == nullptr ? "null" : "untouched");
  // Set again because the failed create may have cleared it; otherwise a null left from that call
  // would pass for the open's doing.
  root = reinterpret_cast<IStorage*>(&report);
  report.Call("StgOpenStorageOnILockBytes(null bytes)",
              StgOpenStorageOnILockBytes(nullptr, nullptr, kChild, nullptr, 0, &root));
  report.Documented("out pointer after the failed open", "null",
                    root == nullptr ? "null" : "untouched");
  InterfaceRef<ILockBytes> bytes;
  if (!NewLockBytes(report, &bytes)) return;
  report.Call("StgCreateDocfileOnILockBytes(null out)",
              StgCreateDocfileOnILockBytes(bytes.Get(), kCreate, 0, nullptr));
  report.Call("StgOpenStorageOnILockBytes(null out)",
              StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kChild, nullptr, 0, nullptr));
  InterfaceRef<IStorage> opened;
  report.Call("StgCreateDocfileOnILockBytes(reserved 1)",
              StgCreateDocfileOnILockBytes(bytes.Get(), kCreate, 1, opened.Address()));
  InterfaceRef<IStorage> reopened;  // beside the first root, which stays open meanwhile
  report.Call(
      "StgOpenStorageOnILockBytes(reserved 1)",
      StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kChild, nullptr, 1, reopened.Address()));
  // The stand-in writes through a null out pointer of CreateILockBytesOnHGlobal and
  // CreateStreamOnHGlobal, so those are left to the unit tests.
}

using Flag = ModeFlag;

// Direct mode's flags, the two that only qualify transacted mode and a bit no mode has.
constexpr Flag kExtras[] = {{0, ""},
                            {STGM_CREATE, "|CREATE"},
                            {STGM_NOSCRATCH, "|NOSCRATCH"},
                            {STGM_NOSNAPSHOT, "|NOSNAPSHOT"},
                            {0x80, "|0x80"}};

// Runs call once per access, sharing mode and extra flag on a new lockbytes, printing
// "<what> <mode> -> RESULT". With holding, the lockbytes holds a compound file first.
template <typename Call>
void EveryMode(Report& report, const char* what, bool holding, Call call) {
  // The extra flag is the outermost loop, so the output lists all access and sharing pairs for one
  // extra before going on to the next.
  for (const Flag& extra : kExtras) {
    for (const Flag& access : kAccessValues) {
      for (const Flag& share : kShareModes) {
        // Made anew for each mode, since a create that succeeds changes the bytes and would alter
        // the answer to the next mode.
        InterfaceRef<ILockBytes> bytes;
        // Ends the whole run, not just this mode: the remaining modes print nothing.
        if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Address()))) return;
        if (holding) MakeFile(bytes.Get());
        // The extra's name brings its own bar, so access "A" and sharing "S" give "A|S|CREATE"
        // with STGM_CREATE and plain "A|S" with the zero extra.
        const std::string mode = std::string(access.name) + "|" + share.name + extra.name;
        report.Call(std::string(what) + " " + mode,
                    call(bytes.Get(), access.value | share.value | extra.value));
      }
    }
  }
}

void CreateModes(Report& report, const Scratch&) {
  // Run on an empty array and then on one holding a file. The zero extra is also STGM_FAILIFTHERE,
  // whose value is 0, so the second run shows what existing contents do with and without
  // STGM_CREATE.
  EveryMode(report, "StgCreateDocfileOnILockBytes(empty)", false,
            [](ILockBytes* bytes, DWORD mode) {
              // Local to the call, so the storage is closed once the result is known and before
              // EveryMode releases the bytes under it.
              InterfaceRef<IStorage> root;
              return StgCreateDocfileOnILockBytes(bytes, mode, 0, root.Address());
            });
  EveryMode(report, "StgCreateDocfileOnILockBytes(holding)", true,
            [](ILockBytes* bytes, DWORD mode) {
              InterfaceRef<IStorage> root;
              return StgCreateDocfileOnILockBytes(bytes, mode, 0, root.Address());
            });
}

void OpenModes(Report& report, const Scratch&) {
  // Only arrays holding a file are used, so that a refusal speaks about the mode and not about
  // missing contents.
  EveryMode(report, "StgOpenStorageOnILockBytes", true, [](ILockBytes* bytes, DWORD mode) {
    InterfaceRef<IStorage> root;
    return StgOpenStorageOnILockBytes(bytes, nullptr, mode, nullptr, 0, root.Address());
  });
}

void Position(Report& report, IStream* stream, const char* what, LONGLONG move, DWORD origin) {
  ULARGE_INTEGER position{};
  // The position is printed only after a successful seek; after a refused one it would be the
  // initial zero and say nothing.
  if (SUCCEEDED(report.Call(what, stream->Seek(Move(move), origin, &position)))) {
    report.Value("position", position.QuadPart);
  }
}

void StreamSize(Report& report, IStream* stream) {
  // Asks Stat for the size instead of seeking to the end, so the stream's position stays as the
  // calling probe left it.
  STATSTG stat{};
  if (SUCCEEDED(report.Call("Stat", stream->Stat(&stat, STATFLAG_DEFAULT)))) {
    report.Value("Stat name", stat.pwcsName == nullptr ? "null" : "set");
    CoTaskMemFree(stat.pwcsName);
    report.Value("Stat type", stat.type);
    report.Value("Stat size", stat.cbSize.QuadPart);
  }
}

// One stream is carried through the whole sequence, so each answer depends on the position and
// size left by the calls before it; moving or dropping a step changes what later ones print.
void HandleStream(Report& report, const Scratch& scratch) {
  InterfaceRef<IStream> stream;
  if (FAILED(report.Call("CreateStreamOnHGlobal",
                         CreateStreamOnHGlobal(nullptr, TRUE, stream.Address())))) {
    return;
  }
  StreamSize(report, stream.Get());
  ULONG written = 0;
  report.Call("Write(5)", stream->Write("hello", 5, &written));
  Position(report, stream.Get(), "Seek(SET 100)", 100, STREAM_SEEK_SET);
  char buffer[8] = {};
  ULONG read = 99;
  report.Call("Read past the end", stream->Read(buffer, sizeof buffer, &read));
  // The stand-in reads bytes beyond the stream's end there and moves on by them.
  report.Documented("read past the end", "0", std::to_string(read));
  // Goes back to 100 because the read may have moved the position, and the write below has to
  // start from a known place.
  Position(report, stream.Get(), "Seek(SET 100)", 100, STREAM_SEEK_SET);
  StreamSize(report, stream.Get());
  // Two bytes at 100 stretch the five-byte stream to 102 and leave the position at 102.
  report.Call("Write(2) past the end", stream->Write("xy", 2, &written));
  StreamSize(report, stream.Get());
  // From 102 this would land at -98, before the start of the stream. The next seek counts from the
  // end instead: 102 - 2 gives 100.
  Position(report, stream.Get(), "Seek(CUR -200)", -200, STREAM_SEEK_CUR);
  Position(report, stream.Get(), "Seek(END -2)", -2, STREAM_SEEK_END);
  // The defined origins are 0, 1 and 2, so 3 is the first value that names none.
  Position(report, stream.Get(), "Seek(origin 3)", 0, 3);
  report.Call("SetSize(3)", stream->SetSize(At(3)));
  StreamSize(report, stream.Get());
  // A move of zero changes nothing and reveals where the position stands after the stream was cut
  // to three bytes.
  Position(report, stream.Get(), "Seek(CUR 0)", 0, STREAM_SEEK_CUR);
  InterfaceRef<IStream> clone;
  if (SUCCEEDED(report.Call("Clone", stream->Clone(clone.Address())))) {
    // A clone starts at the original's position but then moves on its own, while the bytes are
    // shared: "HE" written through the clone turns "hel" into "HEl" for the original, whose own
    // position is set to 0 before it reads.
    Position(report, clone.Get(), "clone Seek(CUR 0)", 0, STREAM_SEEK_CUR);
    Position(report, clone.Get(), "clone Seek(SET 0)", 0, STREAM_SEEK_SET);
    report.Call("clone Write(HE)", clone->Write("HE", 2, &written));
    Position(report, stream.Get(), "Seek(SET 0)", 0, STREAM_SEEK_SET);
    // Zero rather than 99 this time, because the count becomes a string length below; if Read
    // failed without setting it, 99 would run past the 8-byte buffer.
    read = 0;
    report.Call("Read", stream->Read(buffer, sizeof buffer, &read));
    report.Value("read", std::string(buffer, read));
    HGLOBAL mine = nullptr;
    HGLOBAL clones = nullptr;
    GetHGlobalFromStream(stream.Get(), &mine);
    GetHGlobalFromStream(clone.Get(), &clones);
    // Both handles start as null, so the null test keeps two failed calls from counting as the
    // same handle.
    report.Value("clone's handle", mine == clones && mine != nullptr ? "the same" : "another");
  }
  report.Call("Commit", stream->Commit(STGC_DEFAULT));
  report.Call("Revert", stream->Revert());
  report.Call("LockRegion", stream->LockRegion(At(0), At(1), LOCK_WRITE));
  // A stream that is not on a memory handle, and a lockbytes' handle asked of no lockbytes.
  InterfaceRef<IStorage> root;
  if (SUCCEEDED(StgCreateDocfile(scratch.Path("a.stg").c_str(), kCreate, 0, root.Address()))) {
    InterfaceRef<IStream> foreign;
    root->CreateStream(Wide("S").c_str(), kChild, 0, 0, foreign.Address());
    // Again a non-null marker, used to see whether the call clears the pointer for a stream that
    // lives in a file.
    HGLOBAL handle = reinterpret_cast<HGLOBAL>(&report);
    if (foreign) {
      report.Call("GetHGlobalFromStream(file stream)",
                  GetHGlobalFromStream(foreign.Get(), &handle));
      report.Value("handle", handle == nullptr ? "null" : "untouched");
    }
  }
}

// A stream and a lockbytes made on a memory handle the caller allocated.
void CallersHandle(Report& report, const Scratch&) {
  // Movable memory is what the two OnHGlobal calls require, since they resize the block behind a
  // handle that stays the same.
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 16);
  report.Value("GlobalAlloc", handle != nullptr ? "handle" : "null");
  if (handle == nullptr) return;
  if (void* data = GlobalLock(handle)) {
    std::memcpy(data, "0123456789abcdef", 16);
    // GlobalUnlock returns zero once the lock count has dropped to zero, so the zero result is the
    // one printed as unlocked.
    report.Value("GlobalUnlock", GlobalUnlock(handle) ? "still locked" : "unlocked");
  }
  {
    // The block releases the stream before a lockbytes is made on the same handle, so the two
    // never work on it at once.
    InterfaceRef<IStream> stream;
    if (SUCCEEDED(report.Call("CreateStreamOnHGlobal(handle, keep)",
                              CreateStreamOnHGlobal(handle, FALSE, stream.Address())))) {
      StreamSize(report, stream.Get());
      char buffer[4] = {};
      ULONG read = 0;
      report.Call("Read(4)", stream->Read(buffer, 4, &read));
      report.Value("read", std::string(buffer, read));
      report.Call("SetSize(32)", stream->SetSize(At(32)));
      report.Value("handle size", GlobalSize(handle));
    }
  }
  {
    InterfaceRef<ILockBytes> bytes;
    if (SUCCEEDED(report.Call("CreateILockBytesOnHGlobal(handle, keep)",
                              CreateILockBytesOnHGlobal(handle, FALSE, bytes.Address())))) {
      STATSTG stat{};
      report.Call("Stat", bytes->Stat(&stat, STATFLAG_NONAME));
      // Begins with the size the stream left behind, 32 if its SetSize succeeded, not the 16 first
      // allocated.
      report.Value("Stat size", stat.cbSize.QuadPart);
      report.Call("StgIsStorageILockBytes", StgIsStorageILockBytes(bytes.Get()));
    }
  }
  // Asked after both objects are gone, to show that neither release freed the caller's memory.
  report.Value("handle size after release", GlobalSize(handle));
  // GlobalFree returns null on success. It comes last because both objects above worked directly
  // on this memory.
  report.Value("GlobalFree", GlobalFree(handle) == nullptr ? "freed" : "failed");
}

constexpr Probe kProbes[] = {
    {"create-write-reopen", CreateWriteReopen},
    {"handle-bytes", HandleBytes},
    {"which-are-storages", WhichAreStorages},
    {"null-arguments", NullArguments},
    {"create-modes", CreateModes},
    {"open-modes", OpenModes},
    {"handle-stream", HandleStream},
    {"callers-handle", CallersHandle},
};

}  // namespace

// The span only points at the table, which stays valid because kProbes has static storage.
std::span<const Probe> LockBytesProbes() { return kProbes; }

}  // namespace morvanite::conformance
