#include "platform/own/objects/transacted_storage.h"

#include <cassert>
#include <mutex>
#include <string>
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

HRESULT CTransactedStorage::Begin(std::shared_ptr<cfb::CompoundFile> parent,
                                  std::uint32_t parent_storage, std::uint32_t id,
                                  std::shared_ptr<CTransactedStorage>* out) {
  std::shared_ptr<CTransactedStorage> transaction(
      new CTransactedStorage(std::move(parent), parent_storage, id));
  if (const HRESULT hr = transaction->m_parent->OpenStorage(id, &transaction->m_held); FAILED(hr)) {
    return hr;
  }
  if (const HRESULT hr = transaction->MakeScratch(transaction->m_parent->FileHeader().major_version,
                                                  kScratchInMemory);
      FAILED(hr)) {
    return hr;
  }
  if (const HRESULT hr = transaction->Revert(); FAILED(hr)) return hr;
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

CTransactedStorage::~CTransactedStorage() {
  {
    const std::lock_guard lock(Registry().mutex);
    std::erase(Registry().all, this);
  }
  if (m_held == nullptr) return;
  m_held.reset();
  m_parent->CloseStorage(m_id);
}

cfb::Name CTransactedStorage::FreeName() const {
  // '!' is no character of a name the API makes, so a caller's element never meets it; a file
  // made elsewhere may hold such names, hence the search.
  for (unsigned n = 0;; ++n) {
    cfb::Name name = u"!commit";
    for (const char digit : std::to_string(n)) name += static_cast<char16_t>(digit);
    std::uint32_t found = 0;
    if (FAILED(m_parent->Find(m_parent_storage, name, &found))) return name;
  }
}

HRESULT CTransactedStorage::Commit(DWORD /*flags*/) {
  assert(!Reverted() && "the storage object refuses a reverted transaction's calls");
  const cfb::Name name = m_parent->GetElement(m_id).name;
  const cfb::Name building = FreeName();
  std::uint32_t copy = 0;
  HRESULT hr =
      m_parent->CreateElement(m_parent_storage, building, cfb::ElementType::kStorage, false, &copy);
  if (FAILED(hr)) return hr;
  hr = CopyStorageContent(*m_scratch, cfb::kRootId, *m_parent, copy);
  if (FAILED(hr)) {
    m_parent->DestroyElement(m_parent_storage, building);
    return hr;
  }
  // The swap: both steps change only the directory in memory, so neither fails once the copy
  // is built. The old element's destruction reverts the hold on it; the copy is held instead.
  m_held.reset();
  m_parent->CloseStorage(m_id);
  hr = m_parent->DestroyElement(m_parent_storage, name);
  if (SUCCEEDED(hr)) hr = m_parent->RenameElement(m_parent_storage, building, name);
  assert(SUCCEEDED(hr) && "the swap of a built copy cannot fail");
  if (FAILED(hr)) return hr;
  m_id = copy;
  if (hr = m_parent->OpenStorage(m_id, &m_held); FAILED(hr)) return hr;
  // What the scratch freed since its last commit becomes usable again only after one.
  return m_scratch->Commit();
}

HRESULT CTransactedStorage::Revert() {
  assert(!Reverted() && "the storage object refuses a reverted transaction's calls");
  return Refill(*m_parent, m_id);
}

}  // namespace morvanite::stg
