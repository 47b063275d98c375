// The component server's writer and reader at work: what reaches the stream and when, reading it
// back in pieces of every size, and the methods that report and end their work.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "component/component_interfaces.h"
#include "component/server_exports.h"
#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/component/component_test_support.h"
#include "tests/component/watched_stream.h"

namespace morvanite::testing {
namespace {

// What zlib itself makes of the stream's bytes, or "<invalid>".
std::string Inflated(const std::vector<unsigned char>& data) {
  // One mebibyte is the limit: a longer text makes uncompress fail and comes back as the invalid
  // mark.
  std::string out(1 << 20, '\0');
  uLongf size = out.size();
  // size goes in as the room available and comes out as the bytes produced. A stream cut short is
  // an error to uncompress, so a match also proves that the writer wrote its ending.
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, data.data(), data.size()) != Z_OK) {
    return "<invalid>";
  }
  out.resize(size);
  return out;
}

// Writes `text` through a writer object in pieces of up to 1000 bytes and lets it go.
void WriteThroughComponent(CWatchedStream* stream, std::string_view text) {
  auto writer = Create<WriterClass>();
  ASSERT_TRUE(writer);
  ASSERT_EQ(writer->SetStream(UnknownVariant(stream)), S_OK);
  // This reference and writer both end with the function, which finishes the stream; the caller
  // can read it as soon as the call returns.
  InterfaceRef<ISequentialStream> sink = SequentialOf(writer.Get());
  ASSERT_TRUE(sink);
  // substr shortens the last piece by itself: 2500 bytes go out as 1000, 1000 and 500.
  for (std::size_t at = 0; at < text.size(); at += 1000) {
    const std::string_view piece = text.substr(at, 1000);
    ULONG written = 0;
    ASSERT_EQ(sink->Write(piece.data(), static_cast<ULONG>(piece.size()), &written), S_OK);
    ASSERT_EQ(written, piece.size());
  }
}

class ComponentStreamsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(m_stream.refs, 0U);
  }

  // Belongs to the fixture so that it outlives the objects a test body creates and TearDown can
  // still look at its references.
  CWatchedStream m_stream;
};

TEST_F(ComponentStreamsTest, ReadsBackWhatWasWrittenInRequestsOfEverySize) {
  for (const std::string& text : {SampleText(), LongText()}) {
    // Replaces the data, position and counters left by the previous text; its readers are gone by
    // now, so no object still points at the stream.
    m_stream = CWatchedStream{};
    WriteThroughComponent(&m_stream, text);
    ASSERT_GE(m_stream.data.size(), 2U);
    EXPECT_EQ(m_stream.data[0], 0x78);  // the in-process writer's format: zlib, default level
    EXPECT_EQ(m_stream.data[1], 0x9C);
    ASSERT_EQ(Inflated(m_stream.data), text);

    for (ULONG request = 1; request <= 31; ++request) {
      SCOPED_TRACE(::testing::Message() << text.size() << " bytes, requests of " << request);
      m_stream.position = 0;
      auto reader = Create<ReaderClass>();
      ASSERT_TRUE(reader);
      ASSERT_EQ(reader->SetStream(UnknownVariant(&m_stream)), S_OK);
      InterfaceRef<ISequentialStream> source = SequentialOf(reader.Get());
      std::string back;
      HRESULT hr = S_OK;
      while (hr == S_OK) {
        char buffer[32];
        // A value no read can report here, as requests stop at 31, so a Read that leaves the count
        // unset shows up.
        ULONG read = 99;
        hr = source->Read(buffer, request, &read);
        ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << hr;
        // A read either fills the request or, ending the data, carries the last bytes.
        ASSERT_EQ(read, hr == S_OK ? request : (text.size() - back.size()));
        back.append(buffer, read);
        // Stops a reader that returns more than was written, and keeps the subtraction above from
        // wrapping in the next round.
        ASSERT_LE(back.size(), text.size());
      }
      EXPECT_EQ(back, text);
      ULONG read = 99;
      // A read past the end repeats S_FALSE with a count of 0. No byte is expected, so the count
      // can double as the buffer.
      EXPECT_EQ(source->Read(&read, 1, &read), S_FALSE);
      EXPECT_EQ(read, 0U);
    }
  }
}

struct LastReference {
  const char* name;
  bool sequential_last;  // the ISequentialStream reference, not the IComponentWriter one
};

class WriterFinishTest : public ComponentStreamsTest,
                         public ::testing::WithParamInterface<LastReference> {};

