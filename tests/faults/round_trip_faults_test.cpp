// The program's two round trips (through CStorageFile and the in-process codec, then through the
// component server's classes) with each of their calls of each kind (open, read, write, sync,
// size, truncate) failed in turn, once and from then on, starting from no file, from a file an
// earlier run left with other content, and from one whose component stream was large enough for
// the FAT to need DIFAT sectors (so that replacing it rewrites FAT sectors the DIFAT lists). A
// call whose I/O failed never reports success, nothing stays open, and after each writing half the
// file holds what it held before or that plus the half's one stream; a reading half whose I/O did
// not fail reads the text back whole from a file that holds the new stream, and one whose I/O
// failed ends in a failed call. Every call the codec and the component make on their stream is
// checked where the engine answers it, as they examine only some results themselves.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "tests/support/fault_fixture.h"

namespace morvanite::testing {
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

// Everything a sequential stream delivers, 31 bytes at a time as the program reads; last gets
// the result of the last read.
std::string ReadText(ISequentialStream* source, HRESULT* last) {
  std::string text;
  char buffer[31];
  for (;;) {
    ULONG read = 0;
    const HRESULT hr = source->Read(buffer, sizeof buffer, &read);
    text.append(buffer, read);
    if (hr != S_OK || read == 0) {
      *last = hr;
      return text;
    }
  }
}

// Whether after holds what before holds with the stream name holding stream.
bool SameWith(const std::optional<Contents>& after, const Contents& before,
              const std::u16string& name, const std::vector<std::byte>& stream) {
  if (!after || after->size() != before.size() + (before.count(name) == 1 ? 0 : 1)) return false;
  return std::all_of(after->begin(), after->end(), [&](const auto& entry) {
    if (entry.first == name) return Same(entry.second, stream);
    const auto was = before.find(entry.first);
    return was != before.end() && Same(entry.second, was->second);
  });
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
          const bool commit = std::string_view(call) == "IStream::Commit";
          if (SUCCEEDED(hr) && commit && StruckNow()) {
            m_committed_despite_fault = true;
            return;
          }
          if (FAILED(hr) && commit) m_commit_failed = true;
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

  // What a reading half read, and whether one of its calls failed.
  struct ReadResult {
    std::string text;
    bool failed = false;
  };

  ReadResult ReadInProcess() {
    CStorageFile input;
    const bool opened = input.Open(kPath, false);
    ExpectFailsIfStruck(opened, "CStorageFile::Open for reading");
    InterfaceRef<IStream> stream = input.OpenStream(kInProcessName, false);
    ExpectFailsIfStruck(static_cast<bool>(stream), "CStorageFile::OpenStream for reading");
    stream = Checked(stream.Get());
    CStackObject<CInflateReadStream> reader;
    reader.Attach(stream.Get());
    ReadResult read;
    HRESULT last = S_OK;
    read.text = ReadText(&reader, &last);
    read.failed = !stream || FAILED(last);
    reader.Close();
    return read;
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

  ReadResult ReadThroughComponent() {
    CStorageFile input;
    const bool opened = input.Open(kPath, false);
    ExpectFailsIfStruck(opened, "CStorageFile::Open for reading");
    InterfaceRef<IStream> stream = input.OpenStream(kComponentName, false);
    ExpectFailsIfStruck(static_cast<bool>(stream), "CStorageFile::OpenStream for reading");
    stream = Checked(stream.Get());
    ReadResult read;
    read.failed = true;
    if (!stream) return read;
    InterfaceRef<IComponentReader> reader;
    EXPECT_EQ(CoCreateInstance(CLSID_ComponentReader, nullptr, kClassContext, IID_IComponentReader,
                               reader.VoidAddress()),
              S_OK);
    if (!reader) return read;
    EXPECT_EQ(reader->SetStream(UnknownVariant(stream.Get())), S_OK);
    InterfaceRef<ISequentialStream> source;
    EXPECT_EQ(reader->QueryInterface(IID_ISequentialStream, source.VoidAddress()), S_OK);
    if (!source) return read;
    HRESULT last = S_OK;
    read.text = ReadText(source.Get(), &last);
    read.failed = FAILED(last);
    return read;
  }

  // One whole run of the program's round trips from the file base, whose contents are given;
  // expected (from a run without faults, when known) gives each half's new stream.
  struct Halves {
    std::vector<std::byte> in_process;
    std::vector<std::byte> component;
  };
  Halves Run(const std::optional<std::vector<std::byte>>& base,
             const std::optional<Contents>& contents, const Fault& fault, const Halves* expected) {
    Start(base, fault);
    Halves made;
    // The file as the last half left it: reading never changes it.
    std::optional<Contents> state = contents;
    const auto half = [&](const std::u16string& name, const std::vector<std::byte>* stream,
                          std::vector<std::byte>* got) {
      const std::optional<Contents> before = std::move(state);
      state = Now();
      const std::optional<Contents>& after = state;
      ASSERT_EQ(OpenFiles(), 0) << "an open of the file outlived its objects";
      if (expected == nullptr) {
        ASSERT_TRUE(after.has_value() && after->count(name) == 1);
        *got = after->at(name);
        return;
      }
      const bool unchanged = Same(after, before) || (!before && Same(after, Contents{}));
      static const Contents kNothing;
      const bool now_changed = SameWith(after, before ? *before : kNothing, name, *stream);
      EXPECT_TRUE(unchanged || now_changed)
          << Describe(fault) << ": the file is neither as it was nor as it should be now";
      EXPECT_TRUE(!m_committed_despite_fault || now_changed)
          << Describe(fault) << ": IStream::Commit reported success although its I/O failed";
      // After a failed commit nothing more is committed in the session, and a header that may
      // have landed is rolled back. This depends on that rule: an engine that retries a failed
      // commit at the storage's last release fails here.
      EXPECT_TRUE(!m_commit_failed || unchanged)
          << Describe(fault) << ": IStream::Commit failed, yet the file holds the new stream";
      m_committed_despite_fault = false;
      m_commit_failed = false;
    };
    // A reading half whose I/O failed ends in a failed call; one whose I/O did not fail reads
    // the text whole from a file that holds the half's new stream.
    const auto read_half = [&](int failures, const ReadResult& read, const std::u16string& name,
                               const std::vector<std::byte>& stream) {
      const bool struck = Failures() > failures;
      EXPECT_TRUE(!struck || read.failed)
          << Describe(fault) << ": reading " << (name == kInProcessName ? "kelpdata" : "com_stream")
          << " ended without a failure although its I/O failed";
      if (!struck && state && state->count(name) == 1 && Same(state->at(name), stream)) {
        EXPECT_FALSE(read.failed) << Describe(fault);
        EXPECT_EQ(read.text, SampleText()) << Describe(fault);
      }
    };
    WriteInProcess();
    half(kInProcessName, expected ? &expected->in_process : nullptr, &made.in_process);
    int failures = Failures();
    const ReadResult in_process = ReadInProcess();
    read_half(failures, in_process, kInProcessName,
              expected ? expected->in_process : made.in_process);
    WriteThroughComponent();
    half(kComponentName, expected ? &expected->component : nullptr, &made.component);
    failures = Failures();
    const ReadResult component = ReadThroughComponent();
    read_half(failures, component, kComponentName, expected ? expected->component : made.component);
    EXPECT_EQ(OpenFiles(), 0);
    if (expected == nullptr) {
      EXPECT_EQ(in_process.text, SampleText());
      EXPECT_EQ(component.text, SampleText());
    }
    return made;
  }

  // The file of an earlier run, with other content in both streams and a stream of its own.
  std::vector<std::byte> Earlier(std::size_t component_size) {
    Start(std::nullopt, {});
    {
      InterfaceRef<IStorage> root;
      EXPECT_EQ(StgCreateDocfile(kPath, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                 root.Address()),
                S_OK);
      for (const auto& [name, size] : {std::pair{kInProcessName, std::size_t{700}},
                                       {kComponentName, component_size},
                                       {OLESTR("other"), std::size_t{9000}}}) {
        InterfaceRef<IStream> stream;
        EXPECT_EQ(root->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                     0, stream.Address()),
                  S_OK);
        const std::string bytes(size, static_cast<char>(size));
        EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(size), nullptr), S_OK);
      }
      EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    return Disk().bytes;
  }

