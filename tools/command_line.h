// What the runners of the commands share: the arguments after a command's name, bad usage shown
// with the command's own usage, and the FILE and PATH operands checked alike. A command's runner
// takes its Arguments and returns the exit status; main.cpp's table names it in one line.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/commands.h"
#include "tools/element_path.h"
#include "tools/ole_text.h"

namespace morvanite::tools {

using Arguments = std::span<const std::string_view>;

// Bad usage: the problem (when there is one), then the command's usage lines, or the overview
// for a name that is no command, on standard error. Returns kExitUsage.
int BadUsage(std::string_view command, std::string_view problem);

// Bad usage for a count of operands other than the command's expected one.
int WrongCount(std::string_view command, std::size_t expected);

// FILE as the API takes it; nothing when it is empty or not UTF-8.
std::optional<FileArgument> FileOperand(std::string_view text);

// run(file) with the operand FILE, or bad usage of command.
template <typename Run>
int WithFile(std::string_view command, std::string_view text, Run run) {
  const std::optional<FileArgument> file = FileOperand(text);
  if (!file) return BadUsage(command, "not a usable file path: " + std::string(text));
  return run(*file);
}

// run(file, path) with the operands FILE PATH, or bad usage of command.
template <typename Run>
int WithFileAndPath(std::string_view command, std::string_view file_text,
                    std::string_view path_text, Run run) {
  return WithFile(command, file_text, [&](const FileArgument& file) {
    std::string problem;
    const std::optional<std::vector<OleString>> path = ParseElementPath(path_text, &problem);
    if (!path) return BadUsage(command, "not an element path: " + problem);
    return run(file, *path);
  });
}

}  // namespace morvanite::tools
