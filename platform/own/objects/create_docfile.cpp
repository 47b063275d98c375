// StgCreateDocfile: a new empty compound file, or one that replaces the file at the path; a
// temporary one for a null name; one that keeps the file it replaces as its stream "CONTENTS"
// (STGM_CONVERT); and one deleted when it is released (STGM_DELETEONRELEASE).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/objects/create_docfile.h"
#include "platform/own/objects/forwarded_file.h"
#include "platform/own/objects/guarded.h"
#include "platform/own/objects/host_open.h"
#include "platform/own/objects/modes.h"
#include "platform/own/objects/root_open.h"
#include "platform/own/os/temporary_path.h"
#include "platform/own/os/utf8.h"

using namespace morvanite;

namespace {

// A new file whose Publish waits for PublishNow: the engine's create commits an empty file and
// publishes it at once, but a converted file must be whole, its stream "CONTENTS" written, before
// it takes the old file's place.
class HeldPublish final : public stg::CForwardedFile {
 public:
  using CForwardedFile::CForwardedFile;

  HRESULT Publish() override { return S_OK; }
  HRESULT PublishNow() { return CForwardedFile::Publish(); }
};

// A new file for a null name: in the host's temporary directory, readable by its owner alone;
// full_name is its path as Stat reports it and StgOpenStorage takes it back.
HRESULT CreateTemporaryFile(const os::FileOpenOptions& options, std::unique_ptr<os::File>* file,
                            std::u16string* full_name) {
  std::string path;
  if (const HRESULT hr = os::CreateTemporaryFile(os::CurrentFileSystem(), options, file, &path);
      FAILED(hr)) {
    return hr;
  }
  const std::optional<std::u16string> name = os::Utf8ToUtf16(path);
  if (!name) return STG_E_PATHNOTFOUND;  // the unpublished file vanishes with its object
  *full_name = *name;
  return S_OK;
}

// The whole content of the file at name, which a conversion keeps; exists is false (and S_OK)
// when there is no file. The file is read beside other readers and refusing writers, and let go
// before the new file takes hold of it.
HRESULT ReadWholeFile(const WCHAR* name, std::vector<std::byte>* bytes, bool* exists) {
  std::unique_ptr<os::File> file;
  const os::FileOpenOptions options{.deny_write = true};
  const HRESULT opened = stg::OpenHostFile(name, options, &file);
  *exists = opened != STG_E_FILENOTFOUND;
  if (!*exists) return S_OK;
  if (FAILED(opened)) return opened;
  std::uint64_t size = 0;
  if (const HRESULT hr = file->Size(&size); FAILED(hr)) return hr;
  if (size > bytes->max_size()) return STG_E_INSUFFICIENTMEMORY;
  bytes->resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes->size()) {
    std::size_t read = 0;
    if (const HRESULT hr = file->ReadAt(done, std::span(*bytes).subspan(done), &read); FAILED(hr)) {
      return hr;
    }
    if (read == 0) break;  // the file shrank meanwhile: what was there is what is kept
    done += read;
  }
  bytes->resize(done);
  return S_OK;
}

// Writes bytes into a new stream "CONTENTS" of compound's root and commits.
HRESULT WriteContents(cfb::CompoundFile& compound, std::span<const std::byte> bytes) {
  std::uint32_t id = 0;
  if (const HRESULT hr =
          compound.CreateElement(cfb::kRootId, u"CONTENTS", cfb::ElementType::kStream, false, &id);
      FAILED(hr)) {
    return hr;
  }
  HRESULT hr = S_OK;
  {
    std::shared_ptr<cfb::StreamState> state;
    hr = compound.OpenStream(id, &state);
    if (SUCCEEDED(hr)) hr = compound.WriteStream(*state, 0, bytes);
  }
  compound.CloseStream(id);
  return SUCCEEDED(hr) ? compound.Commit() : hr;
}

