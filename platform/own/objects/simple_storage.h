// Simple mode (STGM_SIMPLE): a root storage of streams only, for programs that write a whole file
// in one pass, with the fixed rules of Windows' simple mode. The objects stand over an ordinary
// root and its streams on the engine, and let through only what simple mode supports:
// - the storage: CreateStream (no STGM_CREATE), OpenStream in a file that was opened (one just
//   created refuses it: STG_E_ACCESSDENIED, a stream once released is not opened again), Commit,
//   SetClass, SetElementTimes for the root itself (a null name) and Stat; substorages and every
//   other call answer STG_E_INVALIDFUNCTION;
// - a stream: Read, Write, Seek, SetSize and Stat; the others STG_E_INVALIDFUNCTION. A stream
//   holds at least 4096 bytes once it is written or sized (kSimpleMinimumSize); a stream left
//   untouched stays empty. A stream made in simple mode reports in Stat its seek position as its
//   size, whatever it holds (SetSize changes what it holds, which a seek to the end and a read
//   find, and never the position); one opened reports what it holds.
#pragma once

#include <cstdint>

#include "platform/own/api/interfaces.h"
#include "platform/own/api/types.h"

namespace morvanite::stg {

inline constexpr std::uint64_t kSimpleMinimumSize = 4096;

// Puts the simple-mode storage over *root, which it takes over, when mode has STGM_SIMPLE
// (created: the root of a file StgCreateDocfile just made, else one StgOpenStorage opened);
// without the flag leaves *root as it is. STG_E_INSUFFICIENTMEMORY releases *root and nulls it.
HRESULT SimpleRootIfAsked(DWORD mode, bool created, IStorage** root);

}  // namespace morvanite::stg
