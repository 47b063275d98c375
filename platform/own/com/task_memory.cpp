// Task memory: what one side allocates and the other frees, such as the names in STATSTG.
#include <cstdlib>

#include "platform/own/api/functions.h"

extern "C" void* CoTaskMemAlloc(std::size_t cb) { return std::malloc(cb); }

extern "C" void CoTaskMemFree(void* pv) { std::free(pv); }
