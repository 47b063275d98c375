// Takes the stream out of the VARIANT a caller hands to SetStream.
#pragma once

#include "frame/interface_ref.h"
#include "platform/com.h"

namespace morvanite::component {

// S_OK with a reference of the caller's own in *stream; E_INVALIDARG when the variant is not
// VT_UNKNOWN, E_POINTER when it holds null, E_NOINTERFACE when its object is not an IStream.
// The variant itself is left as it is: its reference stays the caller's.
HRESULT StreamFromVariant(const VARIANT& variant, InterfaceRef<IStream>* stream);

}  // namespace morvanite::component
