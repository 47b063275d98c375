/*
 * Counts bytes and repaints one line on standard error when the percent or MiB changes. The
 * open-line flag is shared by the whole process, so a message or a destructor can end the line,
 * and whichever comes second adds no blank one.
 */
#include "tools/progress.h"

#include <cstdio>

#include "tools/terminal.h"

namespace morvanite::tools {
namespace {

// Empty means that nothing was set and the terminal decides.
std::optional<bool>& Override() {
  static std::optional<bool> shown;
  return shown;
}

bool g_line_open = false;

double Mebibytes(std::uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

}  // namespace

bool ProgressShown() { return Override().value_or(StandardErrorIsTerminal()); }
void SetProgressShown(std::optional<bool> shown) { Override() = shown; }

Progress::Progress(std::string what, std::optional<std::uint64_t> total)
    : m_what(std::move(what)),
      m_total(total),
      m_shown(ProgressShown() && (!total || *total >= kShownFrom)) {}

void EndProgressLine() {
  if (g_line_open) std::fputc('\n', stderr);
  g_line_open = false;
}

Progress::~Progress() { EndProgressLine(); }

void Progress::Advance(std::uint64_t bytes) {
  m_done += bytes;
  // A total under kShownFrom, zero included, has left m_shown false, so the division below never
  // meets a zero.
  if (!m_shown || m_done < kShownFrom) return;
  // Rewritten once a percent, or once a MiB when the total is not known: a few hundred lines at
  // most, however many the calls.
  const std::uint64_t step = m_total ? m_done * 100 / *m_total : m_done >> 20;
  // m_started lets step 0 through once: 1 MiB of 400 is 0 percent, which m_shown_step already
  // holds.
  if (m_started && step == m_shown_step) return;
  m_shown_step = step;
  Show();
}

void Progress::Show() {
  m_started = true;
  g_line_open = true;
  if (m_total) {
    std::fprintf(stderr, "\rmorvanite-stg: %s: %3u%% (%.1f of %.1f MiB)", m_what.c_str(),
                 static_cast<unsigned>(m_shown_step), Mebibytes(m_done), Mebibytes(*m_total));
  } else {
    std::fprintf(stderr, "\rmorvanite-stg: %s: %.1f MiB", m_what.c_str(), Mebibytes(m_done));
  }
  std::fflush(stderr);
}

}  // namespace morvanite::tools
