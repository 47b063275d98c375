// The engine's only door to the disk: one small file interface and the file system that opens
// files. Tests put their own FileSystem in place to inject I/O faults or simulate crashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/own/api/errors.h"
#include "platform/own/api/types.h"

namespace morvanite::os {

struct FileOpenOptions {
  bool write = false;       // open for writing as well as reading
  bool deny_read = false;   // while this open lives, no other open may read
  bool deny_write = false;  // while this open lives, no other open may write
  // For FileSystem::Create only. owner_only: the new file is readable and writable by its owner
  // alone (mode 0600), as a temporary file must be where others may look. delete_on_close: once
  // published, the file leaves its path when this File is destroyed, if the path still names it;
  // a process killed before then leaves it.
  bool owner_only = false;
  bool delete_on_close = false;
};

// What a file's content is as of a moment, as far as a change of it can be told: equal stamps
// taken at two moments mean that nobody wrote the file in between. Writes through this process's
// own opens are counted (a count the clock cannot blur); other processes' show in the file
// system's change and modification times (in nanoseconds), its size, and which file it is.
struct FileStamp {
  std::uint64_t writes = 0;
  std::uint64_t changed_ns = 0;
  std::uint64_t modified_ns = 0;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const FileStamp&) const = default;
};

// What a commit lock is held for (File::LockCommits): reading a committed state, or committing.
enum class CommitLockKind { kShared, kExclusive };

// An open file. Every method returns S_OK or a negative code: STG_E_READFAULT,
// STG_E_WRITEFAULT, STG_E_MEDIUMFULL (disk full), STG_E_ACCESSDENIED (WriteAt or Truncate on a
// file not opened for writing).
class File {
 public:
  virtual ~File() = default;
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads up to out.size() bytes at offset; *read gets the count, short only at the end of file.
  virtual HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) = 0;
  // Writes all of data at offset, extending the file as needed.
  virtual HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) = 0;
  // Returns once everything written so far is durable.
  virtual HRESULT Sync() = 0;
  virtual HRESULT Size(std::uint64_t* size) = 0;
  virtual HRESULT Truncate(std::uint64_t size) = 0;
  // Puts a file that FileSystem::Create made at its path (see there); S_OK at once for a file
  // that Open returned, or one already published.
  virtual HRESULT Publish() { return S_OK; }
  // Gives this file, one FileSystem::Create made and not yet published, the identity of
  // original, the file it is to stand in for: original's permission bits and, where the process
  // may set them (as root), its owner and group. Put in original's place, it then opens to no
  // more readers than original did and stays its owner's. Where original's group cannot be
  // kept, the group's bits go, so that they never pass to the maker's group.
  // Results: S_OK; STG_E_ACCESSDENIED when the bits cannot be set (publish nothing then);
  // E_NOTIMPL for a file that is not the host's.
  virtual HRESULT TakeIdentityOf(File& /*original*/) { return E_NOTIMPL; }
  // The file's stamp now (see FileStamp); E_NOTIMPL for a file that nobody else can write, whose
  // content changes only through this object.
  virtual HRESULT Stamp(FileStamp* /*stamp*/) { return E_NOTIMPL; }
  // The file's commit lock, one per file, across processes and between opens within one
  // process: a commit (every change of what the committed state is, and every cut of the file)
  // holds it exclusive; a reader holds it shared while it reads a committed state that other
  // opens may commit over. Waits while another open holds it in a conflicting way, but not
  // without limit (os/share_locks.h, kCommitLockPatience), so that a holder that never lets go
  // cannot hang the file's writers: STG_E_LOCKVIOLATION then, and what the lock was to guard is
  // not done. Within one open it nests: a hold inside another of the same open is granted at
  // once and the lock stays until the outermost ends; a shared hold never becomes exclusive. An
  // open holds it only within one call, never across calls, so that no thread waits for a lock
  // its own other open holds. S_OK at once for a file that no other open can change (memory, a
  // caller's lockbytes). Use CommitLock, which gives it back.
  virtual HRESULT LockCommits(CommitLockKind /*kind*/) { return S_OK; }
  // Ends the innermost hold of LockCommits that succeeded.
  virtual void UnlockCommits() {}
  // The file's write-access lock, one per file like the commit lock and apart from it: the
  // single writer of STGM_DIRECT_SWMR holds it exclusive across calls while it has write access
  // (an exclusive one needs the file open for writing), a reader holds it shared while it takes
  // its view of the file (objects/direct_writer_lock.h). Tried once: STG_E_INUSE while another
  // open holds it in a way that conflicts. Not nested: one hold at a time per open. S_OK at once
  // for a file that no other open can reach.
  virtual HRESULT TryLockWriteAccess(CommitLockKind /*kind*/) { return S_OK; }
  // Ends the hold of TryLockWriteAccess.
  virtual void UnlockWriteAccess() {}
};

