// Simple mode (STGM_SIMPLE): a storage of streams only, whose streams hold at least 4096 bytes once
// touched, which refuses every call simple mode does not support, and leaves an ordinary compound
// file behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/own/api/errors.h"
#include "tests/objects/objects_fixture.h"

namespace morvanite::testing {
namespace {

constexpr DWORD kSimpleCreate = STGM_SIMPLE | kCreateMode;

// size bytes of text that shows where each byte came from.
std::string Text(std::uint64_t size) {
  std::string text;
  for (std::uint64_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

// A new stream name in root, with written bytes of Text in it.
HRESULT CreateWritten(IStorage* root, const char* name, std::uint64_t written,
                      InterfaceRef<IStream>* stream) {
  if (const HRESULT hr =
          root->CreateStream(Utf16(name).c_str(), kElementWrite, 0, 0, stream->Address());
      FAILED(hr)) {
    return hr;
  }
  return written == 0 ? S_OK : WriteAll(stream->Get(), Text(written));
}

std::uint64_t SizeOf(IStream* stream) {
  STATSTG stat{};
  EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  return stat.cbSize.QuadPart;
}

std::uint64_t EndOf(IStream* stream) {
  ULARGE_INTEGER end{};
  EXPECT_EQ(stream->Seek({}, STREAM_SEEK_END, &end), S_OK);
  return end.QuadPart;
}

TEST_F(StgTest, ASimpleStreamHoldsAtLeast4096BytesOnceTouched) {
  const struct {
    const char* name;
    std::uint64_t written;  // bytes written, or none
    std::uint64_t sized;    // the size SetSize gives, or none
    std::uint64_t left;     // the size the file keeps
  } cases[] = {
      {"untouched", 0, 0, 0},    {"one", 1, 0, 4096},     {"under", 4095, 0, 4096},
      {"at", 4096, 0, 4096},     {"over", 4097, 0, 4097}, {"sized", 0, 100, 4096},
      {"shrunk", 9000, 3, 4096},
  };
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("simple.stg", &root, kSimpleCreate), S_OK);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      InterfaceRef<IStream> stream;
      ASSERT_EQ(CreateWritten(root.Get(), c.name, c.written, &stream), S_OK);
      if (c.written != 0) {
        // Stat tells the position, the end of what was written; the stream holds the minimum
        // behind it at once.
        EXPECT_EQ(SizeOf(stream.Get()), c.written);
        EXPECT_EQ(EndOf(stream.Get()), std::max<std::uint64_t>(c.written, 4096));
      }
      if (c.sized != 0) {
        ULARGE_INTEGER size{};
        size.QuadPart = c.sized;
        ASSERT_EQ(stream->SetSize(size), S_OK);
        // SetSize moves no position, and the seek to the end went no further than what was
        // written past the minimum.
        EXPECT_EQ(SizeOf(stream.Get()), c.written);
      }
    }
  }
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open("simple.stg", kReadMode, &root), S_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> bytes = GetStream(root.Get(), Utf16(c.name).c_str());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), c.left);
    const std::uint64_t kept = std::min(c.written, c.left);
    EXPECT_EQ(bytes->substr(0, kept), Text(c.written).substr(0, kept));
    EXPECT_EQ(bytes->find_first_not_of('\0', kept), std::string::npos);
  }
}

