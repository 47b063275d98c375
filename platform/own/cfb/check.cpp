#include "platform/own/cfb/check.h"

#include "platform/own/api/errors.h"
#include "platform/own/cfb/compound_file.h"

namespace morvanite::cfb {

HRESULT CheckCompoundFile(std::unique_ptr<os::File> file, std::string* reason) {
  std::shared_ptr<CompoundFile> loaded;
  std::string why;
  const HRESULT hr = CompoundFile::Open(std::move(file), false, &loaded, &why);
  if (reason != nullptr) *reason = FAILED(hr) ? why : std::string();
  return hr;
}

}  // namespace morvanite::cfb
