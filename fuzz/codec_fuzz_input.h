// The layout of a codec fuzz input: a header of request or write sizes and a source read limit,
// then the payload. Any bytes parse; a short header leaves the rest at its defaults.
//
//   byte 0        bits 0-2: number of sizes minus 1; bits 3-7: read limit selector (0: none,
//                 1-16: that many bytes, 17-31: (selector - 16) KiB)
//   2 bytes each  sizes, little-endian, used in turn
//   the rest      payload
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/com.h"

namespace codec_fuzz {

struct Input {
  std::vector<ULONG> sizes;
  ULONG read_limit = ~ULONG{0};
  std::span<const std::uint8_t> payload;
};

inline Input Parse(std::span<const std::uint8_t> bytes) {
  Input input;
  const unsigned first = bytes.empty() ? 0 : bytes[0];
  const std::size_t count = (first & 7U) + 1;
  const unsigned limit = first >> 3;
  if (limit > 0) input.read_limit = limit <= 16 ? limit : (limit - 16) * 1024;
  std::size_t at = bytes.empty() ? 0 : 1;
  for (std::size_t i = 0; i < count; ++i) {
    ULONG size = 1;
    if (at + 2 <= bytes.size()) {
      size = bytes[at] | (ULONG{bytes[at + 1]} << 8);
      at += 2;
    }
    input.sizes.push_back(size);
  }
  input.payload = bytes.subspan(at);
  return input;
}

// The inverse, for the seed corpora.
inline std::vector<std::uint8_t> Encode(const std::vector<ULONG>& sizes, unsigned limit_selector,
                                        std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> bytes;
  bytes.push_back(static_cast<std::uint8_t>(((sizes.size() - 1) & 7U) | (limit_selector << 3)));
  for (const ULONG size : sizes) {
    bytes.push_back(static_cast<std::uint8_t>(size & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((size >> 8) & 0xFF));
  }
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

}  // namespace codec_fuzz

// A broken expectation ends the run, so that the fuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)