// A compound file over file, which replaces a file held bytes: they become its stream
// "CONTENTS", and the new file takes the old one's place only once it holds them, committed.
HRESULT CreateConverted(std::shared_ptr<os::File> file, std::uint16_t major_version,
                        std::span<const std::byte> bytes,
                        std::shared_ptr<cfb::CompoundFile>* compound) {
  auto held = std::make_unique<HeldPublish>(std::move(file));
  HeldPublish* const publisher = held.get();
  if (const HRESULT hr = cfb::CompoundFile::Create(std::move(held), compound, major_version);
      FAILED(hr)) {
    return hr;
  }
  HRESULT hr = WriteContents(**compound, bytes);
  if (SUCCEEDED(hr)) hr = publisher->PublishNow();
  // Unpublished, the new file vanishes once nothing holds it (the engine and the caller's open),
  // and the old file stays.
  if (FAILED(hr)) compound->reset();
  return hr;
}

}  // namespace

HRESULT stg::CreateDocfile(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved,
                           std::uint16_t major_version, IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  return stg::Guarded([&] {
    // Windows' order: the reserved argument, the mode, then the name.
    if (reserved != 0) return STG_E_INVALIDPARAMETER;
    stg::Access access;
    os::FileOpenOptions options;
    if (const HRESULT hr = stg::ParseFileMode(grfMode, true, &access, &options); FAILED(hr)) {
      return hr;
    }
    // A temporary file is deleted on release as if the mode said so. A file deleted on release
    // admits no other open while it lives, whatever the sharing mode says, as Windows' files
    // deleted on close admit none that does not share deletion (and a storage's open never
    // does): no opener is left on a file that has left its path.
    options.delete_on_close = (grfMode & STGM_DELETEONRELEASE) != 0 || pwcsName == nullptr;
    if (options.delete_on_close) options.deny_read = options.deny_write = true;
    const bool convert = (grfMode & STGM_CONVERT) != 0;
    // The new file appears at the path only once it is a whole compound file. A file it replaces
    // is held exclusively meanwhile and never truncated, so a refused create leaves it whole.
    std::unique_ptr<os::File> file;
    std::u16string full_name;
    std::vector<std::byte> kept;
    bool converting = false;
    if (pwcsName == nullptr) {
      if (const HRESULT hr = CreateTemporaryFile(options, &file, &full_name); FAILED(hr)) return hr;
    } else {
      if (convert) {
        if (const HRESULT hr = ReadWholeFile(pwcsName, &kept, &converting); FAILED(hr)) return hr;
      }
      const bool replace = (grfMode & STGM_CREATE) != 0 || converting;
      if (const HRESULT hr = stg::CreateHostFile(pwcsName, options, replace, &file, &full_name);
          FAILED(hr)) {
        return hr;
      }
    }
    stg::RootRequest request;
    request.mode = stg::CreatedFileMode(grfMode);
    request.access = access;
    request.create = true;
    request.major_version = major_version;
    request.name = std::move(full_name);
    if (!converting) return stg::OpenRoot(std::move(file), std::move(request), ppstgOpen);
    // Every root of a conversion stands on the converted file, whole and published first.
    std::shared_ptr<os::File> shared = std::move(file);
    std::shared_ptr<cfb::CompoundFile> compound;
    if (const HRESULT hr = CreateConverted(shared, major_version, kept, &compound); FAILED(hr)) {
      return hr;
    }
    HRESULT hr = S_OK;
    if (stg::IsSharedRoot(grfMode)) {
      // The shared session takes its snapshot of that file through the same open, which keeps
      // the sharing mode's locks.
      compound.reset();
      request.create = false;
      hr = stg::OpenRoot(std::make_unique<stg::CForwardedFile>(std::move(shared)),
                         std::move(request), ppstgOpen);
    } else {
      hr = stg::RootOfCompound(std::move(compound), std::move(request), ppstgOpen);
    }
    return FAILED(hr) ? hr : STG_S_CONVERTED;
  });
}

STDAPI StgCreateDocfile(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved,
                        IStorage** ppstgOpen) {
  return stg::CreateDocfile(pwcsName, grfMode, reserved, cfb::kMajorVersion3, ppstgOpen);
}
