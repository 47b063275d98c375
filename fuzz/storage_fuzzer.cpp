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
#include <map>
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
  // A stream's chain is checked at its first open: a damaged one is refused there, not with the
  // file. Taken (and noted) only in the first walk of an input.
  bool may_be_damaged = false;
  bool damaged = false;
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
    if (hr == STG_E_DOCFILECORRUPT && walked->may_be_damaged) {
      walked->damaged = true;
      return;
    }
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
    if (hr == STG_E_DOCFILECORRUPT && walked->may_be_damaged) {
      walked->damaged = true;
      return;
    }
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

// What a storage holds below it, by path: streams with their bytes, storages with none.
using Path = std::vector<std::u16string>;
using Tree = std::map<Path, std::optional<std::vector<std::byte>>>;

constexpr const OLECHAR* kSub = u"fuzz sub";  // the name of every nested transacted storage

// The elements a script touches: its nested storage, its streams s0-s3, and the second opener's
// streams o0-o3; the model and the file are compared on these alone.
bool Touched(const std::u16string& name) {
  return name == kSub || (name.size() == 2 && (name[0] == u's' || name[0] == u'o') &&
                          name[1] >= u'0' && name[1] <= u'3');
}

void Collect(IStorage* storage, const Path& prefix, Tree* out) {
  InterfaceRef<IEnumSTATSTG> elements;
  HRESULT hr = storage->EnumElements(0, nullptr, 0, elements.Address());
  Require(hr == S_OK, "EnumElements fails", hr);
  STATSTG stat{};
  while (elements->Next(1, &stat, nullptr) == S_OK) {
    const std::u16string name = stat.pwcsName;
    CoTaskMemFree(stat.pwcsName);
    if (prefix.empty() && !Touched(name)) continue;
    Path path = prefix;
    path.push_back(name);
    if (stat.type == STGTY_STREAM) {
      InterfaceRef<IStream> stream;
      hr = storage->OpenStream(name.c_str(), nullptr, kElementRead, 0, stream.Address());
      Require(hr == S_OK, "a stream of the script's does not open", hr);
      std::vector<std::byte> bytes;
      ReadToEnd(stream.Get(), stat.cbSize.QuadPart, &bytes);
      (*out)[path] = std::move(bytes);
      continue;
    }
    (*out)[path] = std::nullopt;
    InterfaceRef<IStorage> child;
    hr = storage->OpenStorage(name.c_str(), nullptr, kElementRead, nullptr, 0, child.Address());
    Require(hr == S_OK, "a storage of the script's does not open", hr);
    Collect(child.Get(), path, out);
  }
}

// What root holds of the elements a script touches.
Tree TouchedTree(IStorage* root) {
  Tree tree;
  Collect(root, {}, &tree);
  return tree;
}

bool Holds(const Tree& tree, const std::u16string& name) {
  const auto at = tree.lower_bound({name});
  return at != tree.end() && at->first.front() == name;
}

void EraseUnder(Tree* tree, const std::u16string& name) {
  std::erase_if(*tree, [&](const auto& entry) { return entry.first.front() == name; });
}

// What the storage name of tree holds, by paths below it.
Tree Below(const Tree& tree, const std::u16string& name) {
  Tree below;
  for (const auto& [path, bytes] : tree) {
    if (path.size() > 1 && path.front() == name) below[Path(path.begin() + 1, path.end())] = bytes;
  }
  return below;
}

// child as the storage name of tree, in place of what it held.
void Graft(Tree* tree, const std::u16string& name, const Tree& child) {
  EraseUnder(tree, name);
  (*tree)[{name}] = std::nullopt;
  for (const auto& [path, bytes] : child) {
    Path at{name};
    at.insert(at.end(), path.begin(), path.end());
    (*tree)[at] = bytes;
  }
}

constexpr std::uint8_t kTrailer[] = {'T', 'X', 'N', 0x7F};
constexpr std::size_t kMostSteps = 64;
constexpr DWORD kShared = STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_DENY_NONE;
constexpr std::array<DWORD, 3> kTransactedRoots = {
    STGM_TRANSACTED | kWrite, STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_DENY_WRITE, kShared};
constexpr std::array<DWORD, 5> kCommitFlags = {STGC_DEFAULT, STGC_OVERWRITE, STGC_ONLYIFCURRENT,
                                               STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE,
                                               STGC_CONSOLIDATE};

struct Script {
  DWORD root_mode = 0;
  std::span<const std::uint8_t> steps;
};

// A step's bytes: their count from its argument (across the mini-stream cutoff), their values
// from where in the script it is.
std::vector<std::byte> StepBytes(unsigned arg, std::size_t step) {
  std::vector<std::byte> bytes(arg * 199 % 6000);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::byte>(i * 31 + step * 7 + arg);
  }
  return bytes;
}

