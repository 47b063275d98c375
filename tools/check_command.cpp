// The check loads the whole file with our engine's own loader, which walks every chain and tree,
// compares each table's chain with the header, and says in one line which structure is damaged,
// where and why; the API's open gives only a result code. What the loader tolerates because the
// data stays unambiguous is printed as one warning a line, and the file still counts as sound.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/own/cfb/check.h"
#include "platform/own/objects/host_open.h"
#include "platform/own/os/file.h"
#include "tools/commands.h"
#include "tools/hresult_text.h"
#include "tools/json_writer.h"
#include "tools/report.h"

namespace morvanite::tools {

int CheckCommand(const FileArgument& file, bool json) {
  // Opened as the tool's other reading commands open it through the API: its path mapped the
  // same way, read-only and sharing with other readers.
  std::unique_ptr<os::File> opened;
  HRESULT hr = stg::OpenHostFileForReading(file.api.c_str(), &opened);
  if (FAILED(hr)) return Fail("cannot check " + file.shown, hr);
  std::string reason;
  std::vector<std::string> warnings;
  hr = cfb::CheckCompoundFile(std::move(opened), &reason, &warnings);
  if (FAILED(hr) && reason.empty()) return Fail("cannot check " + file.shown, hr);
  if (json) {
    JsonWriter writer;
    writer.BeginObject();
    writer.Key("sound");
    writer.Bool(SUCCEEDED(hr));
    const bool damaged = FAILED(hr);
    writer.Key("reason");
    writer.OptionalString(damaged ? std::optional(reason) : std::nullopt);
    writer.Key("code");
    writer.OptionalString(damaged ? std::optional(HresultText(hr)) : std::nullopt);
    writer.Key("warnings");
    writer.BeginArray();
    for (const std::string& warning : warnings) writer.String(warning);
    writer.EndArray();
    writer.EndObject();
    std::puts(writer.Text().c_str());
  }
  if (FAILED(hr)) {
    // The open's code for what does not even start as a compound file.
    const char* verdict =
        hr == STG_E_FILEALREADYEXISTS ? " is not a compound file: " : " is damaged: ";
    const int status = Fail(file.shown + verdict + reason, hr);
    return std::fflush(stdout) != 0 ? Fail("cannot write the verdict") : status;
  }
  if (!json) {
    if (warnings.empty()) std::puts("ok");
    for (const std::string& warning : warnings) std::printf("warning: %s\n", warning.c_str());
  }
  // A verdict that does not reach its reader is no verdict.
  if (std::fflush(stdout) != 0) return Fail("cannot write the verdict");
  return kExitOk;
}

}  // namespace morvanite::tools
