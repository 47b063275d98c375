// Bytes for the tests to store and find again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvanite::testing {

// size bytes that differ from one offset to the next and from one seed to another (the high bits
// of a full-period linear congruential sequence), so that a misplaced sector or a mixed-up stream
// shows. Bytes is any sequence of byte-sized values: std::vector<std::byte>, std::string, ...
template <typename Bytes = std::vector<std::byte>>
Bytes Pattern(std::size_t size, std::uint32_t seed = 1) {
  using Byte = typename Bytes::value_type;
  static_assert(sizeof(Byte) == 1);
  Bytes out(size, Byte{});
  std::uint32_t x = seed * 2654435761U + 1;
  for (auto& byte : out) {
    x = x * 1103515245U + 12345U;
    byte = static_cast<Byte>(x >> 16);
  }
  return out;
}

}  // namespace morvanite::testing
