#include "platform/own/objects/transacted_root.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/cfb/format.h"
#include "platform/own/cfb/header.h"
#include "platform/own/objects/forwarded_file.h"
#include "platform/own/objects/storage_object.h"
#include "platform/own/objects/transacted_copy.h"

namespace morvanite::stg {

namespace {

// One load of the shared file for the engine: the calls go to the file the session holds, so its
// locks stay as they are, until Abandon; from then on it refuses to write, so whatever the engine
// still holds of a failed commit never reaches the file. It still lets the engine cut the file:
// after a failure the engine cuts only past what the committed state reaches (both states' when
// the header's outcome is unknown), which gives back what the failed commit grew.
class CFileLoad final : public CForwardedFile {
 public:
  using CForwardedFile::CForwardedFile;
  void Abandon() { m_abandoned = true; }

  HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
    return m_abandoned ? STG_E_WRITEFAULT : CForwardedFile::WriteAt(offset, data);
  }
  HRESULT Sync() override { return m_abandoned ? STG_E_WRITEFAULT : CForwardedFile::Sync(); }

 private:
  bool m_abandoned = false;
};

class CSharedRoot final : public CTransactedSession {
 public:
  CSharedRoot(std::shared_ptr<os::File> file, bool writable)
      : m_file(std::move(file)), m_writable(writable) {}

  // The scratch, for a file of major_version. It is a temporary file from the start, since a
  // snapshot is as large as the file: what the session holds in memory is the engine's tables of
  // it, and a temporary directory that takes no file fails the open.
  HRESULT Prepare(std::uint16_t major_version) { return MakeScratch(major_version, 0); }

  // The snapshot: the file's content now, in the scratch (a new one unless prepared).
  HRESULT Begin() {
    // No commit comes between the header read and the sectors it reaches.
    const os::CommitLock held(*m_file, os::CommitLockKind::kShared);
    if (FAILED(held.Result())) return held.Result();
    std::shared_ptr<cfb::CompoundFile> base;
    if (const HRESULT hr = Load(false, &base, nullptr); FAILED(hr)) return hr;
    if (m_scratch == nullptr) {
      if (const HRESULT hr = Prepare(base->FileHeader().major_version); FAILED(hr)) return hr;
    }
    return Snapshot(*base);
  }

  // The file the snapshot was taken of has just been put at its path, which may change its
  // stamp: the session is current with it as published. The commit count stays the snapshot's,
  // so that a commit by someone else since then still shows.
  HRESULT Published() {
    const std::uint32_t commits = m_stamp.commits;
    if (const HRESULT hr = TakeStamp(); FAILED(hr)) return hr;
    m_stamp.commits = commits;
    return S_OK;
  }

  // The file is written through an engine of each commit's own, which no object reaches.
  const cfb::CompoundFile* Target() const override { return nullptr; }
  bool Reverted() const override { return false; }

  HRESULT CommitInto(DWORD flags) override {
    // From the check of currency to the new stamp nobody else commits: the load is the file's
    // last commit, the sectors it sees free are free, and the stamp is of this commit.
    const os::CommitLock held(
        *m_file, m_writable ? os::CommitLockKind::kExclusive : os::CommitLockKind::kShared);
    if (FAILED(held.Result())) return held.Result();
    if (FAILED(Unfilled())) return Unfilled();
    const bool current = Current();
    if ((flags & STGC_ONLYIFCURRENT) != 0 && !current) return STG_E_NOTCURRENT;
    CFileLoad* load = nullptr;
    std::shared_ptr<cfb::CompoundFile> base;
    if (const HRESULT hr = Load(true, &base, &load); FAILED(hr)) return hr;
    // All in the engine's memory until its one commit: a failure before that commit abandons the
    // load, and the file stays as it was. A current session's file holds what the scratch held
    // at its mark, so what changed since is all there is to write; else the file's tree goes and
    // ours takes its place.
    HRESULT hr = S_OK;
    if (current) {
      hr = CopyStorageChanges({*m_scratch, cfb::kRootId, m_scratch_mark},
                              {*base, cfb::kRootId, base->MarkChanges()});
    } else {
      for (const cfb::Element& element : base->Enumerate(cfb::kRootId)) {
        if (hr = base->DestroyElement(cfb::kRootId, element.name); FAILED(hr)) break;
      }
      if (SUCCEEDED(hr)) hr = CopyStorageContent(*m_scratch, cfb::kRootId, *base, cfb::kRootId);
    }
    if (SUCCEEDED(hr)) hr = base->Commit({.count = true});
    if (FAILED(hr)) load->Abandon();
    base.reset();
    if (FAILED(hr)) {
      // What the failed commit wrote and cut back is the session's own: a session that was
      // current stays so, with the file as the clean-up left it (still under the lock).
      if (current) static_cast<void>(TakeStamp());
      return hr;
    }
    m_scratch_mark = m_scratch->MarkChanges();
    // The commit has happened, whatever the stamp's read gives: without a stamp the session
    // counts as not current (TakeStamp), so the next STGC_ONLYIFCURRENT stays safe.
    static_cast<void>(TakeStamp());
    return S_OK;
  }

