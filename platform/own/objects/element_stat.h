// STATSTG records of elements, as Stat and the enumerator report them.
#pragma once

#include <string_view>

#include "platform/own/api/interfaces.h"
#include "platform/own/api/types.h"
#include "platform/own/cfb/element.h"

namespace morvanite::stg {

// A copy of name in task memory, NUL-terminated. STG_E_INSUFFICIENTMEMORY when none is left.
HRESULT CopyName(std::u16string_view name, LPOLESTR* out);

// Fills stat from element: the name (a task-memory copy of name, unless flag is STATFLAG_NONAME),
// type, size, times, class and state bits; mode as given. On failure stat is left zeroed.
HRESULT FillStat(const cfb::Element& element, std::u16string_view name, DWORD mode, DWORD flag,
                 STATSTG* stat);

}  // namespace morvanite::stg
