// The largest single allocation made while watching: damage must never make the loader
// allocate by a size field instead of by the file's size.
#pragma once

#include <cstddef>

namespace morvanite::testing {

// Starting to watch forgets the largest seen so far.
void WatchAllocations(bool on);
std::size_t LargestAllocation();

}  // namespace morvanite::testing
