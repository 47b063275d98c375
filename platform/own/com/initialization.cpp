// COM start-up and shut-down. Initialisation is counted per process: this platform has one
// apartment, and the system initialises on one thread only.
#include "platform/own/api/functions.h"
#include "platform/own/com/runtime.h"

using morvanite::com::Runtime;

STDAPI CoInitialize(void* /*pvReserved*/) { return Runtime::Instance().Initialize(); }

extern "C" void CoUninitialize() { Runtime::Instance().Uninitialize(); }

// OLE adds nothing this platform offers (no clipboard, drag and drop or windows) to COM itself.
STDAPI OleInitialize(void* /*pvReserved*/) { return Runtime::Instance().Initialize(); }

extern "C" void OleUninitialize() { Runtime::Instance().Uninitialize(); }
