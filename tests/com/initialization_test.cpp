#include <gtest/gtest.h>

#include "platform/com.h"

namespace morvanite::testing {
namespace {

TEST(Initialization, NestedCallsAreCountedAcrossBothEntryPoints) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  OleUninitialize();
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);  // one level still stands
  OleUninitialize();
  CoUninitialize();
  // Unmatched shut-downs change nothing: the next start-up is a first one again.
  CoUninitialize();
  OleUninitialize();
  EXPECT_EQ(OleInitialize(nullptr), S_OK);
  OleUninitialize();
}

}  // namespace
}  // namespace morvanite::testing
