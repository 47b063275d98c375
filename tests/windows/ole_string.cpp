/*
 * Turns ASCII text into OLECHAR names, and names into printable ASCII for output.
 */
#include "tests/windows/ole_string.h"

#include <cstdio>

namespace morvanite::interchange {

bool WidenAscii(std::string_view text, OleString* out) {
  out->clear();
  for (const char c : text) {
    const auto unit = static_cast<unsigned char>(c);
    // On refusal, out still holds the characters before the bad one.
    if (unit == 0 || unit > 0x7F) return false;
    out->push_back(static_cast<OLECHAR>(unit));
  }
  return true;
}

std::string Escape(const OLECHAR* name) {
  std::string out;
  for (; *name != 0; ++name) {
    const auto unit = static_cast<unsigned>(*name);
    if (unit > 0x20 && unit < 0x7F && unit != '\\') {
      out.push_back(static_cast<char>(unit));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", unit & 0xFFFFU);
      out += escaped;
    }
  }
  return out;
}

}  // namespace morvanite::interchange
