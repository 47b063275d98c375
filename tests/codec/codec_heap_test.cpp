// Write and Read allocate nothing on the heap: every allocation of the process is counted while
// they run. zlib's own state is allocated before, by Attach and by inflate's first call.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/codec/reader_fixture.h"
#include "tests/codec/writer_fixture.h"
#include "tests/support/codec_test_data.h"
#include "tests/support/recording_stream.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers bring their own malloc, which the replacements below would displace.
#define CODEC_HEAP_COUNTING 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define CODEC_HEAP_COUNTING 0
#endif
#endif
#if !defined(CODEC_HEAP_COUNTING) && defined(__GLIBC__)
// The __libc_ names exist only in glibc. Its headers define __GLIBC__, so this test has to come
// after the includes.
#define CODEC_HEAP_COUNTING 1
#endif

namespace {
// Constant-initialised, so malloc can read it even when called before main.
bool g_counting = false;
std::size_t g_allocations = 0;
}  // namespace

#if CODEC_HEAP_COUNTING
// The C library's allocator under its own names; every allocation in the process, zlib's and
// operator new's included, comes through these replacements.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);

// Forwards to the __libc_ name because calling malloc here would recurse.
void* malloc(std::size_t size) {
  if (g_counting) ++g_allocations;
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  if (g_counting) ++g_allocations;
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
  if (g_counting) ++g_allocations;
  return __libc_realloc(pointer, size);
}
}
#endif

namespace morvanite::testing {
namespace {

// Counts while it lives. The counter is global, so two must not overlap: the second would reset
// the count, and the first to end would stop the counting.
class Counting {
 public:
  Counting() {
    g_allocations = 0;
    g_counting = true;
  }
  Counting(const Counting&) = delete;
  Counting& operator=(const Counting&) = delete;
  ~Counting() { g_counting = false; }
  std::size_t Allocations() const { return g_allocations; }
};

TEST(CodecHeap, WriteAndReadAllocateNothing) {
#if !CODEC_HEAP_COUNTING
  GTEST_SKIP() << "allocations cannot be counted in this build";
#else
  {
    // Shows that the replacements are in effect; otherwise the zero counts below would prove
    // nothing.
    Counting probe;
    void* p = std::malloc(16);
    std::free(p);
    ASSERT_EQ(probe.Allocations(), 1U) << "the counting does not see allocations";
  }
  const Bytes text = TextLikeData(1 << 20, 1);
  const Bytes noise = RandomBytes(200000, 2);
  std::mt19937 random(3);
  std::vector<ULONG> sizes;
  sizes.reserve(2000);
  for (int i = 0; i < 2000; ++i)
    sizes.push_back(std::uniform_int_distribution<ULONG>(1, 3000)(random));

  CRecordingStream stream;
  // Reserved in advance so that the recording stream's own growth is not counted against the
  // writer.
  stream.Reserve(4 << 20, 1000);
  Writer writer;
  writer.Attach(&stream);
  std::size_t writes = 0;
  {
    Counting counting;
    for (const Bytes* data : {&text, &noise}) {
      std::size_t at = 0;
      for (std::size_t i = 0; at < data->size(); ++i) {
        const ULONG n = std::min<ULONG>(sizes[i % sizes.size()], data->size() - at);
        writer.Write(data->data() + at, n, nullptr);
        at += n;
      }
    }
    writer.Write(noise.data(), static_cast<ULONG>(noise.size()), nullptr);
    writes = stream.WriteSizes().size();
    EXPECT_EQ(counting.Allocations(), 0U);
  }
  // Makes sure that full buffers were handed to the stream while counting, not merely filled.
  ASSERT_GT(writes, 10U);
  ASSERT_TRUE(writer.Close());

  CRecordingStream source(stream.Data());
  Reader reader;
  reader.Attach(&source);
  std::vector<std::uint8_t> buffer(70000);
  ASSERT_EQ(reader.Read(buffer.data(), 1, nullptr), S_OK);  // inflate takes its window here
  // Starts at 1 for the byte read above.
  std::size_t total = 1;
  HRESULT result = S_OK;
  {
    Counting counting;
    for (std::size_t i = 0; result == S_OK; ++i) {
      ULONG read = 0;
      // Every seventh read, starting with the first, asks for 20 times as much: at most 3000 * 20
      // = 60000 bytes, which fits the buffer of 70000.
      result = reader.Read(buffer.data(), sizes[i % sizes.size()] * (i % 7 == 0 ? 20 : 1), &read);
      total += read;
    }
    EXPECT_EQ(counting.Allocations(), 0U);
  }
  EXPECT_EQ(result, S_FALSE);
  // The noise was written twice: 2 * 200000 + 1048576 = 1448576 bytes.
  EXPECT_EQ(total, 2 * noise.size() + text.size());
#endif
}

}  // namespace
}  // namespace morvanite::testing
