// GlobalAlloc and its companions, as far as the in-memory byte arrays and streams need them, with
// Windows' rules: fixed memory's handle is its address; moveable memory's handle stays while the
// block behind it moves, and GlobalLock, which hands out the block's address, counts locks that
// GlobalUnlock takes back. Every live handle is known, so a stranger is refused, not followed.
#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/own/api/constants.h"
#include "platform/own/api/functions.h"

namespace {

struct Block {
  bool moveable = false;
  unsigned locks = 0;
  std::vector<std::byte> bytes;
  // Fixed memory's size may shrink in place but never grow there: its address is its handle.
  std::size_t size = 0;
};

struct Heap {
  std::mutex mutex;
  std::map<HGLOBAL, std::unique_ptr<Block>> blocks;
};

Heap& TheHeap() {
  static Heap heap;
  return heap;
}

// The block of a live handle, or null; the heap's mutex is held.
Block* Find(Heap& heap, HGLOBAL handle) {
  const auto found = heap.blocks.find(handle);
  return found == heap.blocks.end() ? nullptr : found->second.get();
}

// Fixed memory needs an address even when empty; a byte is kept for it.
std::size_t Capacity(std::size_t size) { return size == 0 ? 1 : size; }

HGLOBAL HandleOf(Block& block) {
  return block.moveable ? static_cast<HGLOBAL>(&block) : static_cast<HGLOBAL>(block.bytes.data());
}

}  // namespace

extern "C" HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  try {
    auto block = std::make_unique<Block>();
    block->moveable = (uFlags & GMEM_MOVEABLE) != 0;
    block->bytes.resize(Capacity(dwBytes));  // zeroed, which GMEM_ZEROINIT asks and costs nothing
    block->size = dwBytes;
    Heap& heap = TheHeap();
    const std::lock_guard lock(heap.mutex);
    const HGLOBAL handle = HandleOf(*block);
    heap.blocks.emplace(handle, std::move(block));
    return handle;
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {  // more than a vector can hold: no memory has that much
    return nullptr;
  }
}

extern "C" HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  Heap& heap = TheHeap();
  const std::lock_guard lock(heap.mutex);
  Block* const block = Find(heap, hMem);
  if (block == nullptr) return nullptr;
  try {
    if (block->moveable || dwBytes <= block->bytes.size()) {
      // A moveable block moves behind its handle; fixed memory stays where it is.
      if (block->moveable) block->bytes.resize(Capacity(dwBytes));
      if (dwBytes > block->size) {
        std::fill(block->bytes.begin() + static_cast<std::ptrdiff_t>(block->size),
                  block->bytes.begin() + static_cast<std::ptrdiff_t>(dwBytes), std::byte{0});
      }
      block->size = dwBytes;
      return hMem;
    }
    // Fixed memory grows only where it may move, to a new address that is its new handle.
    if ((uFlags & GMEM_MOVEABLE) == 0) return nullptr;
    auto grown = std::make_unique<Block>();
    grown->bytes.resize(dwBytes);
    std::copy(block->bytes.begin(), block->bytes.begin() + static_cast<std::ptrdiff_t>(block->size),
              grown->bytes.begin());
    grown->size = dwBytes;
    const HGLOBAL handle = HandleOf(*grown);
    heap.blocks.erase(hMem);
    heap.blocks.emplace(handle, std::move(grown));
    return handle;
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {  // more than a vector can hold: no memory has that much
    return nullptr;
  }
}

extern "C" void* GlobalLock(HGLOBAL hMem) {
  Heap& heap = TheHeap();
  const std::lock_guard lock(heap.mutex);
  Block* const block = Find(heap, hMem);
  if (block == nullptr) return nullptr;
  if (!block->moveable) return block->bytes.data();
  // An empty moveable block has no address to give.
  if (block->size == 0) return nullptr;
  ++block->locks;
  return block->bytes.data();
}

extern "C" BOOL GlobalUnlock(HGLOBAL hMem) {
  Heap& heap = TheHeap();
  const std::lock_guard lock(heap.mutex);
  Block* const block = Find(heap, hMem);
  if (block == nullptr) return FALSE;
  // Fixed memory is never counted, and is always "still locked".
  if (!block->moveable) return TRUE;
  if (block->locks == 0) return FALSE;
  --block->locks;
  return block->locks != 0 ? TRUE : FALSE;
}

extern "C" SIZE_T GlobalSize(HGLOBAL hMem) {
  Heap& heap = TheHeap();
  const std::lock_guard lock(heap.mutex);
  const Block* const block = Find(heap, hMem);
  return block == nullptr ? 0 : block->size;
}

extern "C" HGLOBAL GlobalFree(HGLOBAL hMem) {
  Heap& heap = TheHeap();
  const std::lock_guard lock(heap.mutex);
  return heap.blocks.erase(hMem) != 0 ? nullptr : hMem;
}
