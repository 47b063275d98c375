// Sharing modes written short, for tables of tests: "r" or "rw", then "-dr" (deny read), "-dw"
// (deny write) or "-x" (deny both).
#pragma once

#include <string_view>

#include "platform/own/os/file.h"

namespace morvanite::testing {

inline os::FileOpenOptions ParseShareMode(std::string_view mode) {
  os::FileOpenOptions options;
  options.write = mode.starts_with("rw");
  options.deny_read = mode.ends_with("-dr") || mode.ends_with("-x");
  options.deny_write = mode.ends_with("-dw") || mode.ends_with("-x");
  return options;
}

}  // namespace morvanite::testing
