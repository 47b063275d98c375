#include "platform/own/os/shared_library.h"

#include <gtest/gtest.h>

#include "tests/support/temp_directory.h"

namespace morvanite::testing {
namespace {

using namespace os;

TEST(SharedLibrary, LoadsByPathAndFindsExports) {
  const std::unique_ptr<SharedLibrary> library = SharedLibrary::Load(MORVANITE_TEST_MODULE);
  ASSERT_NE(library, nullptr);
  auto* answer = library->Find<int()>("MorvaniteTestAnswer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(library->Find<int()>("NotExported"), nullptr);
}

TEST(SharedLibrary, WhatIsNotALibraryAtThatPathDoesNotLoad) {
  TempDirectory dir;
  WriteTextFile(dir / "text.so", "not a library");
  EXPECT_EQ(SharedLibrary::Load(dir / "missing.so"), nullptr);
  EXPECT_EQ(SharedLibrary::Load(dir / "text.so"), nullptr);
  // A bare name is a file in the current directory, never one the loader would search for.
  EXPECT_EQ(SharedLibrary::Load("libz.so.1"), nullptr);
  EXPECT_EQ(SharedLibrary::Load("libc.so.6"), nullptr);
}

}  // namespace
}  // namespace morvanite::testing
