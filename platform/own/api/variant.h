// VARIANT with the Windows layout of its header and value union. Code reads and writes it through
// the V_VT and V_UNKNOWN macros, which mean the same with the Windows headers.
#pragma once

#include <cstddef>

#include "platform/own/api/interfaces.h"
#include "platform/own/api/types.h"

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    IUnknown* punkVal;
    void* byref;
    // Windows' union also holds a BRECORD of two pointers; it sets the variant's size.
    void* record[2];
  };
};
static_assert(sizeof(VARIANT) == 8 + 2 * sizeof(void*));
static_assert(offsetof(VARIANT, punkVal) == 8 && offsetof(VARIANT, llVal) == 8);

using VARIANTARG = VARIANT;

#define V_VT(v) ((v)->vt)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_I4(v) ((v)->lVal)
