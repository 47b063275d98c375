/*
 * Keeps a session's scratch compound file from its making through each refill to its end, and
 * leads a failed stream write back to the session it belongs to. MakeScratch enters the scratch in
 * a process-wide map under a mutex, NoteFailedWrite finds the session there by the engine's
 * address, and the destructor takes the entry out before it reverts what is still open. Refill
 * needs MakeScratch to have succeeded first.
 */
#include "platform/own/objects/transacted_session.h"

#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/own/api/errors.h"
#include "platform/own/objects/guarded.h"
#include "platform/own/objects/transacted_copy.h"
#include "platform/own/objects/transacted_storage.h"
#include "platform/own/os/memory_file.h"

namespace morvanite::stg {

namespace {

// Every session with a scratch, by its scratch, for NoteFailedWrite.
struct Sessions {
  std::mutex mutex;
  std::unordered_map<const cfb::CompoundFile*, CTransactedSession*> by_scratch;
};

Sessions& Registry() {
  static Sessions registry;
  return registry;
}

}  // namespace

void CTransactedSession::NoteFailedWrite(const cfb::CompoundFile& engine, HRESULT hr) {
  const std::lock_guard lock(Registry().mutex);
  const auto found = Registry().by_scratch.find(&engine);
  // An engine that is no session's scratch is not in the map, and its failure is not recorded
  // here.
  if (found == Registry().by_scratch.end()) return;
  HRESULT& failure = found->second->m_write_failure;
  if (SUCCEEDED(failure)) failure = hr;
}

CTransactedSession::~CTransactedSession() {
  if (m_scratch == nullptr) return;
  {
    const std::lock_guard lock(Registry().mutex);
    Registry().by_scratch.erase(m_scratch.get());
  }
  Guarded([&] {
    m_scratch->RevertOpenBelow(cfb::kRootId);
    // Transacted storages begun on this scratch have scratches of their own, which the revert
    // above does not empty.
    CTransactedStorage::RevertOrphans(*m_scratch);
    return S_OK;
  });
}

HRESULT CTransactedSession::MakeScratch(std::uint16_t major_version, std::uint64_t memory_limit) {
  std::unique_ptr<os::File> file;
  if (const HRESULT hr = os::NewScratchFile(memory_limit, &file); FAILED(hr)) return hr;
  if (const HRESULT hr = cfb::CompoundFile::Create(std::move(file), &m_scratch, major_version);
      FAILED(hr)) {
    return hr;
  }
  const std::lock_guard lock(Registry().mutex);
  Registry().by_scratch.emplace(m_scratch.get(), this);
  return S_OK;
}

HRESULT CTransactedSession::Refill(cfb::CompoundFile& source, std::uint32_t id) {
  m_unfilled = E_UNEXPECTED;  // until the copy is whole
  for (const cfb::Element& element : m_scratch->Enumerate(cfb::kRootId)) {
    if (const HRESULT hr = m_scratch->DestroyElement(cfb::kRootId, element.name); FAILED(hr)) {
      m_unfilled = hr;
      return hr;
    }
  }
  CTransactedStorage::RevertOrphans(*m_scratch);
  if (const HRESULT hr = CopyStorageContent(source, id, *m_scratch, cfb::kRootId); FAILED(hr)) {
    m_unfilled = hr;
    return hr;
  }
  m_unfilled = S_OK;
  // Marked after the copy, so that the copied elements do not count as changes and the next commit
  // moves only later edits.
  m_scratch_mark = m_scratch->MarkChanges();
  CommitScratch();
  return S_OK;
}

void CTransactedSession::CommitScratch() { static_cast<void>(m_scratch->Commit()); }

}  // namespace morvanite::stg
