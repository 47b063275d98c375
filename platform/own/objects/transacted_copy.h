// The copies of a storage's content between two engines, which a transacted storage uses to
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

// One side of a copy of what changed: a storage of an engine, and a mark of the engine's change
// record (CompoundFile::MarkChanges) as of which the two sides' storages held the same.
struct ChangedStorage {
  cfb::CompoundFile& engine;
  std::uint32_t id;
  std::uint64_t mark;
};

// Makes to's storage hold what from's holds, given that they held the same at their marks, at a
// cost of what changed since on either side: a stream that changed (on either side), an
// element only from has and one either side created or renamed since its mark (another element
// than the other side's of that name) are copied whole; a storage both have that changed at or
// below it is gone through the same way; what only to has is destroyed; each storage gone through,
// the top one always, takes from's class, state bits and times. The rule of failure: everything
// that can fail (the copies) is built first, each beside the element it replaces under a name
// neither side has ('!' is in no name the API makes), and a failure destroys the copies and
// leaves to as it was; then only directory steps, which cannot fail: old elements go, copies
// take their names. What is open in to where an element goes is reverted with it.
HRESULT CopyStorageChanges(const ChangedStorage& from, const ChangedStorage& to);

}  // namespace morvanite::stg
