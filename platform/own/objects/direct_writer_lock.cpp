/*
 * Gives a writer exclusive write access by polling the file's lock, and readers a brief shared
 * hold of the same lock. The state lives in one CWriteAccess behind a mutex; each
 * CDirectWriterLock only forwards to the one it shares, so a hold taken through one object shows
 * in the others. StartReader and ReaderStarted bracket a reader's snapshot.
 */
#include "platform/own/objects/direct_writer_lock.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/own/api/errors.h"

namespace morvanite::stg {

namespace {

class CDirectWriterLock final : public IDirectWriterLock {
 public:
  CDirectWriterLock(std::shared_ptr<CWriteAccess> access, IStorage* root)
      : m_access(std::move(access)), m_root(root) {
    m_root->AddRef();
  }
  CDirectWriterLock(const CDirectWriterLock&) = delete;
  CDirectWriterLock& operator=(const CDirectWriterLock&) = delete;

  // The lock is a face of its root: every other interface, IUnknown among them, is the root's.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    // Passing IUnknown on keeps COM identity: the root and its lock answer with the same pointer.
    if (riid != IID_IDirectWriterLock) return m_root->QueryInterface(riid, ppvObject);
    AddRef();
    *ppvObject = static_cast<IDirectWriterLock*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because m_refs is gone after the delete.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE WaitForWriteAccess(DWORD dwTimeout) override {
    return m_access->Wait(dwTimeout);
  }
  HRESULT STDMETHODCALLTYPE ReleaseWriteAccess() override { return m_access->Release(); }
  HRESULT STDMETHODCALLTYPE HaveWriteAccess() override { return m_access->Have(); }

 private:
  // Private, so that only Release destroys the object.
  ~CDirectWriterLock() { m_root->Release(); }

  std::atomic<ULONG> m_refs{1};
  std::shared_ptr<CWriteAccess> m_access;
  IStorage* m_root;
};

// How long a waiting writer sleeps between its tries: readers hold the lock only while they copy
// the file, so the next try comes soon without spinning.
constexpr std::chrono::milliseconds kRetryPause{1};

}  // namespace

CWriteAccess::~CWriteAccess() { Release(); }

HRESULT CWriteAccess::Wait(DWORD timeout) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  for (;;) {
    {
      // The mutex is let go before the sleep, so Release and Have on other threads are not held up
      // by a long wait.
      const std::lock_guard<std::mutex> guard(m_mutex);
      // Holds do not nest: after two Waits a single Release gives the access up.
      if (m_held) return S_OK;
      const HRESULT hr = m_file->TryLockWriteAccess(os::CommitLockKind::kExclusive);
      // Only a busy lock is tried again; success or any other failure ends the wait at once.
      if (hr != STG_E_INUSE) {
        m_held = SUCCEEDED(hr);
        return hr;
      }
    }
    if (timeout != INFINITE && std::chrono::steady_clock::now() >= deadline) return STG_E_INUSE;
    std::this_thread::sleep_for(kRetryPause);
  }
}

HRESULT CWriteAccess::Release() {
  const std::lock_guard<std::mutex> guard(m_mutex);
  if (m_held) m_file->UnlockWriteAccess();
  m_held = false;
  return S_OK;
}

HRESULT CWriteAccess::Have() {
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_held ? S_OK : S_FALSE;
}

// The new object starts with one reference, which passes to the caller.
HRESULT NewDirectWriterLock(std::shared_ptr<CWriteAccess> access, IStorage* root, void** out) {
  *out = static_cast<IDirectWriterLock*>(new CDirectWriterLock(std::move(access), root));
  return S_OK;
}

// Tries once without waiting. ReaderStarted is due only after a success, as a failed try holds
// nothing.
HRESULT StartReader(os::File& file) {
  const HRESULT hr = file.TryLockWriteAccess(os::CommitLockKind::kShared);
  return hr == STG_E_INUSE ? STG_E_LOCKVIOLATION : hr;
}

void ReaderStarted(os::File& file) { file.UnlockWriteAccess(); }

}  // namespace morvanite::stg
