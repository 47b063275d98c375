// InterfaceRef<T>: holds one COM interface pointer, or null, and owns one reference to it.
#pragma once

#include "platform/com.h"

template <typename T>
class InterfaceRef {
 public:
  InterfaceRef() = default;
  InterfaceRef(const InterfaceRef& other) { *this = other.m_ptr; }
  ~InterfaceRef() {
    if (m_ptr != nullptr) m_ptr->Release();
  }

  // AddRef comes before Release, so assigning the pointer already held is safe.
  T* operator=(T* ptr) {
    if (ptr != nullptr) ptr->AddRef();
    T* old = m_ptr;
    m_ptr = ptr;
    if (old != nullptr) old->Release();
    return ptr;
  }
  // Self-assignment is safe for the same reason.
  // NOLINTNEXTLINE(bugprone-unhandled-self-assignment)
  InterfaceRef& operator=(const InterfaceRef& other) {
    *this = other.m_ptr;
    return *this;
  }

  // The holder is null before the old pointer is released, so a Release that reaches back into
  // the holder sees it empty.
  void Reset() {
    if (m_ptr == nullptr) return;
    T* old = m_ptr;
    m_ptr = nullptr;
    old->Release();
  }

  T* Get() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }

  // The field itself, for creation calls that write a new reference through an out pointer; the
  // holder must be null then, and owns what is written without a further AddRef.
  T** Address() { return &m_ptr; }
  // The same field typed for calls that take void** (CoCreateInstance, QueryInterface).
  void** VoidAddress() { return reinterpret_cast<void**>(&m_ptr); }

 private:
  T* m_ptr = nullptr;
};
