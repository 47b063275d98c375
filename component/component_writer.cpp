#include "component/component_writer.h"

namespace morvanite::component {

HRESULT CComponentWriter::GetCompressedSize(ULONG* size) {
  if (size == nullptr) return E_POINTER;
  *size = codec().CompressedSize();
  return S_OK;
}

HRESULT CComponentWriter::GetBytesWritten(ULONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = m_bytesWritten;
  return S_OK;
}

HRESULT CComponentWriter::Read(void* /*data*/, ULONG /*size*/, ULONG* /*read*/) {
  return E_NOTIMPL;
}

HRESULT CComponentWriter::Write(const void* data, ULONG size, ULONG* written) {
  if (written != nullptr) *written = 0;
  if (!IsOpen()) return E_FAIL;
  // Nothing to compress: the compressor would report a repeated flush as an error.
  if (size == 0) return S_OK;
  if (data == nullptr) return E_POINTER;
  ULONG accepted = 0;
  const HRESULT hr = codec().Write(data, size, &accepted);
  m_bytesWritten += accepted;
  if (written != nullptr) *written = accepted;
  return hr;
}

}  // namespace morvanite::component
