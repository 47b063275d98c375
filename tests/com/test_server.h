// The classes and interface of the test server, an in-process server built for these tests.
#pragma once

#include "platform/com.h"

namespace morvanite::testing {

// Served by the test server.
inline constexpr CLSID kTestObjectClass = {
    0x6A1F0C2E, 0x3B4D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
inline constexpr char kTestObjectClassText[] = "{6A1F0C2E-3B4D-4E5F-8091-A2B3C4D5E6F7}";

// Registered for the test server in some tests, but not served by it.
inline constexpr CLSID kUnservedClass = {
    0x0D9E8F7A, 0x1B2C, 0x4D3E, {0x9F, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
inline constexpr char kUnservedClassText[] = "{0D9E8F7A-1B2C-4D3E-9F00-112233445566}";

inline constexpr IID kTestObjectInterface = {
    0x3C5D7E9F, 0xA1B2, 0x4C3D, {0x8E, 0x4F, 0x50, 0x61, 0x72, 0x83, 0x94, 0xA5}};

class ITestObject : public IUnknown {
 public:
  // The server's objects alive now, class factories included.
  virtual ULONG STDMETHODCALLTYPE LiveObjects() = 0;
  // Objects created since the server was loaded: 1 for the first object after a fresh load.
  virtual ULONG STDMETHODCALLTYPE CreatedSinceLoad() = 0;

 protected:
  ~ITestObject() = default;
};

}  // namespace morvanite::testing
