// What a transacted storage object works through: a scratch compound file whose root is the
// storage, and the commit and revert that move its content to and from where it belongs (a parent
// storage, CTransactedStorage; or the file of a shared root, CSharedRoot).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/own/api/types.h"
#include "platform/own/cfb/compound_file.h"

namespace morvanite::stg {

class CTransactedSession {
 public:
  // What is still open in the scratch is reverted: with the session gone nothing written there
  // can be committed anywhere, so it answers STG_E_REVERTED as what a revert reaches does.
  virtual ~CTransactedSession();
  CTransactedSession() = default;
  CTransactedSession(const CTransactedSession&) = delete;
  CTransactedSession& operator=(const CTransactedSession&) = delete;

  // The engine the storage object and everything below it work on; the storage is its root.
  const std::shared_ptr<cfb::CompoundFile>& Scratch() const { return m_scratch; }
  // The engine the session commits into, which its commit and revert work on beside the scratch;
  // null when no object reaches it.
  virtual const cfb::CompoundFile* Target() const = 0;
  // Whether what the session commits into is gone (destroyed or created over above it).
  virtual bool Reverted() const = 0;
  // flags are STGC_* flags, already checked. After a failed write of stream data in the scratch
  // the session commits nothing until Revert, and each Commit answers that write's failure: the
  // stream may hold any part of what it was given, which the caller cannot tell, so it is not
  // published. It is the engine's rule for a transacted root in place (CompoundFile::Commit), so
  // that every transacted mode keeps it.
  HRESULT Commit(DWORD flags) {
    return FAILED(m_write_failure) ? m_write_failure : CommitInto(flags);
  }
  // The scratch goes back to what the session commits into; what is open below the storage is
  // reverted (STG_E_REVERTED from then on), the storage itself goes on, and a failed write is
  // forgotten with what it wrote.
  HRESULT Revert() {
    const HRESULT hr = RevertFrom();
    if (SUCCEEDED(hr)) m_write_failure = S_OK;
    return hr;
  }
  // A write of stream data into engine failed with hr: when engine is a session's scratch, that
  // session's commits stop (Commit).
  static void NoteFailedWrite(const cfb::CompoundFile& engine, HRESULT hr);

 protected:
  virtual HRESULT CommitInto(DWORD flags) = 0;
  virtual HRESULT RevertFrom() = 0;

  // A new empty scratch of the version of what it is to commit into, so that what it holds fits
  // there; its bytes stay in memory up to memory_limit and go to a temporary file past it
  // (os::NewScratchFile), so that the engine's tables are what the session holds in memory.
  HRESULT MakeScratch(std::uint16_t major_version, std::uint64_t memory_limit);
  // Empties the scratch's root (reverting what is open in it) and copies storage id of source in
  // whole; the scratch's mark is taken then. One that fails midway leaves the scratch holding
  // part of the copy, which must never be committed: Unfilled() answers its failure until a
  // Refill succeeds.
  HRESULT Refill(cfb::CompoundFile& source, std::uint32_t id);
  HRESULT Unfilled() const { return m_unfilled; }
  // The scratch's own commit, which only makes what it freed usable again: what it holds is the
  // same either way, so a failure of it is not the session's (a scratch that cannot commit only
  // grows), and the engine keeps it to itself.
  void CommitScratch();

  std::shared_ptr<cfb::CompoundFile> m_scratch;
  // The scratch's change mark as of which its root held what the session commits into, so that a
  // commit or revert moves only what changed since (CopyStorageChanges): taken at each fill,
  // commit and revert that succeeds.
  std::uint64_t m_scratch_mark = 0;

 private:
  HRESULT m_unfilled = S_OK;
  HRESULT m_write_failure = S_OK;  // the first failed write of stream data since the last Revert
};

}  // namespace morvanite::stg
