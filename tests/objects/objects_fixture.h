// What the structured-storage tests share: a temporary directory, UTF-16 paths into it, and short
// ways to write and read whole streams through the API.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/support/temp_directory.h"

namespace morvanite::testing {

inline constexpr DWORD kWriteMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
inline constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_DENY_WRITE;
inline constexpr DWORD kCreateMode = STGM_CREATE | kWriteMode;
inline constexpr DWORD kElementWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
inline constexpr DWORD kElementRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

// A label of a table of cases as a test name.
inline std::string TestName(std::string_view label) {
  std::string name;
  for (const char c : label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

inline std::u16string Utf16(std::string_view text) { return {text.begin(), text.end()}; }

// Bytes that differ from one offset to the next, so a misplaced sector shows.
inline std::string Pattern(std::size_t size, std::uint32_t seed = 1) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed * 2654435761U + 1;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return bytes;
}

inline HRESULT WriteAll(IStream* stream, std::string_view bytes) {
  ULONG written = 0;
  const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (SUCCEEDED(hr) && written != bytes.size()) return E_FAIL;
  return hr;
}

// Everything from the stream's current position to its end.
inline std::string ReadRest(IStream* stream) {
  std::string bytes;
  char buffer[16384];
  for (;;) {
    ULONG read = 0;
    if (FAILED(stream->Read(buffer, sizeof buffer, &read)) || read == 0) return bytes;
    bytes.append(buffer, read);
  }
}

// A new stream (replacing one of that name) holding bytes.
inline HRESULT PutStream(IStorage* storage, const OLECHAR* name, std::string_view bytes) {
  InterfaceRef<IStream> stream;
  const HRESULT hr =
      storage->CreateStream(name, STGM_CREATE | kElementWrite, 0, 0, stream.Address());
  if (FAILED(hr)) return hr;
  return WriteAll(stream.Get(), bytes);
}

// The whole stream, or nothing when it cannot be opened.
inline std::optional<std::string> GetStream(IStorage* storage, const OLECHAR* name) {
  InterfaceRef<IStream> stream;
  if (FAILED(storage->OpenStream(name, nullptr, kElementRead, 0, stream.Address()))) {
    return std::nullopt;
  }
  return ReadRest(stream.Get());
}

class StgTest : public ::testing::Test {
 protected:
  // The UTF-16 path of a file in the test's directory.
  std::u16string PathOf(std::string_view name) const { return Utf16(m_dir / name); }
  std::string HostPathOf(std::string_view name) const { return m_dir / name; }

  HRESULT Create(std::string_view name, InterfaceRef<IStorage>* root, DWORD mode = kCreateMode) {
    return StgCreateDocfile(PathOf(name).c_str(), mode, 0, root->Address());
  }
  HRESULT Open(std::string_view name, DWORD mode, InterfaceRef<IStorage>* root) {
    return StgOpenStorage(PathOf(name).c_str(), nullptr, mode, nullptr, 0, root->Address());
  }

  TempDirectory m_dir;
};

}  // namespace morvanite::testing
