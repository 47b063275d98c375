/*
 * Replaces the global operator new and delete with malloc and free and, while watching is on,
 * records the largest size requested in an atomic that LargestAllocation reads.
 */
#include "tests/support/largest_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/support/allocation_forms.h"

namespace {
std::atomic<bool> g_watching{false};
std::atomic<std::size_t> g_largest{0};
}  // namespace

namespace morvanite::testing {

void WatchAllocations(bool on) {
  // Turning watching off keeps the record, so it can be read afterwards.
  if (on) g_largest = 0;
  g_watching = on;
}

std::size_t LargestAllocation() { return g_largest; }

}  // namespace morvanite::testing

// The test binary's allocation functions, so every new is seen.
void* operator new(std::size_t size) {
  if (g_watching && size > g_largest) g_largest = size;
  // malloc(0) may return null, which would pass for exhausted memory.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
