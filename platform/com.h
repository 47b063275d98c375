// The one header through which code above the platform layer reaches COM and structured storage.
// On Windows it is the system's own; elsewhere it is this project's implementation of the same API.
#pragma once

#if defined(_WIN32)
// The system's headers, without the min/max macros that would break std::min and std::max, and
// without the parts of windows.h that COM does not need.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// windows.h must come before the OLE headers, which rely on what it declares.
// clang-format off
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
// clang-format on
// The fixed-width types and size_t that our own headers bring along elsewhere.
#include <cstddef>
#include <cstdint>
#else
#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/api/guid.h"
#include "platform/own/api/interfaces.h"
#include "platform/own/api/types.h"
#include "platform/own/api/variant.h"
#endif
