// An element's class id and times as the tool prints them.
#pragma once

#include <optional>
#include <string>

#include "platform/com.h"

namespace morvanite::tools {

// "{01234567-89AB-CDEF-0123-456789ABCDEF}".
std::string ClsidText(const CLSID& clsid);

// ClsidText, or nothing for CLSID_NULL (no class set).
std::optional<std::string> ClassOf(const CLSID& clsid);

// ISO 8601 in UTC, "2026-12-22T13:22:21Z", with the fraction of the second when there is one
// (".1234567", the time's own 100 ns resolution); a year past 9999 in the expanded form, signed
// ("+60056-05-28T05:36:10.9551615Z"). Nothing for a time never set (zero).
std::optional<std::string> TimeText(const FILETIME& time);

}  // namespace morvanite::tools
