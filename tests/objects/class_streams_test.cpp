// The helpers that keep an object's class, clipboard format, user type and convert flag in a
// storage. The conformance topic class-streams holds their bytes to Windows'; these pin what it
// cannot show: the calls Wine does not survive, what only our platform decides (registered
// formats, the ANSI code page) and the readers' limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tests/objects/objects_fixture.h"

namespace morvanite::testing {
namespace {

const OLECHAR kCompObj[] = u"\u0001CompObj";
const OLECHAR kOle[] = u"\u0001Ole";

constexpr CLSID kClass = {
    0x4D6F7276, 0x616E, 0x6974, {0x65, 0x20, 0x74, 0x65, 0x73, 0x74, 0x73, 0x31}};

std::string Le32(std::uint32_t v) {
  std::string b;
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  return b;
}

// A length-prefixed string of bytes, with its NUL.
std::string Ansi(std::string_view text) {
  return Le32(static_cast<std::uint32_t>(text.size() + 1)) + std::string(text) + '\0';
}

// A length-prefixed string of UTF-16 units, with its NUL.
std::string Unicode(std::u16string_view text) {
  std::string b = Le32(static_cast<std::uint32_t>(text.size() + 1));
  for (const char16_t unit : text) {
    b.push_back(static_cast<char>(unit & 0xFF));
    b.push_back(static_cast<char>(unit >> 8));
  }
  return b + std::string(2, '\0');
}

// The 28-byte header of a \1CompObj stream of no class.
std::string Header() {
  return Le32(0xFFFE0001) + Le32(0x00000A03) + Le32(0xFFFFFFFF) + std::string(16, '\0');
}

struct Read {
  HRESULT hr;
  CLIPFORMAT cf;
  std::optional<std::u16string> user_type;  // nullopt: the output was null
};

Read ReadFormat(IStorage* storage) {
  Read r{E_FAIL, 0xABCD, std::nullopt};
  LPOLESTR text = nullptr;
  r.hr = ReadFmtUserTypeStg(storage, &r.cf, &text);
  if (text != nullptr) r.user_type = std::u16string(text);
  CoTaskMemFree(text);
  return r;
}

class ClassStreamsTest : public StgTest {
 protected:
  void SetUp() override { ASSERT_EQ(Create("file.stg", &m_root), S_OK); }

  // A storage of its own for one case.
  InterfaceRef<IStorage> Storage(const OLECHAR* name) {
    InterfaceRef<IStorage> storage;
    EXPECT_EQ(m_root->CreateStorage(name, kElementWrite, 0, 0, storage.Address()), S_OK);
    return storage;
  }

  // A storage of its own for the next case of a table, its \1CompObj holding bytes.
  InterfaceRef<IStorage> CompObjCase(const std::string& bytes) {
    const std::u16string name = u"case" + Utf16(std::to_string(m_cases++));
    InterfaceRef<IStorage> storage = Storage(name.c_str());
    EXPECT_EQ(PutStream(storage.Get(), kCompObj, bytes), S_OK);
    return storage;
  }