// A stream made in simple mode reports its seek position as its size, whatever it holds: a seek
// back, a SetSize that cuts or grows it (which moves no position), and a read to its end, as
// Windows' simple mode answers (the conformance topic "simple").
TEST_F(StgTest, AStreamMadeInSimpleModeReportsItsPositionAsItsSize) {
  const struct {
    const char* name;
    std::uint64_t written;
    std::uint64_t seek;   // where a seek from the start goes after the write, or none
    std::uint64_t sized;  // the size SetSize gives after that, or none
    std::uint64_t held;   // what a seek to the end finds then
  } cases[] = {
      {"seek back", 5000, 10, 0, 5000},
      {"shrunk", 6000, 0, 5000, 5000},
      {"shrunk below the minimum", 6000, 0, 100, 4096},
      {"grown", 100, 0, 8000, 8000},
      {"shrunk after a seek back", 6000, 20, 5000, 5000},
  };
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Create("simple.stg", &root, kSimpleCreate), S_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InterfaceRef<IStream> stream;
    ASSERT_EQ(CreateWritten(root.Get(), c.name, c.written, &stream), S_OK);
    std::uint64_t position = c.written;
    if (c.seek != 0) {
      LARGE_INTEGER move{};
      move.QuadPart = static_cast<std::int64_t>(c.seek);
      ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
      position = c.seek;
    }
    if (c.sized != 0) {
      ULARGE_INTEGER size{};
      size.QuadPart = c.sized;
      ASSERT_EQ(stream->SetSize(size), S_OK);
    }
    EXPECT_EQ(SizeOf(stream.Get()), position);
    ASSERT_EQ(stream->Seek({}, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(ReadRest(stream.Get()).size(), c.held);
    EXPECT_EQ(SizeOf(stream.Get()), c.held);
    EXPECT_EQ(EndOf(stream.Get()), c.held);
  }
}

// A call of the storage or of a stream, and what simple mode answers to it.
TEST_F(StgTest, ASimpleStorageRefusesWhatSimpleModeDoesNotSupport) {
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Create("simple.stg", &root, kSimpleCreate), S_OK);
  InterfaceRef<IStream> stream;
  EXPECT_EQ(root->CreateStream(OLESTR("S"), STGM_CREATE | kElementWrite, 0, 0, stream.Address()),
            STG_E_INVALIDFLAG);
  ASSERT_EQ(root->CreateStream(OLESTR("S"), kElementWrite, 0, 0, stream.Address()), S_OK);
  InterfaceRef<IStorage> child;
  InterfaceRef<IEnumSTATSTG> elements;
  InterfaceRef<IStream> other;
  InterfaceRef<IStorage> elsewhere;
  ASSERT_EQ(Create("other.stg", &elsewhere), S_OK);
  const ULARGE_INTEGER zero{};
  const struct {
    const char* what;
    HRESULT got;
    HRESULT expected;
  } calls[] = {
      {"CreateStorage", root->CreateStorage(OLESTR("D"), kElementWrite, 0, 0, child.Address()),
       STG_E_INVALIDFUNCTION},
      {"OpenStorage",
       root->OpenStorage(OLESTR("D"), nullptr, kElementWrite, nullptr, 0, child.Address()),
       STG_E_INVALIDFUNCTION},
      {"OpenStream", root->OpenStream(OLESTR("S"), nullptr, kElementWrite, 0, other.Address()),
       STG_E_ACCESSDENIED},
      {"EnumElements", root->EnumElements(0, nullptr, 0, elements.Address()),
       STG_E_INVALIDFUNCTION},
      {"DestroyElement", root->DestroyElement(OLESTR("S")), STG_E_INVALIDFUNCTION},
      {"RenameElement", root->RenameElement(OLESTR("S"), OLESTR("T")), STG_E_INVALIDFUNCTION},
      {"SetElementTimes(S)", root->SetElementTimes(OLESTR("S"), nullptr, nullptr, nullptr),
       STG_E_INVALIDFUNCTION},
      {"SetElementTimes(null)", root->SetElementTimes(nullptr, nullptr, nullptr, nullptr), S_OK},
      {"SetStateBits", root->SetStateBits(1, 1), STG_E_INVALIDFUNCTION},
      {"Revert", root->Revert(), STG_E_INVALIDFUNCTION},
      {"CopyTo", root->CopyTo(0, nullptr, nullptr, elsewhere.Get()), STG_E_INVALIDFUNCTION},
      {"MoveElementTo", root->MoveElementTo(OLESTR("S"), elsewhere.Get(), OLESTR("S"), 1),
       STG_E_INVALIDFUNCTION},
      {"SetClass", root->SetClass(IID_IStorage), S_OK},
      {"Commit", root->Commit(STGC_DEFAULT), S_OK},
      {"IStream::Clone", stream->Clone(other.Address()), STG_E_INVALIDFUNCTION},
      {"IStream::Commit", stream->Commit(STGC_DEFAULT), STG_E_INVALIDFUNCTION},
      {"IStream::Revert", stream->Revert(), STG_E_INVALIDFUNCTION},
      {"IStream::LockRegion", stream->LockRegion(zero, zero, LOCK_EXCLUSIVE),
       STG_E_INVALIDFUNCTION},
      {"IStream::CopyTo", stream->CopyTo(stream.Get(), zero, nullptr, nullptr),
       STG_E_INVALIDFUNCTION},
  };
  for (const auto& call : calls) EXPECT_EQ(call.got, call.expected) << call.what;
  EXPECT_EQ(child.Get(), nullptr);
  EXPECT_EQ(elements.Get(), nullptr);
  EXPECT_EQ(other.Get(), nullptr);
  STATSTG stat{};
  ASSERT_EQ(root->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.grfMode, STGM_SIMPLE | kWriteMode);
}

TEST_F(StgTest, AFileOpenedInSimpleModeOpensItsStreamsAgainAndNoStorages) {
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("file.stg", &root), S_OK);
    ASSERT_EQ(PutStream(root.Get(), OLESTR("S"), "hello"), S_OK);
    InterfaceRef<IStorage> child;
    ASSERT_EQ(root->CreateStorage(OLESTR("D"), kElementWrite, 0, 0, child.Address()), S_OK);
  }
  for (const DWORD mode : {kWriteMode, DWORD{STGM_READ | STGM_SHARE_EXCLUSIVE}}) {
    SCOPED_TRACE(mode);
    const bool writes = mode == kWriteMode;
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Open("file.stg", STGM_SIMPLE | mode, &root), S_OK);
    for (int again = 0; again < 2; ++again) {
      InterfaceRef<IStream> stream;
      ASSERT_EQ(root->OpenStream(OLESTR("S"), nullptr, mode, 0, stream.Address()), S_OK);
      // An opened stream tells what it holds: the minimum, once written.
      EXPECT_EQ(SizeOf(stream.Get()), writes && again == 0 ? 5u : 4096u);
      EXPECT_EQ(WriteAll(stream.Get(), "!"), writes ? S_OK : STG_E_ACCESSDENIED);
      EXPECT_EQ(SizeOf(stream.Get()), 4096u);
    }
    InterfaceRef<IStorage> child;
    EXPECT_EQ(root->OpenStorage(OLESTR("D"), nullptr, mode, nullptr, 0, child.Address()),
              STG_E_INVALIDFUNCTION);
  }
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open("file.stg", kReadMode, &root), S_OK);
  const std::optional<std::string> bytes = GetStream(root.Get(), OLESTR("S"));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->substr(0, 5), "!ello");
  EXPECT_EQ(bytes->size(), 4096u);
}

TEST_F(StgTest, SimpleModeIsNeverTransacted) {
  InterfaceRef<IStorage> root;
  EXPECT_EQ(Create("file.stg", &root, kSimpleCreate | STGM_TRANSACTED), STG_E_INVALIDFLAG);
  ASSERT_EQ(Create("file.stg", &root), S_OK);
  root.Reset();
  EXPECT_EQ(Open("file.stg", STGM_SIMPLE | STGM_TRANSACTED | kWriteMode, &root), STG_E_INVALIDFLAG);
}

}  // namespace
}  // namespace morvanite::testing
