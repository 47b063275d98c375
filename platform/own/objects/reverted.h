// The rule of reverted handles, in one place. Once the engine has reverted an element's state (the
// element, or a storage above it, was destroyed or created over while the handle was open), every
// call on the objects over that state answers STG_E_REVERTED, except QueryInterface, AddRef,
// Release and Revert, which go on as before. Each object's methods begin with this check.
#pragma once

#include "platform/own/api/errors.h"
#include "platform/own/api/types.h"

namespace morvanite::stg {

// state is the engine's StreamState or StorageState; null stands for the root, never reverted.
template <typename State>
HRESULT CheckReverted(const State* state) {
  return state != nullptr && state->Reverted() ? STG_E_REVERTED : S_OK;
}

}  // namespace morvanite::stg
