// Single-writer/multiple-reader direct mode (STGM_DIRECT_SWMR) and its writer's IDirectWriterLock.
//
// The rule that keeps readers safe beside the writer: a SWMR reader (a direct read-only open that
// lets others write, IsSwmrReader in modes.h) never reads the file in place. It reads a snapshot of
// its own, the file's last commit copied under the shared commit lock (the shared transacted
// root's snapshot, transacted_root.h, read-only), so it never sees a mix of two commits nor
// sectors that a later commit reuses; the writer is a direct root whose every commit is the
// engine's atomic one under the exclusive commit lock, and the only writer (a SWMR open that
// writes denies writing to others, ParseFileMode).
//
// Write access is the writer's exclusive hold of the file's write-access lock
// (os::File::TryLockWriteAccess), from WaitForWriteAccess until ReleaseWriteAccess or the end of
// the writer: a reader's open holds that lock shared while it takes its snapshot, so no reader
// opens while the writer has write access (the open answers STG_E_LOCKVIOLATION), and what the
// writer commits meanwhile reaches readers that open afterwards all at once. (A reader's Revert
// takes a new snapshot of the last commit whatever the writer holds: it is whole all the same.)
// The writer's wait lasts only as long as the snapshots being taken; a timeout of 0 tries once,
// INFINITE waits until it has it, any other gives up after that many milliseconds with
// STG_E_INUSE.
#pragma once

#include <memory>
#include <mutex>

#include "platform/own/api/interfaces.h"
#include "platform/own/api/types.h"
#include "platform/own/os/file.h"

namespace morvanite::stg {

// The writer's write access to file, shared by its root and the lock objects handed out for it;
// it ends with the last of them.
class CWriteAccess {
 public:
  explicit CWriteAccess(std::shared_ptr<os::File> file) : m_file(std::move(file)) {}
  ~CWriteAccess();
  CWriteAccess(const CWriteAccess&) = delete;
  CWriteAccess& operator=(const CWriteAccess&) = delete;

  // S_OK once held (at once while held already); STG_E_INUSE when timeout (milliseconds, INFINITE
  // for none) passed first; the host's refusal of the lock otherwise.
  HRESULT Wait(DWORD timeout);
  // S_OK, held or not.
  HRESULT Release();
  // S_OK while held, S_FALSE otherwise.
  HRESULT Have();

 private:
  std::shared_ptr<os::File> m_file;
  std::mutex m_mutex;
  bool m_held = false;
};

// A new IDirectWriterLock over access for root (which it keeps alive), in *out.
HRESULT NewDirectWriterLock(std::shared_ptr<CWriteAccess> access, IStorage* root, void** out);

// A SWMR reader about to take its snapshot of file: holds the write-access lock shared until
// ReaderStarted (or the file's close, when the open fails): STG_E_LOCKVIOLATION while the writer
// has write access.
HRESULT StartReader(os::File& file);
void ReaderStarted(os::File& file);

}  // namespace morvanite::stg