  HRESULT RevertFrom() override {
    const os::CommitLock held(*m_file, os::CommitLockKind::kShared);
    if (FAILED(held.Result())) return held.Result();
    std::shared_ptr<cfb::CompoundFile> base;
    if (const HRESULT hr = Load(false, &base, nullptr); FAILED(hr)) return hr;
    return Snapshot(*base);
  }

 private:
  // The file's current state in an engine of its own; load, when given, gets the file under it.
  HRESULT Load(bool write, std::shared_ptr<cfb::CompoundFile>* base, CFileLoad** load) {
    auto file = std::make_unique<CFileLoad>(m_file);
    if (load != nullptr) *load = file.get();
    return cfb::CompoundFile::Open(std::move(file), write && m_writable, base);
  }

  HRESULT Snapshot(cfb::CompoundFile& base) {
    // The stamp first: a commit by someone else while the copy is taken makes the session not
    // current, never one that seems current.
    if (const HRESULT hr = TakeStamp(); FAILED(hr)) return hr;
    return Refill(base, cfb::kRootId);
  }

  // A stamp that cannot be read leaves the session not current until the next one is.
  HRESULT TakeStamp() {
    const HRESULT hr = ReadStamp(&m_stamp);
    m_stamped = SUCCEEDED(hr);
    m_stamp_lost = FAILED(hr) && hr != E_NOTIMPL;
    return m_stamp_lost ? hr : S_OK;
  }

  // Nobody wrote the file since the stamp. A file without stamps is written by nobody else.
  bool Current() const {
    if (m_stamp_lost) return false;
    if (!m_stamped) return true;
    SessionStamp now;
    return SUCCEEDED(ReadStamp(&now)) && now == m_stamp;
  }

  // The file's stamp (what its file system tells of a change) and the count of commits in its
  // header, read under the commit lock: the count shows another opener's commit where the file
  // system's times are too coarse to (two commits of one size within a tick of its clock).
  struct SessionStamp {
    os::FileStamp file;
    std::uint32_t commits = 0;
    bool operator==(const SessionStamp&) const = default;
  };
  HRESULT ReadStamp(SessionStamp* stamp) const {
    if (const HRESULT hr = m_file->Stamp(&stamp->file); FAILED(hr)) return hr;
    std::array<std::byte, cfb::kHeaderTransactionSignature.size> field{};
    std::size_t read = 0;
    if (const HRESULT hr = m_file->ReadAt(cfb::kHeaderTransactionSignature.at, field, &read);
        FAILED(hr)) {
      return hr;
    }
    // A file cut short of its header has no count; its size is in the file's stamp.
    stamp->commits = read == field.size() ? cfb::Load32(field, 0) : 0;
    return S_OK;
  }

  std::shared_ptr<os::File> m_file;
  bool m_writable;
  SessionStamp m_stamp;
  bool m_stamped = false;
  bool m_stamp_lost = false;
};

}  // namespace

HRESULT OpenSharedRoot(std::unique_ptr<os::File> file, bool create, std::uint16_t major_version,
                       DWORD mode, Access access, std::u16string name,
                       const std::function<HRESULT()>& publish, IStorage** out) {
  std::shared_ptr<os::File> shared = std::move(file);
  auto session = std::make_shared<CSharedRoot>(shared, access.write);
  if (create) {
    // The scratch before the new file is published: one that cannot be made leaves the path
    // as it was, a file it was to replace included.
    if (const HRESULT hr = session->Prepare(major_version); FAILED(hr)) return hr;
    std::shared_ptr<cfb::CompoundFile> made;
    if (const HRESULT hr =
            cfb::CompoundFile::Create(std::make_unique<CFileLoad>(shared), &made, major_version);
        FAILED(hr)) {
      return hr;
    }
  }
  if (const HRESULT hr = session->Begin(); FAILED(hr)) return hr;
  if (publish) {
    if (const HRESULT hr = publish(); FAILED(hr)) return hr;
    if (const HRESULT hr = session->Published(); FAILED(hr)) return hr;
  }
  return CStorageObject::CreateTransacted(std::move(session), mode, access, std::move(name), out);
}

}  // namespace morvanite::stg
