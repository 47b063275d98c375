// A class id as the streams that hold one store it: the 16 bytes of the format's own encoding
// (cfb::LoadGuid, cfb::StoreGuid).
#pragma once

#include <array>
#include <cstddef>

#include "platform/own/api/guid.h"
#include "platform/own/cfb/format.h"

namespace morvanite::stg {

inline constexpr std::size_t kClassIdSize = cfb::kGuidSize;
using ClassIdBytes = std::array<std::byte, kClassIdSize>;

inline CLSID LoadClassId(const ClassIdBytes& b) { return cfb::LoadGuid(b, 0); }

inline ClassIdBytes StoreClassId(const CLSID& g) {
  ClassIdBytes b{};
  cfb::StoreGuid(b, 0, g);
  return b;
}

}  // namespace morvanite::stg
