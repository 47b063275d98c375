// Helpers for driving the writer in tests: writing a list of pieces, and finding inputs that make
// one Write fill the staging buffer to a given point.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "codec/deflate_write_stream.h"
#include "frame/stack_object.h"
#include "tests/support/codec_test_data.h"

namespace morvanite::testing {

using Writer = CStackObject<CDeflateWriteStream>;
using Pieces = std::vector<std::span<const std::uint8_t>>;

// Splits `data` into pieces of the given sizes, the last piece taking what is left.
inline Pieces Split(std::span<const std::uint8_t> data, std::span<const std::size_t> sizes) {
  Pieces pieces;
  std::size_t at = 0;
  for (std::size_t i = 0; at < data.size(); ++i) {
    const std::size_t n =
        i < sizes.size() ? std::min(sizes[i], data.size() - at) : data.size() - at;
    pieces.push_back(data.subspan(at, n));
    at += n;
  }
  return pieces;
}

// The length of `data`'s first bytes whose sync-flushed zlib stream (no finish) is exactly
// `target` bytes long. Incompressible data goes into stored blocks, one byte out per byte in, so
// such a length exists; 0 when it does not.
inline std::size_t LengthFlushingTo(std::span<const std::uint8_t> data, std::size_t target) {
  for (std::size_t n = target; n > 0; --n) {
    const std::vector<std::span<const std::uint8_t>> one{data.first(n)};
    const std::size_t size = ZlibDeflate(one, false).size();
    if (size == target) return n;
    if (size < target) return 0;
  }
  return 0;
}

}  // namespace morvanite::testing
