// The "\1CompObj" stream of a storage: the object's class, user type and clipboard format, as
// WriteFmtUserTypeStg writes it and ReadFmtUserTypeStg reads it.
//
// | part        | field            | form                                                     |
// |-------------|------------------|----------------------------------------------------------|
// | header      | 0x00 reserved    | 4 bytes: 0xFFFE0001 written, any value read              |
// |             | 0x04 version     | 4 bytes: 0x00000A03 written, any value read              |
// |             | 0x08 reserved    | 4 bytes: 0xFFFFFFFF written, any value read              |
// |             | 0x0C class id    | 16 bytes: the storage's class                            |
// | ANSI        | user type        | string of bytes                                          |
// |             | clipboard format | format, a name in bytes                                  |
// |             | program id       | string of bytes; written empty (no class has one here)   |
// | Unicode     | marker           | 4 bytes: 0x71B239F4; older files end before it           |
// | (optional)  | user type        | string of UTF-16 units; written empty                    |
// |             | clipboard format | format, a name in UTF-16 units; written as none          |
// |             | reserved         | string of UTF-16 units; written empty                    |
//
// A string is a 4-byte count of its units with the terminating NUL (0: no string at all), then
// the units. A format is a 4-byte marker: 0 no format; 0xFFFFFFFF or 0xFFFFFFFE (read only) and
// then a standard format's 4-byte number; any other value counts the units of a registered
// format's name, with its NUL, that follow. Every number is little-endian. The ANSI texts are
// Latin-1 here: a UTF-16 unit above 0xFF is written '?'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/own/api/guid.h"
#include "platform/own/api/interfaces.h"
#include "platform/own/api/types.h"

namespace morvanite::stg {

inline constexpr std::uint32_t kCompObjReserved1 = 0xFFFE0001;
inline constexpr std::uint32_t kCompObjVersion = 0x00000A03;
inline constexpr std::uint32_t kCompObjReserved2 = 0xFFFFFFFF;
inline constexpr std::size_t kCompObjHeaderSize = 28;
inline constexpr std::size_t kCompObjClassIdAt = 0x0C;
inline constexpr std::uint32_t kCompObjUnicodeMarker = 0x71B239F4;
inline constexpr std::uint32_t kFormatNone = 0;
inline constexpr std::uint32_t kFormatNumber = 0xFFFFFFFF;     // written and read
inline constexpr std::uint32_t kFormatNumberAlt = 0xFFFFFFFE;  // read only

inline const OLECHAR kCompObjStreamName[] = u"\u0001CompObj";

// A clipboard format as the stream holds it: none, a standard format's number, or the name of a
// registered one.
struct StoredFormat {
  std::uint32_t number = 0;  // kFormatNone (0) when neither
  std::u16string name;       // a registered format's name, when not empty
};

struct CompObj {
  CLSID clsid = CLSID_NULL;
  std::u16string user_type;
  StoredFormat format;
};

// Writes the whole stream at the stream's position: clsid, user type (null: no string) and
// format in the ANSI part, and an empty Unicode part.
HRESULT WriteCompObj(IStream* stream, const CLSID& clsid, const OLECHAR* user_type,
                     const StoredFormat& format);

// Reads a stream just opened, from its start. The Unicode part's user type and format stand for the
// ANSI ones where it has them (they are the exact text the ANSI part renders in a code page); a
// damaged Unicode part is left unread. STG_E_READFAULT when the stream ends inside the header or
// the ANSI part.
HRESULT ReadCompObj(IStream* stream, CompObj* contents);

}  // namespace morvanite::stg
