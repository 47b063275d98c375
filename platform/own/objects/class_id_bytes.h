// A class id as the streams that hold one store it: 16 bytes, a 4-, a 2- and a 2-byte
// little-endian number, then the last eight bytes as they are.
#pragma once

#include <array>
#include <cstddef>

#include "platform/own/api/guid.h"
#include "platform/own/cfb/format.h"

namespace morvanite::stg {

inline constexpr std::size_t kClassIdSize = 16;
using ClassIdBytes = std::array<std::byte, kClassIdSize>;

inline CLSID LoadClassId(const ClassIdBytes& b) {
  CLSID g;
  g.Data1 = cfb::Load32(b, 0);
  g.Data2 = cfb::Load16(b, 4);
  g.Data3 = cfb::Load16(b, 6);
  for (std::size_t i = 0; i < 8; ++i) g.Data4[i] = std::to_integer<std::uint8_t>(b[8 + i]);
  return g;
}

inline ClassIdBytes StoreClassId(const CLSID& g) {
  ClassIdBytes b{};
  cfb::Store32(b, 0, g.Data1);
  cfb::Store16(b, 4, g.Data2);
  cfb::Store16(b, 6, g.Data3);
  for (std::size_t i = 0; i < 8; ++i) b[8 + i] = std::byte{g.Data4[i]};
  return b;
}

}  // namespace morvanite::stg