TEST_P(WriterFinishTest, LastReleaseFinishesTheStreamAndLetsItGo) {
  auto writer = Create<WriterClass>();
  ASSERT_TRUE(writer);
  ASSERT_EQ(writer->SetStream(UnknownVariant(&m_stream)), S_OK);
  InterfaceRef<ISequentialStream> sink = SequentialOf(writer.Get());
  ULONG written = 0;
  ASSERT_EQ(sink->Write("Hello there!\n", 13, &written), S_OK);
  EXPECT_EQ(written, 13U);

  // Dropping one of the two references, whichever it is, must not finish the stream.
  if (GetParam().sequential_last) {
    writer.Reset();
  } else {
    sink.Reset();
  }
  // Still held: the compressed bytes wait inside the writer.
  EXPECT_TRUE(m_stream.data.empty());
  EXPECT_GE(m_stream.refs, 1U);
  EXPECT_EQ(m_stream.commits, 0);

  // One of the two is already empty, so the other Reset drops the last reference; the writer then
  // writes its bytes, commits once and lets the stream go.
  writer.Reset();
  sink.Reset();
  EXPECT_EQ(m_stream.refs, 0U);
  EXPECT_EQ(m_stream.commits, 1);
  EXPECT_EQ(Inflated(m_stream.data), "Hello there!\n");
}

INSTANTIATE_TEST_SUITE_P(Orders, WriterFinishTest,
                         ::testing::Values(LastReference{"SequentialLast", true},
                                           LastReference{"WriterLast", false}),
                         [](const ::testing::TestParamInfo<LastReference>& info) {
                           // GoogleTest puts this into the test's name, so it has to be unique and
                           // made of letters, digits or underscores.
                           return info.param.name;
                         });

TEST_F(ComponentStreamsTest, WriterReportsItsWorkAndClosesEarly) {
  auto writer = Create<WriterClass>();
  ASSERT_TRUE(writer);
  InterfaceRef<ISequentialStream> sink = SequentialOf(writer.Get());
  ULONG value = 99;
  InterfaceRef<IStream> attached;

  // Before a stream is attached there is nothing to write to or close.
  EXPECT_EQ(writer->GetStream(attached.Address()), S_FALSE);
  EXPECT_FALSE(attached);
  EXPECT_EQ(sink->Write("abc", 3, &value), E_FAIL);
  EXPECT_EQ(value, 0U);
  EXPECT_EQ(writer->Close(), S_FALSE);

  ASSERT_EQ(writer->SetStream(UnknownVariant(&m_stream)), S_OK);
  EXPECT_EQ(writer->GetStream(attached.Address()), S_OK);
  EXPECT_EQ(attached.Get(), &m_stream);
  // Drops the test's own reference, as the check for 0 after Close would count it too.
  attached.Reset();

  const std::string text = LongText();
  for (std::size_t at = 0; at < text.size(); at += 1000) {
    const std::string_view piece = std::string_view(text).substr(at, 1000);
    ASSERT_EQ(sink->Write(piece.data(), static_cast<ULONG>(piece.size()), &value), S_OK);
  }
  EXPECT_EQ(sink->Write(text.data(), 0, &value), S_OK);  // nothing written is no error
  EXPECT_EQ(sink->Write(text.data(), 0, &value), S_OK);
  EXPECT_EQ(value, 0U);
  EXPECT_EQ(sink->Write(nullptr, 5, &value), E_POINTER);
  // Counts text before compression; the empty and refused writes above add nothing.
  EXPECT_EQ(writer->GetBytesWritten(&value), S_OK);
  EXPECT_EQ(value, text.size());
  // Only whole buffers have reached the stream so far.
  EXPECT_EQ(writer->GetCompressedSize(&value), S_OK);
  EXPECT_EQ(value, m_stream.data.size());
  // Compressed bytes leave the writer in blocks of 16384, so 16384 or 32768 would pass and the
  // rest waits for Close. The next check needs a LongText that compresses to at least one block.
  EXPECT_EQ(value % 16384, 0U);
  EXPECT_GT(value, 0U);

  EXPECT_EQ(writer->Close(), S_OK);
  EXPECT_EQ(m_stream.refs, 0U);  // let go while the object lives on
  EXPECT_EQ(Inflated(m_stream.data), text);
  EXPECT_EQ(writer->GetCompressedSize(&value), S_OK);
  EXPECT_EQ(value, m_stream.data.size());
  EXPECT_EQ(writer->GetStream(attached.Address()), S_FALSE);
  EXPECT_EQ(sink->Write("abc", 3, &value), E_FAIL);
  EXPECT_EQ(writer->Close(), S_FALSE);
  // Close does not make room for another stream: a writer serves one stream in its life.
  EXPECT_EQ(writer->SetStream(UnknownVariant(&m_stream)), E_UNEXPECTED);

  ULONG untouched = 77;
  // The unsupported direction leaves the count alone, unlike a Write with no stream attached,
  // which sets it to 0.
  EXPECT_EQ(sink->Read(&value, 1, &untouched), E_NOTIMPL);
  EXPECT_EQ(untouched, 77U);
  EXPECT_EQ(writer->GetCompressedSize(nullptr), E_POINTER);
  EXPECT_EQ(writer->GetBytesWritten(nullptr), E_POINTER);
  EXPECT_EQ(writer->GetStream(nullptr), E_POINTER);
}

