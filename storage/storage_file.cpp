#include "storage/storage_file.h"

namespace {

constexpr DWORD kWriteMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_DENY_WRITE;
constexpr DWORD kCreateStreamMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kOpenStreamMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

// Whether a failed open for writing leaves the path to a new file: there is none, or what is
// there is no compound file at all. A file that failed to open for any other reason (an I/O
// error, damage, another open holding it) keeps its streams rather than being replaced.
bool MayCreateAfter(HRESULT open_result) {
  return open_result == STG_E_FILENOTFOUND || open_result == STG_E_PATHNOTFOUND ||
         open_result == STG_E_FILEALREADYEXISTS;
}

// Takes over the reference a creation call returned. A failed call returns none, whatever it
// left in its out pointer.
template <typename T>
InterfaceRef<T> Adopt(HRESULT hr, T* created) {
  InterfaceRef<T> held;
  if (SUCCEEDED(hr) && created != nullptr) {
    held = created;
    created->Release();
  }
  return held;
}

}  // namespace

CStorageFile::CStorageFile(const OLECHAR* path, bool forWriting) { Open(path, forWriting); }

bool CStorageFile::Open(const OLECHAR* path, bool forWriting) {
  const DWORD mode = forWriting ? kWriteMode : kReadMode;
  IStorage* created = nullptr;
  HRESULT hr = StgOpenStorage(path, nullptr, mode, nullptr, 0, &created);
  if (FAILED(hr) && forWriting && MayCreateAfter(hr)) {
    created = nullptr;
    hr = StgCreateDocfile(path, mode | STGM_CREATE, 0, &created);
  }
  InterfaceRef<IStorage> opened = Adopt(hr, created);
  if (!opened) return false;
  m_storage = opened;
  return true;
}

void CStorageFile::Close() { m_storage.Reset(); }

InterfaceRef<IStream> CStorageFile::OpenStream(const OLECHAR* name, bool create) {
  if (!m_storage) return {};
  IStream* created = nullptr;
  const HRESULT hr = create ? m_storage->CreateStream(name, kCreateStreamMode, 0, 0, &created)
                            : m_storage->OpenStream(name, nullptr, kOpenStreamMode, 0, &created);
  return Adopt(hr, created);
}
