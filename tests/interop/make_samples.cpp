// make_samples OUT: writes compound files through the structured-storage API, each beside the
// tree of host files it must read back as: OUT/NAME.stg and OUT/NAME.expected/, a directory per
// storage and a file per stream, holding the bytes the stream must hold. Readers that share no
// code with ours compare the two.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/support/pattern.h"
#include "tests/support/storage_api.h"
#include "tools/element_path.h"
#include "tools/ole_text.h"

namespace {

namespace fs = std::filesystem;
using morvanite::testing::kWriteMode;
using morvanite::testing::Pattern;
using morvanite::tools::OleString;

void Require(HRESULT hr, std::string_view what) {
  if (SUCCEEDED(hr)) return;
  std::fprintf(stderr, "make_samples: %.*s failed: 0x%08X\n", static_cast<int>(what.size()),
               what.data(), static_cast<unsigned>(static_cast<std::uint32_t>(hr)));
  std::exit(1);
}

OleString Ole(std::string_view text) {
  const std::optional<OleString> ole = morvanite::tools::Utf8ToUtf16(text);
  if (!ole) Require(E_INVALIDARG, "converting " + std::string(text));
  return *ole;
}

// One sample: the compound file and its expected tree, both written through paths "a/b/c".
class Sample {
 public:
  // A file of 512-byte sectors (version 3), or of the sector size given (4096: version 4).
  Sample(const fs::path& out, const std::string& name, ULONG sector_size = 512)
      : m_file(out / (name + ".stg")), m_expected(out / (name + ".expected")) {
    fs::remove_all(m_expected);
    fs::create_directories(m_expected);
    STGOPTIONS options{1, 0, sector_size, nullptr};
    Require(
        StgCreateStorageEx(ApiPath().c_str(), kWriteMode | STGM_CREATE, STGFMT_DOCFILE, 0, &options,
                           nullptr, IID_IStorage, reinterpret_cast<void**>(m_root.Address())),
        "creating " + m_file.string());
  }

  // Commits and closes the file, then opens it again: what follows is a later session's change.
  void Reopen() {
    Require(m_root->Commit(STGC_DEFAULT), "committing " + m_file.string());
    m_root.Reset();
    Require(StgOpenStorage(ApiPath().c_str(), nullptr, kWriteMode, nullptr, 0, m_root.Address()),
            "reopening " + m_file.string());
  }

  void Finish() {
    Require(m_root->Commit(STGC_DEFAULT), "committing " + m_file.string());
    m_root.Reset();
  }

  IStorage* Root() const { return m_root.Get(); }

  // The storage that holds the last name of path, the storages on the way created as needed.
  InterfaceRef<IStorage> Parent(std::string_view path) {
    const std::vector<OleString> names = Names(path);
    InterfaceRef<IStorage> storage;
    storage = m_root.Get();
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      InterfaceRef<IStorage> next;
      HRESULT hr =
          storage->OpenStorage(names[i].c_str(), nullptr, kWriteMode, nullptr, 0, next.Address());
      if (hr == STG_E_FILENOTFOUND) {
        hr = storage->CreateStorage(names[i].c_str(), kWriteMode, 0, 0, next.Address());
      }
      Require(hr, "opening the storages of " + std::string(path));
      storage = next.Get();
    }
    return storage;
  }

  InterfaceRef<IStream> Create(std::string_view path) {
    InterfaceRef<IStream> stream;
    Require(Parent(path)->CreateStream(Names(path).back().c_str(), kWriteMode | STGM_CREATE, 0, 0,
                                       stream.Address()),
            "creating " + std::string(path));
    return stream;
  }

  InterfaceRef<IStream> Open(std::string_view path) {
    InterfaceRef<IStream> stream;
    Require(Parent(path)->OpenStream(Names(path).back().c_str(), nullptr, kWriteMode, 0,
                                     stream.Address()),
            "opening " + std::string(path));
    return stream;
  }

  // A whole stream, written in pieces of at most 16 KiB as a program would.
  void Put(std::string_view path, const std::string& bytes) {
    InterfaceRef<IStream> stream = Create(path);
    Write(stream.Get(), bytes, path);
    Expect(path, bytes);
  }

