#include "platform/own/objects/storage_object.h"

#include <cassert>
#include <cstddef>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/cfb/clock.h"
#include "platform/own/cfb/entry.h"
#include "platform/own/objects/element_enumerator.h"
#include "platform/own/objects/element_stat.h"
#include "platform/own/objects/guarded.h"
#include "platform/own/objects/open_stream.h"
#include "platform/own/objects/stream_object.h"

namespace morvanite::stg {

namespace {

constexpr DWORD kWriteElement = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Releases an interface pointer when it goes out of scope.
template <typename T>
class Held {
 public:
  Held() = default;
  ~Held() {
    if (m_pointer != nullptr) m_pointer->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T** Address() { return &m_pointer; }
  T* operator->() const { return m_pointer; }
  T* Get() const { return m_pointer; }

 private:
  T* m_pointer = nullptr;
};

bool Excludes(DWORD count, const IID* iids, const IID& iid) {
  for (DWORD i = 0; i < count; ++i) {
    if (iids[i] == iid) return true;
  }
  return false;
}

bool Excludes(SNB names, const cfb::Name& name) {
  if (names == nullptr) return false;
  for (; *names != nullptr; ++names) {
    if (cfb::CompareNames(*names, name) == 0) return true;
  }
  return false;
}

HRESULT LookupName(const OLECHAR* text, cfb::Name* name) {
  assert(text != nullptr);
  std::size_t length = 0;
  while (text[length] != 0 && length <= cfb::kMaxNameUnits) ++length;
  // No element has a name longer than the format holds; any other name is looked up as it is, so
  // an element a file holds under a name the API would not create (empty, or with / \ : !) still
  // opens, as on Windows.
  if (length > cfb::kMaxNameUnits) return STG_E_FILENOTFOUND;
  name->assign(text, length);
  return S_OK;
}

}  // namespace

HRESULT CStorageObject::CreateRoot(std::shared_ptr<cfb::CompoundFile> file, DWORD mode,
                                   Access access, std::u16string path, IStorage** out,
                                   std::shared_ptr<CWriteAccess> write_access) {
  if ((mode & STGM_TRANSACTED) != 0) file->SetTransacted();
  auto* root = new CStorageObject(std::move(file), cfb::kRootId, mode, access);
  root->m_path = std::move(path);
  root->m_write_access = std::move(write_access);
  *out = root;
  return S_OK;
}

HRESULT CStorageObject::CreateChild(std::shared_ptr<cfb::CompoundFile> file, std::uint32_t id,
                                    DWORD mode, Access access, CStorageObject** out) {
  auto* child = new CStorageObject(std::move(file), id, mode, access);
  if (const HRESULT hr = child->m_file->OpenStorage(id, &child->m_state); FAILED(hr)) {
    child->Release();
    return hr;
  }
  *out = child;
  return S_OK;
}

HRESULT CStorageObject::CreateTransacted(std::shared_ptr<CTransactedSession> transaction,
                                         DWORD mode, Access access, std::u16string name,
                                         IStorage** out) {
  auto* storage = new CStorageObject(transaction->Scratch(), cfb::kRootId, mode, access);
  storage->m_transaction = std::move(transaction);
  storage->m_path = std::move(name);
  *out = storage;
  return S_OK;
}

CStorageObject::~CStorageObject() {
  if (m_state != nullptr) {
    m_state.reset();  // the engine forgets the storage only once no enumerator holds it either
    m_file->CloseStorage(m_id);
  }
  // The root's last Release is a commit point in direct mode; nobody is left to hear of a
  // failure. A transacted root's release discards what it did not commit, and so does a transacted
  // storage's, whose scratch goes with it.
  if (m_id == cfb::kRootId && m_access.write && m_transaction == nullptr && !m_file->Transacted()) {
    const CCommitGuard guard = GuardCommit();
    if (SUCCEEDED(guard.Result())) Guarded([&] { return m_file->Commit(); });
  }
  // Nobody is left to commit what is open below a transacted root in place: it is reverted, as a
  // transacted session's scratch is with its session (transacted_session.h).
  if (m_id == cfb::kRootId && m_transaction == nullptr && m_file->Transacted()) {
    Guarded([&] {
      m_file->RevertOpenBelow(cfb::kRootId);
      CTransactedStorage::RevertOrphans(*m_file);
      return S_OK;
    });
  }
}

HRESULT STDMETHODCALLTYPE CStorageObject::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IStorage) {
    *ppvObject = static_cast<IStorage*>(this);
    AddRef();
    return S_OK;
  }
  if (riid == IID_IDirectWriterLock && m_write_access != nullptr) {
    return NewDirectWriterLock(m_write_access, this, ppvObject);
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CStorageObject::AddRef() { return ++m_refs; }

ULONG STDMETHODCALLTYPE CStorageObject::Release() {
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT CStorageObject::FindChild(const cfb::Name& name, bool storage, std::uint32_t* id) const {
  if (const HRESULT hr = m_file->Find(m_id, name, id); FAILED(hr)) return hr;
  const bool found = m_file->GetElement(*id).IsStream() != storage;
  return found ? S_OK : STG_E_FILENOTFOUND;
}

HRESULT CStorageObject::CheckElementArguments(DWORD mode, ModeTarget target, bool creating,
                                              bool reserved_clear, ParsedMode* parsed) const {
  if (!reserved_clear) return STG_E_INVALIDPARAMETER;
  if (const HRESULT hr = ParseMode(mode, target, creating, parsed); FAILED(hr)) return hr;
  // An open meets a storage's sharing mode before the parent's access.
  if (!creating && FAILED(parsed->later)) return parsed->later;
  return CheckChildAccess(m_access, parsed->access, target, creating);
}

HRESULT CStorageObject::NewElement(const OLECHAR* text, DWORD mode, bool reserved_clear,
                                   cfb::ElementType type, Access* access, std::uint32_t* id) {
  // Windows' order: a null name, the reserved arguments, the mode, the parent's access, the
  // name's form, an existing element, a storage's parent that cannot write, and last a storage's
  // sharing mode.
  if (text == nullptr) return STG_E_INVALIDNAME;
  const ModeTarget target =
      type == cfb::ElementType::kStream ? ModeTarget::kStream : ModeTarget::kStorage;
  ParsedMode parsed;
  if (const HRESULT hr = CheckElementArguments(mode, target, true, reserved_clear, &parsed);
      FAILED(hr)) {
    return hr;
  }
  cfb::Name name;
  if (const HRESULT hr = cfb::CheckName(text, &name); FAILED(hr)) return hr;
  const bool replace = (mode & STGM_CREATE) != 0;
  std::uint32_t existing = 0;
  const bool exists = SUCCEEDED(m_file->Find(m_id, name, &existing));
  if (const HRESULT hr = CheckCreate(m_access, parsed, target, exists, replace); FAILED(hr)) {
    return hr;
  }
  *access = parsed.access;
  const HRESULT hr = m_file->CreateElement(m_id, name, type, replace, id);
  if (exists) CTransactedStorage::RevertOrphans(*m_file);  // what it replaced is reverted
  if (SUCCEEDED(hr)) ElementsChanged();
  return hr;
}

HRESULT CStorageObject::ExistingElement(const OLECHAR* text, DWORD mode, bool reserved_clear,
                                        bool storage, Access* access, std::uint32_t* id) const {
  // Windows' order: a null name, the mode (a storage's sharing mode included), the parent's
  // access, then the lookup.
  if (text == nullptr) return E_INVALIDARG;
  const ModeTarget target = storage ? ModeTarget::kStorage : ModeTarget::kStream;
  ParsedMode parsed;
  if (const HRESULT hr = CheckElementArguments(mode, target, false, reserved_clear, &parsed);
      FAILED(hr)) {
    return hr;
  }
  *access = parsed.access;
  cfb::Name name;
  if (const HRESULT hr = LookupName(text, &name); FAILED(hr)) return hr;
  return FindChild(name, storage, id);
}

HRESULT CStorageObject::OpenStreamObject(std::uint32_t id, DWORD mode, Access access,
                                         IStream** out) {
  auto open = std::make_shared<COpenStream>(m_file);
  if (const HRESULT hr = open->Open(id); FAILED(hr)) return hr;
  return CStreamObject::Create(std::move(open), mode, access, 0, out);
}

HRESULT CStorageObject::OpenStorageObject(std::uint32_t id, DWORD mode, Access access,
                                          IStorage** out) {
  if ((mode & STGM_TRANSACTED) != 0) {
    std::shared_ptr<CTransactedStorage> transaction;
    if (const HRESULT hr = CTransactedStorage::Begin(m_file, id, &transaction); FAILED(hr)) {
      return hr;
    }
    return CreateTransacted(std::move(transaction), mode, access, m_file->GetElement(id).name, out);
  }
  CStorageObject* child = nullptr;
  if (const HRESULT hr = CreateChild(m_file, id, mode, access, &child); FAILED(hr)) return hr;
  *out = child;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CStorageObject::CreateStream(const OLECHAR* pwcsName, DWORD grfMode,
                                                       DWORD reserved1, DWORD reserved2,
                                                       IStream** ppstm) {
  if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
  *ppstm = nullptr;
  if (const HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  return Guarded([&] {
    Access access;
    std::uint32_t id = 0;
    const HRESULT hr = NewElement(pwcsName, grfMode, reserved1 == 0 && reserved2 == 0,
                                  cfb::ElementType::kStream, &access, &id);
    return FAILED(hr) ? hr : OpenStreamObject(id, grfMode, access, ppstm);
  });
}

HRESULT STDMETHODCALLTYPE CStorageObject::OpenStream(const OLECHAR* pwcsName, void* reserved1,
                                                     DWORD grfMode, DWORD reserved2,
                                                     IStream** ppstm) {
  if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
  *ppstm = nullptr;
  if (const HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  return Guarded([&] {
    Access access;
    std::uint32_t id = 0;
    const HRESULT hr = ExistingElement(pwcsName, grfMode, reserved1 == nullptr && reserved2 == 0,
                                       false, &access, &id);
    return FAILED(hr) ? hr : OpenStreamObject(id, grfMode, access, ppstm);
  });
}

HRESULT STDMETHODCALLTYPE CStorageObject::CreateStorage(const OLECHAR* pwcsName, DWORD grfMode,
                                                        DWORD reserved1, DWORD reserved2,
                                                        IStorage** ppstg) {
  if (ppstg == nullptr) return STG_E_INVALIDPOINTER;
  *ppstg = nullptr;
  if (const HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  return Guarded([&] {
    Access access;
    std::uint32_t id = 0;
    const HRESULT hr = NewElement(pwcsName, grfMode, reserved1 == 0 && reserved2 == 0,
                                  cfb::ElementType::kStorage, &access, &id);
    return FAILED(hr) ? hr : OpenStorageObject(id, grfMode, access, ppstg);
  });
}

HRESULT STDMETHODCALLTYPE CStorageObject::OpenStorage(const OLECHAR* pwcsName,
                                                      IStorage* pstgPriority, DWORD grfMode,
                                                      SNB snbExclude, DWORD reserved,
                                                      IStorage** ppstg) {
  if (ppstg == nullptr) return STG_E_INVALIDPOINTER;
  *ppstg = nullptr;
  if (const HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  return Guarded([&] {
    Access access;
    std::uint32_t id = 0;
    const bool reserved_clear = pstgPriority == nullptr && snbExclude == nullptr && reserved == 0;
    const HRESULT hr = ExistingElement(pwcsName, grfMode, reserved_clear, true, &access, &id);
    return FAILED(hr) ? hr : OpenStorageObject(id, grfMode, access, ppstg);
  });
}

void CStorageObject::ElementsChanged() {
  if (dynamic_cast<const CTransactedStorage*>(m_transaction.get()) == nullptr) return;
  const FILETIME now = cfb::FileTimeNow();
  // Only the directory entry changes: it cannot fail in a writable engine.
  const HRESULT hr = m_file->SetTimes(m_id, nullptr, &now);
  assert(SUCCEEDED(hr));
  static_cast<void>(hr);
}

bool CStorageObject::Holds(IStorage* storage, std::uint32_t id) const {
  // Our objects are the only IStorage of this file; any other is some other file's.
  const auto* other = dynamic_cast<const CStorageObject*>(storage);
  if (other == nullptr) return false;
  // A storage in a transacted storage's scratch is part of that storage's element in the engine
  // above, so the walk goes up through each transacted storage until it meets this file.
  const cfb::CompoundFile* engine = other->m_file.get();
  std::uint32_t at = other->m_id;
  while (engine != m_file.get()) {
    if (!CTransactedStorage::StandsFor(*engine, &engine, &at)) return false;
  }
  return m_file->Contains(id, at);
}

HRESULT CStorageObject::CopyElement(std::uint32_t id, IStorage* dest, const OLECHAR* name,
                                    DWORD ciidExclude, const IID* rgiidExclude) {
  if (m_file->GetElement(id).IsStream()) {
    // The source is held before the copy is created: a create that replaces an element above
    // this storage reverts it, and the copy then stops instead of reading freed sectors.
    COpenStream source(m_file);
    if (const HRESULT hr = source.Share(id); FAILED(hr)) return hr;
    Held<IStream> copy;
    HRESULT hr = dest->CreateStream(name, STGM_CREATE | kWriteElement, 0, 0, copy.Address());
    if (FAILED(hr)) return hr;
    if (hr = source.CheckReverted(); FAILED(hr)) return hr;
    cfb::CopyProgress progress;
    return source.CopyTo(0, source.Size(), copy.Get(), &progress);
  }
  Held<IStorage> copy;
  // An existing storage of that name takes the copied elements in beside its own; a stream of
  // that name stays, and the copy fails as the open does.
  HRESULT hr = dest->CreateStorage(name, kWriteElement, 0, 0, copy.Address());
  if (hr == STG_E_FILEALREADYEXISTS) {
    hr = dest->OpenStorage(name, nullptr, kWriteElement, nullptr, 0, copy.Address());
  }
  if (FAILED(hr)) return hr;
  return CopyChildren(id, copy.Get(), ciidExclude, rgiidExclude, nullptr);
}

HRESULT CStorageObject::CopyChildren(std::uint32_t storage, IStorage* dest, DWORD ciidExclude,
                                     const IID* rgiidExclude, SNB snbExclude) {
  HRESULT hr = dest->SetClass(m_file->GetElement(storage).clsid);
  if (FAILED(hr)) return hr;
  const bool streams = !Excludes(ciidExclude, rgiidExclude, IID_IStream);
  const bool storages = !Excludes(ciidExclude, rgiidExclude, IID_IStorage);
  for (const cfb::Element& element : m_file->Enumerate(storage)) {
    if ((element.IsStream() ? !streams : !storages) || Excludes(snbExclude, element.name)) {
      continue;
    }
    hr = CopyElement(element.id, dest, element.name.c_str(), ciidExclude, rgiidExclude);
    // A destination above this storage can replace it with what it copies: then nothing of the
    // source is left, and the ids listed here name nothing.
    if (SUCCEEDED(hr)) hr = CheckReverted();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CStorageObject::CopyTo(DWORD ciidExclude, const IID* rgiidExclude,
                                                 SNB snbExclude, IStorage* pstgDest) {
  if (pstgDest == nullptr) return STG_E_INVALIDPOINTER;
  if (ciidExclude > 0 && rgiidExclude == nullptr) return STG_E_INVALIDPOINTER;
  if (const HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  return Guarded([&] {
    // Into itself or a storage below it the copy would take in its own output without end.
    if (Holds(pstgDest, m_id)) return STG_E_ACCESSDENIED;
    return CopyChildren(m_id, pstgDest, ciidExclude, rgiidExclude, snbExclude);
  });
}

HRESULT STDMETHODCALLTYPE CStorageObject::MoveElementTo(const OLECHAR* pwcsName, IStorage* pstgDest,
                                                        const OLECHAR* pwcsNewName,
                                                        DWORD grfFlags) {
  if (pstgDest == nullptr) return STG_E_INVALIDPOINTER;
  if (grfFlags != STGMOVE_MOVE && grfFlags != STGMOVE_COPY) return STG_E_INVALIDFLAG;
  if (const HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  return Guarded([&] {
    cfb::Name name;
    cfb::Name new_name;
    if (const HRESULT hr = cfb::CheckName(pwcsName, &name); FAILED(hr)) return hr;
    if (const HRESULT hr = cfb::CheckName(pwcsNewName, &new_name); FAILED(hr)) return hr;
    const bool move = grfFlags == STGMOVE_MOVE;
    if (move && !m_access.write) return STG_E_ACCESSDENIED;
    std::uint32_t id = 0;
    HRESULT hr = m_file->Find(m_id, name, &id);
    if (FAILED(hr)) return hr;
    // Onto itself the copy would replace its own source; a storage into itself or below it
    // would take in its own output without end.
    const auto* dest = dynamic_cast<const CStorageObject*>(pstgDest);
    const bool onto_itself = dest != nullptr && dest->m_file == m_file && dest->m_id == m_id &&
                             cfb::CompareNames(name, new_name) == 0;
    if (onto_itself || Holds(pstgDest, id)) return STG_E_ACCESSDENIED;
    if (hr = CopyElement(id, pstgDest, new_name.c_str(), 0, nullptr); FAILED(hr)) return hr;
    // The move's destroy reverts what is open of the source, as DestroyElement does.
    if (!move) return S_OK;
    hr = m_file->DestroyElement(m_id, name);
    CTransactedStorage::RevertOrphans(*m_file);
    if (SUCCEEDED(hr)) ElementsChanged();
    return hr;
  });
}

HRESULT STDMETHODCALLTYPE CStorageObject::Commit(DWORD grfCommitFlags) {
  if (const HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  if (const HRESULT hr = CheckCommitFlags(grfCommitFlags); FAILED(hr)) return hr;
  const CCommitGuard guard = GuardCommit();
  if (FAILED(guard.Result())) return guard.Result();
  if (m_transaction != nullptr) {
    if (!m_access.write) return S_OK;
    return Guarded([&] { return m_transaction->Commit(grfCommitFlags); });
  }
  if (m_id != cfb::kRootId || !m_file->Transacted()) {
    if (!m_access.write) return S_OK;
    return Guarded([&] { return m_file->ElementCommit(); });
  }
  // A transacted reader has no transaction to commit.
  if (!m_access.write) return STG_E_ACCESSDENIED;
  cfb::CommitOptions options;
  options.sync = (grfCommitFlags & STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE) == 0;
  options.consolidate = (grfCommitFlags & STGC_CONSOLIDATE) != 0;
  options.count = true;
  return Guarded([&] { return m_file->Commit(options); });
}

// In direct mode every change is already part of the file, so there is nothing to undo; a
// storage below a transacted root is part of the root's transaction, which only the root's
// Revert undoes.
HRESULT STDMETHODCALLTYPE CStorageObject::Revert() {
  const CCommitGuard guard = GuardCommit();
  if (FAILED(guard.Result())) return guard.Result();
  if (m_transaction != nullptr) {
    // Reverted from above, a transacted storage has nothing left to go back to (reverted.h).
    if (m_transaction->Reverted()) return S_OK;
    return Guarded([&] { return m_transaction->Revert(); });
  }
  if (m_id != cfb::kRootId || !m_file->Transacted()) return S_OK;
  return Guarded([&] {
    const HRESULT hr = m_file->Revert();
    // The engine reverts what is open in the file; transacted storages open there take what
    // is open below them along.
    CTransactedStorage::RevertOrphans(*m_file);
    return hr;
  });
}

HRESULT STDMETHODCALLTYPE CStorageObject::EnumElements(DWORD reserved1, void* reserved2,
                                                       DWORD reserved3, IEnumSTATSTG** ppenum) {
  if (ppenum == nullptr) return E_INVALIDARG;  // Windows' answer here, not STG_E_INVALIDPOINTER
  *ppenum = nullptr;
  if (const HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  if (reserved1 != 0 || reserved2 != nullptr || reserved3 != 0) return STG_E_INVALIDPARAMETER;
  return Guarded(
      [&] { return CElementEnumerator::Create(m_file, m_id, m_state, std::nullopt, ppenum); });
}

HRESULT STDMETHODCALLTYPE CStorageObject::DestroyElement(const OLECHAR* pwcsName) {
  if (const HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  if (pwcsName == nullptr) return STG_E_INVALIDPOINTER;  // as Windows, not STG_E_INVALIDNAME
  return Guarded([&] {
    if (pwcsName == nullptr) return STG_E_INVALIDPOINTER;
    if (!m_access.write) return STG_E_ACCESSDENIED;
    cfb::Name name;
    if (const HRESULT hr = LookupName(pwcsName, &name); FAILED(hr)) return hr;
    const HRESULT hr = m_file->DestroyElement(m_id, name);
    CTransactedStorage::RevertOrphans(*m_file);
    if (SUCCEEDED(hr)) ElementsChanged();
    return hr;
  });
}

HRESULT STDMETHODCALLTYPE CStorageObject::RenameElement(const OLECHAR* pwcsOldName,
                                                        const OLECHAR* pwcsNewName) {
  if (const HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  return Guarded([&] {
    // Windows' order: the names' form, a clash with the new one (the element's own name in any
    // case included), this storage's access, then the element to rename.
    if (pwcsOldName == nullptr) return STG_E_INVALIDNAME;
    cfb::Name to;
    if (const HRESULT hr = cfb::CheckName(pwcsNewName, &to); FAILED(hr)) return hr;
    std::uint32_t clash = 0;
    if (SUCCEEDED(m_file->Find(m_id, to, &clash))) return STG_E_FILEALREADYEXISTS;
    if (!m_access.write) return STG_E_ACCESSDENIED;
    cfb::Name from;
    if (const HRESULT hr = LookupName(pwcsOldName, &from); FAILED(hr)) return hr;
    const HRESULT hr = m_file->RenameElement(m_id, from, to);
    if (SUCCEEDED(hr)) ElementsChanged();
    return hr;
  });
}

HRESULT STDMETHODCALLTYPE CStorageObject::SetElementTimes(const OLECHAR* pwcsName,
                                                          const FILETIME* pctime,
                                                          const FILETIME* /*patime*/,
                                                          const FILETIME* pmtime) {
  // The format keeps no access time.
  if (const HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  return Guarded([&] {
    cfb::Name name;
    // A null name means this storage itself.
    if (pwcsName != nullptr) {
      if (const HRESULT hr = cfb::CheckName(pwcsName, &name); FAILED(hr)) return hr;
    }
    if (!m_access.write) return STG_E_ACCESSDENIED;
    std::uint32_t id = m_id;
    if (pwcsName != nullptr) {
      if (const HRESULT hr = m_file->Find(m_id, name, &id); FAILED(hr)) return hr;
    }
    return m_file->SetTimes(id, pctime, pmtime);
  });
}

HRESULT STDMETHODCALLTYPE CStorageObject::SetClass(REFCLSID clsid) {
  if (const HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  if (!m_access.write) return STG_E_ACCESSDENIED;
  return Guarded([&] { return m_file->SetClass(m_id, clsid); });
}

HRESULT STDMETHODCALLTYPE CStorageObject::SetStateBits(DWORD grfStateBits, DWORD grfMask) {
  if (const HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  if (!m_access.write) return STG_E_ACCESSDENIED;
  return Guarded([&] { return m_file->SetStateBits(m_id, grfStateBits, grfMask); });
}

HRESULT STDMETHODCALLTYPE CStorageObject::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
  if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
  if (const HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  if (const HRESULT hr = CheckStatFlag(grfStatFlag); FAILED(hr)) return hr;
  return Guarded([&] {
    const cfb::Element element = m_file->GetElement(m_id);
    const std::u16string_view name = m_id == cfb::kRootId ? m_path : element.name;
    // A root on a lockbytes (the one root without a path) has no name to give.
    const DWORD flag = m_id == cfb::kRootId && m_path.empty() ? STATFLAG_NONAME : grfStatFlag;
    return FillStat(element, name, m_mode & ~STGM_CREATE, flag, pstatstg);
  });
}

}  // namespace morvanite::stg
