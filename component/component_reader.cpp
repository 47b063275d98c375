#include "component/component_reader.h"

namespace morvanite::component {

HRESULT CComponentReader::GetBytesRead(ULONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = m_bytesRead;
  return S_OK;
}

HRESULT CComponentReader::IsEndOfData(BOOL* ended) {
  if (ended == nullptr) return E_POINTER;
  *ended = m_ended ? 1 : 0;
  return S_OK;
}

HRESULT CComponentReader::Read(void* data, ULONG size, ULONG* read) {
  if (read != nullptr) *read = 0;
  if (!IsOpen()) return E_FAIL;
  // Once the end is reported nothing follows, whatever trails the compressed data.
  if (m_ended) return S_FALSE;
  // Asked for nothing: the decompressor would report the lack of room as an error.
  if (size == 0) return S_OK;
  if (data == nullptr) return E_POINTER;
  ULONG delivered = 0;
  const HRESULT hr = codec().Read(data, size, &delivered);
  m_bytesRead += delivered;
  if (hr == S_FALSE) m_ended = true;
  if (read != nullptr) *read = delivered;
  return hr;
}

HRESULT CComponentReader::Write(const void* /*data*/, ULONG /*size*/, ULONG* /*written*/) {
  return E_NOTIMPL;
}

}  // namespace morvanite::component
