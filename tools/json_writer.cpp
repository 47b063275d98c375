/*
 * Appends JSON to m_text in the order of the calls. Whatever is written first passes through
 * Value, which settles the comma from two pieces of state: m_filled has a flag for each open array
 * or object, telling whether it holds anything yet, and m_after_key says that a key waits for its
 * value. Pairing the brackets and giving each key its value is up to the caller.
 */
#include "tools/json_writer.h"

#include <cassert>
#include <cstdio>

namespace morvanite::tools {
namespace {

void AppendEscape(unsigned unit, std::string* out) {
  // A unit is at most 0xFFFF, so six characters and the terminator fit.
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04X", unit);
  *out += text;
}

// The characters a JSON string must escape: the quote, the backslash and control characters;
// the rest stands as it is.
void AppendEscaped(std::string_view text, std::string* out) {
  for (const char c : text) {
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\t':
        *out += "\\t";
        break;
      case '\r':
        *out += "\\r";
        break;
      default:
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
        // character without the cast.
        if (static_cast<unsigned char>(c) < 0x20) {
          AppendEscape(static_cast<unsigned char>(c), out);
        } else {
          *out += c;
        }
    }
  }
}

}  // namespace

void JsonWriter::Value() {
  // The comma, if one was due, was written before the key. Outside any bracket none is written
  // either.
  if (m_after_key) {
    m_after_key = false;
    return;
  }
  if (!m_filled.empty()) {
    if (m_filled.back()) m_text += ',';
    m_filled.back() = true;
  }
}

void JsonWriter::Open(char bracket) {
  // Before the push, so that the comma and the flag count for the enclosing bracket and the new
  // one starts empty.
  Value();
  m_text += bracket;
  m_filled.push_back(false);
}

void JsonWriter::Close(char bracket) {
  // Catches a bracket too many, or a key left without its value, where asserts are on.
  assert(!m_filled.empty() && !m_after_key);
  m_filled.pop_back();
  m_text += bracket;
}

void JsonWriter::Key(std::string_view name) {
  // A key takes the member's comma, and the flag set below keeps its value from adding another.
  Value();
  m_text += '"';
  AppendEscaped(name, &m_text);
  m_text += "\":";
  m_after_key = true;
}

void JsonWriter::String(std::string_view text) {
  Value();
  m_text += '"';
  AppendEscaped(text, &m_text);
  m_text += '"';
}

void JsonWriter::String(std::basic_string_view<OLECHAR> text) {
  Value();
  m_text += '"';
  std::size_t start = 0;  // the run of whole characters not yet converted
  const auto flush = [&](std::size_t end) {
    AppendEscaped(Utf16ToUtf8(text.substr(start, end - start)).value_or(""), &m_text);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned unit = static_cast<std::uint16_t>(text[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
      const unsigned next = static_cast<std::uint16_t>(text[i + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        ++i;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      flush(i);
      // Straight into m_text: AppendEscaped would double the backslash.
      AppendEscape(unit, &m_text);
      start = i + 1;
    }
  }
  flush(text.size());
  m_text += '"';
}

// Absent text becomes null, which keeps it apart from an empty string.
void JsonWriter::OptionalString(const std::optional<std::string>& text) {
  if (text) {
    String(std::string_view(*text));
  } else {
    Null();
  }
}

void JsonWriter::Number(std::uint64_t value) {
  Value();
  m_text += std::to_string(value);
}

void JsonWriter::Bool(bool value) {
  Value();
  m_text += value ? "true" : "false";
}

void JsonWriter::Null() {
  Value();
  m_text += "null";
}

}  // namespace morvanite::tools
