// Shared by the component server's tests: creating its objects through its own entry points,
// handing them a stream, and texts to send through them.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "component/component_interfaces.h"
#include "component/server_exports.h"
#include "frame/interface_ref.h"
#include "platform/com.h"

namespace morvanite::testing {

struct WriterClass {
  using Interface = IComponentWriter;
  static constexpr const CLSID& kClsid = CLSID_ComponentWriter;
  static constexpr const IID& kIid = IID_IComponentWriter;
  static constexpr const IID& kOtherIid = IID_IComponentReader;
};

struct ReaderClass {
  using Interface = IComponentReader;
  static constexpr const CLSID& kClsid = CLSID_ComponentReader;
  static constexpr const IID& kIid = IID_IComponentReader;
  static constexpr const IID& kOtherIid = IID_IComponentWriter;
};

// An object of the class through its factory, as class activation makes it.
template <typename Class>
InterfaceRef<typename Class::Interface> Create() {
  InterfaceRef<IClassFactory> factory;
  InterfaceRef<typename Class::Interface> object;
  EXPECT_EQ(DllGetClassObject(Class::kClsid, IID_IClassFactory, factory.VoidAddress()), S_OK);
  if (factory) {
    EXPECT_EQ(factory->CreateInstance(nullptr, Class::kIid, object.VoidAddress()), S_OK);
  }
  return object;
}

// A VT_UNKNOWN variant holding `unknown` without a reference of its own: the test keeps it.
inline VARIANT UnknownVariant(IUnknown* unknown) {
  VARIANT variant{};
  V_VT(&variant) = VT_UNKNOWN;
  V_UNKNOWN(&variant) = unknown;
  return variant;
}

template <typename T>
InterfaceRef<ISequentialStream> SequentialOf(T* object) {
  InterfaceRef<ISequentialStream> stream;
  EXPECT_EQ(object->QueryInterface(IID_ISequentialStream, stream.VoidAddress()), S_OK);
  return stream;
}

// The program's sample text.
inline std::string SampleText() {
  std::string text = "Hello there!\n";
  text +=
      "This is the second string. I will repeat the following string a few times to get data "
      "size up.\n";
  for (int i = 0; i < 25; ++i) {
    text +=
        "And another string here. Must create much longer text testing otherwise compression "
        "has to little data to work with.\n";
  }
  return text;
}

// Text that compresses to well over one 16384-byte buffer: random letters between repeats.
inline std::string LongText() {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string text;
  while (text.size() < 60000) {
    for (int i = 0; i < 400; ++i) text += static_cast<char>(letter(random));
    text += "% a repeated line, with a percent sign %s %n\n";
  }
  return text;
}

}  // namespace morvanite::testing
