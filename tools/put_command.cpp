/*
 * Puts a host file's or standard input's bytes into a stream. PutCommand opens the source, and
 * PutFromSource hands it to ReplaceStream inside an edit that can run more than once.
 */
#include <memory>
#include <string_view>
#include <vector>

#include "tools/commands.h"
#include "tools/file_edit.h"
#include "tools/host_file.h"
#include "tools/report.h"
#include "tools/standard_input.h"
#include "tools/stream_replacement.h"

namespace morvanite::tools {

int PutFromSource(const FileArgument& file, const std::vector<OleString>& path,
                  ByteSource& source) {
  bool again = false;  // the put starts over in a file that appeared while it built a new one
  return EditFile(file, true, [&](IStorage* root) {
    // A second run finds the source already read, so it must rewind first. The first run skips
    // this, so a source that cannot rewind still serves a single pass.
    if (again && !source.Rewind()) return Fail("cannot read " + source.Shown() + " again");
    again = true;
    return ReplaceStream(root, file, path, source);
  });
}

int PutCommand(const FileArgument& file, const std::vector<OleString>& path,
               std::string_view host_file) {
  std::unique_ptr<ByteSource> source;
  if (host_file == kStandardInput) {
    if (const int status = OpenStandardInput(file, &source); status != kExitOk) return status;
  } else if (const int status = OpenHostFile(host_file, file, &source); status != kExitOk) {
    return status;
  }
  return PutFromSource(file, path, *source);
}

}  // namespace morvanite::tools
