// Wall and processor time of a piece of work, and the API's names from plain text.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace morvanite::bench {

template <typename Run>
double Seconds(Run&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The processor time the process spent (user and system, every thread) while run ran.
template <typename Run>
double CpuSeconds(Run&& run) {
  const std::clock_t start = std::clock();
  run();
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

inline std::u16string Utf16(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace morvanite::bench
