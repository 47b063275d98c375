// A stream held open in the engine, shared by a stream object and its clones: the last of them
// closes it in the engine, and the file stays open while any of them lives.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/own/api/interfaces.h"
#include "platform/own/api/types.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/cfb/element.h"
#include "platform/own/objects/commit_guard.h"
#include "platform/own/objects/reverted.h"

namespace morvanite::stg {

class COpenStream {
 public:
  explicit COpenStream(std::shared_ptr<cfb::CompoundFile> file) : m_file(std::move(file)) {}
  ~COpenStream();
  COpenStream(const COpenStream&) = delete;
  COpenStream& operator=(const COpenStream&) = delete;

  // Opens element id in the engine: STG_E_ACCESSDENIED when it is open already.
  HRESULT Open(std::uint32_t id);
  // Opens element id for a copy of its data, sharing the open stream's state when it is open.
  HRESULT Share(std::uint32_t id);

  // STG_E_REVERTED once the stream was destroyed or replaced (reverted.h); every call below
  // needs the stream still there, so callers check this first.
  HRESULT CheckReverted() const { return stg::CheckReverted(m_state.get()); }
  // The check each call of a stream object begins with: CheckReverted's, then STG_E_INUSE while
  // the file is inside a commit (commit_guard.h).
  HRESULT CheckUsable() const {
    if (const HRESULT hr = CheckReverted(); FAILED(hr)) return hr;
    return CheckNotCommitting(*m_file);
  }
  cfb::CompoundFile& File() const { return *m_file; }
  cfb::StreamState& State() const { return *m_state; }
  std::uint64_t Size() const { return m_file->StreamSize(*m_state); }
  cfb::Element Element() const { return m_file->GetElement(m_state->Id()); }
  // Writes up to count bytes from offset to dest (the engine's copy, with dest's Write as its
  // sink); progress says how far it got.
  HRESULT CopyTo(std::uint64_t offset, std::uint64_t count, IStream* dest,
                 cfb::CopyProgress* progress) const;

 private:
  std::shared_ptr<cfb::CompoundFile> m_file;
  std::shared_ptr<cfb::StreamState> m_state;  // null until Open succeeds
};

}  // namespace morvanite::stg
