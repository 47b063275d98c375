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

// The bytes copied from the old file to the new one's stream "CONTENTS" at a time: the copy
// holds no more of a file of any size.
constexpr std::size_t kCopyChunk = std::size_t{64} * 1024;

// Writes what old holds, chunk by chunk, into a new stream "CONTENTS" of compound's root, and
// commits. The old file is held exclusively meanwhile (os::FileSystem::OpenReplaced), so what is
// read is all there is.
HRESULT WriteContents(cfb::CompoundFile& compound, os::File& old) {
  std::vector<std::byte> chunk(kCopyChunk);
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
    for (std::uint64_t done = 0; SUCCEEDED(hr);) {
      std::size_t read = 0;
      hr = old.ReadAt(done, chunk, &read);
      if (FAILED(hr) || read == 0) break;
      hr = compound.WriteStream(*state, done, std::span(chunk).first(read));
      done += read;
    }
  }
  compound.CloseStream(id);
  return SUCCEEDED(hr) ? compound.Commit() : hr;
}

// A compound file over file, which replaces the file old: what old holds becomes its stream
// "CONTENTS", and the new file takes the old one's place only once it holds it, committed (with
// publish; without, the caller publishes file).
HRESULT CreateConverted(std::shared_ptr<os::File> file, std::uint16_t major_version, os::File& old,
                        bool publish, std::shared_ptr<cfb::CompoundFile>* compound) {
  auto held = std::make_unique<HeldPublish>(std::move(file));
  HeldPublish* const publisher = held.get();
  if (const HRESULT hr = cfb::CompoundFile::Create(std::move(held), compound, major_version);
      FAILED(hr)) {
    return hr;
  }
  HRESULT hr = WriteContents(**compound, old);
  if (SUCCEEDED(hr) && publish) hr = publisher->PublishNow();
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
    // The new file appears at the path only once it is a whole compound file. A file it replaces
    // (STGM_CREATE, or the file a conversion keeps) is held exclusively from here on and never
    // truncated, so a refused create leaves it whole, and nobody changes what is converted.
    std::unique_ptr<os::File> file;
    std::u16string full_name;
    std::unique_ptr<os::File> kept;
    if (pwcsName == nullptr) {
      if (const HRESULT hr = CreateTemporaryFile(options, &file, &full_name); FAILED(hr)) return hr;
    } else {
      const bool convert = (grfMode & STGM_CONVERT) != 0;
      const bool replace = (grfMode & STGM_CREATE) != 0 || convert;
      if (const HRESULT hr = stg::CreateHostFile(pwcsName, options, replace, &file, &full_name);
          FAILED(hr)) {
        return hr;
      }
      // Without a file to keep, a conversion is an ordinary create.
      if (convert) {
        if (const HRESULT hr = os::CurrentFileSystem().OpenReplaced(*file, &kept); FAILED(hr)) {
          return hr;
        }
      }
    }
    const bool converting = kept != nullptr;
    stg::RootRequest request;
    request.mode = stg::CreatedFileMode(grfMode);
    request.access = access;
    request.create = true;
    request.major_version = major_version;
    request.name = std::move(full_name);
    if (!converting) return stg::OpenRoot(std::move(file), std::move(request), ppstgOpen);
    // Every root of a conversion stands on the converted file, whole and published first; the
    // shared session publishes it itself once its snapshot is taken, since the snapshot needs
    // room of its own.
    std::shared_ptr<os::File> shared = std::move(file);
    std::shared_ptr<cfb::CompoundFile> compound;
    const bool session = stg::IsSharedRoot(grfMode);
    if (const HRESULT hr = CreateConverted(shared, major_version, *kept, !session, &compound);
        FAILED(hr)) {
      return hr;
    }
    HRESULT hr = S_OK;
    if (session) {
      // The session takes its snapshot of that file through the same open, which keeps the
      // sharing mode's locks.
      compound.reset();
      request.create = false;
      request.publish = [shared] { return shared->Publish(); };
      hr = stg::OpenRoot(std::make_unique<stg::CForwardedFile>(shared), std::move(request),
                         ppstgOpen);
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
