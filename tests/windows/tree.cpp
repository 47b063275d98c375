/*
 * Walks an open storage depth first into a flat list of elements, and formats that list as text.
 * ReadStorage records the storage itself, then visits its sorted children, calling itself for
 * storages and ReadStream for streams. One path vector is shared by the whole descent and grows
 * and shrinks with it. A failure stays with the element it struck while the walk goes on to the
 * next sibling, and the first failure is also passed up as the result.
 */
#include "tests/windows/tree.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "frame/interface_ref.h"

namespace morvanite::interchange {
namespace {

// Structured storage requires exclusive sharing for elements opened inside a storage, even when
// they are only read.
constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

struct Child {
  OleString name;
  bool is_storage = false;
};

HRESULT ListChildren(IStorage* storage, std::vector<Child>* children) {
  InterfaceRef<IEnumSTATSTG> elements;
  HRESULT hr = storage->EnumElements(0, nullptr, 0, elements.Address());
  if (FAILED(hr)) return hr;
  for (;;) {
    STATSTG stat{};
    ULONG fetched = 0;
    hr = elements->Next(1, &stat, &fetched);
    if (FAILED(hr)) return hr;
    if (fetched == 0) break;
    if (stat.pwcsName != nullptr) {
      children->push_back({OleString(stat.pwcsName), stat.type == STGTY_STORAGE});
      // The enumerator allocates each name with the COM task allocator and leaves the caller to
      // free it.
      CoTaskMemFree(stat.pwcsName);
    }
  }
  // Enumeration order is not promised, so sorting makes listings comparable. The order is by code
  // unit: "Two" comes before "one".
  std::sort(children->begin(), children->end(),
            [](const Child& a, const Child& b) { return a.name < b.name; });
  return S_OK;
}

void ReadStream(IStorage* parent, const OleString& name, Element* element) {
  InterfaceRef<IStream> stream;
  element->error = parent->OpenStream(name.c_str(), nullptr, kReadMode, 0, stream.Address());
  if (FAILED(element->error)) return;
  STATSTG stat{};
  // Without the name, Stat allocates nothing that would have to be freed here.
  element->error = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(element->error)) return;
  element->size = stat.cbSize.QuadPart;
  std::vector<Bytef> buffer(1 << 16);
  // This is zlib's starting value, which an empty stream keeps as its checksum.
  uLong crc = crc32(0, nullptr, 0);
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &got);
    // The count and checksum of the bytes read before the failure are still kept.
    if (FAILED(hr)) {
      element->error = hr;
      break;
    }
    if (got == 0) break;
    crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
    element->read += got;
  }
  element->crc = static_cast<std::uint32_t>(crc);
}

HRESULT ReadStorage(IStorage* storage, std::vector<OleString>& path, std::vector<Element>* tree) {
  Element self;
  self.path = path;
  self.is_storage = true;
  STATSTG stat{};
  self.error = storage->Stat(&stat, STATFLAG_NONAME);
  if (SUCCEEDED(self.error)) {
    self.clsid = stat.clsid;
    self.state_bits = stat.grfStateBits;
  }
  std::vector<Child> children;
  if (SUCCEEDED(self.error)) self.error = ListChildren(storage, &children);
  HRESULT first = self.error;
  // Pushed before the children, so a parent precedes its contents and the root is element 0. The
  // error was copied to first beforehand because self is moved from here.
  tree->push_back(std::move(self));

  for (const Child& child : children) {
    path.push_back(child.name);
    HRESULT hr = S_OK;
    if (child.is_storage) {
      InterfaceRef<IStorage> sub;
      hr = storage->OpenStorage(child.name.c_str(), nullptr, kReadMode, nullptr, 0, sub.Address());
      if (SUCCEEDED(hr)) {
        hr = ReadStorage(sub.Get(), path, tree);
      } else {
        // ReadStorage never ran for this child, so its element has to be added here; otherwise the
        // listing would lose it.
        Element failed;
        failed.path = path;
        failed.is_storage = true;
        failed.error = hr;
        tree->push_back(std::move(failed));
      }
    } else {
      Element stream;
      stream.path = path;
      ReadStream(storage, child.name, &stream);
      hr = stream.error;
      tree->push_back(std::move(stream));
    }
    if (SUCCEEDED(first) && FAILED(hr)) first = hr;
    // Undoes the push above, so the next sibling starts from this storage's own path.
    path.pop_back();
  }
  return first;
}

std::string GuidText(const GUID& g) {
  // The text is 38 characters with braces and hyphens, plus the terminator.
  char text[40];
  std::snprintf(text, sizeof text, "{%08" PRIX32 "-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<std::uint32_t>(g.Data1), static_cast<unsigned>(g.Data2),
                static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

}  // namespace

HRESULT ReadTree(IStorage* root, std::vector<Element>* tree) {
  std::vector<OleString> path;
  return ReadStorage(root, path, tree);
}

std::string PathText(const std::vector<OleString>& path) {
  if (path.empty()) return "/";
  std::string text;
  for (const OleString& name : path) text += "/" + Escape(name.c_str());
  return text;
}

std::string FormatTree(const std::vector<Element>& tree) {
  std::string out;
  char field[64];
  for (const Element& e : tree) {
    if (e.is_storage) {
      out += "storage " + PathText(e.path) + " clsid=" + GuidText(e.clsid);
      std::snprintf(field, sizeof field, " state=0x%08" PRIX32, e.state_bits);
      out += field;
    } else {
      std::snprintf(field, sizeof field, " size=%" PRIu64 " crc32=%08" PRIX32, e.size, e.crc);
      out += "stream " + PathText(e.path) + field;
      if (e.read != e.size) {
        std::snprintf(field, sizeof field, " read=%" PRIu64, e.read);
        out += field;
      }
    }
    if (FAILED(e.error)) {
      std::snprintf(field, sizeof field, " error=0x%08" PRIX32,
                    static_cast<std::uint32_t>(e.error));
      out += field;
    }
    out += "\n";
  }
  return out;
}

}  // namespace morvanite::interchange
