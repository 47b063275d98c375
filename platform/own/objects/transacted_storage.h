// A transacted storage below the root: it works on a scratch compound file whose root
// is a copy of the storage (its elements, class, state bits and times). Everything opened below
// it works on the scratch, so it sees its own writes at once and the parent sees none of them;
// a transacted storage below it has a scratch of its own. Commit copies what changed in the
// scratch into the parent's engine (the file for a direct parent, the parent's scratch for a
// transacted one); Revert copies back from the parent what the scratch changed; a release without
// Commit discards the changes. Both cost what changed since the last of them (both engines' change
// records, CopyStorageChanges), not the storage. Memory: the scratch holds a copy of the whole
// storage, in memory up to a small limit and on a private temporary file past it
// (os::NewScratchFile), so a large storage costs the engine's tables of the scratch.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/own/api/types.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/objects/transacted_copy.h"
#include "platform/own/objects/transacted_session.h"

namespace morvanite::stg {

class CTransactedStorage final : public CTransactedSession {
 public:
  // A transaction over storage id of parent, below the root: the element is held open in parent
  // (so that destroying it there reverts it) and copied into a new scratch.
  static HRESULT Begin(std::shared_ptr<cfb::CompoundFile> parent, std::uint32_t id,
                       std::shared_ptr<CTransactedStorage>* out);
  ~CTransactedStorage() override;

  const cfb::CompoundFile* Target() const override { return m_parent.get(); }
  // The element in the parent was destroyed or created over: the transaction has no target (nor
  // after a commit that could not hold the new element again).
  bool Reverted() const override { return m_held == nullptr || m_held->Reverted(); }

  // The parent's storage takes the scratch's content by CopyStorageChanges: the copies of what
  // changed are built beside, then swapped in by directory steps; a failure while building
  // leaves the parent as it was. What was open below the storage in the parent (opened before
  // the transaction began) is reverted, as if the storage were replaced. The flags have no
  // meaning below the root: nobody else writes the parent's storage.
  HRESULT CommitInto(DWORD flags) override;
  // Back to the parent storage's content: everything open in the scratch is reverted, and what
  // changed on either side is copied from the parent.
  HRESULT RevertFrom() override;

  // Reverts what is open below every transacted storage whose element in engine was destroyed
  // or created over, as what is open below a direct storage is reverted with it: the storage
  // itself answers STG_E_REVERTED through its held element, and its scratch is emptied, so what
  // is open there (transacted storages below included) answers so too. Called after each call
  // that can revert elements of engine.
  static void RevertOrphans(const cfb::CompoundFile& engine);

  // Where scratch, the scratch of a live transacted storage, stands in the engine above it: the
  // parent engine and the storage's element there, which holds all the scratch holds. False for
  // any other engine (a file's, the shared root's scratch) and for a reverted transaction, whose
  // element is gone.
  static bool StandsFor(const cfb::CompoundFile& scratch, const cfb::CompoundFile** parent,
                        std::uint32_t* id);

 private:
  CTransactedStorage(std::shared_ptr<cfb::CompoundFile> parent, std::uint32_t id)
      : m_parent(std::move(parent)), m_id(id) {}
  // Both sides as of their marks, which held the same.
  ChangedStorage Ours() { return {*m_scratch, cfb::kRootId, m_scratch_mark}; }
  ChangedStorage Theirs() { return {*m_parent, m_id, m_parent_mark}; }
  // After a commit or revert both sides hold the same again.
  void Mark() {
    m_parent_mark = m_parent->MarkChanges();
    m_scratch_mark = m_scratch->MarkChanges();
  }

  std::shared_ptr<cfb::CompoundFile> m_parent;
  std::uint32_t m_id;               // the element in m_parent
  std::uint64_t m_parent_mark = 0;  // m_parent's as of m_scratch_mark
  std::shared_ptr<cfb::StorageState> m_held;
  bool m_orphaned = false;  // reverted from above, and the scratch emptied
};

}  // namespace morvanite::stg