HRESULT Put(IStorage* storage, const std::u16string& name, const std::vector<std::byte>& bytes) {
  InterfaceRef<IStream> stream;
  const HRESULT hr =
      storage->CreateStream(name.c_str(), STGM_CREATE | kElementWrite, 0, 0, stream.Address());
  if (FAILED(hr) || bytes.empty()) return hr;
  ULONG written = 0;
  return stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
}

// An open level of the session: the root or a transacted storage below the one before it, what
// it sees, and what a revert takes it back to.
struct Level {
  InterfaceRef<IStorage> storage;
  Tree view;
  Tree base;
};

// Runs the script on the root that open gives; returns what the file must hold afterwards.
// Each step is its byte's low three bits, its argument the rest.
// A lockbytes whose entry point takes no transacted mode (STG_E_INVALIDFLAG) runs no session.
Tree RunScript(const Opener& open, bool lock_bytes, const Script& script, Tree file) {
  const bool shared = script.root_mode == kShared;
  std::vector<Level> levels(1);
  HRESULT hr = open(script.root_mode, levels[0].storage.Address());
  if (lock_bytes && hr == STG_E_INVALIDFLAG) return file;
  Require(hr == S_OK, "a file that opens for reading does not open transacted", hr);
  levels[0].view = levels[0].base = file;
  bool current = true;  // no other opener committed since the root's snapshot
  // Releases the levels above depth, reverted along with it or given up.
  const auto keep = [&](std::size_t depth) {
    while (levels.size() > depth) levels.pop_back();
  };
  for (std::size_t i = 0; i < script.steps.size(); ++i) {
    const unsigned step = script.steps[i] & 7U;
    const unsigned arg = script.steps[i] >> 3U;
    Level& top = levels.back();
    const std::u16string name{u's', static_cast<char16_t>(u'0' + arg % 4)};
    // The level a commit or revert is of, counted from the top.
    const std::size_t at = levels.size() - 1 - (arg / 5) % levels.size();
    switch (step) {
      case 0: {
        const std::vector<std::byte> bytes = StepBytes(arg, i);
        hr = Put(top.storage.Get(), name, bytes);
        Require(hr == S_OK, "a stream is not put", hr);
        EraseUnder(&top.view, name);
        top.view[{name}] = bytes;
        break;
      }
      case 1: {
        if (levels.size() == 4) break;
        Level child;
        constexpr DWORD kMode = STGM_TRANSACTED | kElementWrite;
        const auto held = top.view.find({kSub});
        if ((arg & 1U) != 0 && held != top.view.end() && !held->second) {
          hr = top.storage->OpenStorage(kSub, nullptr, kMode, nullptr, 0, child.storage.Address());
          Require(hr == S_OK, "a transacted storage does not open", hr);
          child.view = child.base = Below(top.view, kSub);
        } else {
          hr = top.storage->CreateStorage(kSub, STGM_CREATE | kMode, 0, 0, child.storage.Address());
          Require(hr == S_OK, "a transacted storage is not created", hr);
          Graft(&top.view, kSub, {});
        }
        levels.push_back(std::move(child));
        break;
      }
      case 2:
      case 7: {
        Level& level = levels[step == 7 ? 0 : at];
        const DWORD flags = kCommitFlags[arg % kCommitFlags.size()];
        hr = level.storage->Commit(flags);
        if (&level == &levels[0] && !current && (flags & STGC_ONLYIFCURRENT) != 0) {
          Require(hr == STG_E_NOTCURRENT, "a commit only if current is not refused", hr);
          break;
        }
        Require(hr == S_OK, "Commit fails", hr);
        level.base = level.view;
        if (&level == &levels[0]) {
          file = level.view;
          current = true;
        } else {
          Graft(&(&level - 1)->view, kSub, level.view);
        }
        break;
      }
      case 3: {
        keep(at + 1);
        Level& level = levels[at];
        hr = level.storage->Revert();
        Require(hr == S_OK, "Revert fails", hr);
        // The shared root takes a new snapshot of the file.
        if (at == 0 && shared) {
          level.base = file;
          current = true;
        }
        level.view = level.base;
        break;
      }
      case 4:
        if (levels.size() > 1) keep(levels.size() - 1);
        break;
      case 5: {
        hr = top.storage->DestroyElement(name.c_str());
        Require(hr == (Holds(top.view, name) ? S_OK : STG_E_FILENOTFOUND),
                "DestroyElement answers otherwise than the model", hr);
        EraseUnder(&top.view, name);
        break;
      }
      case 6: {
        if (!shared) break;
        // A second opener commits a stream of its own into the file.
        InterfaceRef<IStorage> second;
        hr = open(kShared, second.Address());
        Require(hr == S_OK, "a second shared opener does not open", hr);
        const std::u16string other{u'o', static_cast<char16_t>(u'0' + arg % 4)};
        const std::vector<std::byte> bytes = StepBytes(arg, i);
        hr = Put(second.Get(), other, bytes);
        Require(hr == S_OK, "the second opener's stream is not put", hr);
        hr = second->Commit(STGC_DEFAULT);
        Require(hr == S_OK, "the second opener's commit fails", hr);
        EraseUnder(&file, other);
        file[{other}] = bytes;
        current = false;
        break;
      }
      default:
        break;
    }
  }
  // Released from the deepest up: nothing uncommitted reaches the file.
  keep(0);
  return file;
}

