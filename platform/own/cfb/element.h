// The engine's elements as its callers see them: what a storage or stream is called, holds and
// says about itself. The directory record behind each (its tree links, colour and first sector)
// stays inside the engine, so the layers above cannot depend on how the file places it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/own/api/guid.h"
#include "platform/own/api/types.h"
#include "platform/own/cfb/names.h"

namespace morvanite::cfb {

// The root is a storage too: it is told apart by its id (kRootId), not by its type.
enum class ElementType : std::uint8_t { kStorage, kStream };

struct Element {
  std::uint32_t id = 0;  // what the engine's element calls take
  Name name;
  ElementType type = ElementType::kStorage;
  std::uint64_t size = 0;  // a stream's bytes; zero for a storage
  CLSID clsid = CLSID_NULL;
  std::uint32_t state_bits = 0;
  FILETIME created{};
  FILETIME modified{};

  bool IsStream() const { return type == ElementType::kStream; }
};

// Where a copy of stream data goes: it takes bytes and says how many it took; a failure ends
// the copy with that result.
using CopySink = std::function<HRESULT(std::span<const std::byte> bytes, std::size_t* taken)>;

// How far a copy got: bytes read from the stream, and bytes the sink took.
struct CopyProgress {
  std::uint64_t read = 0;
  std::uint64_t written = 0;
};

}  // namespace morvanite::cfb
