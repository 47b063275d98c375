// Self-registration of the component server on Windows: regsvr32 calls these to enter the classes
// in the registry as in-process servers of this library, or to remove them.
#include <olectl.h>

#include <array>
#include <string>

#include "component/component_interfaces.h"
#include "platform/com.h"

namespace {

struct ClassEntry {
  const CLSID* clsid;
  const wchar_t* description;
};

constexpr std::array<ClassEntry, 2> kClasses = {{
    {&CLSID_ComponentWriter, L"morvanite component writer"},
    {&CLSID_ComponentReader, L"morvanite component reader"},
}};

// The objects count references atomically but are otherwise meant for one thread at a time, so
// COM keeps each in the apartment that made it.
constexpr const wchar_t* kThreadingModel = L"Apartment";

HRESULT FromWin32(LSTATUS status) {
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

// CLSID\{...}, the class's key under HKEY_CLASSES_ROOT.
std::wstring ClassKey(const CLSID& clsid) {
  wchar_t text[40];
  StringFromGUID2(clsid, text, static_cast<int>(std::size(text)));
  return std::wstring(L"CLSID\\") + text;
}

// The full path of this library, wherever it was loaded from.
HRESULT ModulePath(std::wstring* path) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&ModulePath), &module)) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  path->resize(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path->data(), static_cast<DWORD>(path->size()));
    if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
    if (length < path->size()) {
      path->resize(length);
      return S_OK;
    }
    path->resize(path->size() * 2);  // truncated: try again with more room
  }
}

HRESULT SetString(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return FromWin32(
      RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(), bytes));
}

HRESULT AddClass(const ClassEntry& entry, const std::wstring& module) {
  const std::wstring key = ClassKey(*entry.clsid);
  const std::wstring server = key + L"\\InprocServer32";
  HRESULT hr = SetString(key, nullptr, entry.description);
  if (SUCCEEDED(hr)) hr = SetString(server, nullptr, module);
  if (SUCCEEDED(hr)) hr = SetString(server, L"ThreadingModel", kThreadingModel);
  return hr;
}

// A class that is not registered is already as wanted.
HRESULT RemoveClass(const ClassEntry& entry) {
  const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey(*entry.clsid).c_str());
  return status == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(status);
}

}  // namespace

STDAPI DllRegisterServer() {
  std::wstring module;
  const HRESULT hr = ModulePath(&module);
  if (FAILED(hr)) return hr;
  for (const ClassEntry& entry : kClasses) {
    if (FAILED(AddClass(entry, module))) {
      DllUnregisterServer();  // leave no half-registered server behind
      return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

STDAPI DllUnregisterServer() {
  HRESULT result = S_OK;
  for (const ClassEntry& entry : kClasses) {
    if (FAILED(RemoveClass(entry))) result = SELFREG_E_CLASS;
  }
  return result;
}
