// The component server's entry points, the only symbols its library exports.
#pragma once

#include "platform/com.h"

#if defined(_WIN32)
#define MORVANITE_COMPONENT_EXPORT extern "C" __declspec(dllexport)
#else
#define MORVANITE_COMPONENT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// A new class factory for rclsid (CLASS_E_CLASSNOTAVAILABLE for a class this server lacks).
MORVANITE_COMPONENT_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** object);
// S_OK when no object of the server is alive and no lock is held, else S_FALSE.
MORVANITE_COMPONENT_EXPORT HRESULT DllCanUnloadNow();
