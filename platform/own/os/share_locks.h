// Whole-file sharing between opens, in this process and others: each open marks what it does
// and what it denies with locks on bytes far beyond any data, then checks that no other open
// holds a mark that conflicts. Other programs' locks count as docs/design.md ("Sharing locks")
// says: a shared lock over the marks is a reader that denies writing, an exclusive one denies
// everything.
#pragma once

#include "platform/own/api/types.h"
#include "platform/own/os/file.h"

namespace morvanite::os {

// Takes the sharing locks for an open of fd (opened for reading, and for writing when
// options.write). S_OK, STG_E_SHAREVIOLATION when another open conflicts, or
// STG_E_TOOMANYOPENFILES when every writer's mark is taken. The locks belong to
// fd's open file description and end when it is closed, which is also how a failed attempt gives
// back what it took.
HRESULT AcquireShareLocks(int fd, const FileOpenOptions& options);

// The commit lock of fd's file (File::LockCommits), for fd's open file description: waits until
// it is granted, shared or exclusive (an exclusive one needs fd open for writing). S_OK, or
// STG_E_LOCKVIOLATION when the host refuses it.
HRESULT LockCommits(int fd, CommitLockKind kind);
void UnlockCommits(int fd);

// The write-access lock of fd's file (File::TryLockWriteAccess), tried once: S_OK, STG_E_INUSE
// while another open description holds it in a conflicting way, or STG_E_LOCKVIOLATION when the
// host refuses it.
HRESULT TryLockWriteAccess(int fd, CommitLockKind kind);
void UnlockWriteAccess(int fd);

}  // namespace morvanite::os
