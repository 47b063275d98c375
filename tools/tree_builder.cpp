/*
 * Creates storages and streams below a top storage, with m_open as the stack of storages begun and
 * not yet ended. A new element goes into the last of them, or into the top when there is none.
 * Each BeginStorage needs its EndStorage, which sets the metadata and goes back to the parent.
 * Nothing is committed here.
 */
#include "tools/tree_builder.h"

#include "tools/element_path.h"
#include "tools/report.h"
#include "tools/storage_path.h"

namespace morvanite::tools {

HRESULT SetStorageMetadata(IStorage* storage, const Metadata& metadata) {
  const HRESULT hr = storage->SetClass(metadata.clsid);
  // The mask of all ones also clears the bits that are zero in metadata.
  return FAILED(hr) ? hr : storage->SetStateBits(metadata.state_bits, ~DWORD{0});
}

std::string TreeBuilder::Shown(const OleString& name) const {
  std::vector<OleString> path;
  path.reserve(m_open.size() + 1);
  for (const auto& open : m_open) path.push_back(open.first);
  path.push_back(name);
  return DisplayPath(path) + " " + m_where;
}

int TreeBuilder::BeginStorage(const OleString& name) {
  InterfaceRef<IStorage> storage;
  const HRESULT hr = Current()->CreateStorage(name.c_str(), kWriteElement, 0, 0, storage.Address());
  if (FAILED(hr)) return Fail("cannot make the storage " + Shown(name), hr);
  m_open.emplace_back(name, storage);
  return kExitOk;
}

int TreeBuilder::EndStorage(const Metadata& metadata) {
  // Copied because pop_back destroys the entry. After the pop, Shown puts the name behind its
  // parents again, so the message has the full path. A storage must be open here.
  const OleString name = m_open.back().first;
  HRESULT hr = SetStorageMetadata(m_open.back().second.Get(), metadata);
  m_open.pop_back();  // released before its parent sets its times
  if (SUCCEEDED(hr)) {
    hr = Current()->SetElementTimes(name.c_str(), &metadata.created, nullptr, &metadata.modified);
  }
  if (FAILED(hr)) return Fail("cannot set the metadata of " + Shown(name), hr);
  return kExitOk;
}

int TreeBuilder::AddStream(const OleString& name, const Metadata& metadata,
                           const std::function<int(IStream*, const std::string& shown)>& fill) {
  {
    InterfaceRef<IStream> stream;
    const HRESULT hr = Current()->CreateStream(name.c_str(), kWriteElement, 0, 0, stream.Address());
    if (FAILED(hr)) return Fail("cannot make the stream " + Shown(name), hr);
    if (const int status = fill(stream.Get(), Shown(name)); status != kExitOk) return status;
  }
  // The block above has released the stream by now. The null leaves the access time alone.
  const HRESULT hr =
      Current()->SetElementTimes(name.c_str(), &metadata.created, nullptr, &metadata.modified);
  if (FAILED(hr)) return Fail("cannot set the times of " + Shown(name), hr);
  return kExitOk;
}

}  // namespace morvanite::tools
