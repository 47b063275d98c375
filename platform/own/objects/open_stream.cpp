#include "platform/own/objects/open_stream.h"

namespace morvanite::stg {

COpenStream::~COpenStream() {
  if (m_state != nullptr) m_file->CloseStream(m_state->entry);
}

HRESULT COpenStream::Open(std::uint32_t id) {
  std::shared_ptr<cfb::StreamState> state;
  const HRESULT hr = m_file->OpenStream(id, &state);
  if (SUCCEEDED(hr)) m_state = std::move(state);
  return hr;
}

}  // namespace morvanite::stg
