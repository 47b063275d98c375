// Any bytes opened as a compound file, through an in-memory file system or, when the input's last
// byte is odd, on an in-memory lockbytes (StgOpenStorageOnILockBytes, whole sectors). A refused
// file must be refused with an open's error and left unchanged; an accepted one is walked whole
// (every element enumerated, every stream read to its end and found as long as its Stat says), then
// changed (a stream created and written, the first other element destroyed), committed, reopened
// and walked again, and it must pass the consistency check.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "platform/own/cfb/check.h"
#include "platform/own/objects/lock_bytes_file.h"
#include "platform/own/os/file.h"
#include "tests/support/memory_file_system.h"

namespace {

using morvanite::testing::MemoryDisk;
using morvanite::testing::MemoryFile;
using morvanite::testing::MemoryFileSystem;

constexpr char kHostPath[] = "/fuzz/input.stg";
constexpr const OLECHAR* kPath = u"/fuzz/input.stg";
constexpr const OLECHAR* kAdded = u"added by the fuzzer";
constexpr DWORD kRead = STGM_READ | STGM_SHARE_DENY_WRITE;
constexpr DWORD kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kElementRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kElementWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

void Require(bool holds, const char* what, HRESULT hr = S_OK) {
  if (holds) return;
  std::fprintf(stderr, "storage fuzzer: %s (0x%08X)\n", what, static_cast<unsigned>(hr));
  std::abort();
}

// A lockbytes shorter than a header answers the read of the header with STG_E_READFAULT.
bool IsOpenError(HRESULT hr, bool lock_bytes) {
  return hr == STG_E_FILEALREADYEXISTS || hr == STG_E_INVALIDHEADER || hr == STG_E_DOCFILECORRUPT ||
         (lock_bytes && hr == STG_E_READFAULT);
}

// Opens the input's root with a mode: the file at kPath, or the storage on the lockbytes.
using Opener = std::function<HRESULT(DWORD mode, IStorage** root)>;

struct Walked {
  std::size_t elements = 0;
  std::u16string first;  // the first element of the root that a name opens
  std::vector<std::byte> added;
  bool has_added = false;
};

void ReadToEnd(IStream* stream, std::uint64_t size, std::vector<std::byte>* keep) {
  std::byte buffer[4096];
  std::uint64_t total = 0;
  for (;;) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(buffer, sizeof buffer, &read);
    Require(hr == S_OK, "a stream of an opened file fails to read", hr);
    if (read == 0) break;
    total += read;
    if (keep != nullptr) keep->insert(keep->end(), buffer, buffer + read);
  }
  Require(total == size, "a stream reads other than the size its Stat gives");
}

void Walk(IStorage* storage, bool root, Walked* walked);

// Opens the element by its name as the kind it is, and reads or walks it; a listed stream is as
// long as its listing says.
void Visit(IStorage* storage, const std::u16string& name, DWORD type,
           std::optional<std::uint64_t> listed_size, bool root, Walked* walked) {
  ++walked->elements;
  HRESULT hr = S_OK;
  if (type == STGTY_STREAM) {
    InterfaceRef<IStream> stream;
    hr = storage->OpenStream(name.c_str(), nullptr, kElementRead, 0, stream.Address());
    Require(hr == S_OK, "a stream does not open by its name", hr);
    STATSTG stat{};
    hr = stream->Stat(&stat, STATFLAG_NONAME);
    Require(hr == S_OK, "Stat of a stream fails", hr);
    Require(!listed_size || *listed_size == stat.cbSize.QuadPart,
            "a stream's Stat and its listing give other sizes");
    const bool added = root && name == kAdded;
    ReadToEnd(stream.Get(), stat.cbSize.QuadPart, added ? &walked->added : nullptr);
    walked->has_added |= added;
    return;
  }
  Require(type == STGTY_STORAGE, "an element is neither stream nor storage");
  InterfaceRef<IStorage> child;
  hr = storage->OpenStorage(name.c_str(), nullptr, kElementRead, nullptr, 0, child.Address());
  Require(hr == S_OK, "a storage does not open by its name", hr);
  Walk(child.Get(), false, walked);
}

