/*
 * Makes a host path absolute and converts it to UTF-16, without asking whether anything exists
 * there.
 */
#include "tools/host_path.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace morvanite::tools {

std::optional<OleString> ApiFilePath(std::string_view host_path) {
  // The conversion serves only as a test here: the bytes must be UTF-8 before they are handed to
  // path as such.
  if (host_path.empty() || !Utf8ToUtf16(host_path)) return std::nullopt;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(
      std::filesystem::path(std::u8string(host_path.begin(), host_path.end())), error);
  if (error) return std::nullopt;
  const std::u8string text = absolute.u8string();
  return Utf8ToUtf16(std::string(text.begin(), text.end()));
}

}  // namespace morvanite::tools
