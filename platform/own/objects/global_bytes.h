// The bytes of a memory block from GlobalAlloc, as the in-memory lockbytes and stream use them:
// read and written at offsets, grown on a write past the end, resized by GlobalReAlloc. The
// block is the caller's or ours; with delete_on_release it is freed with the last holder. Its
// size is asked of the block at every call, never kept: the caller may resize the block, or
// open a second object over it, and a kept size would read and write past its end. A handle
// freed meanwhile is a block of no bytes, which cannot grow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/own/api/errors.h"
#include "platform/own/api/types.h"
#include "platform/own/objects/guarded.h"
#include "platform/own/objects/live_objects.h"

namespace morvanite::stg {

class GlobalBytes {
 public:
  // Bytes over handle (a new moveable block when null: STG_E_INSUFFICIENTMEMORY when none can be
  // had).
  static HRESULT Create(HGLOBAL handle, bool delete_on_release, std::shared_ptr<GlobalBytes>* out);
  GlobalBytes(const GlobalBytes&) = delete;
  GlobalBytes& operator=(const GlobalBytes&) = delete;
  ~GlobalBytes();

  HGLOBAL Handle() const { return m_handle; }
  std::uint64_t Size() const;
  // Up to out.size() bytes at offset; *read is short only at the end.
  void Read(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) const;
  // All of data at offset, growing the block as needed: STG_E_MEDIUMFULL when it cannot grow.
  HRESULT Write(std::uint64_t offset, std::span<const std::byte> data);
  // STG_E_MEDIUMFULL when the block cannot take size bytes.
  HRESULT SetSize(std::uint64_t size);

 private:
  GlobalBytes(HGLOBAL handle, bool delete_on_release)
      : m_handle(handle), m_delete_on_release(delete_on_release) {}

  HGLOBAL m_handle;
  bool m_delete_on_release;
};

// CreateILockBytesOnHGlobal's and CreateStreamOnHGlobal's work: a new Object (registered in its
// class's LiveObjects) over handle's bytes, holding one reference; E_INVALIDARG for a null out.
template <typename Object, typename Interface>
HRESULT CreateOnGlobal(HGLOBAL handle, BOOL delete_on_release, Interface** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    std::shared_ptr<GlobalBytes> bytes;
    if (const HRESULT hr = GlobalBytes::Create(handle, delete_on_release != FALSE, &bytes);
        FAILED(hr)) {
      return hr;
    }
    *out = new Object(std::move(bytes));
    return S_OK;
  });
}

// The GetHGlobalFrom... calls: the block of one of live's objects. Only those have one; a
// caller's object (E_INVALIDARG, as for a null one) is never called.
template <typename Object, typename Interface>
HRESULT HandleOnGlobal(LiveObjects& live, Interface* object, HGLOBAL* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (object == nullptr || !live.Contains(object)) return E_INVALIDARG;
  *out = static_cast<Object*>(object)->Handle();
  return S_OK;
}

}  // namespace morvanite::stg
