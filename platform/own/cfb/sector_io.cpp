#include "platform/own/cfb/sector_io.h"

#include <algorithm>

#include "platform/own/api/errors.h"

namespace morvanite::cfb {

HRESULT SectorIo::Read(std::uint64_t offset, std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    std::size_t got = 0;
    const HRESULT hr = file_->ReadAt(offset + done, out.subspan(done), &got);
    if (FAILED(hr)) return hr;
    if (got == 0) break;
    done += got;
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), std::byte{0});
  return S_OK;
}

HRESULT SectorIo::Write(std::uint64_t offset, std::span<const std::byte> data) {
  if (data.empty()) return S_OK;
  // A failed write may still have extended the file: either way those bytes are no longer
  // known to read as zeros.
  size_ = std::max(size_, offset + data.size());
  const HRESULT hr = file_->WriteAt(offset, data);
  if (FAILED(hr)) NoteWriteFailure(hr);
  return hr;
}

HRESULT SectorIo::Truncate(std::uint64_t size) {
  const HRESULT hr = file_->Truncate(size);
  if (SUCCEEDED(hr)) size_ = size;
  return hr;
}

}  // namespace morvanite::cfb
