#include "platform/own/objects/root_open.h"

#include <cassert>
#include <utility>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/objects/simple_storage.h"
#include "platform/own/objects/storage_object.h"
#include "platform/own/objects/transacted_root.h"

namespace morvanite::stg {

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

// What every root gets once it stands: the exclusions, then the simple-mode storage over it.
HRESULT Finish(IStorage* root, const RootRequest& request, IStorage** out) {
  if (request.exclude != nullptr) {
    if (const HRESULT hr = Exclude(root, request.exclude); FAILED(hr)) {
      root->Release();  // a transacted release: nothing of the exclusion reaches the file
      return hr;
    }
  }
  *out = root;
  return SimpleRootIfAsked(request.mode, request.create, out);
}

}  // namespace

HRESULT CheckExclusions(DWORD mode, Access access, SNB exclude) {
  const bool transacted = (mode & STGM_TRANSACTED) != 0;
  return exclude == nullptr || (transacted && access.write) ? S_OK : STG_E_INVALIDPARAMETER;
}

HRESULT OpenRoot(std::unique_ptr<os::File> file, RootRequest request, IStorage** out) {
  assert(SUCCEEDED(CheckExclusions(request.mode, request.access, request.exclude)));
  if (IsSharedRoot(request.mode)) {
    IStorage* root = nullptr;
    if (const HRESULT hr = OpenSharedRoot(std::move(file), request.create, request.major_version,
                                          request.mode, request.access, request.name, &root);
        FAILED(hr)) {
      return hr;
    }
    return Finish(root, request, out);
  }
  std::shared_ptr<cfb::CompoundFile> compound;
  const HRESULT made =
      request.create ? cfb::CompoundFile::Create(std::move(file), &compound, request.major_version)
                     : cfb::CompoundFile::Open(std::move(file), request.access.write, &compound);
  if (FAILED(made)) return made;
  return RootOfCompound(std::move(compound), std::move(request), out);
}

HRESULT RootOfCompound(std::shared_ptr<cfb::CompoundFile> compound, RootRequest request,
                       IStorage** out) {
  assert(!IsSharedRoot(request.mode));
  IStorage* root = nullptr;
  if (const HRESULT hr = CStorageObject::CreateRoot(std::move(compound), request.mode,
                                                    request.access, std::move(request.name), &root);
      FAILED(hr)) {
    return hr;
  }
  return Finish(root, request, out);
}

}  // namespace morvanite::stg
