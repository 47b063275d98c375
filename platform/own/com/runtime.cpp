/*
 * Keeps a count of initialisations and a list of loaded libraries, both guarded by one mutex.
 * Server adds to the list only while the count is above zero, and gives out the library already
 * listed when the path is known. The Uninitialize that brings the count to zero drops the
 * libraries that agree to go; the others stay listed for a later Server call to find.
 */
#include "platform/own/com/runtime.h"

#include <algorithm>

#include "platform/own/api/errors.h"

namespace morvanite::com {

Runtime& Runtime::Instance() {
  static Runtime* const runtime = new Runtime;
  return *runtime;
}

HRESULT Runtime::Initialize() {
  const std::lock_guard lock(m_mutex);
  return m_initializations++ == 0 ? S_OK : S_FALSE;
}

void Runtime::Uninitialize() {
  const std::lock_guard lock(m_mutex);
  // The zero test comes first, so an unmatched call cannot wrap the unsigned count.
  if (m_initializations == 0 || --m_initializations > 0) return;
  // Asked under the lock: a server's DllCanUnloadNow only counts its own objects.
  std::erase_if(m_servers, [](const auto& server) {
    auto* can_unload_now = server.second->template Find<HRESULT()>("DllCanUnloadNow");
    return can_unload_now != nullptr && can_unload_now() == S_OK;
  });
}

bool Runtime::IsInitialized() {
  const std::lock_guard lock(m_mutex);
  return m_initializations > 0;
}

HRESULT Runtime::Server(const std::string& path, std::shared_ptr<const os::SharedLibrary>* server) {
  const std::lock_guard lock(m_mutex);
  server->reset();
  if (m_initializations == 0) return CO_E_NOTINITIALIZED;
  // Paths are compared as plain text, so two spellings of one file get separate entries.
  const auto loaded = std::find_if(m_servers.begin(), m_servers.end(),
                                   [&path](const auto& entry) { return entry.first == path; });
  if (loaded != m_servers.end()) {
    *server = loaded->second;
    return S_OK;
  }
  std::shared_ptr<const os::SharedLibrary> library = os::SharedLibrary::Load(path);
  if (!library) return CO_E_DLLNOTFOUND;
  m_servers.emplace_back(path, library);
  *server = std::move(library);
  return S_OK;
}

}  // namespace morvanite::com
