#include "tests/windows/scenarios.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "frame/interface_ref.h"
#include "tests/windows/content.h"
#include "tests/windows/tree.h"

namespace morvanite::interchange {
namespace {

constexpr DWORD kWriteMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kCreateMode = STGM_CREATE | kWriteMode;

// Seed salts: the first content of a stream, and the writes made to it later.
constexpr std::uint64_t kCreated = 0;
constexpr std::uint64_t kAppended = 1;
constexpr std::uint64_t kOverwritten = 2;
constexpr std::uint64_t kRegrown = 3;

constexpr CLSID kRootClass = {
    0x5D2C41A0, 0x3E11, 0x4C7B, {0x9A, 0x10, 0x62, 0x7F, 0x01, 0xB3, 0x44, 0xC8}};
constexpr CLSID kFolderClass = {
    0x0AB3E7D2, 0x94C5, 0x4F01, {0x8E, 0x2B, 0x17, 0xD0, 0x6A, 0x39, 0xC4, 0x5E}};
constexpr CLSID kModifiedClass = {
    0x7E61F9B4, 0x2D03, 0x4A8C, {0xB5, 0x6E, 0x90, 0x4C, 0x21, 0xDA, 0x07, 0x13}};

OleString Name(std::string_view ascii) {
  OleString name;
  WidenAscii(ascii, &name);
  return name;
}

HRESULT SetSize(IStream* stream, std::uint64_t size) {
  ULARGE_INTEGER length{};
  length.QuadPart = size;
  return stream->SetSize(length);
}

HRESULT CreateStream(IStorage* parent, const OleString& name, InterfaceRef<IStream>* stream) {
  stream->Reset();
  return parent->CreateStream(name.c_str(), kCreateMode, 0, 0, stream->Address());
}

HRESULT OpenStream(IStorage* parent, const OleString& name, InterfaceRef<IStream>* stream) {
  stream->Reset();
  return parent->OpenStream(name.c_str(), nullptr, kWriteMode, 0, stream->Address());
}

// A new stream holding the first `size` bytes of its name's content.
HRESULT AddStream(IStorage* parent, const OleString& name, std::uint64_t size) {
  InterfaceRef<IStream> stream;
  HRESULT hr = CreateStream(parent, name, &stream);
  if (FAILED(hr)) return hr;
  return WriteContent(stream.Get(), SeedOf(name, kCreated), 0, size);
}

HRESULT AddStorage(IStorage* parent, const OleString& name, InterfaceRef<IStorage>* storage) {
  storage->Reset();
  return parent->CreateStorage(name.c_str(), kCreateMode, 0, 0, storage->Address());
}

HRESULT NewDocfile(const OLECHAR* path, InterfaceRef<IStorage>* root) {
  return StgCreateDocfile(path, kCreateMode, 0, root->Address());
}

HRESULT ReopenDocfile(const OLECHAR* path, InterfaceRef<IStorage>* root) {
  root->Reset();
  return StgOpenStorage(path, nullptr, kWriteMode, nullptr, 0, root->Address());
}

#define RETURN_IF_FAILED(expr)   \
  do {                           \
    const HRESULT hr_ = (expr);  \
    if (FAILED(hr_)) return hr_; \
  } while (false)

// Over a thousand streams in the root and a few hundred in a storage: many directory sectors,
// a deep tree, and sizes on both sides of the cutoff.
HRESULT WriteMany(const OLECHAR* path) {
  InterfaceRef<IStorage> root;
  RETURN_IF_FAILED(NewDocfile(path, &root));
  char name[32];
  for (unsigned i = 0; i < 1200; ++i) {
    std::snprintf(name, sizeof name, "s%u", i);
    RETURN_IF_FAILED(AddStream(root.Get(), Name(name), (i * 97U) % 9000U));
  }
  InterfaceRef<IStorage> folder;
  RETURN_IF_FAILED(AddStorage(root.Get(), Name("folder"), &folder));
  for (unsigned i = 0; i < 300; ++i) {
    std::snprintf(name, sizeof name, "entry %03u", i);
    RETURN_IF_FAILED(AddStream(folder.Get(), Name(name), (i * 131U) % 6000U));
  }
  return S_OK;
}

// Streams of megabytes: past the size where the FAT needs DIFAT sectors, and exact multiples of
// the sector and mini-stream sizes.
HRESULT WriteLarge(const OLECHAR* path) {
  InterfaceRef<IStorage> root;
  RETURN_IF_FAILED(NewDocfile(path, &root));
  RETURN_IF_FAILED(AddStream(root.Get(), Name("huge"), 8 * 1024 * 1024 + 1));
  RETURN_IF_FAILED(AddStream(root.Get(), Name("medium"), 1000003));
  RETURN_IF_FAILED(AddStream(root.Get(), Name("sectors"), std::uint64_t{512} * 1000));
  RETURN_IF_FAILED(AddStream(root.Get(), Name("tiny"), 10));
  return S_OK;
}

// Storages three deep with classes, and names at the edges of what is allowed.
HRESULT WriteNested(const OLECHAR* path) {
  InterfaceRef<IStorage> root;
  RETURN_IF_FAILED(NewDocfile(path, &root));
  RETURN_IF_FAILED(root->SetClass(kRootClass));
  RETURN_IF_FAILED(AddStream(root.Get(), Name("alpha"), 100));
  const OLECHAR reserved[] = {0x05, 'P', 'r', 'o', 'p', 's', 0};
  RETURN_IF_FAILED(AddStream(root.Get(), reserved, 200));
  const OLECHAR accented[] = {'G', 'r', 0x00FC, 0x00DF, 'e', 0};
  RETURN_IF_FAILED(AddStream(root.Get(), accented, 300));
  RETURN_IF_FAILED(AddStream(root.Get(), Name("abcdefghijklmnopqrstuvwxyz01234"), 4097));
  InterfaceRef<IStorage> empty;
  RETURN_IF_FAILED(AddStorage(root.Get(), Name("empty"), &empty));

  InterfaceRef<IStorage> beta;
  RETURN_IF_FAILED(AddStorage(root.Get(), Name("Beta"), &beta));
  RETURN_IF_FAILED(beta->SetClass(kFolderClass));
  RETURN_IF_FAILED(AddStream(beta.Get(), Name("one"), 5000));
  RETURN_IF_FAILED(AddStream(beta.Get(), Name("Two"), 0));
  InterfaceRef<IStorage> deeper;
  RETURN_IF_FAILED(AddStorage(beta.Get(), Name("deeper"), &deeper));
  RETURN_IF_FAILED(AddStream(deeper.Get(), Name("leaf"), 4096));
  RETURN_IF_FAILED(AddStream(deeper.Get(), Name("alpha"), 64));
  InterfaceRef<IStorage> deepest;
  RETURN_IF_FAILED(AddStorage(deeper.Get(), Name("deepest"), &deepest));
  RETURN_IF_FAILED(AddStream(deepest.Get(), Name("bottom"), 4095));
  return S_OK;
}

// Streams moved across the 4096-byte cutoff both ways, within one open and in a later one.
HRESULT WriteCutoff(const OLECHAR* path) {
  InterfaceRef<IStorage> root;
  RETURN_IF_FAILED(NewDocfile(path, &root));
  for (const unsigned size : {4095U, 4096U, 4097U, 63U, 64U, 65U}) {
    char name[32];
    std::snprintf(name, sizeof name, "edge%u", size);
    RETURN_IF_FAILED(AddStream(root.Get(), Name(name), size));
  }
  InterfaceRef<IStream> stream;
  const OleString grow = Name("grow");
  RETURN_IF_FAILED(CreateStream(root.Get(), grow, &stream));
  RETURN_IF_FAILED(WriteContent(stream.Get(), SeedOf(grow, kCreated), 0, 100));
  RETURN_IF_FAILED(WriteContent(stream.Get(), SeedOf(grow, kCreated), 100, 10000));

  const OleString shrink = Name("shrink");
  RETURN_IF_FAILED(CreateStream(root.Get(), shrink, &stream));
  RETURN_IF_FAILED(WriteContent(stream.Get(), SeedOf(shrink, kCreated), 0, 10000));
  RETURN_IF_FAILED(SetSize(stream.Get(), 100));

  // Zero-extended by SetSize to exactly the cutoff, which puts it in regular sectors.
  const OleString padded = Name("padded");
  RETURN_IF_FAILED(CreateStream(root.Get(), padded, &stream));
  RETURN_IF_FAILED(WriteContent(stream.Get(), SeedOf(padded, kCreated), 0, 4000));
  RETURN_IF_FAILED(SetSize(stream.Get(), 4096));

  const OleString bounce = Name("bounce");
  RETURN_IF_FAILED(CreateStream(root.Get(), bounce, &stream));
  RETURN_IF_FAILED(WriteContent(stream.Get(), SeedOf(bounce, kCreated), 0, 5000));
  RETURN_IF_FAILED(SetSize(stream.Get(), 10));
  RETURN_IF_FAILED(WriteContent(stream.Get(), SeedOf(bounce, kRegrown), 10, 9000));
  RETURN_IF_FAILED(SetSize(stream.Get(), 4095));

  RETURN_IF_FAILED(AddStream(root.Get(), Name("later grow"), 3000));
  RETURN_IF_FAILED(AddStream(root.Get(), Name("later shrink"), 6000));
  stream.Reset();

  // A second open of the file moves the last two across.
  RETURN_IF_FAILED(ReopenDocfile(path, &root));
  const OleString later_grow = Name("later grow");
  RETURN_IF_FAILED(OpenStream(root.Get(), later_grow, &stream));
  RETURN_IF_FAILED(WriteContent(stream.Get(), SeedOf(later_grow, kAppended), 3000, 6000));
  const OleString later_shrink = Name("later shrink");
  RETURN_IF_FAILED(OpenStream(root.Get(), later_shrink, &stream));
  RETURN_IF_FAILED(SetSize(stream.Get(), 3000));
  RETURN_IF_FAILED(WriteContent(stream.Get(), SeedOf(later_shrink, kOverwritten), 2900, 3000));
  return S_OK;
}

bool Within(const std::vector<OleString>& path, const std::vector<OleString>& ancestor) {
  return path.size() >= ancestor.size() &&
         std::equal(ancestor.begin(), ancestor.end(), path.begin());
}

// Opens the storages along path for writing, one level at a time from the root, and keeps each
// open while the next is used: the system's implementation reverts every element opened below a
// storage once its last reference goes.
HRESULT OpenStoragePath(IStorage* root, const std::vector<OleString>& path,
                        std::vector<InterfaceRef<IStorage>>* chain) {
  chain->assign(1, InterfaceRef<IStorage>());
  chain->back() = root;
  for (const OleString& name : path) {
    InterfaceRef<IStorage> sub;
    RETURN_IF_FAILED(
        chain->back()->OpenStorage(name.c_str(), nullptr, kWriteMode, nullptr, 0, sub.Address()));
    chain->push_back(sub);
  }
  return S_OK;
}

HRESULT ModifyElement(IStorage* root, const Element& element, unsigned action) {
  const std::vector<OleString> parent_path(element.path.begin(), element.path.end() - 1);
  const OleString& name = element.path.back();
  std::vector<InterfaceRef<IStorage>> chain;
  RETURN_IF_FAILED(OpenStoragePath(root, parent_path, &chain));
  IStorage* parent = chain.back().Get();
  if (action == 3) return parent->DestroyElement(name.c_str());
  if (element.is_storage) {
    InterfaceRef<IStorage> storage;
    RETURN_IF_FAILED(
        parent->OpenStorage(name.c_str(), nullptr, kWriteMode, nullptr, 0, storage.Address()));
    return storage->SetClass(kModifiedClass);
  }
  InterfaceRef<IStream> stream;
  RETURN_IF_FAILED(OpenStream(parent, name, &stream));
  switch (action) {
    case 0:
      return WriteContent(stream.Get(), SeedOf(name, kAppended), element.size, element.size + 5000);
    case 1:
      return SetSize(stream.Get(), element.size / 2);
    default: {
      const std::uint64_t begin = element.size / 3;
      return WriteContent(stream.Get(), SeedOf(name, kOverwritten), begin,
                          std::min<std::uint64_t>(begin + 100, element.size));
    }
  }
}

}  // namespace

const std::vector<std::string_view>& ScenarioNames() {
  static const std::vector<std::string_view> names = {"many", "large", "nested", "cutoff"};
  return names;
}

HRESULT WriteScenario(std::string_view name, const OLECHAR* path) {
  if (name == "many") return WriteMany(path);
  if (name == "large") return WriteLarge(path);
  if (name == "nested") return WriteNested(path);
  if (name == "cutoff") return WriteCutoff(path);
  return E_INVALIDARG;
}

HRESULT ModifyFile(const OLECHAR* path, std::vector<std::string>* touched) {
  InterfaceRef<IStorage> root;
  RETURN_IF_FAILED(ReopenDocfile(path, &root));
  std::vector<Element> tree;
  RETURN_IF_FAILED(ReadTree(root.Get(), &tree));

  // The action of each element follows from its place in the sorted tree: 0 append past the
  // cutoff, 1 halve, 2 overwrite in the middle, 3 destroy, 4 leave alone; a storage takes a new
  // class for 0 to 2. Nothing inside a destroyed storage is changed before it goes.
  std::vector<std::vector<OleString>> destroyed;
  for (std::size_t i = 1; i < tree.size(); ++i) {
    const Element& element = tree[i];
    bool gone = false;
    for (const auto& storage : destroyed) gone = gone || Within(element.path, storage);
    if (gone) {
      touched->push_back(PathText(element.path));
      continue;
    }
    const auto action = static_cast<unsigned>(i % 5);
    if (action == 4 || (action == 2 && !element.is_storage && element.size == 0)) continue;
    if (action == 3) destroyed.push_back(element.path);
    RETURN_IF_FAILED(ModifyElement(root.Get(), element, action));
    touched->push_back(PathText(element.path));
  }

  const OleString added = Name("zz added");
  RETURN_IF_FAILED(AddStream(root.Get(), added, 6000));
  InterfaceRef<IStorage> folder;
  RETURN_IF_FAILED(AddStorage(root.Get(), Name("zz folder"), &folder));
  RETURN_IF_FAILED(AddStream(folder.Get(), Name("inner"), 300));
  touched->push_back(PathText({added}));
  touched->push_back(PathText({Name("zz folder")}));
  touched->push_back(PathText({Name("zz folder"), Name("inner")}));
  return S_OK;
}

}  // namespace morvanite::interchange
