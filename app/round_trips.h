// The program's two round trips of the sample text through one compound file: through the
// in-process codec, and through the component server's classes.
#pragma once

#include "platform/com.h"

inline constexpr const OLECHAR* kStoragePath = OLESTR("C:\\work\\source\\quelvarn\\test.stg");

// Both always return 0: a failure shows only as missing output.
int TestInProcessStreams();
int TestComponentStreams();
