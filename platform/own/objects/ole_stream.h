// The "\1Ole" stream of a storage, which GetConvertStg reads and SetConvertStg writes.
//
// | offset | size | field                 | rule                                                |
// |--------|------|-----------------------|-----------------------------------------------------|
// | 0x00   | 4    | version               | 0x02000001; GetConvertStg fails (E_FAIL) on another |
// | 0x04   | 4    | flags                 | bit 0x4: the object is to be converted on load;     |
// |        |      |                       | other bits (0x1: a linked object) are kept          |
// | 0x08   | 4    | link update option    | 0 in a new stream                                   |
// | 0x0C   | 4    | reserved              | 0 in a new stream                                   |
// | 0x10   | 4    | moniker stream size   | 0 in a new stream                                   |
// | 0x14   |      | what a linked object  | kept as it is                                       |
// |        |      | adds                  |                                                     |
//
// Only the version and flags (the header) are read: a shorter stream reads as zeros past its
// end, and a flag's change rewrites the header alone, as Windows does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/own/api/types.h"
#include "platform/own/cfb/format.h"

namespace morvanite::stg {

inline constexpr cfb::Field kOleVersion{0x00, 4};
inline constexpr cfb::Field kOleFlags{0x04, 4};
inline constexpr std::size_t kOleHeaderSize = kOleFlags.end();
inline constexpr std::size_t kOleNewStreamSize = 0x14;

inline constexpr std::uint32_t kOleStreamVersion = 0x02000001;
inline constexpr std::uint32_t kOleFlagConvert = 0x00000004;

inline const OLECHAR kOleStreamName[] = u"\u0001Ole";

}  // namespace morvanite::stg
