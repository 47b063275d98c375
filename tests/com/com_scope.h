// COM initialised for the length of a scope.
#pragma once

#include "platform/com.h"

namespace morvanite::testing {

class ComScope {
 public:
  ComScope() : m_result(CoInitialize(nullptr)) {}
  ~ComScope() { CoUninitialize(); }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  HRESULT Result() const { return m_result; }

 private:
  HRESULT m_result;
};

}  // namespace morvanite::testing
