/*
 * Walks a tree of storages depth first with a stack of its own and calls a visitor at each
 * element. A level holds an open storage, its full list of children and the index of the next one;
 * a child storage adds a level, and a list used up removes one. A status other than kExitOk ends
 * the walk at once, without Leave for the storages still open. The other functions open a root or
 * describe a single element, in the same ElementInfo form.
 */
#include "tools/tree_walk.h"

#include <vector>

#include "frame/interface_ref.h"
#include "tools/element_path.h"
#include "tools/report.h"
#include "tools/storage_path.h"

namespace morvanite::tools {
namespace {

// Reads the whole list before any child is visited. After a failure, children holds what was read
// up to then.
HRESULT ReadChildren(IStorage* storage, std::vector<ElementInfo>* children) {
  InterfaceRef<IEnumSTATSTG> elements;
  HRESULT hr = storage->EnumElements(0, nullptr, 0, elements.Address());
  if (FAILED(hr)) return hr;
  for (;;) {
    STATSTG stat{};
    ULONG fetched = 0;
    hr = elements->Next(1, &stat, &fetched);
    if (FAILED(hr)) return hr;
    // S_FALSE is a success code, so the FAILED test lets it through; it marks the end of the list.
    if (hr == S_FALSE || fetched == 0) return S_OK;
    children->push_back(InfoOf(&stat));
  }
}

struct Level {
  InterfaceRef<IStorage> storage;
  ElementInfo info;
  std::vector<ElementInfo> children;
  std::size_t next = 0;
};

}  // namespace

int TreeVisitor::Other(const ElementInfo& /*info*/, std::span<const OleString> path,
                       const std::string& where) {
  return Fail(DisplayPath(path) + " " + where + " is neither a stream nor a storage");
}

int TreeVisitor::Unreadable(const ElementInfo& /*info*/, std::span<const OleString> path,
                            const std::string& where, HRESULT hr) {
  if (path.empty()) return Fail("cannot read the elements " + where, hr);
  return Fail("cannot read " + DisplayPath(path) + " " + where, hr);
}

// Copies the name, then frees the system's buffer and clears the pointer, so a second call on the
// same stat frees nothing and gives an empty name.
ElementInfo InfoOf(STATSTG* stat) {
  ElementInfo info;
  if (stat->pwcsName != nullptr) info.name = stat->pwcsName;
  CoTaskMemFree(stat->pwcsName);
  stat->pwcsName = nullptr;
  info.type = stat->type;
  info.size = stat->cbSize.QuadPart;
  info.metadata = {stat->clsid, stat->grfStateBits, stat->ctime, stat->mtime};
  return info;
}

int WalkTree(IStorage* storage, const ElementInfo& top, TreeVisitor& visitor,
             const std::string& where) {
  std::vector<OleString> path;
  std::vector<Level> levels(1);
  levels[0].storage = storage;
  levels[0].info = top;
  // Read before Enter, so the visitor never enters a storage whose elements cannot be listed.
  HRESULT hr = ReadChildren(storage, &levels[0].children);
  if (FAILED(hr)) return visitor.Unreadable(top, path, where, hr);
  if (const int status = visitor.Enter(storage, top, path); status != kExitOk) return status;
  for (;;) {
    // This reference is good only until levels grows or shrinks; both are followed by a new round,
    // which takes it afresh.
    Level& level = levels.back();
    if (level.next == level.children.size()) {
      if (const int status = visitor.Leave(level.storage.Get(), level.info, path);
          status != kExitOk) {
        return status;
      }
      levels.pop_back();
      // path is one shorter than levels, as the top has no name in it: inside a storage two below
      // the top there are 3 levels and 2 names. So the last level returns here, before a pop of an
      // empty path.
      if (levels.empty()) return kExitOk;
      path.pop_back();
      continue;
    }
    // The index moves on before the visit, so the walk resumes at the next child once a nested
    // storage is done.
    const ElementInfo& child = level.children[level.next++];
    path.push_back(child.name);
    if (child.type == STGTY_STREAM) {
      if (const int status = visitor.Stream(level.storage.Get(), child, path); status != kExitOk) {
        return status;
      }
      path.pop_back();
      continue;
    }
    if (child.type != STGTY_STORAGE) {
      if (const int status = visitor.Other(child, path, where); status != kExitOk) return status;
      path.pop_back();
      continue;
    }
    Level inner;
    inner.info = child;
    hr = level.storage->OpenStorage(child.name.c_str(), nullptr, kReadElement, nullptr, 0,
                                    inner.storage.Address());
    if (SUCCEEDED(hr)) hr = ReadChildren(inner.storage.Get(), &inner.children);
    if (FAILED(hr)) return visitor.Unreadable(inner.info, path, where, hr);
    if (const int status = visitor.Enter(inner.storage.Get(), inner.info, path);
        status != kExitOk) {
      return status;
    }
    // The child's name stays in path until its level is left, so the elements inside get their
    // full path.
    levels.push_back(std::move(inner));
  }
}

int OpenRootToRead(const FileArgument& file, InterfaceRef<IStorage>* root, ElementInfo* top) {
  HRESULT hr = StgOpenStorage(file.api.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr,
                              0, root->Address());
  if (FAILED(hr)) return Fail("cannot open " + file.shown, hr);
  STATSTG stat{};
  // No name is asked for, so InfoOf leaves it empty.
  hr = (*root)->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return Fail("cannot read the root of " + file.shown, hr);
  *top = InfoOf(&stat);
  return kExitOk;
}

// Tries the name as a storage, and after any failure as a stream, so an error returned then is the
// stream's. STATFLAG_DEFAULT has the system allocate the name, which InfoOf frees.
HRESULT StatElement(IStorage* parent, const OleString& name, ElementInfo* info) {
  STATSTG stat{};
  InterfaceRef<IStorage> storage;
  HRESULT hr =
      parent->OpenStorage(name.c_str(), nullptr, kReadElement, nullptr, 0, storage.Address());
  if (SUCCEEDED(hr)) {
    hr = storage->Stat(&stat, STATFLAG_DEFAULT);
  } else {
    InterfaceRef<IStream> stream;
    hr = parent->OpenStream(name.c_str(), nullptr, kReadElement, 0, stream.Address());
    if (SUCCEEDED(hr)) hr = stream->Stat(&stat, STATFLAG_DEFAULT);
  }
  if (FAILED(hr)) return hr;
  *info = InfoOf(&stat);
  return S_OK;
}

}  // namespace morvanite::tools
