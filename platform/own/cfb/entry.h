// One 128-byte directory entry and its encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/own/api/guid.h"
#include "platform/own/api/types.h"
#include "platform/own/cfb/format.h"
#include "platform/own/cfb/names.h"

namespace morvanite::cfb {

enum class EntryType : std::uint8_t { kUnused = 0, kStorage = 1, kStream = 2, kRoot = 5 };
enum class Colour : std::uint8_t { kRed = 0, kBlack = 1 };

struct Entry {
  Name name;
  EntryType type = EntryType::kUnused;
  Colour colour = Colour::kBlack;
  std::uint32_t left = kNoStream;
  std::uint32_t right = kNoStream;
  std::uint32_t child = kNoStream;
  CLSID clsid = CLSID_NULL;
  std::uint32_t state_bits = 0;
  FILETIME created{};
  FILETIME modified{};
  std::uint32_t start = kEndOfChain;
  std::uint64_t size = 0;

  bool IsStorage() const { return type == EntryType::kStorage || type == EntryType::kRoot; }
};

// Decodes one entry. STG_E_DOCFILECORRUPT for an unknown type or a name length that is odd or
// longer than the field; an unused entry decodes without checks. In v3 only the low half of the
// size counts: old writers left garbage in the high half.
HRESULT ParseEntry(std::span<const std::byte> bytes, bool v3, Entry* entry);

void SerializeEntry(const Entry& entry, std::span<std::byte> bytes);

}  // namespace morvanite::cfb
