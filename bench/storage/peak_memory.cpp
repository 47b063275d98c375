/*
 * Replaces the global operator new and delete to keep a running total of requested bytes, prefix
 * excluded, and its highest value since the last reset.
 */
#include "bench/storage/peak_memory.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/support/allocation_forms.h"

namespace {

// Each block carries its size in front, so a delete knows what it returns.
constexpr std::size_t kPrefix = alignof(std::max_align_t);
std::atomic<std::size_t> g_in_use{0};
std::atomic<std::size_t> g_peak{0};

}  // namespace

namespace morvanite::bench {

std::size_t ResetPeakMemory() {
  g_peak = g_in_use.load();
  return g_peak;
}

std::size_t PeakMemory() { return g_peak; }

}  // namespace morvanite::bench

void* operator new(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kPrefix));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  const std::size_t now = g_in_use += size;
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has stored one as high.
  for (std::size_t peak = g_peak; now > peak && !g_peak.compare_exchange_weak(peak, now);) {
  }
  // Stepping over a full kPrefix, not just the size, keeps malloc's alignment for the caller.
  return block + kPrefix;
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - kPrefix;
  g_in_use -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}
