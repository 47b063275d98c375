// The tool's JSON output (RFC 8259): one document built value by value, commas and escapes
// placed by the writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/ole_text.h"

namespace morvanite::tools {

class JsonWriter {
 public:
  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  // The name of the next member of the object being written.
  void Key(std::string_view name);
  // UTF-8 text.
  void String(std::string_view text);
  // UTF-16 text, exactly: an unpaired surrogate (which element names may hold) as its escape.
  void String(std::basic_string_view<OLECHAR> text);
  // The text, or null when there is none.
  void OptionalString(const std::optional<std::string>& text);
  void Number(std::uint64_t value);
  void Bool(bool value);
  void Null();

  // The document, once every object and array is closed.
  const std::string& Text() const { return m_text; }
  // What was written since the last Take, handed over: a long document goes out in pieces.
  std::string Take() { return std::exchange(m_text, {}); }

 private:
  void Value();
  void Open(char bracket);
  void Close(char bracket);

  std::string m_text;
  // Per open object or array: whether a member has been written, so the next needs a comma.
  std::vector<bool> m_filled;
  bool m_after_key = false;
};

}  // namespace morvanite::tools
