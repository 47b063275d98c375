// StgOpenStorage: an existing compound file, opened in direct or transacted mode, or from a
// priority storage that hands it over; a transacted open may exclude elements.
#include <memory>
#include <string>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/objects/guarded.h"
#include "platform/own/objects/host_open.h"
#include "platform/own/objects/modes.h"
#include "platform/own/objects/simple_storage.h"
#include "platform/own/objects/storage_object.h"
#include "platform/own/objects/transacted_root.h"

using namespace morvanite;

namespace {

constexpr DWORD kElementWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// The exclusion list: each stream named in root becomes empty, each storage loses what it holds;
// their names, classes and state bits stay. Names the root does not hold are passed over.
HRESULT Exclude(IStorage* root, SNB names) {
  for (; *names != nullptr; ++names) {
    IStream* stream = nullptr;
    if (SUCCEEDED(root->OpenStream(*names, nullptr, kElementWrite, 0, &stream))) {
      const HRESULT hr = stream->SetSize(ULARGE_INTEGER{0});
      stream->Release();
      if (FAILED(hr)) return hr;
      continue;
    }
    IStorage* storage = nullptr;
    if (FAILED(root->OpenStorage(*names, nullptr, kElementWrite, nullptr, 0, &storage))) continue;
    IEnumSTATSTG* children = nullptr;
    HRESULT hr = storage->EnumElements(0, nullptr, 0, &children);
    STATSTG stat{};
    while (SUCCEEDED(hr) && children->Next(1, &stat, nullptr) == S_OK) {
      hr = storage->DestroyElement(stat.pwcsName);
      CoTaskMemFree(stat.pwcsName);
    }
    if (children != nullptr) children->Release();
    storage->Release();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

STDAPI StgOpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                      DWORD reserved, IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  return stg::Guarded([&] {
    // A priority storage hands over its file: the open takes its reference and releases it
    // before it opens, so that the file opens as if the priority storage had not been there;
    // the file is its when no name is given.
    std::u16string priority_name;
    if (pstgPriority != nullptr) {
      STATSTG stat{};
      const HRESULT hr = pstgPriority->Stat(&stat, STATFLAG_DEFAULT);
      pstgPriority->Release();
      if (FAILED(hr)) return hr;
      priority_name = stat.pwcsName;
      CoTaskMemFree(stat.pwcsName);
      if (pwcsName == nullptr) pwcsName = priority_name.c_str();
    }
    // Windows' order: the name, the reserved argument, the mode, then the file.
    if (pwcsName == nullptr) return STG_E_INVALIDNAME;
    if (reserved != 0) return STG_E_INVALIDPARAMETER;
    stg::Access access;
    os::FileOpenOptions options;
    if (const HRESULT hr = stg::ParseFileMode(grfMode, false, &access, &options); FAILED(hr)) {
      return hr;
    }
    // Excluded elements are emptied in the opened storage only: a transaction that writes holds
    // them until its Commit. Direct mode would empty them in the file at once.
    const bool transacted = (grfMode & STGM_TRANSACTED) != 0;
    if (snbExclude != nullptr && !(transacted && access.write)) return STG_E_INVALIDPARAMETER;
    std::unique_ptr<os::File> file;
    std::u16string full_name;
    if (const HRESULT hr = stg::OpenHostFile(pwcsName, options, &file, &full_name); FAILED(hr)) {
      return hr;
    }
    IStorage* root = nullptr;
    if (stg::IsSharedRoot(grfMode)) {
      if (const HRESULT hr = stg::OpenSharedRoot(std::move(file), false, 0, grfMode, access,
                                                 std::move(full_name), &root);
          FAILED(hr)) {
        return hr;
      }
    } else {
      std::shared_ptr<cfb::CompoundFile> compound;
      if (const HRESULT hr = cfb::CompoundFile::Open(std::move(file), access.write, &compound);
          FAILED(hr)) {
        return hr;
      }
      if (const HRESULT hr = stg::CStorageObject::CreateRoot(std::move(compound), grfMode, access,
                                                             std::move(full_name), &root);
          FAILED(hr)) {
        return hr;
      }
    }
    if (snbExclude != nullptr) {
      if (const HRESULT hr = Exclude(root, snbExclude); FAILED(hr)) {
        root->Release();  // a transacted release: nothing of the exclusion reaches the file
        return hr;
      }
    }
    *ppstgOpen = root;
    return stg::SimpleRootIfAsked(grfMode, false, ppstgOpen);
  });
}
