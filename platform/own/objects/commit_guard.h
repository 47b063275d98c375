// The rule of calls made from inside a commit, in one place. A commit (or revert) of a storage tree
// calls out while it works: into a caller's ILockBytes, whose WriteAt, Flush or any other method
// may call back into the storages and streams of that very tree. A change made then would slip
// between what the commit has written and the mark it takes of what is stored, so that it is
// answered S_OK and never stored. So while an engine is inside a commit or revert, every call of
// the objects over it answers STG_E_INUSE (AddRef and Release go on), whichever thread makes it:
// no lock is held while the commit calls out, so a reentrant call never waits on one. Objects over
// other engines (a transacted storage's scratch below the tree, whose own commit comes later) go
// on as before.
#pragma once

#include <initializer_list>

#include "platform/own/api/types.h"
#include "platform/own/cfb/compound_file.h"

namespace morvanite::stg {

// Marks the engines given (null ones are skipped) as inside a commit for the guard's life.
// Result() is STG_E_INUSE, and nothing is marked, when one of them is inside a commit already.
class CCommitGuard {
 public:
  explicit CCommitGuard(std::initializer_list<const cfb::CompoundFile*> engines);
  ~CCommitGuard();
  CCommitGuard(const CCommitGuard&) = delete;
  CCommitGuard& operator=(const CCommitGuard&) = delete;
  HRESULT Result() const { return m_result; }

 private:
  const cfb::CompoundFile* m_engines[2] = {nullptr, nullptr};
  HRESULT m_result = S_OK;
};

// STG_E_INUSE while engine is inside a commit, else S_OK.
HRESULT CheckNotCommitting(const cfb::CompoundFile& engine);

}  // namespace morvanite::stg
