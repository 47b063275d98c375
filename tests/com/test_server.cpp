// An in-process server with one class, reference counted by the book, that tells the tests what
// it holds. Built twice: with DllCanUnloadNow, and without it (MORVANITE_RESIDENT_SERVER).
#include <atomic>
#include <new>

#include "platform/com.h"
#include "tests/com/test_server.h"

namespace {

using morvanite::testing::ITestObject;
using morvanite::testing::kTestObjectClass;
using morvanite::testing::kTestObjectInterface;

// Counts factories as well as test objects, so a factory still held is enough to make
// DllCanUnloadNow answer S_FALSE.
std::atomic<ULONG> g_live_objects{0};
// Goes back to zero only with a fresh load of the library, which lets a caller tell a reload from
// a server that stayed in memory.
std::atomic<ULONG> g_created_since_load{0};
std::atomic<ULONG> g_server_locks{0};

// Reference counting shared by the object and the factory.
template <typename Interface>
class CCounted : public Interface {
 public:
  CCounted() { ++g_live_objects; }
  CCounted(const CCounted&) = delete;
  CCounted& operator=(const CCounted&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == InterfaceId()) {
      *ppvObject = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Keeps the new count in a local because m_references is gone once the object has deleted
    // itself.
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Virtual because Release deletes through CCounted, and the derived part must be destroyed too.
  virtual ~CCounted() { --g_live_objects; }
  virtual const IID& InterfaceId() const = 0;

 private:
  // Starts at 1 for the code that ran new; CreateInstance and DllGetClassObject hand that
  // reference back after their QueryInterface.
  std::atomic<ULONG> m_references{1};
};

class CTestObject final : public CCounted<ITestObject> {
 public:
  // Counted here rather than in CCounted, so that factories do not add to the number.
  CTestObject() { ++g_created_since_load; }
  ULONG STDMETHODCALLTYPE LiveObjects() override { return g_live_objects; }
  ULONG STDMETHODCALLTYPE CreatedSinceLoad() override { return g_created_since_load; }

 private:
  const IID& InterfaceId() const override { return kTestObjectInterface; }
};

class CTestFactory final : public CCounted<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                           void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) CTestObject;
    if (object == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = object->QueryInterface(riid, ppvObject);
    // After a successful query the count goes from 2 to 1 and the caller owns the object; after
    // E_NOINTERFACE it goes from 1 to 0 and the object is deleted.
    object->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
    if (fLock) {
      ++g_server_locks;
    } else {
      --g_server_locks;
    }
    return S_OK;
  }

 private:
  const IID& InterfaceId() const override { return IID_IClassFactory; }
};

}  // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (rclsid != kTestObjectClass) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) CTestFactory;
  if (factory == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = factory->QueryInterface(riid, ppv);
  factory->Release();
  return result;
}

#ifndef MORVANITE_RESIDENT_SERVER
STDAPI DllCanUnloadNow() { return g_live_objects == 0 && g_server_locks == 0 ? S_OK : S_FALSE; }
#endif
