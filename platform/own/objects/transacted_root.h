// The shared transacted root: a file opened or created transacted with a sharing mode that lets
// other openers write it (STGM_SHARE_DENY_NONE, STGM_SHARE_DENY_READ). The session works on a
// snapshot, the file's content as of its open copied into a scratch on a private temporary file
// (so it holds in memory the engine's tables of the scratch, and what it changed; the temporary
// directory holds a copy of the file); Commit writes the session's tree into the file in one commit
// of the engine, crash-safe as every commit is: what changed since the snapshot or the last commit
// while nobody else committed, the whole tree over theirs once somebody did; Revert takes a new
// snapshot of the file as it is then. STGC_ONLYIFCURRENT refuses a commit (STG_E_NOTCURRENT) once
// another opener wrote the file since this session's open, last commit or revert; without it a
// commit overwrites what they wrote.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/own/api/interfaces.h"
#include "platform/own/api/types.h"
#include "platform/own/objects/modes.h"
#include "platform/own/objects/transacted_session.h"
#include "platform/own/os/file.h"

namespace morvanite::stg {

// The root storage of a shared session (IsSharedRoot, modes.h) on file, which holds the sharing
// mode's locks while the session lives. create: file is new and empty, and becomes an empty
// compound file of major_version first (published then). name is what the root's Stat reports.
// publish, when given, puts a file not yet at its path there once the snapshot is taken; the
// session's stamp is of the file as published.
HRESULT OpenSharedRoot(std::unique_ptr<os::File> file, bool create, std::uint16_t major_version,
                       DWORD mode, Access access, std::u16string name,
                       const std::function<HRESULT()>& publish, IStorage** out);

}  // namespace morvanite::stg
