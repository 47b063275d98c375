// The one copy of a storage's content between two engines, which a transacted storage uses to
// make its scratch, to commit it into its parent and to revert it.
#pragma once

#include <cstdint>

#include "platform/own/api/types.h"
#include "platform/own/cfb/compound_file.h"

namespace morvanite::stg {

// Gives storage to_id of to the class, state bits and times of storage from_id of from, and a
// copy of each element below it (to_id's own children stay). Open streams of from give what they
// hold now. On failure to holds a part of the copy: the callers copy into a storage of their own
// making, which they throw away then.
HRESULT CopyStorageContent(cfb::CompoundFile& from, std::uint32_t from_id, cfb::CompoundFile& to,
                           std::uint32_t to_id);

}  // namespace morvanite::stg
