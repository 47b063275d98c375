/*
 * Copies one element between storages by replaying it into a TreeBuilder over the destination.
 * CopyElement hands a lone stream straight to the builder; a storage it opens and walks, and
 * CopyVisitor turns each callback into a builder call, so the nesting of the walk becomes the
 * nesting of the copy. Either way, stream bytes pass through CopyStreamOf into CopyStreamBytes.
 * Failures are reported where they occur and come back as the exit status.
 */
#include "tools/element_copy.h"

#include <vector>

#include "frame/interface_ref.h"
#include "tools/element_path.h"
#include "tools/report.h"
#include "tools/storage_path.h"
#include "tools/tree_builder.h"

namespace morvanite::tools {
namespace {

// The bytes of parent's stream of that name into copy, shown as the copy's path.
int CopyStreamOf(IStorage* parent, const OleString& name, IStream* copy, const std::string& shown) {
  InterfaceRef<IStream> source;
  const HRESULT hr = parent->OpenStream(name.c_str(), nullptr, kReadElement, 0, source.Address());
  if (FAILED(hr)) return Fail("cannot copy into " + shown, hr);
  return CopyStreamBytes(source.Get(), copy, shown);
}

// Each element met is made anew in the builder: a storage on entering it, given its metadata on
// leaving it, once everything in it is made.
class CopyVisitor : public TreeVisitor {
 public:
  CopyVisitor(TreeBuilder* builder, OleString new_name)
      : m_builder(builder), m_new_name(std::move(new_name)) {}

  int Stream(IStorage* parent, const ElementInfo& stream,
             std::span<const OleString> /*path*/) override {
    // The lambda captures parent and stream by reference, so it may be run only during this call.
    return m_builder->AddStream(stream.name, stream.metadata,
                                [&](IStream* copy, const std::string& shown) {
                                  return CopyStreamOf(parent, stream.name, copy, shown);
                                });
  }
  int Enter(IStorage* /*storage*/, const ElementInfo& info,
            std::span<const OleString> path) override {
    // An empty path marks the storage the walk starts from, the only one renamed: copying "a" as
    // "b" turns "a/c" into "b/c".
    return m_builder->BeginStorage(path.empty() ? m_new_name : info.name);
  }
  int Leave(IStorage* /*storage*/, const ElementInfo& info,
            std::span<const OleString> /*path*/) override {
    return m_builder->EndStorage(info.metadata);
  }

 private:
  // Not owned: CopyElement declares the builder before the visitor, so it outlives it.
  TreeBuilder* m_builder;
  OleString m_new_name;
};

}  // namespace

int CopyStreamBytes(IStream* from, IStream* to, const std::string& shown) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ULONG read = 0;
    HRESULT hr = from->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read);
    if (FAILED(hr)) return Fail("cannot copy the bytes of " + shown, hr);
    // Only a read of zero bytes ends the copy; a short one does not. With full reads, 150,000
    // bytes go as 65,536, 65,536 and 18,928, then zero. An empty stream writes nothing and
    // succeeds.
    if (read == 0) return kExitOk;
    hr = to->Write(buffer.data(), read, nullptr);
    if (FAILED(hr)) return Fail("cannot write " + shown, hr);
  }
}

int CopyElement(IStorage* from, const ElementInfo& info, IStorage* to, const OleString& new_name,
                const std::string& where) {
  TreeBuilder builder(to, where);
  if (info.type == STGTY_STREAM) {
    return builder.AddStream(new_name, info.metadata, [&](IStream* copy, const std::string& shown) {
      return CopyStreamOf(from, info.name, copy, shown);
    });
  }
  InterfaceRef<IStorage> source;
  const HRESULT hr =
      from->OpenStorage(info.name.c_str(), nullptr, kReadElement, nullptr, 0, source.Address());
  if (FAILED(hr)) {
    return Fail(
        "cannot copy " + DisplayName(info.name) + " into " + DisplayName(new_name) + " " + where,
        hr);
  }
  // The walk gets the source's own info, so the old name stays there and new_name reaches the copy
  // only through the visitor.
  CopyVisitor visitor(&builder, new_name);
  return WalkTree(source.Get(), info, visitor, where);
}

}  // namespace morvanite::tools
