#include "platform/own/cfb/names.h"

#include <algorithm>
#include <iterator>

#include "platform/own/api/errors.h"
#include "platform/own/cfb/entry.h"
#include "platform/own/cfb/upper_case_table.h"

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
  // ASCII, what most names hold, without the search: the table's first run, as it says.
  static_assert(kUpperCaseRuns[0].first == u'a' && kUpperCaseRuns[0].last == u'z' &&
                kUpperCaseRuns[0].delta == 0xFFE0 && kUpperCaseRuns[1].first >= 0x80);
  if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
  // The last run that starts at or before c; c maps only if that run reaches it on its stride.
  const auto* after =
      std::upper_bound(std::begin(kUpperCaseRuns), std::end(kUpperCaseRuns), c,
                       [](char16_t unit, const UpperCaseRun& run) { return unit < run.first; });
  if (after == std::begin(kUpperCaseRuns)) return c;
  const UpperCaseRun& run = *(after - 1);
  if (c > run.last || (c - run.first) % run.stride != 0) return c;
  return static_cast<char16_t>(c + run.delta);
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
