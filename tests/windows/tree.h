// A compound file's tree as the interchange tool sees it: every storage with its class and state
// bits, every stream with its size and a CRC-32 of the bytes read back, in a fixed order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com.h"
#include "tests/windows/ole_string.h"

namespace morvanite::interchange {

struct Element {
  std::vector<OleString> path;  // names from the root; empty for the root itself
  bool is_storage = false;
  // Streams: the size Stat reports, the bytes read back and their CRC-32.
  std::uint64_t size = 0;
  std::uint64_t read = 0;
  std::uint32_t crc = 0;
  // Storages.
  CLSID clsid{};
  std::uint32_t state_bits = 0;
  // The first failure met on this element (S_OK when none).
  HRESULT error = S_OK;
};

// Depth first from the root, each storage's children sorted by their UTF-16 units. Returns S_OK,
// or the first failure; what could be read is in *tree either way.
HRESULT ReadTree(IStorage* root, std::vector<Element>* tree);

// "/a/b", each name escaped; "/" for the root.
std::string PathText(const std::vector<OleString>& path);

// One line an element:
//   storage PATH clsid={...} state=0xXXXXXXXX
//   stream PATH size=N crc32=XXXXXXXX       (" read=M" added when fewer bytes came back)
// and " error=0xXXXXXXXX" added to an element that failed.
std::string FormatTree(const std::vector<Element>& tree);

}  // namespace morvanite::interchange
