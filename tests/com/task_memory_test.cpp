/*
 * Checks that a block from CoTaskMemAlloc is writable over its full 64 bytes and that
 * CoTaskMemFree accepts null.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com.h"

namespace morvanite::testing {
namespace {

TEST(TaskMemory, AllocatesWhatFreeTakesBack) {
  void* memory = CoTaskMemAlloc(64);
  ASSERT_NE(memory, nullptr);
  std::memset(memory, 0xAB, 64);
  CoTaskMemFree(memory);
  CoTaskMemFree(nullptr);
}

}  // namespace
}  // namespace morvanite::testing
