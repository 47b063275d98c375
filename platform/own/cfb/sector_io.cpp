/*
 * Reads and writes the compound file by byte offset or sector number. Sector writes are first
 * checked against the committed state, header writes are not; both then go through Write, which
 * tracks the file's size and records the first failure.
 */
#include "platform/own/cfb/sector_io.h"

#include <algorithm>
#include <cassert>

#include "platform/own/api/errors.h"

namespace morvanite::cfb {

HRESULT SectorIo::Read(std::uint64_t offset, std::span<std::byte> out) {
  std::size_t done = 0;
  // ReadAt may deliver less than asked, so it is repeated until out is full or it gives nothing,
  // which is taken as the end.
  while (done < out.size()) {
    std::size_t got = 0;
    const HRESULT hr = m_file->ReadAt(offset + done, out.subspan(done), &got);
    if (FAILED(hr)) return hr;
    if (got == 0) break;
    done += got;
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), std::byte{0});
  return S_OK;
}

HRESULT SectorIo::WriteSectors(const Fat& fat, std::uint32_t first,
                               std::span<const std::byte> data) {
  const std::size_t sector_size = m_header->SectorSize();
  // Rounded up so a partly filled last sector is checked too: 513 bytes in 512-byte sectors count
  // as 2.
  const std::size_t count = (data.size() + sector_size - 1) / sector_size;
  const bool committed = fat.UncommittedFrom(first, count) < count;
  assert(!committed && "a write reaches a sector of the committed state");
  if (committed) {
    if (SUCCEEDED(m_write_failure)) m_write_failure = E_UNEXPECTED;
    return E_UNEXPECTED;
  }
  return Write(Offset(first), data);
}

HRESULT SectorIo::WriteHeader(std::span<const std::byte> data) {
  assert(data.size() == m_header->SectorSize());
  return Write(0, data);
}

HRESULT SectorIo::Write(std::uint64_t offset, std::span<const std::byte> data) {
  // Without this, an empty write past the end would raise m_size to offset.
  if (data.empty()) return S_OK;
  // A failed write may still have extended the file: either way those bytes are no longer
  // known to read as zeros.
  m_size = std::max(m_size, offset + data.size());
  const HRESULT hr = m_file->WriteAt(offset, data);
  if (FAILED(hr)) NoteWriteFailure(hr);
  return hr;
}

HRESULT SectorIo::Truncate(std::uint64_t size) {
  const HRESULT hr = m_file->Truncate(size);
  // A failed truncation keeps the old size and is not noted as a write failure.
  if (SUCCEEDED(hr)) m_size = size;
  return hr;
}

}  // namespace morvanite::cfb
