// Byte and sector access to the file under a compound file. Reads past the end give zeros (the
// last sector of a file may be short); the size it tracks is where the file's data ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/own/api/errors.h"
#include "platform/own/api/types.h"
#include "platform/own/cfb/fat.h"
#include "platform/own/cfb/header.h"
#include "platform/own/os/file.h"

namespace morvanite::cfb {

class SectorIo {
 public:
  // header is the file's, which says how large a sector is; it outlives this object.
  SectorIo(std::unique_ptr<os::File> file, std::uint64_t size, const Header& header)
      : m_file(std::move(file)), m_size(size), m_header(&header) {}

  std::uint64_t Size() const { return m_size; }
  // Where sector n starts: the header takes the first sector's worth.
  std::uint64_t Offset(std::uint32_t sector) const {
    return (static_cast<std::uint64_t>(sector) + 1) * m_header->SectorSize();
  }

  HRESULT Read(std::uint64_t offset, std::span<std::byte> out);
  // The write rule, for every write of the engine: no sector that the last committed header
  // reaches (its FAT, DIFAT, mini FAT, directory and data sectors, as fat.IsCommitted says; both
  // states' while a header write's outcome is unknown) is overwritten, so a crash at any instant
  // leaves the file as of its last commit. Changed sectors go to free ones instead. Breaking the
  // rule is a fault of the engine, not of the disk: it asserts in debug builds; in others
  // nothing is written and the result is E_UNEXPECTED, which counts as a failed write (no
  // commit follows in the session).
  HRESULT WriteSectors(const Fat& fat, std::uint32_t first, std::span<const std::byte> data);
  // The header's sector, which no sector write reaches: only the commit writes it, once the
  // tables it names are durable (or to put the previous header back).
  HRESULT WriteHeader(std::span<const std::byte> data);
  // The first failure of a write since the last ForgetWriteFailure, or S_OK.
  HRESULT WriteFailure() const { return m_write_failure; }
  void ForgetWriteFailure() { m_write_failure = S_OK; }
  // A read that a write needs (what a sector keeps, data moved elsewhere) fails that write.
  void NoteWriteFailure(HRESULT hr) {
    if (SUCCEEDED(m_write_failure)) m_write_failure = hr;
  }
  // Every sync the engine makes; without syncs (SetSyncs(false)) the writes keep their order and
  // the host's cache decides when they reach the disk.
  HRESULT Sync() { return m_syncs ? m_file->Sync() : S_OK; }
  void SetSyncs(bool syncs) { m_syncs = syncs; }
  HRESULT Truncate(std::uint64_t size);
  // The file read and written, for its commit lock.
  os::File& Target() { return *m_file; }

 private:
  HRESULT Write(std::uint64_t offset, std::span<const std::byte> data);

  std::unique_ptr<os::File> m_file;
  std::uint64_t m_size;
  const Header* m_header;
  HRESULT m_write_failure = S_OK;
  bool m_syncs = true;
};

}  // namespace morvanite::cfb
