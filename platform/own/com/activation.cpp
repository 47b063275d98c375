// CoCreateInstance for in-process servers registered in the prefix.
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/com/class_registry.h"
#include "platform/own/com/runtime.h"

namespace {

using DllGetClassObjectFunction = HRESULT(REFCLSID rclsid, REFIID riid, void** ppv);

// Works in two steps: the library's exported DllGetClassObject gives the class factory for rclsid,
// then the factory makes the object with interface riid. A library that lacks the export, or
// reports success but hands over no factory, yields CO_E_ERRORINDLL; a failure the server itself
// reports is passed on unchanged.
HRESULT CreateFromServer(const morvanite::os::SharedLibrary& server, REFCLSID rclsid, REFIID riid,
                         void** ppv) {
  auto* get_class_object = server.Find<DllGetClassObjectFunction>("DllGetClassObject");
  if (get_class_object == nullptr) return CO_E_ERRORINDLL;
  IClassFactory* factory = nullptr;
  const HRESULT got =
      get_class_object(rclsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(got)) return got;
  if (factory == nullptr) return CO_E_ERRORINDLL;
  const HRESULT created = factory->CreateInstance(nullptr, riid, ppv);
  // The factory serves this one call, so its reference is given back whether or not an object was
  // made.
  factory->Release();
  return created;
}

HRESULT CreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                       void** ppv) {
  auto& runtime = morvanite::com::Runtime::Instance();
  // Turns the caller away before the registry is read; Server tests the count again under the
  // lock, since the last Uninitialize may come in between.
  if (!runtime.IsInitialized()) return CO_E_NOTINITIALIZED;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  // In-process servers are the only kind this platform has.
  if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;

  const std::optional<std::string> library = morvanite::com::RegisteredLibrary(rclsid);
  if (!library) return REGDB_E_CLASSNOTREG;
  std::shared_ptr<const morvanite::os::SharedLibrary> server;
  if (const HRESULT loaded = runtime.Server(*library, &server); FAILED(loaded)) return loaded;
  // The local reference in server lasts until this call returns, so the library stays loaded even
  // if another thread's Uninitialize drops it from the list meanwhile.
  return CreateFromServer(*server, rclsid, riid, ppv);
}

}  // namespace

STDAPI CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                        void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Stays the result when bad_alloc leaves the try block before the assignment.
  HRESULT created = E_OUTOFMEMORY;
  try {
    created = CreateInstance(rclsid, pUnkOuter, dwClsContext, riid, ppv);
  } catch (const std::bad_alloc&) {
    // Only the registry read and the server list allocate, both before any object exists.
  }
  if (FAILED(created)) {
    *ppv = nullptr;
  } else if (*ppv == nullptr) {
    return CO_E_ERRORINDLL;  // a success without an object would fail the caller later
  }
  return created;
}
