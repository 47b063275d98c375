// Helpers for driving the reader in tests: reading a stream to its end in requests of given sizes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "codec/inflate_read_stream.h"
#include "frame/stack_object.h"
#include "tests/support/codec_test_data.h"

namespace morvanite::testing {

using Reader = CStackObject<CInflateReadStream>;

struct ReadOutcome {
  Bytes data;           // every byte delivered
  HRESULT last = S_OK;  // the result that ended the reading
};

// Reads until a call returns anything but S_OK. S_OK must come with a full destination.
inline ReadOutcome ReadToEnd(Reader& reader, const std::function<ULONG()>& next_size) {
  ReadOutcome outcome;
  std::vector<std::uint8_t> buffer;
  for (;;) {
    const ULONG size = next_size();
    buffer.assign(size + 1, 0xA5);
    ULONG read = 0xDEADBEEF;
    outcome.last = reader.Read(buffer.data(), size, &read);
    if (read == 0xDEADBEEF) break;  // not reported
    EXPECT_LE(read, size);
    EXPECT_EQ(buffer[size], 0xA5) << "wrote past the request";
    outcome.data.insert(outcome.data.end(), buffer.begin(), buffer.begin() + read);
    if (outcome.last != S_OK) break;
    EXPECT_EQ(read, size) << "S_OK with room left";
  }
  return outcome;
}

inline std::function<ULONG()> Fixed(ULONG size) {
  return [size] { return size; };
}

}  // namespace morvanite::testing