  InterfaceRef<IStorage> m_root;
  int m_cases = 0;
};

TEST_F(ClassStreamsTest, NullPointersAreInvalidArguments) {
  // Windows answers E_INVALIDARG where Wine, the stand-in, answers at all; it dies of the null
  // storages of Read/WriteFmtUserTypeStg and SetConvertStg.
  CLSID clsid = kClass;
  InterfaceRef<IStream> stream;
  ASSERT_EQ(m_root->CreateStream(OLESTR("S"), kElementWrite, 0, 0, stream.Address()), S_OK);
  OLECHAR type[] = u"T";
  LPOLESTR out = type;
  const struct {
    const char* what;
    HRESULT hr;
  } cases[] = {
      {"ReadClassStg(null, &clsid)", ReadClassStg(nullptr, &clsid)},
      {"ReadClassStg(root, null)", ReadClassStg(m_root.Get(), nullptr)},
      {"WriteClassStg(null)", WriteClassStg(nullptr, kClass)},
      {"ReadClassStm(null, &clsid)", ReadClassStm(nullptr, &clsid)},
      {"ReadClassStm(stream, null)", ReadClassStm(stream.Get(), nullptr)},
      {"WriteClassStm(null)", WriteClassStm(nullptr, kClass)},
      {"WriteFmtUserTypeStg(null)", WriteFmtUserTypeStg(nullptr, CF_TEXT, type)},
      {"ReadFmtUserTypeStg(null)", ReadFmtUserTypeStg(nullptr, nullptr, &out)},
      {"GetConvertStg(null)", GetConvertStg(nullptr)},
      {"SetConvertStg(null)", SetConvertStg(nullptr, TRUE)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.hr, E_INVALIDARG) << c.what;
  EXPECT_EQ(clsid, kClass);
  EXPECT_EQ(out, nullptr);  // an out pointer is null after a failure
}

TEST_F(ClassStreamsTest, AShortClassReadKeepsWhatCameAndMovesPastIt) {
  InterfaceRef<IStream> stream;
  ASSERT_EQ(m_root->CreateStream(OLESTR("S"), kElementWrite, 0, 0, stream.Address()), S_OK);
  ASSERT_EQ(WriteClassStm(stream.Get(), kClass), S_OK);
  ASSERT_EQ(WriteAll(stream.Get(), "\x11\x22\x33\x44\x55"), S_OK);
  ULARGE_INTEGER at{};
  ASSERT_EQ(stream->Seek({0}, STREAM_SEEK_SET, nullptr), S_OK);
  CLSID clsid{};
  EXPECT_EQ(ReadClassStm(stream.Get(), &clsid), S_OK);
  EXPECT_EQ(clsid, kClass);
  EXPECT_EQ(ReadClassStm(stream.Get(), &clsid), STG_E_READFAULT);
  EXPECT_EQ(clsid, (CLSID{0x44332211, 0x0055, 0, {}}));
  ASSERT_EQ(stream->Seek({0}, STREAM_SEEK_CUR, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 21U);
}

// The header a short \1Ole stream lacks reads as zeros: no known version, and a flag set or
// cleared on those zeros.
TEST_F(ClassStreamsTest, AnEmptyOleStreamReadsAsZeros) {
  InterfaceRef<IStorage> storage = Storage(OLESTR("s"));
  ASSERT_EQ(PutStream(storage.Get(), kOle, ""), S_OK);
  EXPECT_EQ(GetConvertStg(storage.Get()), E_FAIL);
  EXPECT_EQ(SetConvertStg(storage.Get(), TRUE), S_OK);
  EXPECT_EQ(GetStream(storage.Get(), kOle), Le32(0) + Le32(0x4));
  EXPECT_EQ(SetConvertStg(storage.Get(), FALSE), S_OK);
  EXPECT_EQ(GetStream(storage.Get(), kOle), Le32(0) + Le32(0));
}

TEST_F(ClassStreamsTest, ARegisteredFormatTravelsByItsName) {
  // Reading a stream that names a format registers the name in this process, so writing the
  // number it gave writes the name again; a name differing only in ASCII case is the same format.
  const std::string named = Header() + Ansi("Type");
  const Read read = ReadFormat(CompObjCase(named + Ansi("Kelp Layout") + Le32(0)).Get());
  ASSERT_EQ(read.hr, S_OK);
  EXPECT_GE(read.cf, 0xC000);
  EXPECT_EQ(ReadFormat(CompObjCase(named + Ansi("KELP layout") + Le32(0)).Get()).cf, read.cf);
  EXPECT_NE(ReadFormat(CompObjCase(named + Ansi("Kelp Layout 2") + Le32(0)).Get()).cf, read.cf);

  InterfaceRef<IStorage> to = Storage(OLESTR("to"));
  OLECHAR type[] = u"Type";
  ASSERT_EQ(WriteFmtUserTypeStg(to.Get(), read.cf, type), S_OK);
  const std::optional<std::string> bytes = GetStream(to.Get(), kCompObj);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->substr(28), Ansi("Type") + Ansi("Kelp Layout") + Le32(0) + Le32(0x71B239F4) +
                                   Le32(0) + Le32(0) + Le32(0));
}

TEST_F(ClassStreamsTest, ARegisteredNumberWithoutANameIsRefusedAndWritesNothing) {
  InterfaceRef<IStorage> storage = Storage(OLESTR("s"));
  OLECHAR type[] = u"Type";
  EXPECT_EQ(WriteFmtUserTypeStg(storage.Get(), 0xFFFF, type), E_INVALIDARG);
  EXPECT_FALSE(GetStream(storage.Get(), kCompObj));
}

TEST_F(ClassStreamsTest, UserTypesBeyondAsciiGoToTheAnsiPartAsLatin1) {
  // Windows writes the ANSI part in the system's code page; ours is Latin-1, and a unit it
  // cannot hold is '?'.
  InterfaceRef<IStorage> storage = Storage(OLESTR("s"));
  OLECHAR type[] = u"Caf\u00E9 \u4E2D";
  ASSERT_EQ(WriteFmtUserTypeStg(storage.Get(), 0, type), S_OK);
  const std::optional<std::string> bytes = GetStream(storage.Get(), kCompObj);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->substr(28, 11), Ansi("Caf\xE9 ?"));
  EXPECT_EQ(ReadFormat(storage.Get()).user_type, u"Caf\u00E9 ?");
}

TEST_F(ClassStreamsTest, TheUnicodePartStandsForTheAnsiOneWhereItHasText) {
  const std::string ansi = Header() + Ansi("Caf?") + Le32(0xFFFFFFFF) + Le32(CF_TEXT) + Le32(0);
  const struct {
    const char* what;
    std::string bytes;
    CLIPFORMAT cf;
    std::u16string user_type;
  } cases[] = {
      {"both parts with text",
       ansi + Le32(0x71B239F4) + Unicode(u"Caf\u00E9") + Le32(0xFFFFFFFF) + Le32(CF_DIB) +
           Unicode(u""),
       CF_DIB, u"Caf\u00E9"},
      {"an empty Unicode part", ansi + Le32(0x71B239F4) + Le32(0) + Le32(0) + Le32(0), CF_TEXT,
       u"Caf?"},
      {"another marker", ansi + Le32(0x12345678) + Unicode(u"X") + Le32(0) + Le32(0), CF_TEXT,
       u"Caf?"},
      {"a damaged Unicode part", ansi + Le32(0x71B239F4) + Le32(0x7FFFFFFF) + "ab", CF_TEXT,
       u"Caf?"},
      {"a Unicode format name",
       ansi + Le32(0x71B239F4) + Le32(0) + Unicode(u"Kelp Unicode") + Le32(0), 0xC000, u"Caf?"},
  };
  for (const auto& c : cases) {
    const Read read = ReadFormat(CompObjCase(c.bytes).Get());
    EXPECT_EQ(read.hr, S_OK) << c.what;
    if (c.cf >= 0xC000) {
      EXPECT_GE(read.cf, 0xC000) << c.what;
    } else {
      EXPECT_EQ(read.cf, c.cf) << c.what;
    }
    EXPECT_EQ(read.user_type, c.user_type) << c.what;
  }
}

TEST_F(ClassStreamsTest, CountsPastTheStreamAreShortReadsNotAllocations) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"user type", Header() + Le32(0xFFFFFFF0) + "abc"},
      {"format name", Header() + Ansi("T") + Le32(0x7FFFFFFF) + "abc"},
      {"program id", Header() + Ansi("T") + Le32(0) + Le32(0x10000)},
      {"no program id", Header() + Ansi("T") + Le32(0)},
  };
  for (const auto& c : cases) {
    const Read read = ReadFormat(CompObjCase(c.bytes).Get());
    EXPECT_EQ(read.hr, STG_E_READFAULT) << c.what;
    EXPECT_EQ(read.cf, 0xABCD) << c.what;  // the format stays as it was
    EXPECT_FALSE(read.user_type) << c.what;
  }
}

