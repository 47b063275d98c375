// The result codes the stream objects return. They come from the platform; their values are the
// Windows ones wherever the system runs, which these checks hold the platform to.
#pragma once

#include <cstdint>

#include "platform/com.h"

static_assert(S_OK == 0);
static_assert(S_FALSE == 1);
static_assert(static_cast<std::uint32_t>(E_NOTIMPL) == 0x80004001U);
static_assert(static_cast<std::uint32_t>(E_NOINTERFACE) == 0x80004002U);
static_assert(static_cast<std::uint32_t>(E_FAIL) == 0x80004005U);
static_assert(sizeof(HRESULT) == 4 && sizeof(ULONG) == 4);
