// Building a tree of new elements below a storage, a storage at a time, each given its metadata:
// what a copy of an element and an import make.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tools/ole_text.h"
#include "tools/tree_walk.h"

namespace morvanite::tools {

// A storage's class id and state bits (its times are its parent's to set).
HRESULT SetStorageMetadata(IStorage* storage, const Metadata& metadata);

// Each call returns kExitOk or the failure it reported, naming the element's path and where.
// New elements are created without STGM_CREATE, so that none replaces an existing one.
class TreeBuilder {
 public:
  TreeBuilder(IStorage* top, std::string where) : m_top(top), m_where(std::move(where)) {}

  // A new storage in the one being built, which the next elements go into.
  int BeginStorage(const OleString& name);
  // Ends the storage begun last, which then has its metadata.
  int EndStorage(const Metadata& metadata);
  // A new stream in the storage being built, its bytes written by fill (which reports its own
  // failure), then its times set.
  int AddStream(const OleString& name, const Metadata& metadata,
                const std::function<int(IStream*, const std::string& shown)>& fill);
  // The storages begun and not ended.
  std::size_t Depth() const { return m_open.size(); }

 private:
  IStorage* Current() const { return m_open.empty() ? m_top : m_open.back().second.Get(); }
  std::string Shown(const OleString& name) const;

  IStorage* m_top;
  std::string m_where;
  std::vector<std::pair<OleString, InterfaceRef<IStorage>>> m_open;
};

}  // namespace morvanite::tools
