// IStorage over one storage of a compound file: the root, or a storage inside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/own/api/interfaces.h"
#include "platform/own/api/types.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/cfb/names.h"
#include "platform/own/objects/commit_guard.h"
#include "platform/own/objects/direct_writer_lock.h"
#include "platform/own/objects/modes.h"
#include "platform/own/objects/open_stream.h"
#include "platform/own/objects/reverted.h"
#include "platform/own/objects/transacted_storage.h"

namespace morvanite::stg {

class CStorageObject final : public IStorage {
 public:
  // The root storage of file, holding one reference. path is the name its Stat reports. Its last
  // Release commits. write_access, when given, is a SWMR writer's, handed out as
  // IDirectWriterLock (direct_writer_lock.h).
  static HRESULT CreateRoot(std::shared_ptr<cfb::CompoundFile> file, DWORD mode, Access access,
                            std::u16string path, IStorage** out,
                            std::shared_ptr<CWriteAccess> write_access = nullptr);
  // Storage id of file, opened in the engine (STG_E_ACCESSDENIED when it is open already, or
  // while an enumerator made from its last object lives).
  static HRESULT CreateChild(std::shared_ptr<cfb::CompoundFile> file, std::uint32_t id, DWORD mode,
                             Access access, CStorageObject** out);
  // A transacted storage over transaction's scratch, whose root it is; name is its name in Stat.
  static HRESULT CreateTransacted(std::shared_ptr<CTransactedSession> transaction, DWORD mode,
                                  Access access, std::u16string name, IStorage** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE CreateStream(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1,
                                         DWORD reserved2, IStream** ppstm) override;
  HRESULT STDMETHODCALLTYPE OpenStream(const OLECHAR* pwcsName, void* reserved1, DWORD grfMode,
                                       DWORD reserved2, IStream** ppstm) override;
  HRESULT STDMETHODCALLTYPE CreateStorage(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1,
                                          DWORD reserved2, IStorage** ppstg) override;
  HRESULT STDMETHODCALLTYPE OpenStorage(const OLECHAR* pwcsName, IStorage* pstgPriority,
                                        DWORD grfMode, SNB snbExclude, DWORD reserved,
                                        IStorage** ppstg) override;
  HRESULT STDMETHODCALLTYPE CopyTo(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude,
                                   IStorage* pstgDest) override;
  HRESULT STDMETHODCALLTYPE MoveElementTo(const OLECHAR* pwcsName, IStorage* pstgDest,
                                          const OLECHAR* pwcsNewName, DWORD grfFlags) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3,
                                         IEnumSTATSTG** ppenum) override;
  HRESULT STDMETHODCALLTYPE DestroyElement(const OLECHAR* pwcsName) override;
  HRESULT STDMETHODCALLTYPE RenameElement(const OLECHAR* pwcsOldName,
                                          const OLECHAR* pwcsNewName) override;
  HRESULT STDMETHODCALLTYPE SetElementTimes(const OLECHAR* pwcsName, const FILETIME* pctime,
                                            const FILETIME* patime,
                                            const FILETIME* pmtime) override;
  HRESULT STDMETHODCALLTYPE SetClass(REFCLSID clsid) override;
  HRESULT STDMETHODCALLTYPE SetStateBits(DWORD grfStateBits, DWORD grfMask) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;

 private:
  CStorageObject(std::shared_ptr<cfb::CompoundFile> file, std::uint32_t id, DWORD mode,
                 Access access)
      : m_file(std::move(file)), m_id(id), m_mode(mode), m_access(access) {}
  ~CStorageObject();

  // A child of this storage of the given kind (stream or storage); STG_E_FILENOTFOUND if none.
  HRESULT FindChild(const cfb::Name& name, bool storage, std::uint32_t* id) const;
  // The reserved arguments of an element call (reserved_clear: all of them null or zero), its
  // mode for target (an open's late refusal included), then whether this storage may hand out
  // the child's access.
  HRESULT CheckElementArguments(DWORD mode, ModeTarget target, bool creating, bool reserved_clear,
                                ParsedMode* parsed) const;
  // A new element of this storage (CreateStream's and CreateStorage's first step).
  HRESULT NewElement(const OLECHAR* text, DWORD mode, bool reserved_clear, cfb::ElementType type,
                     Access* access, std::uint32_t* id);
  // A child of this storage of the given kind (OpenStream's and OpenStorage's first step).
  HRESULT ExistingElement(const OLECHAR* text, DWORD mode, bool reserved_clear, bool storage,
                          Access* access, std::uint32_t* id) const;
  // A stream object over stream id, or a storage object over storage id, opened in the engine.
  HRESULT OpenStreamObject(std::uint32_t id, DWORD mode, Access access, IStream** out);
  HRESULT OpenStorageObject(std::uint32_t id, DWORD mode, Access access, IStorage** out);
  // STG_E_REVERTED once this storage or one above it was destroyed or created over (reverted.h).
  // A transacted storage's element in its parent is held by its transaction.
  HRESULT CheckReverted() const {
    if (m_transaction != nullptr) return m_transaction->Reverted() ? STG_E_REVERTED : S_OK;
    return stg::CheckReverted(m_state.get());
  }
  // An element was created, destroyed or renamed in this storage, which stamps it modified. The
  // engine stamps every storage but its root; a transacted storage is its scratch's root, so it
  // is stamped here, and its commit publishes the stamp with its other times. A root's time is
  // left as set, the shared root's too.
  void ElementsChanged();
  // The check each call begins with: CheckReverted's, then STG_E_INUSE while this storage's
  // engine is inside a commit (commit_guard.h).
  HRESULT CheckUsable() const {
    if (const HRESULT hr = CheckReverted(); FAILED(hr)) return hr;
    return CheckNotCommitting(*m_file);
  }
  // Marks what a commit or revert of this storage works on as inside it: its engine, and the one
  // its transaction commits into.
  CCommitGuard GuardCommit() const {
    return CCommitGuard(
        {m_file.get(), m_transaction != nullptr ? m_transaction->Target() : nullptr});
  }
  // Whether storage is an object over element id of this file or over a storage below it, in
  // this file or in the scratch of a transacted storage below it (at any depth).
  bool Holds(IStorage* storage, std::uint32_t id) const;
  // Copies the class and the children of storage id into dest (CopyTo's body), and element id of
  // this storage into dest as name (MoveElementTo's step). Open streams give what they hold now.
  // A copy into the source itself or below it is the callers' to refuse (Holds): it would not end.
  HRESULT CopyChildren(std::uint32_t storage, IStorage* dest, DWORD ciidExclude,
                       const IID* rgiidExclude, SNB snbExclude);
  HRESULT CopyElement(std::uint32_t id, IStorage* dest, const OLECHAR* name, DWORD ciidExclude,
                      const IID* rgiidExclude);

  std::atomic<ULONG> m_refs{1};
  std::shared_ptr<cfb::CompoundFile> m_file;
  std::uint32_t m_id;
  DWORD m_mode;
  Access m_access;
  // A child storage's state, open in the engine until the last Release (and the enumerators made
  // from it) let go of it; null for the root, which is never reverted.
  std::shared_ptr<cfb::StorageState> m_state;
  std::u16string m_path;  // the root's name in Stat (a transacted storage's too)
  // A transacted storage's transaction (m_file is its scratch, m_id the scratch's root); null
  // for every other storage.
  std::shared_ptr<CTransactedSession> m_transaction;
  // A SWMR writer's root: its write access; null for every other storage.
  std::shared_ptr<CWriteAccess> m_write_access;
};

}  // namespace morvanite::stg
