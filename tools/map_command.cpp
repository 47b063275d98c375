/*
 * Shows which owner holds each run of a compound file's sectors, as a text table on standard
 * output and, on request, as an SVG picture in a file. Both are built as whole strings from one
 * FileLayout, whose runs name their owner by index or hold kFreeRun, a value to be tested before
 * owners is indexed. The picture is put in place before the table is printed, so when it fails
 * standard output stays empty.
 */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/com.h"
#include "tools/commands.h"
#include "tools/file_beside.h"
#include "tools/file_layout.h"
#include "tools/new_host_file.h"
#include "tools/report.h"

namespace morvanite::tools {
namespace {

std::string RunText(const SectorRun& run, const FileLayout& layout) {
  // The last sector is inclusive: first 5 and count 3 give "5-7", and a single sector prints as
  // its number alone. The count must be at least 1.
  const std::uint32_t last = run.first + run.count - 1;
  std::string sectors = std::to_string(run.first);
  if (last != run.first) sectors += "-" + std::to_string(last);
  std::string count = std::to_string(run.count);
  // The widths 14 and 8 match the heading in MapCommand. A longer number still gets two spaces
  // after it, so a 13-character range takes 15 and shifts the row rather than running into the
  // count.
  sectors.resize(std::max<std::size_t>(sectors.size() + 2, 14), ' ');
  count.resize(std::max<std::size_t>(count.size() + 2, 8), ' ');
  const std::string owner =
      run.owner == kFreeRun ? std::string("free") : OwnerText(layout.owners[run.owner]);
  return sectors + count + owner + "\n";
}

// Serves element text and double-quoted attributes; the single quote is left as it is. UTF-8
// passes through, as none of its multibyte sequences contains these ASCII characters.
std::string XmlText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Tables in dark tones, hatched; the mini stream grey-blue; streams in bright hues spread around
// the colour wheel by the golden angle, so neighbours in the directory differ most.
std::string Colour(const SectorOwner& owner, std::size_t stream_index) {
  switch (owner.use) {
    case SectorUse::kFat:
      return "#263238";
    case SectorUse::kDifat:
      return "#4e342e";
    case SectorUse::kMiniFat:
      return "#4a148c";
    case SectorUse::kDirectory:
      return "#1b5e20";
    case SectorUse::kMiniStream:
      return "#90a4ae";
    case SectorUse::kStream:
      break;
  }
  // Indices 0, 1, 2 and 3 give hues 0, 138, 275 and 53, the last being 412.524 less a full turn.
  const double hue = std::fmod(static_cast<double>(stream_index) * 137.508, 360.0);
  char text[40];
  std::snprintf(text, sizeof text, "hsl(%.0f,70%%,55%%)", hue);
  return text;
}

// Written as an exclusion, so a use added to SectorUse counts as a table until it is named here.
bool IsTable(const SectorOwner& owner) {
  return owner.use != SectorUse::kStream && owner.use != SectorUse::kMiniStream;
}

std::string Plural(std::uint64_t n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// The sectors as a grid read like text, left to right and down, one cell a sector (or, in a
// file of more than 64 rows, a cell for as many sectors as keep it to 64 rows), each run in its
// owner's colour; a legend names the owners.
std::string Svg(const FileArgument& file, const FileLayout& layout) {
  constexpr double kCell = 12;
  constexpr std::uint64_t kColumns = 64;
  constexpr std::uint64_t kMostRows = 64;
  constexpr double kLeft = 16;
  constexpr double kTop = 56;
  std::uint64_t sectors = 0;
  // The grid is sized by this sum, while draw places each run by its first sector. The two agree
  // only if the runs follow one another from sector 0 without gaps.
  for (const SectorRun& run : layout.runs) sectors += run.count;
  // Rounded up, so the cells never exceed 64 by 64 = 4096. With 4096 sectors a cell is one sector,
  // with 4097 it is two; 10000 sectors give 3 a cell, 3334 cells and 53 rows.
  const std::uint64_t per_cell =
      std::max<std::uint64_t>(1, (sectors + kColumns * kMostRows - 1) / (kColumns * kMostRows));
  const std::uint64_t cells = (sectors + per_cell - 1) / per_cell;
  // At least one row, so that a file with no sectors still gets a frame.
  const std::uint64_t rows = std::max<std::uint64_t>(1, (cells + kColumns - 1) / kColumns);
  const double grid_bottom = kTop + static_cast<double>(rows) * kCell;

  std::vector<std::string> colours(layout.owners.size());
  std::size_t streams = 0;
  for (std::size_t i = 0; i < layout.owners.size(); ++i) {
    // Only streams advance the index, so tables between them use up no hue. After the loop streams
    // is their total.
    colours[i] =
        Colour(layout.owners[i], layout.owners[i].use == SectorUse::kStream ? streams++ : 0);
  }
  constexpr std::size_t kMostLegendStreams = 24;
  std::size_t legend_lines = 1;  // free space
  std::size_t shown_streams = 0;
  for (const SectorOwner& owner : layout.owners) {
    // The height is fixed before the legend is drawn, so this count must follow the same rule as
    // the legend loop below. The increment sits behind the ||, so only streams are counted.
    if (owner.use != SectorUse::kStream || shown_streams++ < kMostLegendStreams) ++legend_lines;
  }
  if (streams > kMostLegendStreams) ++legend_lines;
  const double width = kLeft * 2 + kColumns * kCell;
  const double height = grid_bottom + 24 + static_cast<double>(legend_lines) * 18 + 8;

  char number[64];
  // Returns a copy of the shared buffer, so that several calls in one expression do not overwrite
  // each other.
  const auto at = [&](double v) {
    std::snprintf(number, sizeof number, "%.2f", v);
    return std::string(number);
  };
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + at(width) +
                    "\" height=\"" + at(height) + "\" viewBox=\"0 0 " + at(width) + " " +
                    at(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  // The table pattern is translucent stripes, laid over a colour that stays visible; the free
  // pattern has its own white ground and replaces the fill. The cells pattern is anchored at the
  // grid's corner, so its lines fall on the cell borders.
  svg +=
      "<defs>\n"
      "<pattern id=\"table\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\" "
      "patternTransform=\"rotate(45)\"><rect width=\"1.5\" height=\"4\" fill=\"#ffffff\" "
      "fill-opacity=\"0.45\"/></pattern>\n"
      "<pattern id=\"free\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\" "
      "patternTransform=\"rotate(-45)\"><rect width=\"4\" height=\"4\" fill=\"#ffffff\"/>"
      "<rect width=\"1\" height=\"4\" fill=\"#b0b0b0\"/></pattern>\n"
      "<pattern id=\"cells\" width=\"" +
      at(kCell) + "\" height=\"" + at(kCell) + "\" patternUnits=\"userSpaceOnUse\" x=\"" +
      at(kLeft) + "\" y=\"" + at(kTop) + "\"><rect width=\"" + at(kCell) + "\" height=\"" +
      at(kCell) + "\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"1\"/></pattern>\n</defs>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += "<text x=\"" + at(kLeft) + "\" y=\"22\" font-size=\"15\" font-weight=\"bold\">" +
         XmlText(file.shown) + "</text>\n";
  std::string subtitle = Plural(sectors, "sector") + " of " + std::to_string(layout.sector_size) +
                         " bytes after the header, " + std::to_string(layout.FreeSectors()) +
                         " free";
  if (per_cell > 1) subtitle += "; one cell is " + std::to_string(per_cell) + " sectors";
  svg +=
      "<text x=\"" + at(kLeft) + "\" y=\"40\" fill=\"#444444\">" + XmlText(subtitle) + "</text>\n";

  // A run of sectors as the stretches of grid rows it covers.
  const auto draw = [&](std::uint64_t first, std::uint64_t count, const std::string& fill,
                        bool overlay_table, bool free) {
    // Positions are in cells and may be fractional, so a run shorter than a cell still shows as a
    // sliver. With 3 sectors a cell, first 190 and count 10 span 63.33 to 66.67: two thirds of a
    // cell end row 0, and the rest starts row 1.
    double from = static_cast<double>(first) / static_cast<double>(per_cell);
    const double to = static_cast<double>(first + count) / static_cast<double>(per_cell);
    while (from < to) {
      const double row = std::floor(from / kColumns);
      const double end = std::min(to, (row + 1) * kColumns);
      const std::string box = "x=\"" + at(kLeft + (from - row * kColumns) * kCell) + "\" y=\"" +
                              at(kTop + row * kCell) + "\" width=\"" + at((end - from) * kCell) +
                              "\" height=\"" + at(kCell) + "\"";
      svg += "<rect " + box + " fill=\"" + (free ? "url(#free)" : fill) + "\"/>\n";
      if (overlay_table) svg += "<rect " + box + " fill=\"url(#table)\"/>\n";
      // A row's end is a whole multiple of 64, held exactly in a double, so the next floor gives
      // the following row and the loop always advances.
      from = end;
    }
  };
  for (const SectorRun& run : layout.runs) {
    const bool free = run.owner == kFreeRun;
    // The free test comes first in both arguments because kFreeRun is no index into colours or
    // owners.
    draw(run.first, run.count, free ? "" : colours[run.owner],
         !free && IsTable(layout.owners[run.owner]), free);
  }
  // Drawn after the runs so that the cell lines lie on top of them.
  svg += "<rect x=\"" + at(kLeft) + "\" y=\"" + at(kTop) + "\" width=\"" + at(kColumns * kCell) +
         "\" height=\"" + at(static_cast<double>(rows) * kCell) +
         "\" fill=\"url(#cells)\" stroke=\"#888888\" stroke-width=\"1\"/>\n";

  // The baseline of the next legend line. Each entry moves it down by 18, the same step as in the
  // height above.
  double y = grid_bottom + 24;
  const auto legend = [&](const std::string& fill, bool table, bool free,
                          const std::string& label) {
    const std::string box =
        "x=\"" + at(kLeft) + "\" y=\"" + at(y - 11) + "\" width=\"14\" height=\"14\"";
    svg += "<rect " + box + " fill=\"" + (free ? "url(#free)" : fill) +
           "\" stroke=\"#888888\" stroke-width=\"0.5\"/>\n";
    if (table) svg += "<rect " + box + " fill=\"url(#table)\"/>\n";
    svg += "<text x=\"" + at(kLeft + 22) + "\" y=\"" + at(y) + "\">" + XmlText(label) + "</text>\n";
    y += 18;
  };
  shown_streams = 0;
  for (std::size_t i = 0; i < layout.owners.size(); ++i) {
    const SectorOwner& owner = layout.owners[i];
    // Skips rather than stops, since tables listed after the 24th stream still need their line.
    if (owner.use == SectorUse::kStream && shown_streams++ >= kMostLegendStreams) continue;
    std::string label = OwnerText(owner) + ": " + Plural(owner.sectors, "sector");
    if (owner.use == SectorUse::kStream) label += ", " + Plural(owner.size, "byte");
    if (owner.pieces > 1) label += ", in " + std::to_string(owner.pieces) + " pieces";
    legend(colours[i], IsTable(owner), false, label);
  }
  if (streams > kMostLegendStreams) {
    svg += "<text x=\"" + at(kLeft + 22) + "\" y=\"" + at(y) + "\">and " +
           std::to_string(streams - kMostLegendStreams) +
           " more streams, in the colours above again</text>\n";
    y += 18;
  }
  // Written even when nothing is free; it is the one line that legend_lines starts with.
  legend("", false, true, "free: " + Plural(layout.FreeSectors(), "sector"));
  return svg + "</svg>\n";
}

namespace fs = std::filesystem;

std::string Reason(int error) { return std::generic_category().message(error); }

// The picture at out, whole or not at all. out may be new or a regular file, never the compound
// file itself (by any path or hard link), nor a link (which would have it written wherever the
// link leads): the picture is written and flushed under a temporary name beside out, created
// exclusively, and only then renamed over it, a step that replaces a name and never follows one.
int WriteSvg(const FileArgument& file, std::string_view out, const std::string& picture) {
  const std::string shown(out);
  // Going through a u8string makes the path read as UTF-8 whatever the platform's narrow encoding
  // is.
  const fs::path target(std::u8string(out.begin(), out.end()));
  std::error_code error;
  // Looks at the name itself; fs::status would follow a link and the next test could never see
  // one. A missing file passes both tests.
  const fs::file_status status = fs::symlink_status(target, error);
  if (fs::is_symlink(status)) return Fail("cannot write " + shown + ": it is a symbolic link");
  if (fs::exists(status)) {
    if (!fs::is_regular_file(status)) return Fail("cannot write " + shown + ": not a regular file");
    if (fs::equivalent(target, fs::path(file.api), error) && !error) {
      return Fail("cannot write " + shown + ": it is " + file.shown + " itself");
    }
  }
  fs::path temporary;
  HostFileHandle handle;
  // Only a name already taken is worth another try; any other failure ends the loop. errno is
  // cleared before each attempt because it decides this and supplies the message.
  for (int n = 0; n < kTemporaryNames && handle == nullptr; ++n) {
    temporary = TemporaryBeside(target, ".svg-");
    errno = 0;
    handle = CreateNewHostFile(temporary);
    if (handle == nullptr && errno != EEXIST) break;
  }
  if (handle == nullptr) return Fail("cannot write " + shown + ": " + Reason(errno));
  errno = 0;
  bool written = std::fwrite(picture.data(), 1, picture.size(), handle.get()) == picture.size() &&
                 std::fflush(handle.get()) == 0;
  // Saved at once, since closing and removing the file may change errno.
  int reason = errno;
  // The file is closed whether or not the write succeeded, and release keeps the handle from
  // closing it again. A failed close counts as a failed write, but does not replace an earlier
  // reason.
  if (std::fclose(handle.release()) != 0 && written) {
    written = false;
    reason = errno;
  }
  if (written) {
    fs::rename(temporary, target, error);
    if (!error) return kExitOk;
    reason = error.value();
  }
  // Reached on every failure after the temporary file exists, including a failed rename. The
  // reason is already copied, so error can be reused and a failed removal does not hide it.
  fs::remove(temporary, error);
  // EIO stands in when a step failed without setting errno, so the message never reports success.
  return Fail("cannot write " + shown + ": " + Reason(reason != 0 ? reason : EIO));
}

}  // namespace

int MapCommand(const FileArgument& file, std::optional<std::string_view> svg) {
  FileLayout layout;
  if (const int status = ReadFileLayout(file, &layout); status != kExitOk) return status;
  std::string table = "sectors       count   held by\n";
  for (const SectorRun& run : layout.runs) table += RunText(run, layout);
  if (svg) {
    if (const int status = WriteSvg(file, *svg, Svg(file, layout)); status != kExitOk) {
      return status;
    }
  }
  std::fputs(table.c_str(), stdout);
  // Output is buffered, so a full disk may show only at the flush.
  if (std::fflush(stdout) != 0) return Fail("cannot write the map");
  return kExitOk;
}

}  // namespace morvanite::tools
