/*
 * Maps a class id to a new factory for that class, and answers the unload question from the
 * server's object and lock counts.
 */
#include "component/server_exports.h"

#include <new>

#include "component/class_factory.h"
#include "component/component_interfaces.h"
#include "component/component_reader.h"
#include "component/component_writer.h"
#include "component/server_lifetime.h"

namespace {

template <typename T>
HRESULT GetFactory(REFIID riid, void** object) {
  IClassFactory* factory = new (std::nothrow) morvanite::component::CClassFactory<T>;
  if (factory == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(riid, object);
  // Drops the creator's reference: after a successful query the caller's reference keeps the
  // factory alive, and after a failed one nothing does, so it goes away here.
  factory->Release();
  return hr;
}

}  // namespace

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (rclsid == CLSID_ComponentWriter) {
    return GetFactory<morvanite::component::CComponentWriter>(riid, object);
  }
  if (rclsid == CLSID_ComponentReader) {
    return GetFactory<morvanite::component::CComponentReader>(riid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT DllCanUnloadNow() { return morvanite::component::CanUnload() ? S_OK : S_FALSE; }
