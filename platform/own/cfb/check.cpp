/*
 * Runs a full read-only open and keeps just its result and messages; the loaded file is released
 * on return.
 */
#include "platform/own/cfb/check.h"

#include "platform/own/api/errors.h"
#include "platform/own/cfb/compound_file.h"

namespace morvanite::cfb {

HRESULT CheckCompoundFile(std::unique_ptr<os::File> file, std::string* reason,
                          std::vector<std::string>* warnings) {
  std::shared_ptr<CompoundFile> loaded;
  std::string why;
  std::vector<std::string> found;
  const HRESULT hr = CompoundFile::Open(std::move(file), false, &loaded, &why, &found, true);
  // Both outputs are overwritten either way: failure discards warnings already gathered, success
  // leaves the reason empty.
  if (reason != nullptr) *reason = FAILED(hr) ? why : std::string();
  if (warnings != nullptr) *warnings = FAILED(hr) ? std::vector<std::string>() : std::move(found);
  return hr;
}

}  // namespace morvanite::cfb