  void Destroy(std::string_view path) {
    Require(Parent(path)->DestroyElement(Names(path).back().c_str()),
            "destroying " + std::string(path));
    fs::remove_all(m_expected / path);
  }

  void MakeStorage(std::string_view path) {
    InterfaceRef<IStorage> storage;
    Require(Parent(path)->CreateStorage(Names(path).back().c_str(), kWriteMode, 0, 0,
                                        storage.Address()),
            "creating the storage " + std::string(path));
    fs::create_directories(m_expected / path);
  }

  void Expect(std::string_view path, const std::string& bytes) const {
    const fs::path host = m_expected / path;
    fs::create_directories(host.parent_path());
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) Require(E_FAIL, "writing " + host.string());
  }

  static void Write(IStream* stream, std::string_view bytes, std::string_view path) {
    constexpr std::size_t kPiece = 16384;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      const std::string_view piece = bytes.substr(at, kPiece);
      ULONG written = 0;
      Require(stream->Write(piece.data(), static_cast<ULONG>(piece.size()), &written),
              "writing " + std::string(path));
      if (written != piece.size()) Require(E_FAIL, "writing all of " + std::string(path));
    }
  }

 private:
  static std::vector<OleString> Names(std::string_view path) {
    const std::optional<std::vector<OleString>> names = morvanite::tools::ParseElementPath(path);
    if (!names) Require(E_INVALIDARG, "parsing " + std::string(path));
    return *names;
  }

  OleString ApiPath() const { return Ole(fs::absolute(m_file).string()); }

  fs::path m_file;
  fs::path m_expected;
  InterfaceRef<IStorage> m_root;
};

void SetSize(IStream* stream, std::uint64_t size, std::string_view path) {
  Require(stream->SetSize(ULARGE_INTEGER{size}), "resizing " + std::string(path));
}

void SeekEnd(IStream* stream, std::string_view path) {
  Require(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_END, nullptr), "seeking " + std::string(path));
}

// Streams in the mini stream, at its limits, and just past it.
void Mini(const fs::path& out) {
  Sample sample(out, "mini");
  sample.Put("small", Pattern<std::string>(100, 1));
  sample.Put("empty", "");
  sample.Put("largest_mini", Pattern<std::string>(4095, 2));
  sample.Put("at_cutoff", Pattern<std::string>(4096, 3));
  sample.Finish();
}

// A stream of several MiB: more FAT sectors than the header lists, so the DIFAT is needed.
void Large(const fs::path& out) {
  Sample sample(out, "large");
  sample.Put("large", Pattern<std::string>((8 << 20) + 123, 4));
  sample.Put("note", Pattern<std::string>(300, 5));
  sample.Finish();
}

void Storages(const fs::path& out) {
  Sample sample(out, "storages");
  sample.Put("top", Pattern<std::string>(50, 6));
  sample.Put("dir/inner", Pattern<std::string>(5000, 7));
  sample.Put("dir/deeper/leaf", Pattern<std::string>(70, 8));
  sample.Put("dir/deeper/big", Pattern<std::string>(70000, 9));
  sample.MakeStorage("empty_dir");
  sample.Finish();
}

