// The clock as a FILETIME, for the times elements are stamped with.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/own/api/types.h"

namespace morvanite::cfb {

// 100-nanosecond ticks since 1601-01-01 UTC.
inline FILETIME FileTimeNow() {
  constexpr std::uint64_t kTicksFrom1601To1970 = 116444736000000000;
  const auto since_1970 =
      std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
          std::chrono::system_clock::now().time_since_epoch());
  const std::uint64_t ticks = kTicksFrom1601To1970 + static_cast<std::uint64_t>(since_1970.count());
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace morvanite::cfb
