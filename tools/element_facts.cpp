#include "tools/element_facts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace morvanite::tools {

std::string ClsidText(const CLSID& clsid) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(clsid.Data1), clsid.Data2, clsid.Data3, clsid.Data4[0],
                clsid.Data4[1], clsid.Data4[2], clsid.Data4[3], clsid.Data4[4], clsid.Data4[5],
                clsid.Data4[6], clsid.Data4[7]);
  return text;
}

std::optional<std::string> ClassOf(const CLSID& clsid) {
  if (clsid == CLSID_NULL) return std::nullopt;
  return ClsidText(clsid);
}

std::optional<std::string> TimeText(const FILETIME& time) {
  const std::uint64_t ticks =
      (std::uint64_t{time.dwHighDateTime} << 32) | std::uint64_t{time.dwLowDateTime};
  if (ticks == 0) return std::nullopt;
  // Ticks of 100 ns since 1601-01-01, which starts a 400-year cycle of the Gregorian calendar,
  // so the civil date follows from the day count by the cycle's arithmetic.
  constexpr std::uint64_t kPerSecond = 10'000'000;
  constexpr std::uint64_t kPerDay = kPerSecond * 86'400;
  std::uint64_t days = ticks / kPerDay;
  const std::uint64_t in_day = ticks % kPerDay;
  const std::uint64_t cycles = days / 146'097;  // days in 400 years
  days %= 146'097;
  // Years of the cycle before this day: a century holds 36524 days, four years 1461, a year 365,
  // except that the last of each ends with a leap day.
  const std::uint64_t centuries = std::min<std::uint64_t>(days / 36'524, 3);
  days -= centuries * 36'524;
  const std::uint64_t quads = days / 1461;
  days -= quads * 1461;
  const std::uint64_t years_in = std::min<std::uint64_t>(days / 365, 3);
  days -= years_in * 365;
  const std::uint64_t year = 1601 + cycles * 400 + centuries * 100 + quads * 4 + years_in;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const unsigned lengths[] = {31, leap ? 29U : 28U, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned month = 0;
  while (days >= lengths[month]) days -= lengths[month++];
  const std::uint64_t day = days + 1;
  const std::uint64_t seconds = in_day / kPerSecond;
  const std::uint64_t fraction = in_day % kPerSecond;
  // Past 9999 (the largest tick count reaches 60056) ISO 8601's expanded form: a sign before
  // the year, so that a reader taking four digits of year does not take the wrong ones.
  char text[48];
  std::snprintf(text, sizeof text, "%s%04llu-%02u-%02lluT%02llu:%02llu:%02llu",
                year > 9999 ? "+" : "", static_cast<unsigned long long>(year), month + 1,
                static_cast<unsigned long long>(day),
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60),
                static_cast<unsigned long long>(seconds % 60));
  std::string out = text;
  if (fraction != 0) {
    std::snprintf(text, sizeof text, ".%07llu", static_cast<unsigned long long>(fraction));
    out += text;
    while (out.back() == '0') out.pop_back();
  }
  return out + "Z";
}

}  // namespace morvanite::tools