// Holds file's commit lock of a kind for a scope. Result says whether it is held; a failure
// (another open held it too long, or the host refused it) holds nothing, and the caller must not
// go on with what it guards.
class CommitLock {
 public:
  CommitLock(File& file, CommitLockKind kind) : m_file(&file), m_result(file.LockCommits(kind)) {}
  ~CommitLock() {
    if (SUCCEEDED(m_result)) m_file->UnlockCommits();
  }
  CommitLock(const CommitLock&) = delete;
  CommitLock& operator=(const CommitLock&) = delete;

  HRESULT Result() const { return m_result; }

 private:
  File* m_file;
  HRESULT m_result;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // Opens an existing file at a host path; an open never truncates. The sharing options hold
  // across processes and between opens within one process (whole-file locks); a conflicting
  // open fails before it changes anything.
  // Results: S_OK, STG_E_FILENOTFOUND, STG_E_PATHNOTFOUND, STG_E_ACCESSDENIED (also for what
  // is not a regular file, and for a link below the prefix), STG_E_SHAREVIOLATION,
  // STG_E_TOOMANYOPENFILES, E_OUTOFMEMORY.
  virtual HRESULT Open(const std::string& path, const FileOpenOptions& options,
                       std::unique_ptr<File>* file) = 0;

  // The one way to make a file: a new empty one, holding the options' sharing locks, that
  // nobody sees at path until its Publish succeeds, so the path never shows a file half made.
  // Without replace, Publish never replaces what is at path by then (STG_E_FILEALREADYEXISTS,
  // also from Create when something is there already). With replace, the file at path, if any,
  // is held exclusively from Create on (STG_E_SHAREVIOLATION when someone holds it; it is never
  // truncated) and Publish puts the new file in its place in one step: the path holds the old
  // file or the new one, never neither. A symbolic link at path (outside the prefix, where
  // links are followed) stays a link: with replace, the file it leads to is the one held and
  // replaced, as an open through the link finds it. A file destroyed unpublished leaves nothing
  // behind.
  // Results: Open's, and STG_E_MEDIUMFULL (no room for the new file).
  virtual HRESULT Create(const std::string& path, const FileOpenOptions& options, bool replace,
                         std::unique_ptr<File>* file) = 0;

  // The file that file (made by this file system's Create with replace, not yet published)
  // replaces, open for reading under Create's exclusive hold: a caller that builds the new file
  // from the old one reads it while nobody else may open or change it. *replaced is null when
  // there was no file at the path. E_NOTIMPL from a file system that cannot give it.
  virtual HRESULT OpenReplaced(File& /*file*/, std::unique_ptr<File>* replaced) {
    replaced->reset();
    return E_NOTIMPL;
  }
};

// The host's file system.
FileSystem& HostFileSystem();

// The file system the engine uses: the host's unless a test has put another in place.
FileSystem& CurrentFileSystem();

// Puts a file system in place (nullptr restores the host's) and returns the one it replaces.
FileSystem* SetFileSystem(FileSystem* file_system);

}  // namespace morvanite::os
