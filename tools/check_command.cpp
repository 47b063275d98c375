// The check loads the whole file with our engine's own loader, which walks every chain and tree
// and says in one line what is wrong; the API's open gives only a result code.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/own/cfb/check.h"
#include "platform/own/os/file.h"
#include "platform/own/os/paths.h"
#include "tools/commands.h"
#include "tools/report.h"

namespace morvanite::tools {

int CheckCommand(const FileArgument& file) {
  std::string host;
  HRESULT hr = os::ResolvePath(file.api.c_str(), &host);
  if (FAILED(hr)) return Fail("cannot check " + file.shown, hr);
  // Read-only and sharing with other readers, as the tool's other reading commands open.
  os::FileOpenOptions options;
  options.deny_write = true;
  std::unique_ptr<os::File> opened;
  hr = os::CurrentFileSystem().Open(host, options, &opened);
  if (FAILED(hr)) return Fail("cannot check " + file.shown, hr);
  std::string reason;
  hr = cfb::CheckCompoundFile(std::move(opened), &reason);
  if (FAILED(hr)) {
    if (reason.empty()) return Fail("cannot check " + file.shown, hr);
    // The open's code for what does not even start as a compound file.
    const char* verdict =
        hr == STG_E_FILEALREADYEXISTS ? " is not a compound file: " : " is damaged: ";
    return Fail(file.shown + verdict + reason, hr);
  }
  std::puts("ok");
  return kExitOk;
}

}  // namespace morvanite::tools
