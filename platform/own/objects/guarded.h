// The boundary between COM callers and the engine: no exception crosses an interface.
#pragma once

#include <new>

#include "platform/own/api/errors.h"
#include "platform/own/api/types.h"

namespace morvanite::stg {

template <typename Body>
HRESULT Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace morvanite::stg
