// Writes the seed corpus of the storage fuzz target into DIR/storage: small compound files of
// every shape the engine writes, made through the API: empty, mini streams, streams at and past
// the mini-stream cutoff, nested storages, many entries, and files with freed space; and the
// hand-made files of the loader's policy table, each odd in one way. Each made file has a twin
// with the byte 1 after it, which the target opens on an in-memory lockbytes.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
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
    const std::filesystem::path twin = dir / ("lockbytes_" + name + ".stg");
    if (!Make(made, fill) ||
        !std::filesystem::copy_file(made, twin,
                                    std::filesystem::copy_options::overwrite_existing) ||
        !(std::ofstream(twin, std::ios::binary | std::ios::app) << '\x01')) {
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