// Opens, walks, changes, reopens and checks the input through open; bytes gives what the input's
// file or array holds now, and checker a file over it for the consistency check.
// With a script, the script's session takes the place of the change.
void Session(const Opener& open, bool lock_bytes, std::span<const std::uint8_t> input,
             const std::function<std::vector<std::byte>()>& bytes,
             const std::function<std::unique_ptr<morvanite::os::File>()>& checker,
             const Script* script) {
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
  before.may_be_damaged = true;
  Walk(root.Get(), true, &before);
  if (before.damaged) {
    // Damage that only a stream's open looks at: the whole-file check finds it too. No session
    // is run on such a file, as on one refused at its open.
    root.Reset();
    std::string reason;
    Require(FAILED(morvanite::cfb::CheckCompoundFile(checker(), &reason)),
            "a stream refused as damaged in a file the check passes");
    return;
  }
  if (script != nullptr) {
    const Tree touched = TouchedTree(root.Get());
    root.Reset();
    const Tree expected = RunScript(open, lock_bytes, *script, touched);
    OpenAndWalk(open);
    InterfaceRef<IStorage> again;
    const HRESULT reopened = open(kRead, again.Address());
    Require(reopened == S_OK, "a committed file does not open again", reopened);
    Require(TouchedTree(again.Get()) == expected, "the file holds other than the commits made");
  } else {
    root.Reset();
    const std::vector<std::byte> added = Change(open, before.first, input);
    const Walked after = OpenAndWalk(open);
    Require(after.has_added && after.added == added, "the added stream does not read back");
  }
  std::string reason;
  const HRESULT checked = morvanite::cfb::CheckCompoundFile(checker(), &reason);
  if (FAILED(checked)) std::fprintf(stderr, "check: %s\n", reason.c_str());
  Require(checked == S_OK, "a committed file fails the check", checked);
}

void OnFile(std::span<const std::uint8_t> input, const Script* script) {
  MemoryFileSystem file_system;
  const std::shared_ptr<MemoryDisk> disk = file_system.Disk(kHostPath);
  disk->bytes.resize(input.size());
  if (!input.empty()) std::memcpy(disk->bytes.data(), input.data(), input.size());
  morvanite::os::FileSystem* const host = morvanite::os::SetFileSystem(&file_system);
  Session([](DWORD mode,
             IStorage** root) { return StgOpenStorage(kPath, nullptr, mode, nullptr, 0, root); },
          false, input, [&] { return disk->bytes; },
          [&] { return std::make_unique<MemoryFile>(disk, false); }, script);
  morvanite::os::SetFileSystem(host);
}

// Windows' in-memory lockbytes faults a read past its end where a file reads short, and the engine
// reads whole sectors: the array holds the input and zeros up to whole 4096-byte sectors, so that
// it reaches no further than a file would. A short last sector is the file path's to try.
void OnLockBytes(std::span<const std::uint8_t> data, const Script* script) {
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
      true, input, held, [&] { return morvanite::stg::LockBytesFile(bytes.Get(), false); }, script);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  std::optional<Script> script;
  std::uint8_t choice = size > 0 ? data[size - 1] : 0;
  constexpr std::size_t kEnd = sizeof kTrailer + 2;  // the length, the choice and the trailer
  if (size >= kEnd &&
      std::equal(std::begin(kTrailer), std::end(kTrailer), data + size - sizeof kTrailer)) {
    choice = data[size - sizeof kTrailer - 1];
    const std::size_t steps = std::min<std::size_t>(data[size - kEnd], size - kEnd);
    input = input.first(size - kEnd - steps);
    script = Script{kTransactedRoots[(choice >> 1U) % kTransactedRoots.size()],
                    std::span(data + input.size(), std::min(steps, kMostSteps))};
  }
  const Script* const session = script ? &*script : nullptr;
  if ((choice & 1U) != 0) {
    OnLockBytes(input, session);
  } else {
    OnFile(input, session);
  }
  return 0;
}