  // Every fault point of a whole run from the file base.
  void TryEveryFault(const std::optional<std::vector<std::byte>>& base) {
    const std::optional<Contents> contents = base ? ReadContents(*base) : std::nullopt;
    const Halves expected = Run(base, contents, {}, nullptr);
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(Disk().writes, 0);
    ASSERT_GT(Disk().syncs, 0);
    if (base && DifatSectorCount(*base) > 0) {
      ASSERT_GT(DifatSectorCount(Disk().bytes), 0U);
      ASSERT_NE(FirstDifatSector(Disk().bytes), FirstDifatSector(*base))
          << "the DIFAT is rewritten";
    }
    int tried = 0;
    for (const Fault& fault : EveryFault(Disk())) {
      Run(base, contents, fault, &expected);
      ASSERT_TRUE(Struck()) << Describe(fault) << ": the run never made that call";
      ++tried;
      if (HasFailure()) return;
    }
    RecordProperty("fault_points", tried);
  }

  bool m_committed_despite_fault = false;
  bool m_commit_failed = false;  // an IStream::Commit of this half failed
};

TEST_F(RoundTripFaultTest, EveryFaultLeavesNoFileOrTheNewStreamsAfterEachHalf) {
  TryEveryFault(std::nullopt);
}

TEST_F(RoundTripFaultTest, EveryFaultLeavesTheFileAsBeforeOrAsAfterEachHalf) {
  TryEveryFault(Earlier(5000));
}

TEST_F(RoundTripFaultTest, EveryFaultLeavesAFileWithDifatSectorsAsBeforeOrAsAfterEachHalf) {
  const std::vector<std::byte> earlier = Earlier(std::size_t{8} << 20);
  ASSERT_GT(DifatSectorCount(earlier), 0U);
  TryEveryFault(earlier);
}

}  // namespace
}  // namespace morvanite::testing
