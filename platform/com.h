// The one header through which code above the platform layer reaches COM and structured storage.
// On Windows it is the system's own; elsewhere it is this project's implementation of the same API.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#else
#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/api/guid.h"
#include "platform/own/api/interfaces.h"
#include "platform/own/api/types.h"
#include "platform/own/api/variant.h"
#endif
