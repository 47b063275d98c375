// Element names: what a name may hold, and the order in which a storage's tree keeps them.
#pragma once

#include <string>
#include <string_view>

#include "platform/own/api/types.h"

namespace morvanite::cfb {

using Name = std::u16string;

// S_OK for 1 to 31 UTF-16 units free of / \ : ! ; STG_E_INVALIDNAME otherwise (null included).
HRESULT CheckName(const OLECHAR* name, Name* out);

// The format's order: a shorter name first; names of one length unit by unit after simple
// upper-casing.
// Negative, zero or positive as a sorts before, equal to or after b.
int CompareNames(std::u16string_view a, std::u16string_view b);

// The simple upper-case of one UTF-16 unit (Unicode's simple mapping, upper_case_table.h, made by
// scripts/upper-case-table.py); surrogates and caseless units stay as they are. O(log n) in the
// table's runs, ASCII at once.
char16_t UpperUnit(char16_t unit);

}  // namespace morvanite::cfb
