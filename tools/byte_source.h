// Where the bytes a put stores come from: a host file, or in tests a source that fails on cue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace morvanite::tools {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Fills up to out.size() bytes of out; *got is 0 only at the end. False when reading fails.
  virtual bool Read(std::span<char> out, std::size_t* got) = 0;
  // Back to the first byte, for a put that has to start again; false when that fails.
  virtual bool Rewind() = 0;
  // The source as messages name it.
  virtual std::string Shown() const = 0;
  // How many bytes it holds, when that is known before they are read (for progress only).
  virtual std::optional<std::uint64_t> Size() { return std::nullopt; }
};

}  // namespace morvanite::tools
