// Visiting every element below a storage, in the order a listing shows them, without recursion:
// one level is kept per storage open on the way, so that a tree nested however deep cannot
// exhaust the stack.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tools/commands.h"
#include "tools/ole_text.h"

namespace morvanite::tools {

// What a copy of an element keeps besides its bytes. A stream's class id and state bits have no
// setter in the API, so only a storage's are kept.
struct Metadata {
  CLSID clsid{};
  DWORD state_bits = 0;
  FILETIME created{};
  FILETIME modified{};
};

struct ElementInfo {
  OleString name;
  DWORD type = 0;
  std::uint64_t size = 0;
  Metadata metadata;
};

// The element's info from its STATSTG, which keeps its name.
ElementInfo InfoOf(STATSTG* stat);

// What a walk does at each element. path leads from the storage the walk starts at to the
// element (empty for that storage itself). Each returns kExitOk or the failure it reported,
// which ends the walk.
class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  TreeVisitor() = default;
  TreeVisitor(const TreeVisitor&) = delete;
  TreeVisitor& operator=(const TreeVisitor&) = delete;

  // A stream, in its open parent.
  virtual int Stream(IStorage* parent, const ElementInfo& stream,
                     std::span<const OleString> path) = 0;
  // A storage, open, before the elements in it.
  virtual int Enter(IStorage* storage, const ElementInfo& info,
                    std::span<const OleString> path) = 0;
  // The same storage once every element in it was visited.
  virtual int Leave(IStorage* storage, const ElementInfo& info,
                    std::span<const OleString> path) = 0;
  // An element neither a stream nor a storage, which has nothing to walk into. By default it
  // ends the walk, reported with where.
  virtual int Other(const ElementInfo& info, std::span<const OleString> path,
                    const std::string& where);
  // The storage at path (the walk's own when path is empty) could not be opened or its elements
  // read, failing with hr. The walk ends with what this returns: by default the failure,
  // reported with where.
  virtual int Unreadable(const ElementInfo& info, std::span<const OleString> path,
                         const std::string& where, HRESULT hr);
};

// Walks storage, whose own info is top; failures to read the tree are reported with where (for
// instance "in f.stg") after the path.
int WalkTree(IStorage* storage, const ElementInfo& top, TreeVisitor& visitor,
             const std::string& where);

// The root storage of file opened to be read, and its info (with no name); a failure to do
// either is reported and returned.
int OpenRootToRead(const FileArgument& file, InterfaceRef<IStorage>* root, ElementInfo* top);

// The info of parent's element of that name, a storage or a stream, which is opened to be read
// and released again.
HRESULT StatElement(IStorage* parent, const OleString& name, ElementInfo* info);

}  // namespace morvanite::tools
