#include "component/server_lifetime.h"

#include <atomic>

namespace morvanite::component {
namespace {

// Callers may release objects from any thread, so the counts are atomic.
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

}  // namespace

void ObjectCreated() { ++g_objects; }
void ObjectDestroyed() { --g_objects; }

void LockServer(bool lock) {
  if (lock) {
    ++g_locks;
  } else if (g_locks.load() > 0) {
    --g_locks;  // an unlock without a lock would otherwise pin the server loaded forever
  }
}

bool CanUnload() { return g_objects.load() == 0 && g_locks.load() == 0; }

}  // namespace morvanite::component
