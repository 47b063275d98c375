#include "tools/host_file.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "tools/host_file_reader.h"
#include "tools/report.h"

namespace morvanite::tools {
namespace {

namespace fs = std::filesystem;

const char* KindOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "a directory";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    default:
      return "something other than a file";
  }
}

}  // namespace

int OpenHostFile(std::string_view host_file, const FileArgument& file,
                 std::unique_ptr<ByteSource>* source) {
  const std::string shown(host_file);
  const fs::path host(std::u8string(host_file.begin(), host_file.end()));
  // The kind is looked at before the open: opening a FIFO waits for a writer.
  std::error_code error;
  const fs::file_status status = fs::status(host, error);
  if (error) return Fail("cannot open " + shown + ": " + error.message());
  if (!fs::is_regular_file(status)) {
    return Fail("cannot put " + shown + ": it is " + KindOf(status.type()) +
                ", not a regular file");
  }
  // A compound file that does not exist yet cannot be the host: the comparison fails then.
  if (fs::equivalent(host, fs::path(file.api), error) && !error) {
    return Fail("cannot put " + shown + " into " + file.shown + ": they are the same file");
  }
  // Opened without waiting: what is swapped in at the path since the look above and is no longer
  // a regular file is refused here.
  *source = OpenRegularHostFile(shown, shown);
  if (*source == nullptr) return Fail("cannot open " + shown + " as a regular file");
  return kExitOk;
}

}  // namespace morvanite::tools