// Every element listed opens by its name, odd names (with / \ : !) too, as Windows opens them.
// An element of an empty name is not listed, as on Windows, but opens by "".
void Walk(IStorage* storage, bool root, Walked* walked) {
  InterfaceRef<IEnumSTATSTG> elements;
  HRESULT hr = storage->EnumElements(0, nullptr, 0, elements.Address());
  Require(hr == S_OK, "EnumElements fails", hr);
  for (;;) {
    STATSTG stat{};
    ULONG fetched = 0;
    hr = elements->Next(1, &stat, &fetched);
    if (hr != S_OK) {
      Require(hr == S_FALSE && fetched == 0, "Next fails", hr);
      break;
    }
    const std::u16string name = stat.pwcsName;
    CoTaskMemFree(stat.pwcsName);
    Require(!name.empty(), "an element of an empty name is listed");
    if (root && walked->first.empty()) walked->first = name;
    Visit(storage, name, stat.type, stat.cbSize.QuadPart, root, walked);
  }
  InterfaceRef<IStorage> unlisted;
  hr = storage->OpenStorage(u"", nullptr, kElementRead, nullptr, 0, unlisted.Address());
  if (hr == S_OK) {
    Walk(unlisted.Get(), false, walked);
  } else {
    Require(hr == STG_E_FILENOTFOUND, "OpenStorage(\"\") fails otherwise than not finding it", hr);
    InterfaceRef<IStream> stream;
    hr = storage->OpenStream(u"", nullptr, kElementRead, 0, stream.Address());
    Require(hr == S_OK || hr == STG_E_FILENOTFOUND,
            "OpenStream(\"\") fails otherwise than not finding it", hr);
    stream.Reset();
    if (hr == S_OK) Visit(storage, u"", STGTY_STREAM, std::nullopt, false, walked);
  }
}

Walked OpenAndWalk(const Opener& open) {
  InterfaceRef<IStorage> root;
  const HRESULT hr = open(kRead, root.Address());
  Require(hr == S_OK, "a committed file does not open again", hr);
  Walked walked;
  Walk(root.Get(), true, &walked);
  return walked;
}

// Adds a stream of the input's own bytes (up to past the mini-stream cutoff) and destroys the
// first other element of the root, in one commit.
std::vector<std::byte> Change(const Opener& open, const std::u16string& first,
                              std::span<const std::uint8_t> data) {
  InterfaceRef<IStorage> root;
  HRESULT hr = open(kWrite, root.Address());
  Require(hr == S_OK, "a file that opens for reading does not open for writing", hr);
  std::vector<std::byte> added(data.size() > 5000 ? 5000 : data.size());
  if (!added.empty()) std::memcpy(added.data(), data.data(), added.size());
  {
    InterfaceRef<IStream> stream;
    hr = root->CreateStream(kAdded, STGM_CREATE | kElementWrite, 0, 0, stream.Address());
    Require(hr == S_OK, "CreateStream fails", hr);
    // An empty input adds an empty stream: Write takes no null buffer, even for no bytes.
    if (!added.empty()) {
      ULONG written = 0;
      hr = stream->Write(added.data(), static_cast<ULONG>(added.size()), &written);
      Require(hr == S_OK && written == added.size(), "Write fails", hr);
    }
  }
  if (!first.empty() && first != kAdded) {
    hr = root->DestroyElement(first.c_str());
    Require(hr == S_OK, "DestroyElement fails", hr);
  }
  hr = root->Commit(STGC_DEFAULT);
  Require(hr == S_OK, "Commit fails", hr);
  return added;
}

