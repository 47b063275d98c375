/*
 * Reads, writes and resizes a global memory block through its handle, locking it only while bytes
 * are copied. Write grows the block through SetSize before it locks, so the address it copies to
 * is that of the resized block.
 */
#include "platform/own/objects/global_bytes.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"

namespace morvanite::stg {

HRESULT GlobalBytes::Create(HGLOBAL handle, bool delete_on_release,
                            std::shared_ptr<GlobalBytes>* out) {
  if (handle == nullptr) {
    handle = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (handle == nullptr) return STG_E_INSUFFICIENTMEMORY;
  }
  out->reset(new GlobalBytes(handle, delete_on_release));
  return S_OK;
}

GlobalBytes::~GlobalBytes() {
  if (m_delete_on_release) GlobalFree(m_handle);
}

std::uint64_t GlobalBytes::Size() const { return GlobalSize(m_handle); }

void GlobalBytes::Read(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) const {
  *read = 0;
  const std::uint64_t size = Size();
  // Past this check the block has at least one byte, so GlobalLock has an address to give, and
  // size - offset cannot wrap. With 10 bytes, offset 8 and room for 4, count is 2.
  if (offset >= size || out.empty()) return;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size - offset));
  const auto* data = static_cast<const std::byte*>(GlobalLock(m_handle));
  std::memcpy(out.data(), data + offset, count);
  GlobalUnlock(m_handle);
  *read = count;
}

HRESULT GlobalBytes::Write(std::uint64_t offset, std::span<const std::byte> data) {
  if (data.empty()) return S_OK;
  // An end past what 64 bits count is past any block.
  if (offset > std::numeric_limits<std::uint64_t>::max() - data.size()) return STG_E_MEDIUMFULL;
  if (offset + data.size() > Size()) {
    if (const HRESULT hr = SetSize(offset + data.size()); FAILED(hr)) return hr;
  }
  auto* bytes = static_cast<std::byte*>(GlobalLock(m_handle));
  std::memcpy(bytes + offset, data.data(), data.size());
  GlobalUnlock(m_handle);
  return S_OK;
}

HRESULT GlobalBytes::SetSize(std::uint64_t size) {
  if (size == Size()) return S_OK;
  if (size > std::numeric_limits<SIZE_T>::max()) return STG_E_MEDIUMFULL;
  // Fixed memory may grow only by moving, which changes its handle. m_handle is replaced only on
  // success, so a failed resize keeps the old block.
  const HGLOBAL resized = GlobalReAlloc(m_handle, static_cast<SIZE_T>(size), GMEM_MOVEABLE);
  if (resized == nullptr) return STG_E_MEDIUMFULL;
  m_handle = resized;
  return S_OK;
}

}  // namespace morvanite::stg
