// The storage openers the storage file calls, answered from the test's FakeOpeners.
#include "tests/storage/fake_storage.h"

namespace morvanite::testing {

// Logs the arguments of each storage opener in the FakeOpeners that g_openers points to, then
// returns its preset result and, on success, its storage. Both openers dereference g_openers, so a
// test sets it before opening anything.
FakeOpeners* g_openers = nullptr;

namespace {

HRESULT Answer(HRESULT result, IStorage** out) {
  *out = nullptr;
  if (FAILED(result)) return result;
  // The caller owns this reference and gives it back with Release.
  g_openers->storage->AddRef();
  *out = g_openers->storage;
  return result;
}

}  // namespace
}  // namespace morvanite::testing

using morvanite::testing::g_openers;

STDAPI StgOpenStorage(const WCHAR* name, IStorage* priority, DWORD mode, SNB exclude,
                      DWORD reserved, IStorage** out) {
  g_openers->calls.push_back(
      {false, name, mode, priority == nullptr && exclude == nullptr && reserved == 0});
  return morvanite::testing::Answer(g_openers->open_result, out);
}

STDAPI StgCreateDocfile(const WCHAR* name, DWORD mode, DWORD reserved, IStorage** out) {
  g_openers->calls.push_back({true, name, mode, reserved == 0});
  return morvanite::testing::Answer(g_openers->create_result, out);
}
