#include "platform/own/cfb/names.h"

#include "platform/own/api/errors.h"
#include "platform/own/cfb/entry.h"

namespace morvanite::cfb {

HRESULT CheckName(const OLECHAR* name, Name* out) {
  if (name == nullptr) return STG_E_INVALIDNAME;
  std::size_t length = 0;
  while (name[length] != 0) {
    const char16_t unit = name[length];
    if (unit == u'/' || unit == u'\\' || unit == u':' || unit == u'!') return STG_E_INVALIDNAME;
    if (++length > kMaxNameUnits) return STG_E_INVALIDNAME;
  }
  if (length == 0) return STG_E_INVALIDNAME;
  out->assign(name, length);
  return S_OK;
}

char16_t UpperUnit(char16_t c) {
  // Basic Latin, Latin-1, Latin Extended-A, Greek, Cyrillic and full-width Latin: the cased
  // letters real names use. Everything else is caseless here.
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c < 0xE0) return c;
  if (c <= 0xFE) return c == 0xF7 ? c : static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    const bool odd_pairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (odd_pairs) return (c & 1) == 0 ? static_cast<char16_t>(c - 1) : c;
    return (c & 1) == 1 ? static_cast<char16_t>(c - 1) : c;
  }
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
  return c;
}

int CompareNames(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Names of one storage tend to share long prefixes: equal units need no case.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const char16_t x = UpperUnit(a[i]);
    const char16_t y = UpperUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace morvanite::cfb
