#include "app/print_text.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr ULONG kRequestSize = 31;

}  // namespace

void PrintText(ISequentialStream* stream) {
  char buffer[kRequestSize];
  for (;;) {
    ULONG count = 0;
    const HRESULT hr = stream->Read(buffer, kRequestSize, &count);
    // Bytes, not a string: the text may hold '%' or NUL and is written as it came.
    const ULONG delivered = std::min(count, kRequestSize);
    std::fwrite(buffer, 1, delivered, stdout);
    if (hr != S_OK || delivered == 0) break;
  }
}
