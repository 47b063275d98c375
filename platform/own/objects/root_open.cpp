#include "platform/own/objects/root_open.h"

#include <cassert>
#include <utility>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/objects/direct_writer_lock.h"
#include "platform/own/objects/forwarded_file.h"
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
  // A SWMR reader is served as a read-only shared root: its snapshot is what it reads
  // (direct_writer_lock.h).
  const bool swmr_reader = IsSwmrReader(request.mode);
  if (IsSharedRoot(request.mode) || swmr_reader) {
    os::File& held = *file;
    if (swmr_reader) {
      if (const HRESULT hr = StartReader(held); FAILED(hr)) return hr;
    }
    IStorage* root = nullptr;
    if (const HRESULT hr =
            OpenSharedRoot(std::move(file), request.create, request.major_version, request.mode,
                           request.access, request.name, request.publish, &root);
        FAILED(hr)) {
      return hr;  // the file is closed, and its locks with it
    }
    if (swmr_reader) ReaderStarted(held);
    return Finish(root, request, out);
  }
  std::shared_ptr<cfb::CompoundFile> compound;
  std::shared_ptr<CWriteAccess> write_access;
  if (OffersWriterLock(request.mode)) {
    // The writer's lock needs the file beside the engine that owns it.
    std::shared_ptr<os::File> shared = std::move(file);
    write_access = std::make_shared<CWriteAccess>(shared);
    file = std::make_unique<CForwardedFile>(std::move(shared));
  }
  const HRESULT made =
      request.create ? cfb::CompoundFile::Create(std::move(file), &compound, request.major_version)
                     : cfb::CompoundFile::Open(std::move(file), request.access.write, &compound);
  if (FAILED(made)) return made;
  return RootOfCompound(std::move(compound), std::move(request), out, std::move(write_access));
}

HRESULT RootOfCompound(std::shared_ptr<cfb::CompoundFile> compound, RootRequest request,
                       IStorage** out, std::shared_ptr<CWriteAccess> write_access) {
  assert(!IsSharedRoot(request.mode) && !IsSwmrReader(request.mode));
  IStorage* root = nullptr;
  if (const HRESULT hr =
          CStorageObject::CreateRoot(std::move(compound), request.mode, request.access,
                                     std::move(request.name), &root, std::move(write_access));
      FAILED(hr)) {
    return hr;
  }
  return Finish(root, request, out);
}

}  // namespace morvanite::stg
