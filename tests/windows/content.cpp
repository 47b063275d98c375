/*
 * Computes stream content from a seed and an offset, then writes a chosen range of it in chunks.
 * The seed comes from hashing a name together with a salt. Each byte is computed from its own
 * position, so no state passes between calls, and two writes with the same seed join without a
 * seam: 0 to 100, then 100 to 10000, equals one write of 10000 bytes.
 */
#include "tests/windows/content.h"

#include <algorithm>
#include <array>

namespace morvanite::interchange {
namespace {

// splitmix64: every 8-byte word of the content is the mix of the seed and the word's index.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

std::uint8_t ContentByte(std::uint64_t seed, std::uint64_t offset) {
  // Offset 13 is in word 1 and takes bits 40 to 47 of its mix; shifting, unlike copying memory,
  // ignores the host's byte order.
  return static_cast<std::uint8_t>(Mix(seed ^ (offset / 8)) >> (8 * (offset % 8)));
}

}  // namespace

std::uint64_t SeedOf(const OleString& name, std::uint64_t salt) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;  // FNV-1a over the UTF-16 units
  for (const OLECHAR unit : name) {
    hash = (hash ^ static_cast<std::uint16_t>(unit)) * 0x100000001B3ULL;
  }
  return Mix(hash ^ salt);
}

HRESULT WriteContent(IStream* stream, std::uint64_t seed, std::uint64_t begin, std::uint64_t end) {
  LARGE_INTEGER move{};
  move.QuadPart = static_cast<LONGLONG>(begin);
  HRESULT hr = stream->Seek(move, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  std::array<std::uint8_t, 1 << 16> chunk;
  for (std::uint64_t at = begin; at < end;) {
    const auto count = static_cast<ULONG>(std::min<std::uint64_t>(chunk.size(), end - at));
    for (ULONG i = 0; i < count; ++i) chunk[i] = ContentByte(seed, at + i);
    ULONG written = 0;
    hr = stream->Write(chunk.data(), count, &written);
    if (FAILED(hr)) return hr;
    // Write can succeed yet store fewer bytes than asked.
    if (written != count) return STG_E_WRITEFAULT;
    at += count;
  }
  return S_OK;
}

}  // namespace morvanite::interchange
