// Progress of a long command on standard error, for a person watching a terminal: one line,
// rewritten in place as the bytes go by, and ended when the command is done. Nothing is shown
// when standard error is not a terminal (a script's log, a pipe), nor for a command that moves
// fewer bytes than kShownFrom.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace morvanite::tools {

inline constexpr std::uint64_t kShownFrom = std::uint64_t{1} << 20;

// Whether progress goes to standard error: when it is a terminal, or as set (by tests).
bool ProgressShown();
void SetProgressShown(std::optional<bool> shown);

// Ends the progress line shown, if one is, so that a message that follows has a line of its own.
void EndProgressLine();

class Progress {
 public:
  // what names the command and its file ("extract f.stg"); total is the bytes to go, when known.
  Progress(std::string what, std::optional<std::uint64_t> total);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();

  void Advance(std::uint64_t bytes);

 private:
  void Show();

  std::string m_what;
  std::optional<std::uint64_t> m_total;
  bool m_shown;
  std::uint64_t m_done = 0;
  std::uint64_t m_shown_step = 0;  // the last step shown: a percent, or a MiB without a total
  bool m_started = false;          // whether a step was shown
};

}  // namespace morvanite::tools
