// CStorageFile: a compound file opened for writing (created when it cannot be opened) or for
// reading, and the named streams inside it.
#pragma once

#include "frame/interface_ref.h"
#include "platform/com.h"

class CStorageFile {
 public:
  CStorageFile() = default;
  // Opens as Open does; whether it succeeded shows only in what OpenStream gives.
  CStorageFile(const OLECHAR* path, bool forWriting);
  CStorageFile(const CStorageFile&) = delete;
  CStorageFile& operator=(const CStorageFile&) = delete;
  ~CStorageFile() = default;

  // Writing opens are exclusive and create the file when it cannot be opened; reading opens deny
  // writers and never create. True when this call opened or created the file; on failure the
  // storage held before is kept.
  bool Open(const OLECHAR* path, bool forWriting);

  // Drops the storage; the file closes once no stream taken from it is still held.
  void Close();

  // With `create`, a new empty stream replacing any of that name; otherwise the existing stream
  // at its start. Null when no file is open or the call fails.
  InterfaceRef<IStream> OpenStream(const OLECHAR* name, bool create);

 private:
  InterfaceRef<IStorage> m_storage;
};
