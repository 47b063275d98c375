#include "frame/stack_object.h"

#include <gtest/gtest.h>

#include "platform/com.h"

namespace morvanite::testing {
namespace {

// A core class in the shape of the stream classes: one direction, the other E_NOTIMPL, and a
// destructor that must run when the stack object ends.
class CCoreStream : public ISequentialStream {
 public:
  HRESULT STDMETHODCALLTYPE Read(void* /*pv*/, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead != nullptr) *pcbRead = cb;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* /*pv*/, ULONG /*cb*/,
                                  ULONG* /*pcbWritten*/) override {
    return E_NOTIMPL;
  }
  bool* destroyed = nullptr;

 protected:
  CCoreStream() = default;
  ~CCoreStream() {
    if (destroyed != nullptr) *destroyed = true;
  }
};

using Stream = CStackObject<CCoreStream>;

TEST(StackObject, HandsOutNoInterface) {
  Stream stream;
  constexpr IID kOther = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  for (const IID& iid : {IID_ISequentialStream, IID_IUnknown, kOther}) {
    int marker = 0;
    void* out = &marker;
    EXPECT_EQ(stream.QueryInterface(iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, &marker);
  }
}

TEST(StackObject, ReferenceCountingIsInert) {
  Stream stream;
  ISequentialStream& as_stream = stream;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(as_stream.AddRef(), 0U);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(as_stream.Release(), 0U);
  ULONG read = 0;
  EXPECT_EQ(as_stream.Read(nullptr, 7, &read), S_OK);
  EXPECT_EQ(read, 7U);
}

TEST(StackObject, EndingRunsTheCoreDestructor) {
  bool destroyed = false;
  {
    Stream stream;
    stream.destroyed = &destroyed;
    stream.Release();
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace morvanite::testing
