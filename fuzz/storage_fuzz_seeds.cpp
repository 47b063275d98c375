// Writes the seed corpus of the storage fuzz target into DIR/storage: small compound files of
// every shape the engine writes, made through the API: empty, mini streams, streams at and past
// the mini-stream cutoff, nested storages, many entries, and files with freed space; and the
// hand-made files of the loader's policy table, each odd in one way. Each made file has a twin
// with the byte 1 after it, which the target opens on an in-memory lockbytes, and twins with a
// transacted session's script after it (see the target): in place, on a file and on a lockbytes,
// and shared with a second opener, on both.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/support/odd_files.h"

namespace {

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kElement = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

std::u16string Utf16(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<char> Pattern(std::size_t size, std::uint32_t seed) {
  std::vector<char> bytes(size);
  std::uint32_t x = seed * 2654435761U + 1;
  for (char& c : bytes) {
    x = x * 1103515245U + 12345U;
    c = static_cast<char>(x >> 16);
  }
  return bytes;
}

bool Put(IStorage* storage, const std::string& name, std::size_t size, std::uint32_t seed) {
  InterfaceRef<IStream> stream;
  if (FAILED(storage->CreateStream(Utf16(name).c_str(), kCreate, 0, 0, stream.Address()))) {
    return false;
  }
  if (size == 0) return true;  // Write takes no null buffer, even for no bytes
  const std::vector<char> bytes = Pattern(size, seed);
  ULONG written = 0;
  return SUCCEEDED(stream->Write(bytes.data(), static_cast<ULONG>(size), &written));
}

bool Sub(IStorage* storage, const std::string& name, InterfaceRef<IStorage>* child) {
  return SUCCEEDED(storage->CreateStorage(Utf16(name).c_str(), kElement, 0, 0, child->Address()));
}

using Fill = std::function<bool(IStorage*)>;

// A step of a transacted session's script: its kind and its argument.
constexpr char Step(unsigned kind, unsigned arg) { return static_cast<char>(kind | arg << 3U); }

// Nested transacted storages committed at each level, reverts, a destroy and the root's commits
// with each flag.
constexpr char kInPlace[] = {Step(0, 5),  Step(1, 0), Step(0, 21), Step(2, 0), Step(1, 0),
                             Step(0, 25), Step(2, 2), Step(0, 30), Step(3, 0), Step(2, 5),
                             Step(7, 4),  Step(4, 0), Step(5, 0),  Step(7, 3), Step(0, 9),
                             Step(3, 5),  Step(1, 1), Step(0, 26), Step(2, 0), Step(7, 1)};
// A second opener commits in between: the commit only if current is refused, a default one
// overwrites; a revert takes the file's state again.
constexpr char kShared[] = {Step(0, 5), Step(6, 1), Step(7, 2), Step(1, 0), Step(0, 22),
                            Step(2, 0), Step(7, 0), Step(6, 2), Step(3, 5), Step(0, 27),
                            Step(7, 2), Step(6, 3), Step(7, 1)};
constexpr char kTrailer[] = {'T', 'X', 'N', '\x7F'};

// The choice byte: on a lockbytes (bit 0) and which transacted root (bits 1-2).
struct Twin {
  const char* prefix;
  std::string_view script;
  char choice;
};
constexpr Twin kTwins[] = {
    {"lockbytes_", {}, 1},
    {"transacted_", {kInPlace, sizeof kInPlace}, 0},
    {"transacted_deny_write_lockbytes_", {kInPlace, sizeof kInPlace}, 2 | 1},
    {"shared_", {kShared, sizeof kShared}, 4},
    {"shared_lockbytes_", {kShared, sizeof kShared}, 4 | 1},
};

bool MakeTwin(const std::filesystem::path& made, const std::filesystem::path& twin,
              const Twin& how) {
  if (!std::filesystem::copy_file(made, twin, std::filesystem::copy_options::overwrite_existing)) {
    return false;
  }
  std::ofstream out(twin, std::ios::binary | std::ios::app);
  if (how.script.empty()) return static_cast<bool>(out << how.choice);
  out << how.script << static_cast<char>(how.script.size()) << how.choice;
  out.write(kTrailer, sizeof kTrailer);
  return static_cast<bool>(out);
}

bool Make(const std::filesystem::path& path, const Fill& fill) {
  InterfaceRef<IStorage> root;
  if (FAILED(StgCreateDocfile(Utf16(path.string()).c_str(), kCreate, 0, root.Address()))) {
    return false;
  }
  return fill(root.Get()) && SUCCEEDED(root->Commit(STGC_DEFAULT));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "storage";
  std::filesystem::create_directories(dir);
  const std::vector<std::pair<std::string, Fill>> seeds = {
      {"empty", [](IStorage*) { return true; }},
      {"mini_streams",
       [](IStorage* s) { return Put(s, "a", 0, 1) && Put(s, "b", 100, 2) && Put(s, "c", 700, 3); }},
      {"at_cutoff", [](IStorage* s) { return Put(s, "below", 4095, 4) && Put(s, "at", 4096, 5); }},
      {"large_stream", [](IStorage* s) { return Put(s, "large", 10000, 6) && Put(s, "s", 9, 7); }},
      {"nested",
       [](IStorage* s) {
         InterfaceRef<IStorage> a;
         InterfaceRef<IStorage> b;
         return Sub(s, "outer", &a) && Put(a.Get(), "x", 300, 8) && Sub(a.Get(), "inner", &b) &&
                Put(b.Get(), "y", 4500, 9) && Put(s, "z", 64, 10) && SUCCEEDED(b->Commit(0)) &&
                SUCCEEDED(a->Commit(0));
       }},
      {"many_entries",
       [](IStorage* s) {
         for (int i = 0; i < 40; ++i) {
           if (!Put(s, "entry " + std::to_string(i), static_cast<std::size_t>(i) * 37, i)) {
             return false;
           }
         }
         return true;
       }},
      {"freed_space",
       [](IStorage* s) {
         return Put(s, "kept", 200, 11) && Put(s, "gone", 6000, 12) &&
                Put(s, "gone too", 900, 13) && SUCCEEDED(s->Commit(0)) &&
                SUCCEEDED(s->DestroyElement(u"gone")) &&
                SUCCEEDED(s->DestroyElement(u"gone too")) && Put(s, "grown", 100, 14) &&
                SUCCEEDED(s->Commit(0)) && Put(s, "grown", 4500, 15);
       }},
  };
  for (const auto& [name, fill] : seeds) {
    const std::filesystem::path made = dir / (name + ".stg");
    bool made_all = Make(made, fill);
    for (const Twin& twin : kTwins) {
      made_all = made_all && MakeTwin(made, dir / (twin.prefix + name + ".stg"), twin);
    }
    if (!made_all) {
      std::fprintf(stderr, "storage seeds: %s failed\n", name.c_str());
      return 1;
    }
  }
  for (const morvanite::testing::OddFile odd : morvanite::testing::kOddFiles) {
    const std::vector<std::uint8_t> bytes = morvanite::testing::MakeOddFile(odd);
    std::ofstream out(dir / (std::string("odd_") + morvanite::testing::OddFileName(odd) + ".stg"),
                      std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "storage seeds: %s failed\n", morvanite::testing::OddFileName(odd));
      return 1;
    }
  }
  return 0;
}