// Streams that cross the cutoff, up and down, within a session and across sessions.
void Cutoff(const fs::path& out) {
  Sample sample(out, "cutoff");
  sample.Put("up", Pattern<std::string>(3000, 10));
  sample.Put("down", Pattern<std::string>(9000, 11));
  sample.Put("down_and_on", Pattern<std::string>(10000, 12));
  sample.Put("up_and_down", Pattern<std::string>(100, 13));
  sample.Reopen();
  {
    const std::string tail = Pattern<std::string>(6000, 14);
    InterfaceRef<IStream> up = sample.Open("up");
    SeekEnd(up.Get(), "up");
    Sample::Write(up.Get(), tail, "up");
    sample.Expect("up", Pattern<std::string>(3000, 10) + tail);
  }
  {
    InterfaceRef<IStream> down = sample.Open("down");
    SetSize(down.Get(), 1234, "down");
    sample.Expect("down", Pattern<std::string>(9000, 11).substr(0, 1234));
  }
  {
    const std::string more = Pattern<std::string>(500, 15);
    InterfaceRef<IStream> stream = sample.Open("down_and_on");
    SetSize(stream.Get(), 2000, "down_and_on");
    SeekEnd(stream.Get(), "down_and_on");
    Sample::Write(stream.Get(), more, "down_and_on");
    sample.Expect("down_and_on", Pattern<std::string>(10000, 12).substr(0, 2000) + more);
  }
  {
    // Grown past the cutoff by a write far past the end (the gap reads as zeros), then cut.
    const std::string more = Pattern<std::string>(1000, 16);
    InterfaceRef<IStream> stream = sample.Open("up_and_down");
    Require(stream->Seek(LARGE_INTEGER{7000}, STREAM_SEEK_SET, nullptr), "seeking up_and_down");
    Sample::Write(stream.Get(), more, "up_and_down");
    SetSize(stream.Get(), 4095, "up_and_down");
    std::string expected = Pattern<std::string>(100, 13) + std::string(6900, '\0') + more;
    sample.Expect("up_and_down", expected.substr(0, 4095));
  }
  sample.Finish();
}

// 100,000 streams in one storage: readers that walk the tree recursively need it balanced.
void Many(const fs::path& out) {
  Sample sample(out, "many");
  constexpr int kStreams = 100000;
  IStorage* root = sample.Root();
  for (int i = 0; i < kStreams; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "s%05d", i);
    const std::string bytes = std::string(name) + std::string(static_cast<std::size_t>(i % 5), '+');
    InterfaceRef<IStream> stream;
    Require(root->CreateStream(Ole(name).c_str(), kWriteMode, 0, 0, stream.Address()), name);
    Sample::Write(stream.Get(), bytes, name);
    sample.Expect(name, bytes);
  }
  sample.Finish();
}

// A later session replaces one stream, destroys others, and adds one into the space they left.
void Edited(const fs::path& out) {
  Sample sample(out, "edited");
  sample.Put("keep", Pattern<std::string>(200, 17));
  sample.Put("replaced", Pattern<std::string>(5000, 18));
  sample.Put("destroyed_small", Pattern<std::string>(300, 19));
  sample.Put("destroyed_large", Pattern<std::string>(6000, 20));
  sample.Put("sub/kept", Pattern<std::string>(9000, 21));
  sample.Put("gone/inside", Pattern<std::string>(40, 22));
  sample.Reopen();
  sample.Put("replaced", Pattern<std::string>(700, 23));
  sample.Destroy("destroyed_small");
  sample.Destroy("destroyed_large");
  sample.Destroy("gone");
  sample.Put("added", Pattern<std::string>(7000, 24));
  sample.Finish();
}

// A version 4 file (4096-byte sectors) of every kind of element, changed in a later session.
void Version4(const fs::path& out) {
  Sample sample(out, "version4", 4096);
  sample.Put("small", Pattern<std::string>(100, 25));
  sample.Put("at_cutoff", Pattern<std::string>(4096, 26));
  sample.Put("large", Pattern<std::string>((1 << 20) + 77, 27));
  sample.Put("dir/inner", Pattern<std::string>(5000, 28));
  sample.Put("dir/deeper/leaf", Pattern<std::string>(70, 29));
  sample.Put("destroyed", Pattern<std::string>(9000, 30));
  sample.MakeStorage("empty_dir");
  sample.Reopen();
  sample.Put("small", Pattern<std::string>(7000, 31));
  sample.Destroy("destroyed");
  sample.Put("added", Pattern<std::string>(300, 32));
  sample.Finish();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_samples OUTDIR\n", stderr);
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out);
  OleInitialize(nullptr);
  Mini(out);
  Large(out);
  Storages(out);
  Cutoff(out);
  Many(out);
  Edited(out);
  Version4(out);
  OleUninitialize();
  return 0;
}