TEST_F(ClassStreamsTest, TheClassInCompObjIsTheStoragesAtTheTimeOfWriting) {
  InterfaceRef<IStorage> storage = Storage(OLESTR("s"));
  ASSERT_EQ(WriteClassStg(storage.Get(), kClass), S_OK);
  OLECHAR type[] = u"T";
  ASSERT_EQ(WriteFmtUserTypeStg(storage.Get(), CF_TEXT, type), S_OK);
  const std::optional<std::string> bytes = GetStream(storage.Get(), kCompObj);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->substr(12, 16), "vroMnatie tests1");
  EXPECT_EQ(bytes->substr(28, 14), Ansi("T") + Le32(0xFFFFFFFF) + Le32(CF_TEXT));
}

TEST_F(ClassStreamsTest, ReadOnlyStoragesKeepTheirStreams) {
  {
    InterfaceRef<IStorage> storage = Storage(OLESTR("s"));
    ASSERT_EQ(SetConvertStg(storage.Get(), TRUE), S_OK);
    OLECHAR type[] = u"T";
    ASSERT_EQ(WriteFmtUserTypeStg(storage.Get(), 0, type), S_OK);
  }
  m_root.Reset();
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open("file.stg", kReadMode, &root), S_OK);
  InterfaceRef<IStorage> storage;
  ASSERT_EQ(root->OpenStorage(OLESTR("s"), nullptr, kElementRead, nullptr, 0, storage.Address()),
            S_OK);
  const std::optional<std::string> ole = GetStream(storage.Get(), kOle);
  const std::optional<std::string> compobj = GetStream(storage.Get(), kCompObj);
  EXPECT_EQ(GetConvertStg(storage.Get()), S_OK);
  EXPECT_EQ(SetConvertStg(storage.Get(), FALSE), STG_E_ACCESSDENIED);
  EXPECT_EQ(WriteClassStg(storage.Get(), kClass), STG_E_ACCESSDENIED);
  OLECHAR other[] = u"Other";
  EXPECT_EQ(WriteFmtUserTypeStg(storage.Get(), 0, other), STG_E_ACCESSDENIED);
  EXPECT_EQ(GetStream(storage.Get(), kOle), ole);
  EXPECT_EQ(GetStream(storage.Get(), kCompObj), compobj);
  EXPECT_EQ(ReadFormat(storage.Get()).user_type, u"T");
}

}  // namespace
}  // namespace morvanite::testing
