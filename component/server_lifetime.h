// What keeps the component server loaded: its live objects (class factories included) and the
// locks taken through IClassFactory::LockServer.
#pragma once

namespace morvanite::component {

void ObjectCreated();
void ObjectDestroyed();
void LockServer(bool lock);
// True when no object is alive and no lock is held.
bool CanUnload();

}  // namespace morvanite::component
