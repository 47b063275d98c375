// Whole-file sharing between opens, in this process and others: each open marks what it does
// and what it denies with locks on bytes far beyond any data, then checks that no other open
// holds a mark that conflicts. Other programs' locks count as docs/design.md ("Sharing locks")
// says: a shared lock over the marks is a reader that denies writing, an exclusive one denies
// everything.
#pragma once

#include <chrono>

#include "platform/own/api/types.h"
#include "platform/own/os/file.h"

namespace morvanite::os {

// Takes the sharing locks for an open of fd (opened for reading, and for writing when
// options.write). S_OK, STG_E_SHAREVIOLATION when another open conflicts, or
// STG_E_TOOMANYOPENFILES when every writer's mark is taken. The locks belong to
// fd's open file description and end when it is closed, which is also how a failed attempt gives
// back what it took.
HRESULT AcquireShareLocks(int fd, const FileOpenOptions& options);

// How long LockCommits waits for a commit lock that another open holds. Ours hold it for one
// commit or one snapshot, which take far less on a file of ordinary size, even with a slow
// disk's syncs (a snapshot, which copies the file, takes about a second per GiB); a holder that
// keeps it longer is stuck (a process stopped while it reads) or not ours (any program that may
// read the file can lock the byte), and waiting on would hang every writer of the file. One limit
// for every wait: a commit, a snapshot and a cut all wait for the same thing, one call of another
// open.
inline constexpr std::chrono::milliseconds kCommitLockPatience = std::chrono::seconds(10);

// The commit lock of fd's file (File::LockCommits), for fd's open file description, shared or
// exclusive (an exclusive one needs fd open for writing): S_OK once it is granted, or
// STG_E_LOCKVIOLATION when another open still holds it in a conflicting way after the patience
// (kCommitLockPatience unless a test set another), or when the host refuses it.
HRESULT LockCommits(int fd, CommitLockKind kind);
void UnlockCommits(int fd);
// For tests, which wait for a holder that never lets go: sets the patience of LockCommits, in
// every thread, and returns the one it replaces.
std::chrono::milliseconds SetCommitLockPatience(std::chrono::milliseconds patience);

// The write-access lock of fd's file (File::TryLockWriteAccess), tried once: S_OK, STG_E_INUSE
// while another open description holds it in a conflicting way, or STG_E_LOCKVIOLATION when the
// host refuses it.
HRESULT TryLockWriteAccess(int fd, CommitLockKind kind);
void UnlockWriteAccess(int fd);

}  // namespace morvanite::os
