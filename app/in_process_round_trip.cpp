/*
 * Writes the sample text through a deflating writer into a stream of the compound file at
 * kStoragePath, then reopens the file and prints the text through an inflating reader. Each codec
 * object is attached to a stream before use and closed before that stream is released.
 */
#include <cstdio>

#include "app/print_text.h"
#include "app/round_trips.h"
#include "app/sample_text.h"
#include "codec/deflate_write_stream.h"
#include "codec/inflate_read_stream.h"
#include "frame/interface_ref.h"
#include "frame/stack_object.h"
#include "platform/com.h"
#include "storage/storage_file.h"

namespace {

constexpr const OLECHAR* kStreamName = OLESTR("kelpdata");

}  // namespace

int TestInProcessStreams() {
  InterfaceRef<IStream> stream;

  CStorageFile output;
  output.Open(kStoragePath, true);
  stream = output.OpenStream(kStreamName, true);
  CStackObject<CDeflateWriteStream> writer;
  writer.Attach(stream.Get());
  WriteSampleText(&writer);
  // The size is read after Close, so that it includes what finishing the stream adds.
  writer.Close();
  std::printf("Text size: %i   Compressed size: %i\n\n", kSampleTextSize,
              static_cast<int>(writer.CompressedSize()));
  // The file must be closed before it is opened again for reading.
  stream.Reset();
  output.Close();

  CStorageFile input(kStoragePath, false);
  stream = input.OpenStream(kStreamName, false);
  CStackObject<CInflateReadStream> reader;
  reader.Attach(stream.Get());
  PrintText(&reader);
  reader.Close();
  stream.Reset();
  input.Close();
  return 0;
}
