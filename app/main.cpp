/*
 * Runs the in-process round trip, then the component one, between one OleInitialize and its
 * OleUninitialize.
 */
#include <cstdio>

#include "app/round_trips.h"
#include "platform/com.h"

int main() {
  OleInitialize(nullptr);
  std::fputs("Test c++ implementation of morvanite\n\n", stdout);
  TestInProcessStreams();
  std::fputs("\n\nTest COM implementation of morvanite\n\n", stdout);
  const int result = TestComponentStreams();
  OleUninitialize();
  return result;
}
