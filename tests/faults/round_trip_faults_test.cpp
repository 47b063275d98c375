// The program's two round trips (through CStorageFile and the in-process codec, then through the
// component server's classes) with each of their writes and syncs failed in turn, starting from
// no file and from a file an earlier run left with other content. A call whose I/O failed never
// reports success, nothing stays open, and after each writing half the file holds what it held
// before or that plus the half's one stream; whatever holds the new stream reads back as the text.
// Every call the codec and the component make on their stream is checked where the engine
// answers it, as they examine only some results themselves.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/sample_text.h"
#include "codec/deflate_write_stream.h"
#include "codec/inflate_read_stream.h"
#include "component/component_interfaces.h"
#include "frame/interface_ref.h"
#include "frame/stack_object.h"
#include "platform/com.h"
#include "storage/storage_file.h"
#include "tests/faults/checked_stream.h"
#include "tests/faults/fault_fixture.h"

namespace morvanite::test {
namespace {

constexpr const OLECHAR* kPath = OLESTR("C:\\work\\source\\quelvarn\\test.stg");
constexpr const OLECHAR* kInProcessName = OLESTR("kelpdata");
constexpr const OLECHAR* kComponentName = OLESTR("com_stream");
constexpr DWORD kClassContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

// The sample text in the program's pieces.
std::vector<std::string_view> Pieces() {
  std::vector<std::string_view> pieces = {kGreeting, kIntroduction};
  for (int i = 0; i < kRepeatCount; ++i) pieces.push_back(kRepeated);
  return pieces;
}

std::string SampleText() {
  std::string text;
  for (const std::string_view piece : Pieces()) text += piece;
  return text;
}

VARIANT UnknownVariant(IUnknown* object) {
  VARIANT variant;
  VariantInit(&variant);
  V_VT(&variant) = VT_UNKNOWN;
  V_UNKNOWN(&variant) = object;
  return variant;
}

// Everything a sequential stream delivers, 31 bytes at a time as the program reads.
std::string ReadText(ISequentialStream* source) {
  std::string text;
  char buffer[31];
  for (;;) {
    ULONG read = 0;
    const HRESULT hr = source->Read(buffer, sizeof buffer, &read);
    text.append(buffer, read);
    if (hr != S_OK || read == 0) return text;
  }
}

class RoundTripFaultTest : public FaultTest {
 protected:
  RoundTripFaultTest() { CoInitialize(nullptr); }
  ~RoundTripFaultTest() override { CoUninitialize(); }

  // The stream the codec or the component gets: every call on it is checked against the fault.
  InterfaceRef<IStream> Checked(IStream* stream) {
    InterfaceRef<IStream> held;
    if (IStream* checked = CCheckedStream::Wrap(stream, [this](HRESULT hr, const char* call) {
          // A commit may succeed when only the tidying after its durable part failed; the half
          // must then have left the new state.
          if (SUCCEEDED(hr) && std::string_view(call) == "IStream::Commit" && StruckNow()) {
            committed_despite_fault_ = true;
            return;
          }
          ExpectFailsIfStruck(SUCCEEDED(hr), call);
        })) {
      held = checked;
      checked->Release();
    }
    return held;
  }

  void WriteInProcess() {
    CStorageFile output;
    ExpectFailsIfStruck(output.Open(kPath, true), "CStorageFile::Open");
    InterfaceRef<IStream> stream = output.OpenStream(kInProcessName, true);
    ExpectFailsIfStruck(static_cast<bool>(stream), "CStorageFile::OpenStream");
    stream = Checked(stream.Get());
    CStackObject<CDeflateWriteStream> writer;
    writer.Attach(stream.Get());
    for (const std::string_view piece : Pieces()) {
      writer.Write(piece.data(), static_cast<ULONG>(piece.size()), nullptr);
    }
    writer.Close();
    stream.Reset();
    // The storage's last release commits; it has no result to report.
    output.Close();
    StruckNow();
  }

  std::string ReadInProcess() {
    CStorageFile input(kPath, false);
    InterfaceRef<IStream> stream = input.OpenStream(kInProcessName, false);
    CStackObject<CInflateReadStream> reader;
    reader.Attach(stream.Get());
    std::string text = ReadText(&reader);
    reader.Close();
    return text;
  }

  void WriteThroughComponent() {
    CStorageFile output;
    ExpectFailsIfStruck(output.Open(kPath, true), "CStorageFile::Open");
    InterfaceRef<IStream> stream = output.OpenStream(kComponentName, true);
    ExpectFailsIfStruck(static_cast<bool>(stream), "CStorageFile::OpenStream");
    stream = Checked(stream.Get());
    InterfaceRef<IComponentWriter> writer;
    ASSERT_EQ(CoCreateInstance(CLSID_ComponentWriter, nullptr, kClassContext, IID_IComponentWriter,
                               writer.VoidAddress()),
              S_OK);
    if (stream) {
      ASSERT_EQ(writer->SetStream(UnknownVariant(stream.Get())), S_OK);
      stream.Reset();
      InterfaceRef<ISequentialStream> sink;
      ASSERT_EQ(writer->QueryInterface(IID_ISequentialStream, sink.VoidAddress()), S_OK);
      for (const std::string_view piece : Pieces()) {
        sink->Write(piece.data(), static_cast<ULONG>(piece.size()), nullptr);
      }
    }
    // The writer's last release finishes the compressed stream, as in the program.
    writer.Reset();
    output.Close();
    StruckNow();
  }

