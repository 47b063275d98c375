#include "app/print_text.h"
#include "app/round_trips.h"
#include "app/sample_text.h"
#include "component/component_interfaces.h"
#include "frame/interface_ref.h"
#include "platform/com.h"
#include "storage/storage_file.h"

namespace {

constexpr const OLECHAR* kStreamName = OLESTR("com_stream");
constexpr DWORD kClassContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

template <typename T>
bool Create(REFCLSID clsid, REFIID iid, InterfaceRef<T>* object) {
  return SUCCEEDED(CoCreateInstance(clsid, nullptr, kClassContext, iid, object->VoidAddress())) &&
         *object;
}

// Hands the stream over in a variant holding a reference of its own, which is dropped right
// after the call: the component takes its own.
template <typename T>
void HandStream(T* component, IStream* stream) {
  VARIANT variant;
  VariantInit(&variant);
  V_VT(&variant) = VT_UNKNOWN;
  V_UNKNOWN(&variant) = stream;
  if (stream != nullptr) stream->AddRef();
  component->SetStream(variant);
  VariantClear(&variant);
}

}  // namespace

int TestComponentStreams() {
  InterfaceRef<IStream> stream;

  CStorageFile output;
  output.Open(kStoragePath, true);
  stream = output.OpenStream(kStreamName, true);
  InterfaceRef<IComponentWriter> writer;
  if (Create(CLSID_ComponentWriter, IID_IComponentWriter, &writer)) {
    HandStream(writer.Get(), stream.Get());
    InterfaceRef<ISequentialStream> sink;
    writer->QueryInterface(IID_ISequentialStream, sink.VoidAddress());
    if (sink) WriteSampleText(sink.Get());
    // The last of these releases finishes the compressed stream, before the file closes.
    writer.Reset();
    sink.Reset();
  }
  stream.Reset();
  output.Close();

  CStorageFile input;
  input.Open(kStoragePath, false);
  stream = input.OpenStream(kStreamName, false);
  InterfaceRef<IComponentReader> reader;
  if (Create(CLSID_ComponentReader, IID_IComponentReader, &reader)) {
    HandStream(reader.Get(), stream.Get());
    InterfaceRef<ISequentialStream> source;
    reader->QueryInterface(IID_ISequentialStream, source.VoidAddress());
    if (source) PrintText(source.Get());
    reader.Reset();
    source.Reset();
  }
  stream.Reset();
  input.Close();
  return 0;
}
