// System calls that a signal may interrupt before they do anything are simply made again.
#pragma once

#include <cerrno>

namespace morvanite::os {

// Calls call() until it returns something other than a negative result with errno EINTR.
template <typename Call>
auto Retried(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace morvanite::os
