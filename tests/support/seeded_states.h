// States of a file for the tests where processes write and read one file at once: each state is a
// seed that streams a, b and c hold as content that checks itself, so a reader can tell one whole
// committed state from a mix.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/com.h"
#include "tests/support/pattern.h"
#include "tests/support/storage_api.h"

namespace morvanite::testing {

inline constexpr const OLECHAR* kStateStreams[] = {u"a", u"b", u"c"};

// State seed's content: the seed, then bytes made from it, of a length that crosses the
// mini-stream cutoff now and then, so that commits move data between the two kinds of sectors.
inline std::string StateContent(std::uint32_t seed) {
  std::string bytes = Pattern<std::string>(8 + (seed * 7919U) % 20000U, seed);
  std::memcpy(bytes.data(), &seed, 4);
  return bytes;
}

// The state that bytes hold whole, or -1.
inline long long SeedOf(const std::string& bytes) {
  if (bytes.size() < 8) return -1;
  std::uint32_t seed = 0;
  std::memcpy(&seed, bytes.data(), 4);
  return bytes == StateContent(seed) ? seed : -1;
}

// The state streams a, b and c all hold, or -1 when they do not hold one whole state.
inline long long StateOf(IStorage* root) {
  long long seed = -2;
  for (const OLECHAR* name : kStateStreams) {
    const long long own = SeedOf(GetStream(root, name).value_or(""));
    if (own < 0 || (seed != -2 && own != seed)) return -1;
    seed = own;
  }
  return seed;
}

}  // namespace morvanite::testing