  std::string ReadThroughComponent() {
    CStorageFile input(kPath, false);
    InterfaceRef<IStream> stream = input.OpenStream(kComponentName, false);
    if (!stream) return {};
    InterfaceRef<IComponentReader> reader;
    EXPECT_EQ(CoCreateInstance(CLSID_ComponentReader, nullptr, kClassContext, IID_IComponentReader,
                               reader.VoidAddress()),
              S_OK);
    if (!reader) return {};
    EXPECT_EQ(reader->SetStream(UnknownVariant(stream.Get())), S_OK);
    InterfaceRef<ISequentialStream> source;
    EXPECT_EQ(reader->QueryInterface(IID_ISequentialStream, source.VoidAddress()), S_OK);
    return source ? ReadText(source.Get()) : std::string();
  }

  // One whole run of the program's round trips from the file base; expected (from a run
  // without faults, when known) gives each half's new stream.
  struct Halves {
    std::vector<std::byte> in_process;
    std::vector<std::byte> component;
  };
  Halves Run(const std::optional<std::vector<std::byte>>& base, Fault fault,
             const Halves* expected) {
    Start(base, fault);
    Halves made;
    const auto half = [&](const std::optional<Contents>& before, const std::u16string& name,
                          const std::vector<std::byte>* stream, std::vector<std::byte>* got) {
      const std::optional<Contents> after = Now();
      ASSERT_EQ(OpenFiles(), 0) << "an open of the file outlived its objects";
      if (expected == nullptr) {
        ASSERT_TRUE(after.has_value() && after->count(name) == 1);
        *got = after->at(name);
        return;
      }
      Contents changed = before.value_or(Contents{});
      changed[name] = *stream;
      const bool unchanged = after == before || (!before && after == Contents{});
      EXPECT_TRUE(unchanged || after == changed)
          << Describe(fault) << ": the file is neither as it was nor as it should be now";
      EXPECT_TRUE(!committed_despite_fault_ || after == changed)
          << Describe(fault) << ": IStream::Commit reported success although its I/O failed";
      committed_despite_fault_ = false;
    };
    std::optional<Contents> before = Now();
    WriteInProcess();
    half(before, kInProcessName, expected ? &expected->in_process : nullptr, &made.in_process);
    const std::string in_process = ReadInProcess();
    before = Now();
    if (before && before->count(kInProcessName) == 1 && expected != nullptr &&
        before->at(kInProcessName) == expected->in_process) {
      EXPECT_EQ(in_process, SampleText()) << Describe(fault);
    }
    WriteThroughComponent();
    half(before, kComponentName, expected ? &expected->component : nullptr, &made.component);
    const std::string component = ReadThroughComponent();
    before = Now();
    if (before && before->count(kComponentName) == 1 && expected != nullptr &&
        before->at(kComponentName) == expected->component) {
      EXPECT_EQ(component, SampleText()) << Describe(fault);
    }
    EXPECT_EQ(OpenFiles(), 0);
    if (expected == nullptr) {
      EXPECT_EQ(in_process, SampleText());
      EXPECT_EQ(component, SampleText());
    }
    return made;
  }

  bool committed_despite_fault_ = false;
};

TEST_F(RoundTripFaultTest, EveryFailedWriteOrSyncLeavesTheFileAsBeforeOrAsAfterEachHalf) {
  // The file of an earlier run, with other content in both streams and a stream of its own.
  Start(std::nullopt, {});
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(kPath, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                               root.Address()),
              S_OK);
    for (const auto& [name, size] :
         {std::pair{kInProcessName, 700}, {kComponentName, 5000}, {OLESTR("other"), 9000}}) {
      InterfaceRef<IStream> stream;
      ASSERT_EQ(root->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                   stream.Address()),
                S_OK);
      const std::string bytes(static_cast<std::size_t>(size), static_cast<char>(size));
      ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(size), nullptr), S_OK);
    }
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  }
  const std::vector<std::byte> earlier = Disk().bytes;

  int tried = 0;
  for (const auto& base : {std::optional<std::vector<std::byte>>(), std::optional(earlier)}) {
    SCOPED_TRACE(base ? "a file of an earlier run" : "no file yet");
    const Halves expected = Run(base, {}, nullptr);
    const int writes = Disk().writes;
    const int syncs = Disk().syncs;
    ASSERT_GT(writes, 0);
    ASSERT_GT(syncs, 0);
    for (const Fault fault : EveryFault(writes, syncs)) {
      Run(base, fault, &expected);
      ++tried;
      if (HasFailure()) return;
    }
  }
  RecordProperty("fault_points", tried);
}

}  // namespace
}  // namespace morvanite::test
