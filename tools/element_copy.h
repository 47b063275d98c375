// Copying an element, with everything in it, from one storage into another.
#pragma once

#include <string>

#include "platform/com.h"
#include "tools/ole_text.h"
#include "tools/tree_walk.h"

namespace morvanite::tools {

// Copies from's element described by info (a stream, or a storage and every element below it)
// into to as a new element named new_name, each element with its bytes and metadata. where
// (for instance "in f.stg") ends the messages. On failure what was copied stays, for the caller
// to take out. Returns kExitOk, or the failure reported.
int CopyElement(IStorage* from, const ElementInfo& info, IStorage* to, const OleString& new_name,
                const std::string& where);

// Writes the bytes of from into to. Returns kExitOk, or the failure reported with shown.
int CopyStreamBytes(IStream* from, IStream* to, const std::string& shown);

}  // namespace morvanite::tools
