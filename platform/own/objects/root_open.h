// The root storage of a byte array (a host file, or a caller's ILockBytes as a file) from a mode
// its entry point parsed: created or opened, in direct mode, transacted in place where nobody else
// may write it, as the shared transacted root otherwise (transacted_root.h), with an open's
// exclusion list and in simple mode. Every entry point that makes a root comes here, so that each
// mode has one meaning whatever holds the bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/own/api/interfaces.h"
#include "platform/own/api/types.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/objects/direct_writer_lock.h"
#include "platform/own/objects/modes.h"
#include "platform/own/os/file.h"

namespace morvanite::stg {

// What the root is to be: mode as the caller gave it (Stat reports it), its parsed access, create
// (the file is new and empty, and becomes a compound file of major_version) or an open, the
// open's exclusion list (null for none; CheckExclusions passed it) and the name Stat reports.
// publish, for a shared root over a file not yet at its path (a conversion's), puts it there
// once everything else that can fail is done, so that a root refused leaves the path as it was.
struct RootRequest {
  DWORD mode = 0;
  Access access;
  bool create = false;
  std::uint16_t major_version = cfb::kMajorVersion3;
  SNB exclude = nullptr;
  std::u16string name;
  std::function<HRESULT()> publish;
};

// An exclusion list empties elements in the opened storage only, so it needs a transaction that
// writes, which holds them until its Commit (direct mode would empty them in the file at once):
// STG_E_INVALIDPARAMETER otherwise. Checked before the file is opened, as Windows orders it.
HRESULT CheckExclusions(DWORD mode, Access access, SNB exclude);

// The root over file as request says.
HRESULT OpenRoot(std::unique_ptr<os::File> file, RootRequest request, IStorage** out);

// The root over compound, a compound file already made or opened (a converted one, say), in
// direct mode or transacted in place: request must not ask for the shared root nor a SWMR reader.
// write_access, when given, is the SWMR writer's, which the root hands out as IDirectWriterLock.
HRESULT RootOfCompound(std::shared_ptr<cfb::CompoundFile> compound, RootRequest request,
                       IStorage** out, std::shared_ptr<CWriteAccess> write_access = nullptr);

}  // namespace morvanite::stg
