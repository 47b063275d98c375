// A stream that the storage helpers (fmt_user_type.cpp, convert_stg.cpp) open through IStorage
// and release when they are done with it.
#pragma once

#include "platform/own/api/interfaces.h"

namespace morvanite::stg {

class HeldStream {
 public:
  HeldStream() = default;
  HeldStream(const HeldStream&) = delete;
  HeldStream& operator=(const HeldStream&) = delete;
  ~HeldStream() {
    if (m_stream != nullptr) m_stream->Release();
  }

  IStream** Address() { return &m_stream; }
  IStream* Get() const { return m_stream; }

 private:
  IStream* m_stream = nullptr;
};

}  // namespace morvanite::stg
