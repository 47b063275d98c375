// GetConvertStg and SetConvertStg: the flag in a storage's "\1Ole" stream (ole_stream.h) that
// says the object is to be converted to its class when it is next loaded.
#include <array>
#include <cstddef>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/objects/held_stream.h"
#include "platform/own/objects/ole_stream.h"

using namespace morvanite;

namespace {

using Header = std::array<std::byte, stg::kOleHeaderSize>;

constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// The header's bytes, zeros past the stream's end.
HRESULT ReadHeader(IStream* stream, Header* header) {
  *header = Header{};
  return stream->Read(header->data(), static_cast<ULONG>(header->size()), nullptr);
}

HRESULT OpenOle(IStorage* storage, DWORD access, IStream** stream) {
  return storage->OpenStream(stg::kOleStreamName, nullptr, access | STGM_SHARE_EXCLUSIVE, 0,
                             stream);
}

}  // namespace

STDAPI GetConvertStg(IStorage* pStg) {
  if (pStg == nullptr) return E_INVALIDARG;
  stg::HeldStream stream;
  if (const HRESULT hr = OpenOle(pStg, STGM_READ, stream.Address()); FAILED(hr)) return hr;
  Header header;
  if (const HRESULT hr = ReadHeader(stream.Get(), &header); FAILED(hr)) return hr;
  if (cfb::Load32(header, stg::kOleVersion) != stg::kOleStreamVersion) return E_FAIL;
  return (cfb::Load32(header, stg::kOleFlags) & stg::kOleFlagConvert) != 0 ? S_OK : S_FALSE;
}

// A storage without the stream gets a new one; in one that has it, only the header is written,
// and only when the flag changes.
STDAPI SetConvertStg(IStorage* pStg, BOOL fConvert) {
  if (pStg == nullptr) return E_INVALIDARG;
  // A storage that cannot be written is refused as such, before any stream is opened: opening
  // one for writing in it would answer STG_E_INVALIDFLAG, as a child's mode above its parent's.
  STATSTG stat{};
  if (const HRESULT hr = pStg->Stat(&stat, STATFLAG_NONAME); FAILED(hr)) return hr;
  if ((stat.grfMode & (STGM_WRITE | STGM_READWRITE)) == 0) return STG_E_ACCESSDENIED;
  stg::HeldStream stream;
  HRESULT hr = OpenOle(pStg, STGM_READWRITE, stream.Address());
  if (hr == STG_E_FILENOTFOUND) {
    std::array<std::byte, stg::kOleNewStreamSize> fresh{};
    cfb::Store32(fresh, stg::kOleVersion, stg::kOleStreamVersion);
    cfb::Store32(fresh, stg::kOleFlags, fConvert ? stg::kOleFlagConvert : 0);
    hr = pStg->CreateStream(stg::kOleStreamName, kCreateMode, 0, 0, stream.Address());
    if (FAILED(hr)) return hr;
    return stream.Get()->Write(fresh.data(), static_cast<ULONG>(fresh.size()), nullptr);
  }
  if (FAILED(hr)) return hr;
  Header header;
  if (hr = ReadHeader(stream.Get(), &header); FAILED(hr)) return hr;
  const std::uint32_t flags = cfb::Load32(header, stg::kOleFlags);
  const std::uint32_t wanted =
      fConvert ? flags | stg::kOleFlagConvert : flags & ~stg::kOleFlagConvert;
  if (wanted == flags) return S_OK;
  cfb::Store32(header, stg::kOleFlags, wanted);
  LARGE_INTEGER start;
  start.QuadPart = 0;
  if (hr = stream.Get()->Seek(start, STREAM_SEEK_SET, nullptr); FAILED(hr)) return hr;
  return stream.Get()->Write(header.data(), static_cast<ULONG>(header.size()), nullptr);
}