// Opens, walks, changes, reopens and checks the input through open; bytes gives what the input's
// file or array holds now, and checker a file over it for the consistency check.
void Session(const Opener& open, bool lock_bytes, std::span<const std::uint8_t> input,
             const std::function<std::vector<std::byte>()>& bytes,
             const std::function<std::unique_ptr<morvanite::os::File>()>& checker) {
  InterfaceRef<IStorage> root;
  const HRESULT hr = open(kRead, root.Address());
  if (FAILED(hr)) {
    Require(IsOpenError(hr, lock_bytes), "a refused file gets an unexpected error", hr);
    const std::vector<std::byte> now = bytes();
    Require(now.size() == input.size() &&
                (input.empty() || std::memcmp(now.data(), input.data(), input.size()) == 0),
            "a refused file was changed");
    return;
  }
  Walked before;
  Walk(root.Get(), true, &before);
  root.Reset();
  const std::vector<std::byte> added = Change(open, before.first, input);
  const Walked after = OpenAndWalk(open);
  Require(after.has_added && after.added == added, "the added stream does not read back");
  std::string reason;
  const HRESULT checked = morvanite::cfb::CheckCompoundFile(checker(), &reason);
  if (FAILED(checked)) std::fprintf(stderr, "check: %s\n", reason.c_str());
  Require(checked == S_OK, "a committed file fails the check", checked);
}

void OnFile(std::span<const std::uint8_t> input) {
  MemoryFileSystem file_system;
  const std::shared_ptr<MemoryDisk> disk = file_system.Disk(kHostPath);
  disk->bytes.resize(input.size());
  if (!input.empty()) std::memcpy(disk->bytes.data(), input.data(), input.size());
  morvanite::os::FileSystem* const host = morvanite::os::SetFileSystem(&file_system);
  Session([](DWORD mode,
             IStorage** root) { return StgOpenStorage(kPath, nullptr, mode, nullptr, 0, root); },
          false, input, [&] { return disk->bytes; },
          [&] { return std::make_unique<MemoryFile>(disk, false); });
  morvanite::os::SetFileSystem(host);
}

// Windows' in-memory lockbytes faults a read past its end where a file reads short, and the engine
// reads whole sectors: the array holds the input and zeros up to whole 4096-byte sectors, so that
// it reaches no further than a file would. A short last sector is the file path's to try.
void OnLockBytes(std::span<const std::uint8_t> data) {
  constexpr std::size_t kWhole = 4096;
  std::vector<std::uint8_t> padded(data.begin(), data.end());
  padded.resize((data.size() + kWhole - 1) / kWhole * kWhole);
  const std::span<const std::uint8_t> input(padded);
  InterfaceRef<ILockBytes> bytes;
  HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Address());
  Require(hr == S_OK, "CreateILockBytesOnHGlobal fails", hr);
  if (!input.empty()) {
    ULONG written = 0;
    hr = bytes->WriteAt({0}, input.data(), static_cast<ULONG>(input.size()), &written);
    Require(hr == S_OK && written == input.size(), "WriteAt fails", hr);
  }
  const auto held = [&] {
    HGLOBAL handle = nullptr;
    const HRESULT got = GetHGlobalFromILockBytes(bytes.Get(), &handle);
    Require(got == S_OK, "GetHGlobalFromILockBytes fails", got);
    std::vector<std::byte> now(GlobalSize(handle));
    if (!now.empty()) {
      std::memcpy(now.data(), GlobalLock(handle), now.size());
      GlobalUnlock(handle);
    }
    return now;
  };
  Session(
      [&](DWORD mode, IStorage** root) {
        return StgOpenStorageOnILockBytes(bytes.Get(), nullptr, mode, nullptr, 0, root);
      },
      true, input, held, [&] { return morvanite::stg::LockBytesFile(bytes.Get(), false); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  if (size > 0 && (data[size - 1] & 1) != 0) {
    OnLockBytes(input);
  } else {
    OnFile(input);
  }
  return 0;
}
