// How the tool's commands end: the exit statuses and the one-line messages on standard error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/com.h"

namespace morvanite::tools {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A message as it may reach a terminal: the input it quotes (names from a file, a manifest, the
// command line) could hold control characters that a terminal obeys, so every C0 and C1 control
// and DEL is shown as \uXXXX, and a byte that is not UTF-8 as \xHH. Fail and bad usage show
// their messages through it.
std::string Printable(std::string_view message);

// "morvanite-stg: WHAT: 0x80030002 STG_E_FILENOTFOUND"; returns kExitFailure.
int Fail(std::string_view what, HRESULT hr);
// "morvanite-stg: WHAT"; returns kExitFailure.
int Fail(std::string_view what);

// Input quoted in a message, cut to its first kExcerptBytes bytes and "…" when longer, back to
// the start of a UTF-8 sequence: a message names what it refuses, it does not repeat a 50 MB
// manifest line. Inline, so that the text library's parsers can quote with it too.
inline constexpr std::size_t kExcerptBytes = 200;
inline std::string Excerpt(std::string_view input) {
  if (input.size() <= kExcerptBytes) return std::string(input);
  std::size_t cut = kExcerptBytes;
  // A sequence is at most four bytes: three continuation bytes back at most, even in input that
  // is not UTF-8 at all.
  for (int back = 0; back < 3 && (static_cast<unsigned char>(input[cut]) & 0xC0) == 0x80; ++back) {
    --cut;
  }
  return std::string(input.substr(0, cut)) + "\xE2\x80\xA6";  // U+2026, the ellipsis
}

}  // namespace morvanite::tools
