// The process's COM state: how deep COM is initialised, and the in-process servers it loaded.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/own/api/types.h"
#include "platform/own/os/shared_library.h"

namespace morvanite::com {

class Runtime {
 public:
  // The one instance. It is never destroyed: a server still in use at exit stays loaded.
  static Runtime& Instance();

  // S_OK for the first, S_FALSE for a nested one.
  HRESULT Initialize();
  // The last one unloads every server whose DllCanUnloadNow says S_OK; one without that export,
  // or saying otherwise, may still have objects alive and stays. Unmatched calls do nothing.
  void Uninitialize();

  // The loaded server at path, loading it when it is not yet: CO_E_NOTINITIALIZED,
  // CO_E_DLLNOTFOUND or S_OK. The caller's reference keeps the library loaded while it calls in.
  HRESULT Server(const std::string& path, std::shared_ptr<const os::SharedLibrary>* server);
  bool IsInitialized();

 private:
  Runtime() = default;

  std::mutex m_mutex;
  ULONG m_initializations = 0;
  std::vector<std::pair<std::string, std::shared_ptr<const os::SharedLibrary>>> m_servers;
};

}  // namespace morvanite::com
