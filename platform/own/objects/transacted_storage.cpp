#include "platform/own/objects/transacted_storage.h"

#include <cassert>
#include <mutex>
#include <vector>

#include "platform/own/api/errors.h"
#include "platform/own/objects/transacted_copy.h"

namespace morvanite::stg {

namespace {

// What a scratch holds in memory before it moves to a temporary file. Most transacted storages
// hold a few small streams (a document's properties, a part's settings): those never touch the
// disk, while a large one costs at most this much memory beside its tables.
constexpr std::uint64_t kScratchInMemory = std::uint64_t{1} << 20;

// Every transacted storage alive, for RevertOrphans. The objects layer is called from one thread
// at a time per file, as the engine is; the lock keeps the list whole across files.
struct Transactions {
  std::mutex mutex;
  std::vector<CTransactedStorage*> all;
};

Transactions& Registry() {
  static Transactions registry;
  return registry;
}

}  // namespace

HRESULT CTransactedStorage::Begin(std::shared_ptr<cfb::CompoundFile> parent, std::uint32_t id,
                                  std::shared_ptr<CTransactedStorage>* out) {
  std::shared_ptr<CTransactedStorage> transaction(new CTransactedStorage(std::move(parent), id));
  if (const HRESULT hr = transaction->m_parent->OpenStorage(id, &transaction->m_held); FAILED(hr)) {
    return hr;
  }
  if (const HRESULT hr = transaction->MakeScratch(transaction->m_parent->FileHeader().major_version,
                                                  kScratchInMemory);
      FAILED(hr)) {
    return hr;
  }
  if (const HRESULT hr = transaction->Refill(*transaction->m_parent, id); FAILED(hr)) return hr;
  transaction->m_parent_mark = transaction->m_parent->MarkChanges();
  {
    const std::lock_guard lock(Registry().mutex);
    Registry().all.push_back(transaction.get());
  }
  *out = std::move(transaction);
  return S_OK;
}

void CTransactedStorage::RevertOrphans(const cfb::CompoundFile& engine) {
  std::vector<CTransactedStorage*> orphans;
  {
    const std::lock_guard lock(Registry().mutex);
    for (CTransactedStorage* transaction : Registry().all) {
      if (transaction->m_parent.get() == &engine && !transaction->m_orphaned &&
          transaction->Reverted()) {
        orphans.push_back(transaction);
      }
    }
  }
  // Emptying reverts objects and never releases one, so every orphan lives on meanwhile.
  for (CTransactedStorage* orphan : orphans) {
    orphan->m_orphaned = true;
    for (const cfb::Element& element : orphan->m_scratch->Enumerate(cfb::kRootId)) {
      orphan->m_scratch->DestroyElement(cfb::kRootId, element.name);
    }
    RevertOrphans(*orphan->m_scratch);
  }
}

bool CTransactedStorage::StandsFor(const cfb::CompoundFile& scratch,
                                   const cfb::CompoundFile** parent, std::uint32_t* id) {
  const std::lock_guard lock(Registry().mutex);
  for (const CTransactedStorage* transaction : Registry().all) {
    if (transaction->m_scratch.get() == &scratch && !transaction->Reverted()) {
      *parent = transaction->m_parent.get();
      *id = transaction->m_id;
      return true;
    }
  }
  return false;
}

CTransactedStorage::~CTransactedStorage() {
  {
    const std::lock_guard lock(Registry().mutex);
    std::erase(Registry().all, this);
  }
  if (m_held == nullptr) return;
  m_held.reset();
  m_parent->CloseStorage(m_id);
}

HRESULT CTransactedStorage::CommitInto(DWORD /*flags*/) {
  assert(!Reverted() && "the storage object refuses a reverted transaction's calls");
  if (const HRESULT hr = CopyStorageChanges(Ours(), Theirs()); FAILED(hr)) return hr;
  m_parent->RevertOpenBelow(m_id);
  Mark();
  CommitScratch();
  return S_OK;
}

HRESULT CTransactedStorage::RevertFrom() {
  assert(!Reverted() && "the storage object refuses a reverted transaction's calls");
  m_scratch->RevertOpenBelow(cfb::kRootId);
  RevertOrphans(*m_scratch);
  if (const HRESULT hr = CopyStorageChanges(Theirs(), Ours()); FAILED(hr)) return hr;
  Mark();
  CommitScratch();
  return S_OK;
}

}  // namespace morvanite::stg
