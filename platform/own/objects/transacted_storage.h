// A transacted storage below the root: it works on a scratch compound file whose root
// is a copy of the storage (its elements, class, state bits and times). Everything opened below
// it works on the scratch, so it sees its own writes at once and the parent sees none of them;
// a transacted storage below it has a scratch of its own. Commit copies the scratch into the
// parent's engine (the file for a direct parent, the parent's scratch for a transacted one);
// Revert throws the scratch's changes away; a release without Commit discards them. Memory: the
// scratch holds a copy of the whole storage, in memory up to a small limit and on a private
// temporary file past it (os::NewScratchFile), so a large storage costs the engine's tables of the
// scratch; a commit copies the scratch.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/own/api/types.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/objects/transacted_session.h"

namespace morvanite::stg {

class CTransactedStorage final : public CTransactedSession {
 public:
  // A transaction over storage id, a child of storage parent_storage in parent: the element is
  // held open in parent (so that destroying it there reverts it) and copied into a new scratch.
  static HRESULT Begin(std::shared_ptr<cfb::CompoundFile> parent, std::uint32_t parent_storage,
                       std::uint32_t id, std::shared_ptr<CTransactedStorage>* out);
  ~CTransactedStorage() override;

  // The element in the parent was destroyed or created over: the transaction has no target (nor
  // after a commit that could not hold the new element again).
  bool Reverted() const override { return m_held == nullptr || m_held->Reverted(); }

  // The parent's storage takes the scratch's content in one step: a copy is built beside it
  // under a name of its own, then the old element goes and the copy takes its name. A failure
  // while building leaves the parent as it was (the copy is thrown away). The flags have no
  // meaning below the root: nobody else writes the parent's storage.
  HRESULT Commit(DWORD flags) override;
  // Back to the parent storage's content.
  HRESULT Revert() override;

  // Reverts what is open below every transacted storage whose element in engine was destroyed
  // or created over, as what is open below a direct storage is reverted with it: the storage
  // itself answers STG_E_REVERTED through its held element, and its scratch is emptied, so what
  // is open there (transacted storages below included) answers so too. Called after each call
  // that can revert elements of engine.
  static void RevertOrphans(const cfb::CompoundFile& engine);

 private:
  CTransactedStorage(std::shared_ptr<cfb::CompoundFile> parent, std::uint32_t parent_storage,
                     std::uint32_t id)
      : m_parent(std::move(parent)), m_parent_storage(parent_storage), m_id(id) {}
  // A name for the copy being built that no child of the parent's storage has.
  cfb::Name FreeName() const;

  std::shared_ptr<cfb::CompoundFile> m_parent;
  std::uint32_t m_parent_storage;
  std::uint32_t m_id;  // the element in m_parent; a new one after each commit
  std::shared_ptr<cfb::StorageState> m_held;
  bool m_orphaned = false;  // reverted from above, and the scratch emptied
};

}  // namespace morvanite::stg
