// A program of another project, built against an installed morvanite: compresses a buffer through
// the writer into a stream of a compound file, reads it back through the reader, and prints "ok"
// when the bytes are the same. The file is the host path given as the argument (ASCII).
#include <cstdio>
#include <string>
#include <vector>

#include "codec/deflate_write_stream.h"
#include "codec/inflate_read_stream.h"
#include "frame/stack_object.h"
#include "platform/com.h"
#include "storage/storage_file.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::u16string path(argv[1], argv[1] + std::char_traits<char>::length(argv[1]));
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of a compressed stream\n";

  OleInitialize(nullptr);
  {
    CStorageFile file(path.c_str(), true);
    const InterfaceRef<IStream> stream = file.OpenStream(u"data", true);
    CStackObject<CDeflateWriteStream> writer;
    if (!stream || !writer.Attach(stream.Get())) return 1;
    ULONG written = 0;
    if (writer.Write(text.data(), static_cast<ULONG>(text.size()), &written) != S_OK) return 1;
    if (!writer.Close() || writer.CompressedSize() >= text.size()) return 1;
  }
  std::string back;
  {
    CStorageFile file(path.c_str(), false);
    const InterfaceRef<IStream> stream = file.OpenStream(u"data", false);
    CStackObject<CInflateReadStream> reader;
    if (!stream || !reader.Attach(stream.Get())) return 1;
    std::vector<char> buffer(1000);
    HRESULT hr = S_OK;
    while (hr == S_OK) {
      ULONG count = 0;
      hr = reader.Read(buffer.data(), static_cast<ULONG>(buffer.size()), &count);
      back.append(buffer.data(), count);
    }
    if (hr != S_FALSE || !reader.Close()) return 1;
  }
  OleUninitialize();
  std::puts(back == text ? "ok" : "different");
  return back == text ? 0 : 1;
}
