// The reference count of the component server's objects: starts at one for the creator and
// counts the object in the server's lifetime while it lives.
#pragma once

#include <atomic>

#include "component/server_lifetime.h"
#include "platform/com.h"

namespace morvanite::component {

class CRefCount {
 public:
  CRefCount() { ObjectCreated(); }
  CRefCount(const CRefCount&) = delete;
  CRefCount& operator=(const CRefCount&) = delete;
  ~CRefCount() { ObjectDestroyed(); }

  ULONG Increment() { return ++m_count; }
  // The count after the decrement; the owner destroys itself when it reaches 0.
  ULONG Decrement() { return --m_count; }

 private:
  std::atomic<ULONG> m_count{1};
};

}  // namespace morvanite::component
