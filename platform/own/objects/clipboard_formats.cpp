/*
 * Numbers format names in the order they first arrive: a name's index in a mutex-guarded vector
 * plus kFirstRegisteredFormat is its number. Names are only ever added at the end, so a number
 * once given keeps its meaning while the process lives. RegisterFormatName goes from name to
 * number and RegisteredFormatName goes back.
 */
#include "platform/own/objects/clipboard_formats.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

namespace morvanite::stg {
namespace {

struct Table {
  std::mutex mutex;
  std::vector<std::u16string> names;  // names[i] is format kFirstRegisteredFormat + i
};

Table& Formats() {
  static Table table;
  return table;
}

char16_t Fold(char16_t unit) { return unit >= 'a' && unit <= 'z' ? unit - 'a' + 'A' : unit; }

bool SameName(const std::u16string& a, const std::u16string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char16_t x, char16_t y) { return Fold(x) == Fold(y); });
}

// 0x10000 - 0xC000 = 0x4000 names; the last gets 0xFFFF, the highest 16-bit number.
constexpr std::size_t kMaxFormats = 0x10000 - kFirstRegisteredFormat;

}  // namespace

CLIPFORMAT RegisterFormatName(const std::u16string& name) {
  if (name.empty()) return 0;
  Table& table = Formats();
  const std::lock_guard lock(table.mutex);
  auto found = std::find_if(table.names.begin(), table.names.end(),
                            [&](const std::u16string& known) { return SameName(known, name); });
  if (found == table.names.end()) {
    if (table.names.size() == kMaxFormats) return 0;
    // The first spelling is the one kept: a later name differing only in ASCII case gets its
    // number.
    found = table.names.insert(table.names.end(), name);
  }
  return static_cast<CLIPFORMAT>(kFirstRegisteredFormat + (found - table.names.begin()));
}

std::u16string RegisteredFormatName(CLIPFORMAT cf) {
  if (cf < kFirstRegisteredFormat) return {};
  Table& table = Formats();
  const std::lock_guard lock(table.mutex);
  const std::size_t index = cf - kFirstRegisteredFormat;
  // The name is copied under the lock, as a registration on another thread may move the strings.
  return index < table.names.size() ? table.names[index] : std::u16string{};
}

}  // namespace morvanite::stg
