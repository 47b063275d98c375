// The large files of the small-change benchmark: big streams of 1 MiB and as many small ones of
// 100 bytes, about 1,000 of each per GiB, big and small in turn. Files to 2 GiB are version 3
// and made through the storage API; a larger one must be version 4, which the engine does not
// create, so it is laid out here by hand with its big streams' data left unwritten (holes that
// read as zeros): 4 GiB in a few MiB of disk.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com.h"

namespace morvanite::bench {

inline constexpr std::uint64_t kBigStream = std::uint64_t{1} << 20;
inline constexpr std::uint32_t kSmallStream = 100;

struct LargeFileShape {
  std::uint32_t streams = 0;  // of each kind
};

// 1,000 streams of each kind per GiB (1000/1024 per MiB), as the figures to compare were taken.
constexpr LargeFileShape ShapeOf(std::uint64_t mebibytes) {
  return {static_cast<std::uint32_t>(mebibytes * 1000 / 1024)};
}

std::u16string BigName(std::uint32_t i);
std::u16string SmallName(std::uint32_t i);

// A version 3 file made through the API; small stream i holds kSmallStream bytes of 's'.
HRESULT BuildThroughApi(const std::string& path, const LargeFileShape& shape);
// Writes small stream stream of root over with kSmallStream bytes of fill and commits root; false
// on any failure.
bool ChangeSmallStream(IStorage* root, const std::u16string& stream, char fill);

// A version 4 file of the same streams written through the host's file layer, big streams
// unwritten; the small streams hold what BuildThroughApi gives them.
HRESULT BuildSparseV4(const std::string& path, const LargeFileShape& shape);

}  // namespace morvanite::bench
