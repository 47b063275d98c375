// The component server's objects as COM objects: identity and interfaces, reference counts,
// attaching a stream, the class factories and when the server may unload.
#include <gtest/gtest.h>

#include "component/component_interfaces.h"
#include "component/server_exports.h"
#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/component/component_test_support.h"
#include "tests/component/watched_stream.h"

namespace morvanite::testing {
namespace {

// Every test lets go of everything it made, so the server may unload afterwards.
class ComponentServerTest : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body, so an object left over from earlier is not blamed
  // on this test.
  void SetUp() override { ASSERT_EQ(DllCanUnloadNow(), S_OK); }
  // Runs after the body's locals are destroyed, so whatever their InterfaceRefs held has been
  // released by now.
  void TearDown() override { EXPECT_EQ(DllCanUnloadNow(), S_OK); }
};

template <typename Class>
class ComponentObjectTest : public ComponentServerTest {};

using Classes = ::testing::Types<WriterClass, ReaderClass>;
// Runs each typed test once for the writer and once for the reader; the type parameter supplies
// Interface, kIid, kOtherIid and kClsid.
TYPED_TEST_SUITE(ComponentObjectTest, Classes);

TYPED_TEST(ComponentObjectTest, AnswersForItsInterfacesWithOneIdentity) {
  auto object = Create<TypeParam>();
  ASSERT_TRUE(object);
  InterfaceRef<IUnknown> identity;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, identity.VoidAddress()), S_OK);
  // COM compares objects by their IUnknown pointers, so each interface has to lead back to this
  // same address.
  EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(object.Get()));

  InterfaceRef<typename TypeParam::Interface> own;
  ASSERT_EQ(object->QueryInterface(TypeParam::kIid, own.VoidAddress()), S_OK);
  EXPECT_EQ(own.Get(), object.Get());

  InterfaceRef<ISequentialStream> sequential = SequentialOf(object.Get());
  ASSERT_TRUE(sequential);
  InterfaceRef<IUnknown> identity_again;
  ASSERT_EQ(sequential->QueryInterface(IID_IUnknown, identity_again.VoidAddress()), S_OK);
  EXPECT_EQ(identity_again.Get(), identity.Get());
  InterfaceRef<typename TypeParam::Interface> back;
  ASSERT_EQ(sequential->QueryInterface(TypeParam::kIid, back.VoidAddress()), S_OK);
  EXPECT_EQ(back.Get(), object.Get());

  for (const IID* iid : {&IID_IStream, &IID_IClassFactory, &IID_IStorage, &TypeParam::kOtherIid}) {
    // Starts non-null, so that a null afterwards proves the failed call cleared it.
    void* out = &out;
    EXPECT_EQ(object->QueryInterface(*iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TYPED_TEST(ComponentObjectTest, CountsReferencesFromEveryInterface) {
  auto object = Create<TypeParam>();
  ASSERT_TRUE(object);
  EXPECT_EQ(object->AddRef(), 2U);
  InterfaceRef<ISequentialStream> sequential = SequentialOf(object.Get());
  // Both interfaces share one counter: Create leaves 1, the AddRef above makes 2, SequentialOf 3
  // and this call 4.
  EXPECT_EQ(sequential->AddRef(), 4U);
  EXPECT_EQ(sequential->Release(), 3U);
  EXPECT_EQ(object->Release(), 2U);
  object.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // alive through the last interface
  // The Reset took the count from 2 to 1, so this raw AddRef gives 2; its paired Release leaves 1
  // for the InterfaceRef to drop.
  EXPECT_EQ(sequential->AddRef(), 2U);
  EXPECT_EQ(sequential->Release(), 1U);
}

TYPED_TEST(ComponentObjectTest, SetStreamTakesOnlyAStreamAndOnlyOnce) {
  // Declared before the object because locals are destroyed in reverse order and the object must
  // still find the stream to release it.
  CWatchedStream stream;
  auto object = Create<TypeParam>();
  auto not_a_stream = Create<TypeParam>();
  ASSERT_TRUE(object && not_a_stream);

  VARIANT empty{};
  V_VT(&empty) = VT_EMPTY;
  VARIANT number{};
  V_VT(&number) = VT_I4;
  V_I4(&number) = 42;
  // Each refusal has its own code: a wrong variant type, a null pointer, an object without the
  // stream interface. None uses up the single attachment, since the SetStream further down
  // succeeds.
  EXPECT_EQ(object->SetStream(empty), E_INVALIDARG);
  EXPECT_EQ(object->SetStream(number), E_INVALIDARG);
  EXPECT_EQ(object->SetStream(UnknownVariant(nullptr)), E_POINTER);
  EXPECT_EQ(object->SetStream(UnknownVariant(not_a_stream.Get())), E_NOINTERFACE);
  // The refused object is asked, not kept.
  EXPECT_EQ(not_a_stream->AddRef(), 2U);
  not_a_stream->Release();

  // The caller's variant holds no reference past the call: the object takes its own.
  EXPECT_EQ(object->SetStream(UnknownVariant(&stream)), S_OK);
  const ULONG held = stream.refs;
  // The object may keep several references; what counts is that the refused SetStream leaves the
  // number alone.
  EXPECT_GE(held, 1U);
  CWatchedStream second;
  EXPECT_EQ(object->SetStream(UnknownVariant(&second)), E_UNEXPECTED);
  EXPECT_EQ(second.refs, 0U);
  EXPECT_EQ(stream.refs, held);

  object.Reset();
  EXPECT_EQ(stream.refs, 0U);
}

TYPED_TEST(ComponentObjectTest, FactoryMakesObjectsOfItsClassOnly) {
  InterfaceRef<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(TypeParam::kClsid, IID_IClassFactory, factory.VoidAddress()), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

  InterfaceRef<IUnknown> outer;
  ASSERT_EQ(factory->QueryInterface(IID_IUnknown, outer.VoidAddress()), S_OK);
  void* out = &out;
  EXPECT_EQ(factory->CreateInstance(outer.Get(), TypeParam::kIid, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  out = &out;
  EXPECT_EQ(factory->CreateInstance(nullptr, TypeParam::kOtherIid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, TypeParam::kIid, nullptr), E_POINTER);

  InterfaceRef<ISequentialStream> sequential;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ISequentialStream, sequential.VoidAddress()),
            S_OK);
  EXPECT_TRUE(sequential);
  // This is a second reference to the factory, so both must go before the factory does.
  outer.Reset();
  factory.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the object outlives its factory
}

TEST_F(ComponentServerTest, OffersOnlyItsTwoClasses) {
  void* out = &out;
  // Class and interface identifiers are both GUIDs, so an interface identifier can serve as a
  // class the server does not know.
  EXPECT_EQ(DllGetClassObject(IID_IStream, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  out = &out;
  EXPECT_EQ(DllGetClassObject(CLSID_ComponentWriter, IID_IStream, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(DllGetClassObject(CLSID_ComponentReader, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ComponentServerTest, LockKeepsTheServerLoaded) {
  InterfaceRef<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_ComponentReader, IID_IClassFactory, factory.VoidAddress()),
            S_OK);
  EXPECT_EQ(factory->LockServer(1), S_OK);
  factory.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

  // The lock belongs to the server, not to the factory that took it, so a new factory can undo it.
  ASSERT_EQ(DllGetClassObject(CLSID_ComponentReader, IID_IClassFactory, factory.VoidAddress()),
            S_OK);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  // The lock count runs 1, 0, 0, 1, 0 from the first lock on. Had this extra unlock been counted,
  // the last value would not be 0 and TearDown would fail.
  EXPECT_EQ(factory->LockServer(0), S_OK);  // an unbalanced unlock takes no later lock away
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  factory.Reset();
}

}  // namespace
}  // namespace morvanite::testing
