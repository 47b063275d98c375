/*
 * Ties a stream's open state in the engine to one object's lifetime: Open or Share obtains the
 * state, CopyTo reads through it into a caller's stream, and the destructor gives it up before
 * closing the id.
 */
#include "platform/own/objects/open_stream.h"

#include <cstddef>
#include <span>

namespace morvanite::stg {

COpenStream::~COpenStream() {
  if (m_state == nullptr) return;
  // Read while the state still exists, since the close needs the id after the reset.
  const std::uint32_t id = m_state->Id();
  m_state.reset();  // the engine forgets the stream only once no one holds its state
  m_file->CloseStream(id);
}

HRESULT COpenStream::CopyTo(std::uint64_t offset, std::uint64_t count, IStream* dest,
                            cfb::CopyProgress* progress) const {
  const auto sink = [dest](std::span<const std::byte> bytes, std::size_t* taken) {
    // Zero up front, so a Write that fails without setting it reports nothing taken.
    ULONG written = 0;
    const HRESULT hr = dest->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    *taken = written;
    return hr;
  };
  return m_file->CopyStream(*m_state, offset, count, sink, progress);
}

HRESULT COpenStream::Open(std::uint32_t id) {
  std::shared_ptr<cfb::StreamState> state;
  const HRESULT hr = m_file->OpenStream(id, &state);
  if (SUCCEEDED(hr)) m_state = std::move(state);
  return hr;
}

HRESULT COpenStream::Share(std::uint32_t id) {
  std::shared_ptr<cfb::StreamState> state;
  const HRESULT hr = m_file->ShareStream(id, &state);
  if (SUCCEEDED(hr)) m_state = std::move(state);
  return hr;
}

}  // namespace morvanite::stg
