// The engine's tests on both kinds of byte array. With MORVANITE_TEST_BYTE_ARRAY=lockbytes in the
// environment (the second registration of a test binary sets it), every file a test hands the
// engine reaches its bytes through an ILockBytes: the engine calls the adapter that serves
// StgOpenStorageOnILockBytes (stg::LockBytesFile), which calls a lockbytes, which calls the test's
// own file. The test's file keeps its faults, records and crash replay; the engine sees a caller's
// lockbytes and nothing else.
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/interfaces.h"
#include "platform/own/objects/lock_bytes_file.h"
#include "platform/own/os/file.h"

namespace morvanite::testing {

inline bool RouteThroughLockBytes() {
  static const bool route = [] {
    const char* value = std::getenv("MORVANITE_TEST_BYTE_ARRAY");
    return value != nullptr && std::strcmp(value, "lockbytes") == 0;
  }();
  return route;
}

// A caller's lockbytes over one of the test's files: each method is one call of the file's.
class FileLockBytes final : public ILockBytes {
 public:
  explicit FileLockBytes(os::File& file) : m_file(file) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    *ppvObject = nullptr;
    if (riid != IID_IUnknown && riid != IID_ILockBytes) return E_NOINTERFACE;
    *ppvObject = static_cast<ILockBytes*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER ulOffset, void* pv, ULONG cb,
                                   ULONG* pcbRead) override {
    std::size_t read = 0;
    const HRESULT hr = m_file.ReadAt(ulOffset.QuadPart, {static_cast<std::byte*>(pv), cb}, &read);
    *pcbRead = static_cast<ULONG>(read);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER ulOffset, const void* pv, ULONG cb,
                                    ULONG* pcbWritten) override {
    const HRESULT hr = m_file.WriteAt(ulOffset.QuadPart, {static_cast<const std::byte*>(pv), cb});
    *pcbWritten = SUCCEEDED(hr) ? cb : 0;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Flush() override { return m_file.Sync(); }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER cb) override {
    return m_file.Truncate(cb.QuadPart);
  }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD /*grfStatFlag*/) override {
    *pstatstg = {};
    pstatstg->type = STGTY_LOCKBYTES;
    return m_file.Size(&pstatstg->cbSize.QuadPart);
  }

 private:
  ~FileLockBytes() = default;

  std::atomic<ULONG> m_refs{1};
  os::File& m_file;
};

// The engine's side of a test's file: the adapter over a lockbytes over direct.
inline std::unique_ptr<os::File> ThroughLockBytes(os::File& direct, bool writable) {
  auto* bytes = new FileLockBytes(direct);
  auto file = stg::LockBytesFile(bytes, writable);
  bytes->Release();
  return file;
}

// A file system whose files are another's reached through lockbytes; what a lockbytes has no
// method for (publishing a new file, taking another's identity) goes to the file itself.
class LockBytesFileSystem final : public os::FileSystem {
 public:
  explicit LockBytesFileSystem(os::FileSystem& inner) : m_inner(inner) {}

  HRESULT Open(const std::string& path, const os::FileOpenOptions& options,
               std::unique_ptr<os::File>* file) override {
    std::unique_ptr<os::File> inner;
    const HRESULT hr = m_inner.Open(path, options, &inner);
    if (SUCCEEDED(hr)) *file = std::make_unique<RoutedFile>(std::move(inner), options.write);
    return hr;
  }
  HRESULT Create(const std::string& path, const os::FileOpenOptions& options, bool replace,
                 std::unique_ptr<os::File>* file) override {
    std::unique_ptr<os::File> inner;
    const HRESULT hr = m_inner.Create(path, options, replace, &inner);
    if (SUCCEEDED(hr)) *file = std::make_unique<RoutedFile>(std::move(inner), true);
    return hr;
  }
  HRESULT OpenReplaced(os::File& file, std::unique_ptr<os::File>* replaced) override {
    std::unique_ptr<os::File> inner;
    const HRESULT hr = m_inner.OpenReplaced(*static_cast<RoutedFile&>(file).m_inner, &inner);
    replaced->reset();
    if (SUCCEEDED(hr) && inner != nullptr) {
      *replaced = std::make_unique<RoutedFile>(std::move(inner), false);
    }
    return hr;
  }

 private:
  class RoutedFile final : public os::File {
   public:
    friend class LockBytesFileSystem;
    RoutedFile(std::unique_ptr<os::File> inner, bool writable)
        : m_inner(std::move(inner)), m_through(ThroughLockBytes(*m_inner, writable)) {}
    HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override {
      return m_through->ReadAt(offset, out, read);
    }
    HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
      return m_through->WriteAt(offset, data);
    }
    HRESULT Sync() override { return m_through->Sync(); }
    HRESULT Size(std::uint64_t* size) override { return m_through->Size(size); }
    HRESULT Truncate(std::uint64_t size) override { return m_through->Truncate(size); }
    HRESULT Publish() override { return m_inner->Publish(); }
    // Another opener of the test's file has a lockbytes of its own, whose writes only the file
    // itself sees.
    HRESULT Stamp(os::FileStamp* stamp) override { return m_inner->Stamp(stamp); }
    HRESULT LockCommits(os::CommitLockKind kind) override { return m_inner->LockCommits(kind); }
    void UnlockCommits() override { m_inner->UnlockCommits(); }
    HRESULT TryLockWriteAccess(os::CommitLockKind kind) override {
      return m_inner->TryLockWriteAccess(kind);
    }
    void UnlockWriteAccess() override { m_inner->UnlockWriteAccess(); }
    HRESULT TakeIdentityOf(os::File& original) override {
      auto* routed = dynamic_cast<RoutedFile*>(&original);
      return m_inner->TakeIdentityOf(routed != nullptr ? *routed->m_inner : original);
    }

   private:
    std::unique_ptr<os::File> m_inner;
    std::unique_ptr<os::File> m_through;  // holds a reference to a lockbytes over m_inner
  };

  os::FileSystem& m_inner;
};

}  // namespace morvanite::testing
