// Stand-ins for the platform's storage openers, storages and streams, recording the calls made
// and the references held, so the storage file's calls can be checked without a disk.
#pragma once

#include <string>
#include <vector>

#include "platform/com.h"
#include "tests/support/unsupported_stream.h"

namespace morvanite::testing {

// A reference-counted object whose count the test reads; it is never destroyed by Release.
class CCountedStream final : public CUnsupportedStream {
 public:
  ULONG refs = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

struct StreamCall {
  bool create;
  std::u16string name;
  DWORD mode;
  bool reserved_zero;  // every reserved argument was 0 or null
};

class CFakeStorage final : public IStorage {
 public:
  ULONG refs = 0;
  std::vector<StreamCall> calls;
  HRESULT stream_result = S_OK;
  CCountedStream stream;          // handed out, with a new reference, by a successful call
  IStream* on_failure = nullptr;  // what a failing call leaves in its out pointer

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }

  HRESULT STDMETHODCALLTYPE CreateStream(const OLECHAR* name, DWORD mode, DWORD reserved1,
                                         DWORD reserved2, IStream** out) override {
    calls.push_back({true, name, mode, reserved1 == 0 && reserved2 == 0});
    return Answer(out);
  }
  HRESULT STDMETHODCALLTYPE OpenStream(const OLECHAR* name, void* reserved1, DWORD mode,
                                       DWORD reserved2, IStream** out) override {
    calls.push_back({false, name, mode, reserved1 == nullptr && reserved2 == 0});
    return Answer(out);
  }

  HRESULT STDMETHODCALLTYPE CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD,
                                          IStorage**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OpenStorage(const OLECHAR*, IStorage*, DWORD, SNB, DWORD,
                                        IStorage**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(DWORD, const IID*, SNB, IStorage*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*,
                                          DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DestroyElement(const OLECHAR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RenameElement(const OLECHAR*, const OLECHAR*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*,
                                            const FILETIME*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetClass(REFCLSID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStateBits(DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }

 private:
  HRESULT Answer(IStream** out) {
    if (FAILED(stream_result)) {
      *out = on_failure;
      return stream_result;
    }
    stream.AddRef();
    *out = &stream;
    return stream_result;
  }
};

struct OpenerCall {
  bool create;  // StgCreateDocfile rather than StgOpenStorage
  std::u16string path;
  DWORD mode;
  bool reserved_zero;  // every reserved argument was 0 or null
};

// What the openers answer and what they were asked. A successful opener hands out `storage`
// with a new reference.
struct FakeOpeners {
  HRESULT open_result = S_OK;
  HRESULT create_result = S_OK;
  CFakeStorage* storage = nullptr;
  std::vector<OpenerCall> calls;
};

// The openers answer from this while it is set.
extern FakeOpeners* g_openers;

}  // namespace morvanite::testing
