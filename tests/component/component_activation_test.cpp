// The built component server as the program meets it: created by class identifier through the
// platform's activation, from the registration the test's prefix holds.
#include <gtest/gtest.h>

#include <string>

#include "component/component_interfaces.h"
#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/component/component_test_support.h"
#include "tests/component/watched_stream.h"

namespace morvanite::testing {
namespace {

constexpr DWORD kProgramContext = 7;

class ComponentActivationTest : public ::testing::Test {
 protected:
  // The constructor and destructor enclose the test body, so the references a test keeps in locals
  // are released before OleUninitialize runs.
  ComponentActivationTest() { OleInitialize(nullptr); }
  ~ComponentActivationTest() override { OleUninitialize(); }
};

TEST_F(ComponentActivationTest, RegisteredClassesRoundTripTheText) {
  CWatchedStream stream;
  const std::string text = SampleText();
  {
    // The writer lives in its own scope because its last release is what writes out the remaining
    // compressed bytes; reading before that would find the data cut short.
    InterfaceRef<IComponentWriter> writer;
    ASSERT_EQ(CoCreateInstance(CLSID_ComponentWriter, nullptr, kProgramContext,
                               IID_IComponentWriter, writer.VoidAddress()),
              S_OK);
    ASSERT_EQ(writer->SetStream(UnknownVariant(&stream)), S_OK);
    ULONG written = 0;
    ASSERT_EQ(
        SequentialOf(writer.Get())->Write(text.data(), static_cast<ULONG>(text.size()), &written),
        S_OK);
  }
  EXPECT_EQ(stream.refs, 0U);

  // Writer and reader share this one stream, so it is wound back to the first byte.
  stream.position = 0;
  InterfaceRef<IComponentReader> reader;
  ASSERT_EQ(CoCreateInstance(CLSID_ComponentReader, nullptr, kProgramContext, IID_IComponentReader,
                             reader.VoidAddress()),
            S_OK);
  ASSERT_EQ(reader->SetStream(UnknownVariant(&stream)), S_OK);
  InterfaceRef<ISequentialStream> source = SequentialOf(reader.Get());
  std::string back;
  char buffer[31];
  ULONG read = 0;
  HRESULT hr = S_OK;
  // The read that returns S_FALSE can still carry the last bytes, so they are appended before the
  // result is tested: 70 bytes would arrive as 31, 31 and 8, the 8 with S_FALSE.
  while (hr == S_OK) {
    hr = source->Read(buffer, sizeof buffer, &read);
    back.append(buffer, read);
  }
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(back, text);
}

TEST_F(ComponentActivationTest, ClassesAnswerOnlyForTheirOwnInterface) {
  InterfaceRef<IUnknown> object;
  EXPECT_EQ(CoCreateInstance(CLSID_ComponentWriter, nullptr, kProgramContext, IID_IComponentReader,
                             object.VoidAddress()),
            E_NOINTERFACE);
  // The failed call leaves the reference empty, so it can take the next object.
  EXPECT_FALSE(object);
  EXPECT_EQ(CoCreateInstance(CLSID_ComponentReader, nullptr, kProgramContext, IID_ISequentialStream,
                             object.VoidAddress()),
            S_OK);
  EXPECT_TRUE(object);
}

}  // namespace
}  // namespace morvanite::testing
