// The header's transaction signature (offset 0x34), read beside the API after each kind of
// commit: which commits count there, and what a file that already holds a count keeps.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

constexpr DWORD kChild = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kShared = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;
constexpr DWORD kOpenTransacted =
    STGM_TRANSACTED | STGM_NOSCRATCH | STGM_SHARE_DENY_WRITE | STGM_READWRITE;
constexpr long kSignatureAt = 0x34;

// The transaction signature of the file name, as "signature" in the report.
void Signature(Report& report, const Scratch& scratch, const char* what, std::string_view name) {
  std::array<unsigned char, 4> field{};
  std::size_t got = 0;
  if (std::FILE* file = std::fopen(scratch.HostPath(name).c_str(), "rb")) {
    if (std::fseek(file, kSignatureAt, SEEK_SET) == 0) got = std::fread(field.data(), 1, 4, file);
    std::fclose(file);
  }
  if (got < field.size()) {
    report.Value(what, "missing");
    return;
  }
  report.Value(what, static_cast<std::uint64_t>(field[0] | field[1] << 8 | field[2] << 16 |
                                                static_cast<std::uint32_t>(field[3]) << 24));
}

// Puts value in the file's transaction signature, beside the API.
void SetSignature(const Scratch& scratch, std::string_view name, std::uint32_t value) {
  if (std::FILE* file = std::fopen(scratch.HostPath(name).c_str(), "r+b")) {
    const std::array<unsigned char, 4> field = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    if (std::fseek(file, kSignatureAt, SEEK_SET) == 0) std::fwrite(field.data(), 1, 4, file);
    std::fclose(file);
  }
}

bool Open(Report& report, const OleString& path, DWORD mode, const char* what,
          InterfaceRef<IStorage>* root) {
  return SUCCEEDED(
      report.Call(what, StgOpenStorage(path.c_str(), nullptr, mode, nullptr, 0, root->Address())));
}

// Direct mode: a new file, writes, a commit, a release.
void Direct(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (!CreateFile(report, path, &root)) return;
    report.Call("Write s", WriteStream(root.Get(), "s", "one"));
    report.Call("Commit", root->Commit(STGC_DEFAULT));
    Signature(report, scratch, "signature after a commit", "a.stg");
  }
  Signature(report, scratch, "signature after the release", "a.stg");
  InterfaceRef<IStorage> root;
  if (!Open(report, path, kChild, "StgOpenStorage direct", &root)) return;
  report.Call("Write t", WriteStream(root.Get(), "t", "two"));
  report.Call("Commit", root->Commit(STGC_DEFAULT));
  root = InterfaceRef<IStorage>();
  Signature(report, scratch, "signature after a direct session", "a.stg");
}

// The transacted root where nobody else writes, and the shared one: each commit of them, with and
// without changes and with each flag.
void Transacted(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (!CreateFile(report, path, &root)) return;
    report.Call("Write s", WriteStream(root.Get(), "s", "one"));
  }
  struct Session {
    DWORD mode;
    const char* name;
  };
  for (const Session session :
       {Session{kOpenTransacted, "TRANSACTED|NOSCRATCH|DENY_WRITE"}, Session{kShared, "shared"}}) {
    InterfaceRef<IStorage> root;
    if (!Open(report, path, session.mode, session.name, &root)) return;
    Signature(report, scratch, "signature at the open", "a.stg");
    report.Call("Write s", WriteStream(root.Get(), "s", "two"));
    report.Call("Commit", root->Commit(STGC_DEFAULT));
    Signature(report, scratch, "signature after a commit", "a.stg");
    report.Call("Commit without a change", root->Commit(STGC_DEFAULT));
    Signature(report, scratch, "signature after it", "a.stg");
    report.Call("Write s", WriteStream(root.Get(), "s", "three"));
    report.Call("Commit(ONLYIFCURRENT)", root->Commit(STGC_ONLYIFCURRENT));
    Signature(report, scratch, "signature after it", "a.stg");
    report.Call("Write s", WriteStream(root.Get(), "s", "four"));
    report.Call("Commit(OVERWRITE)", root->Commit(STGC_OVERWRITE));
    Signature(report, scratch, "signature after it", "a.stg");
    report.Call("Revert", root->Revert());
    Signature(report, scratch, "signature after a revert", "a.stg");
    root = InterfaceRef<IStorage>();
    Signature(report, scratch, "signature after the release", "a.stg");
  }
}

// A file whose header already holds a count: what each kind of session leaves there, and whether
// a shared session takes it as the file's state.
void Preset(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (!CreateFile(report, path, &root)) return;
    report.Call("Write s", WriteStream(root.Get(), "s", "one"));
  }
  SetSignature(scratch, "a.stg", 7);
  {
    InterfaceRef<IStorage> root;
    if (!Open(report, path, kChild, "StgOpenStorage direct", &root)) return;
    report.Call("Write s", WriteStream(root.Get(), "s", "two"));
  }
  Signature(report, scratch, "signature after a direct session", "a.stg");
  {
    InterfaceRef<IStorage> root;
    if (!Open(report, path, kShared, "StgOpenStorage shared", &root)) return;
    report.Call("Write s", WriteStream(root.Get(), "s", "three"));
    report.Call("Commit", root->Commit(STGC_DEFAULT));
  }
  Signature(report, scratch, "signature after a shared session", "a.stg");
  SetSignature(scratch, "a.stg", 0xFFFFFFFF);
  {
    InterfaceRef<IStorage> root;
    if (!Open(report, path, kShared, "StgOpenStorage shared", &root)) return;
    report.Call("Write s", WriteStream(root.Get(), "s", "four"));
    report.Call("Commit", root->Commit(STGC_DEFAULT));
  }
  Signature(report, scratch, "signature after a commit at the largest count", "a.stg");
}

// A shared session whose file changed beside it in nothing but the transaction signature: the
// count alone tells it that someone committed.
void CountAlone(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (!CreateFile(report, path, &root)) return;
    report.Call("Write s", WriteStream(root.Get(), "s", "one"));
  }
  InterfaceRef<IStorage> root;
  if (!Open(report, path, kShared, "StgOpenStorage shared", &root)) return;
  SetSignature(scratch, "a.stg", 5);
  report.Call("Write s", WriteStream(root.Get(), "s", "two"));
  report.Call("Commit(ONLYIFCURRENT)", root->Commit(STGC_ONLYIFCURRENT));
  report.Call("Commit", root->Commit(STGC_DEFAULT));
  report.Call("Commit(ONLYIFCURRENT) again", root->Commit(STGC_ONLYIFCURRENT));
  root = InterfaceRef<IStorage>();
  Signature(report, scratch, "signature", "a.stg");
}

constexpr Probe kProbes[] = {
    {"direct", Direct},
    {"transacted", Transacted},
    {"preset", Preset},
    {"count-alone", CountAlone},
};

}  // namespace

std::span<const Probe> CommitCounterProbes() { return kProbes; }

}  // namespace morvanite::conformance
