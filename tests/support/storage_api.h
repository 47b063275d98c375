// Short ways to reach whole streams through the structured-storage API, and the modes the tests
// open files and elements with.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "frame/interface_ref.h"
#include "platform/com.h"

namespace morvanite::testing {

// A file opened to write (which direct mode allows only exclusively), to read beside other
// readers, or created anew; an element opened to write or to read (always exclusively).
inline constexpr DWORD kWriteMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
inline constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_DENY_WRITE;
inline constexpr DWORD kCreateMode = STGM_CREATE | kWriteMode;
inline constexpr DWORD kElementWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
inline constexpr DWORD kElementRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

// The API's UTF-16 path of a host path. The tests' own paths are ASCII: each byte is one unit.
inline std::u16string ApiPath(const std::filesystem::path& path) {
  const std::string host = path.string();
  return {host.begin(), host.end()};
}

// Writes all of data at the stream's position: a short write that reports success is E_FAIL.
inline HRESULT WriteAll(ISequentialStream* stream, const void* data, std::size_t size) {
  ULONG written = 0;
  const HRESULT hr = stream->Write(data, static_cast<ULONG>(size), &written);
  return SUCCEEDED(hr) && written != size ? E_FAIL : hr;
}
inline HRESULT WriteAll(ISequentialStream* stream, std::string_view bytes) {
  return WriteAll(stream, bytes.data(), bytes.size());
}
inline HRESULT WriteAll(ISequentialStream* stream, std::span<const std::byte> bytes) {
  return WriteAll(stream, bytes.data(), bytes.size());
}

// Everything from the stream's current position to its end (or to its first failed read).
inline std::string ReadRest(ISequentialStream* stream) {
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

}  // namespace morvanite::testing