TEST_F(ComponentStreamsTest, ReaderReportsItsWorkAndClosesEarly) {
  const std::string text = SampleText();
  WriteThroughComponent(&m_stream, text);
  m_stream.position = 0;

  auto reader = Create<ReaderClass>();
  ASSERT_TRUE(reader);
  InterfaceRef<ISequentialStream> source = SequentialOf(reader.Get());
  char buffer[64];
  ULONG value = 99;
  BOOL ended = 99;
  InterfaceRef<IStream> attached;

  EXPECT_EQ(source->Read(buffer, 10, &value), E_FAIL);
  EXPECT_EQ(value, 0U);
  EXPECT_EQ(reader->IsEndOfData(&ended), S_OK);
  // Having no stream yet does not count as the end of the data.
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(reader->GetStream(attached.Address()), S_FALSE);
  EXPECT_EQ(reader->Close(), S_FALSE);

  ASSERT_EQ(reader->SetStream(UnknownVariant(&m_stream)), S_OK);
  EXPECT_EQ(reader->GetStream(attached.Address()), S_OK);
  EXPECT_EQ(attached.Get(), &m_stream);
  attached.Reset();

  EXPECT_EQ(source->Read(buffer, 0, &value), S_OK);  // asking for nothing is no error
  EXPECT_EQ(value, 0U);
  EXPECT_EQ(source->Read(nullptr, 5, &value), E_POINTER);
  ASSERT_EQ(source->Read(buffer, 13, &value), S_OK);
  EXPECT_EQ(std::string(buffer, value), "Hello there!\n");
  EXPECT_EQ(reader->GetBytesRead(&value), S_OK);
  // Only the 13 delivered bytes count; the empty and the refused reads add nothing.
  EXPECT_EQ(value, 13U);
  EXPECT_EQ(reader->IsEndOfData(&ended), S_OK);
  EXPECT_EQ(ended, 0);

  // Any result but S_OK ends this loop, a failure included, so the IsEndOfData check below is what
  // shows that the end was reached.
  while (source->Read(buffer, sizeof buffer, &value) == S_OK) {
  }
  EXPECT_EQ(reader->IsEndOfData(&ended), S_OK);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(reader->GetBytesRead(&value), S_OK);
  EXPECT_EQ(value, text.size());

  EXPECT_EQ(reader->Close(), S_OK);
  EXPECT_EQ(m_stream.refs, 0U);
  EXPECT_EQ(source->Read(buffer, 10, &value), E_FAIL);
  EXPECT_EQ(reader->GetStream(attached.Address()), S_FALSE);
  EXPECT_EQ(reader->Close(), S_FALSE);

  ULONG untouched = 77;
  EXPECT_EQ(source->Write("abc", 3, &untouched), E_NOTIMPL);
  EXPECT_EQ(untouched, 77U);
  EXPECT_EQ(reader->GetBytesRead(nullptr), E_POINTER);
  EXPECT_EQ(reader->IsEndOfData(nullptr), E_POINTER);
}

// Data not in the reader's format fails the first Read; no data at all ends it at once.
TEST_F(ComponentStreamsTest, FirstReadOfForeignOrEmptyData) {
  struct Case {
    std::vector<unsigned char> data;
    HRESULT result;
  };
  // The letter x is 0x78, the right first byte for zlib, but a zlib header read as a 16-bit number
  // must divide by 31: 0x7878 is 30840 and leaves 26, while the writer's 0x789C is 30876, 31 times
  // 996.
  for (const Case& c : {Case{std::vector<unsigned char>(100, 'x'), E_FAIL}, Case{{}, S_FALSE}}) {
    SCOPED_TRACE(c.data.size());
    m_stream.data = c.data;
    m_stream.position = 0;
    auto reader = Create<ReaderClass>();
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->SetStream(UnknownVariant(&m_stream)), S_OK);
    InterfaceRef<ISequentialStream> source = SequentialOf(reader.Get());
    char buffer[31];
    ULONG read = 99;
    EXPECT_EQ(source->Read(buffer, sizeof buffer, &read), c.result);
    EXPECT_EQ(read, 0U);
  }
}

}  // namespace
}  // namespace morvanite::testing
