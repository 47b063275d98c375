// Heap in use, counted by the program's own allocation functions: the peak since a reset.
#pragma once

#include <cstddef>

namespace morvanite::bench {

// Starts a new peak from what is in use now; returns that amount.
std::size_t ResetPeakMemory();
std::size_t PeakMemory();

}  // namespace morvanite::bench
