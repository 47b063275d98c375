// The tool's text handling: UTF-8 and UTF-16 both ways, element paths typed on the command line,
// names as they are printed, names as host files and metadata as manifest lines (each written the
// one way and read back exactly), and result codes as they are reported.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/com.h"
#include "tools/element_facts.h"
#include "tools/element_path.h"
#include "tools/host_name.h"
#include "tools/hresult_text.h"
#include "tools/json_writer.h"
#include "tools/manifest.h"
#include "tools/ole_text.h"
#include "tools/report.h"

namespace morvanite::testing {
namespace {

using morvanite::tools::ClsidText;
using morvanite::tools::DisplayName;
using morvanite::tools::ElementName;
using morvanite::tools::HostName;
using morvanite::tools::JsonWriter;
using morvanite::tools::ManifestEntry;
using morvanite::tools::OleString;
using morvanite::tools::ParseElementPath;
using morvanite::tools::TimeText;
using morvanite::tools::Utf16ToUtf8;
using morvanite::tools::Utf8ToUtf16;

// Builds a string from bare UTF-16 unit values, so a case can hold NUL, control characters or a
// lone surrogate. The cast narrows each value to one unit, so a character past U+FFFF has to be
// given as its pair: U+1F600 is 0xD83D, 0xDE00. Units({0}) is one unit long, not empty.
OleString Units(std::initializer_list<unsigned> units) {
  OleString text;
  for (const unsigned unit : units) text.push_back(static_cast<OLECHAR>(unit));
  return text;
}

// One text in both encodings. The UTF-8 side ends at its first NUL, so a case here cannot hold
// U+0000.
struct Encoded {
  const char* utf8;
  OleString utf16;
};

// The cases cover UTF-8 sequences of one to four bytes, and the highest character of one unit and
// of two. U+10FFFF less 0x10000 is 0xFFFFF; its upper and lower ten bits are both 0x3FF, which
// gives 0xD800 + 0x3FF = 0xDBFF and 0xDC00 + 0x3FF = 0xDFFF.
TEST(ToolTextTest, WellFormedTextConvertsBothWays) {
  // A hex escape in a C++ literal takes in every hex digit that follows, so "\x01" and "A" are
  // separate literals; joined they would read as the one escape \x1A.
  const Encoded cases[] = {
      {"", {}},
      {"kelpdata", Units({'k', 'e', 'l', 'p', 'd', 'a', 't', 'a'})},
      {"\x01"
       "A",
       Units({0x01, 'A'})},
      {"caf\xC3\xA9", Units({'c', 'a', 'f', 0xE9})},
      {"\xE2\x82\xAC", Units({0x20AC})},
      {"\xEF\xBF\xBF", Units({0xFFFF})},
      {"\xF0\x9F\x98\x80", Units({0xD83D, 0xDE00})},
      {"\xF4\x8F\xBF\xBF", Units({0xDBFF, 0xDFFF})},
  };
  for (const Encoded& c : cases) {
    // Both converters return an optional, so the empty text must come back as an empty string and
    // not as nullopt, which means refusal.
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
}

// One bad sequence refuses the whole text, even after a good start as in "a\xE2\x82". The overlong
// forms matter for paths: C0 AF carries the bits of 0x2F, so accepting it would give "/" a second
// spelling. ED A0 80 works out to 0xD800, and F4 90 80 80 to 0x110000, one past the last
// character.
TEST(ToolTextTest, MalformedUtf8IsRefused) {
  const char* const cases[] = {
      "\x80",              // continuation without a lead
      "a\xE2\x82",         // cut short
      "\xC3(",             // lead followed by no continuation
      "\xC0\xAF",          // overlong "/"
      "\xE0\x80\xAF",      // overlong "/" in three bytes
      "\xED\xA0\x80",      // a surrogate encoded on its own
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xF8\x88\x80\x80\x80",
      "\xFF",
  };
  for (const char* text : cases) EXPECT_EQ(Utf8ToUtf16(text), std::nullopt) << text;
}

// A high surrogate counts only with a low one right after it. The cases are a high one at the end,
// a low one at the start, a high one before a letter, and a pair in the wrong order.
TEST(ToolTextTest, UnpairedSurrogatesAreRefused) {
  for (const OleString& text : {Units({0xD800}), Units({0xDC00, 'a'}), Units({0xD83D, 'a'}),
                                Units({'a', 0xDE00, 0xD83D})}) {
    // Such a text has no UTF-8 form to print, so a failure is labelled with its length.
    EXPECT_EQ(Utf16ToUtf8(text), std::nullopt) << text.size();
  }
}

TEST(ToolTextTest, ElementPathsSplitIntoNames) {
  struct Case {
    const char* path;
    std::vector<OleString> names;
  };
  const Case cases[] = {
      {"kelpdata", {Units({'k', 'e', 'l', 'p', 'd', 'a', 't', 'a'})}},
      {"/a/b", {Units({'a'}), Units({'b'})}},
      {"a b/c", {Units({'a', ' ', 'b'}), Units({'c'})}},
      {"\\u0005S", {Units({0x05, 'S'})}},
      {"x\\u00e9\\u00E9y", {Units({'x', 0xE9, 0xE9, 'y'})}},
      {"\\uD800", {Units({0xD800})}},  // any unit, even one the API will refuse
      {"\xC3\xA9/\xF0\x9F\x98\x80", {Units({0xE9}), Units({0xD83D, 0xDE00})}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseElementPath(c.path), c.names) << c.path;
}

TEST(ToolTextTest, BadElementPathsAreRefused) {
  for (const char* path :
       {"", "/", "a//b", "a/", "//a", "\\u00G1", "\\u12", "a\\x41", "a\\", "\\u", "\xFF"}) {
    EXPECT_EQ(ParseElementPath(path), std::nullopt) << path;
  }
}

TEST(ToolTextTest, NamesTheFormatCannotStoreAreRefusedWithTheReason) {
  struct Case {
    const char* path;
    const char* problem;
  };
  const Case cases[] = {
      {"a\\u0000b", "\"a\\u0000b\": the name \"a\\u0000b\" holds \\u0000, which no name may"},
      {"ok/\\u0000", "\"ok/\\u0000\": the name \"\\u0000\" holds \\u0000, which no name may"},
      {"a:b", "\"a:b\": the name \"a:b\" holds :, which no name may"},
      {"!", "\"!\": the name \"!\" holds !, which no name may"},
      {"\\u002F", "\"\\u002F\": the name \"\\u002F\" holds \\u002F, which no name may"},
      {"x/\\u005c", "\"x/\\u005c\": the name \"\\u005C\" holds \\u005C, which no name may"},
      {"abcdefghijklmnopqrstuvwxyz012345",
       "\"abcdefghijklmnopqrstuvwxyz012345\": the name \"abcdefghijklmnopqrstuvwxyz012345\" has "
       "32 UTF-16 units, more than 31"},
      {"a//b", "\"a//b\": a name is empty"},
      {"", "\"\": it names no element"},
      {"\\u00G1", "\"\\u00G1\": a name is not UTF-8 or holds an escape other than \\uXXXX"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so a reason left by the case before cannot satisfy the comparison.
    std::string problem;
    EXPECT_EQ(ParseElementPath(c.path, &problem), std::nullopt) << c.path;
    EXPECT_EQ(problem, c.problem);
  }
  // The accepted side of the limit: 31 units pass where the 32 above do not. This call also shows
  // that the reason argument may be left out.
  const std::string longest(31, 'n');
  EXPECT_EQ(ParseElementPath(longest), std::vector<OleString>{OleString(31, u'n')});
}

// A message quotes an oversized input by its first 200 bytes and an ellipsis, cut where a UTF-8
// sequence starts; an input of 200 bytes it quotes whole.
// A message reaches a terminal: what it quotes must not be able to drive one.
TEST(ToolTextTest, MessagesShowControlsAndBytesThatAreNoUtf8Escaped) {
  const struct {
    std::string message;
    std::string shown;
  } cases[] = {
      {"plain caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80",
       "plain caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80"},
      {"x\x1B]0;title\x07\x1B[2J", "x\\u001B]0;title\\u0007\\u001B[2J"},
      {"a\nb\rc\td\x7F", "a\\u000Ab\\u000Dc\\u0009d\\u007F"},
      {"c1 \xC2\x9B"
       "2J \xC2\x85 and \xC2\xA0",
       "c1 \\u009B2J \\u0085 and \xC2\xA0"},
      {"raw \x9B \xFF\xFE", "raw \\x9B \\xFF\\xFE"},
      {"overlong \xC0\xAF, surrogate \xED\xA0\x80, cut \xE2\x80",
       "overlong \\xC0\\xAF, surrogate \\xED\\xA0\\x80, cut \\xE2\\x80"},
      {std::string("nul \0 inside", 12), "nul \\u0000 inside"},
  };
  for (const auto& c : cases) EXPECT_EQ(morvanite::tools::Printable(c.message), c.shown) << c.shown;
}

// The path and the name in it are cut separately. For the first case the path's 200 bytes are the
// slash and 199 letters, the name's are 200 letters. The last case is exactly 200 bytes, so it has
// no ellipsis; its 200 units are reported before the colon it also holds.
TEST(ToolTextTest, RefusalsQuoteAnOversizedPathByItsStart) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string huge = "/" + std::string(5'000'000, 'A');
  // The loop adds two bytes at a time to the first one and stops at 401: one letter and 200 pairs,
  // hence 201 units. A cut at 200 bytes would keep the lead byte at offset 199 without its
  // continuation, so the quote ends at 199.
  std::string wide = "a";
  while (wide.size() < 400) wide += "\xC3\xA9";  // é: byte 200 is the second of a pair
  struct Case {
    std::string path;
    std::string problem;
  };
  const Case cases[] = {
      {huge, "\"" + huge.substr(0, 200) + ellipsis + "\": the name \"" + huge.substr(1, 200) +
                 ellipsis + "\" has 5000000 UTF-16 units, more than 31"},
      {wide, "\"" + wide.substr(0, 199) + ellipsis + "\": the name \"" + wide.substr(0, 199) +
                 ellipsis + "\" has 201 UTF-16 units, more than 31"},
      {std::string(199, 'b') + ":", "\"" + std::string(199, 'b') + ":\": the name \"" +
                                        std::string(199, 'b') +
                                        ":\" has 200 UTF-16 units, more than 31"},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_EQ(ParseElementPath(c.path, &problem), std::nullopt);
    EXPECT_EQ(problem, c.problem) << problem.size();
  }
  // And so does a manifest line's refusal, which quotes its path.
  std::string problem;
  // The line is well formed up to its path, so the refusal comes from the path and not from an
  // earlier field.
  EXPECT_FALSE(morvanite::tools::ParseManifestLine(
                   "stream 0000000000000000 0000000000000000 " + huge, &problem)
                   .has_value());
  // Two quotes of 200 bytes and a three-byte ellipsis take 406 bytes, which leaves room for the
  // wording, while the uncut path would be millions of bytes over.
  EXPECT_LT(problem.size(), 600U);
  EXPECT_NE(problem.find(huge.substr(0, 200) + ellipsis), std::string::npos) << problem;
}

TEST(ToolTextTest, NamesPrintAsUtf8WithEscapesThatParseBack) {
  struct Case {
    OleString name;
    const char* shown;
  };
  const Case cases[] = {
      {Units({'k', 'e', 'l', 'p'}), "kelp"},
      {Units({0x05, 'S', 'u', 'm'}), "\\u0005Sum"},
      {Units({'a', 0x7F, 'b'}), "a\\u007Fb"},
      {Units({'c', 'a', 'f', 0xE9, ' '}), "caf\xC3\xA9\\u0020"},
      {Units({' ', ' ', 'a', ' '}), "\\u0020\\u0020a\\u0020"},
      // Blanks inside a name stay, but never two spaces, the listing's separator.
      {Units({'a', ' ', 'b', ' ', ' ', ' ', 'c'}), "a b \\u0020\\u0020c"},
      {Units({0xA0, 'a', 0xA0, 'b', 0x3000}),
       "\\u00A0a\xC2\xA0"
       "b\\u3000"},
      {Units({0x2003, 0x200B}), "\\u2003\\u200B"},
      // C1 controls, line separators and marks that reorder what follows them.
      {Units({'a', 0x85, 'b', 0x9F}), "a\\u0085b\\u009F"},
      {Units({'a', 0x2028, 'b', 0x2029}), "a\\u2028b\\u2029"},
      {Units({0x202E, 'a', 0x2066, 0x200F}), "\\u202Ea\\u2066\\u200F"},
      // A leading digit run stays: a numbered line is the depth, one space, then the name.
      {Units({'1', '7', ' ', 'x'}), "17 x"},
      {Units({0xD83D, 0xDE00, 'x'}), "\xF0\x9F\x98\x80x"},
      {Units({'a', 0xD83D, 'b', 0xDE00}), "a\\uD83Db\\uDE00"},
      {Units({0xDBFF}), "\\uDBFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayName(c.name), c.shown);
    // Expecting a vector of one name also proves that nothing in the shown form reads as a
    // separator.
    EXPECT_EQ(ParseElementPath(c.shown), std::vector<OleString>{c.name}) << c.shown;
  }
  // A name another writer stored with a separator prints unambiguously, though no path can name
  // it: the API refuses such names.
  const OleString separators = Units({'a', '/', '\\', 'b'});
  // The backslash has to be escaped along with the slash: left alone, a name holding a backslash
  // and then u0041 would print just like the escape for "A".
  EXPECT_EQ(DisplayName(separators), "a\\u002F\\u005Cb");
  EXPECT_EQ(ParseElementPath(DisplayName(separators)), std::nullopt);
}

// The code is eight upper-case hex digits. A code without a known name shows as the digits alone,
// with no blank after them.
TEST(ToolTextTest, ResultCodesShowTheirHexAndName) {
  EXPECT_EQ(morvanite::tools::HresultText(STG_E_FILENOTFOUND), "0x80030002 STG_E_FILENOTFOUND");
  EXPECT_EQ(morvanite::tools::HresultText(STG_E_DOCFILECORRUPT), "0x80030109 STG_E_DOCFILECORRUPT");
  EXPECT_EQ(morvanite::tools::HresultText(E_OUTOFMEMORY), "0x8007000E E_OUTOFMEMORY");
  EXPECT_EQ(morvanite::tools::HresultText(static_cast<HRESULT>(0x80031234)), "0x80031234");
}

// Widens each char to one unit, which is right only below 0x80, where the byte and the UTF-16 unit
// have the same value. Text with other characters, or with a NUL, goes through Units.
OleString Ascii(const char* text) {
  return OleString(text, text + std::char_traits<char>::length(text));
}

struct Named {
  OleString element;
  const char* host;
};

// An escape is % and four hex digits for one unit, five bytes in all, so 31 escaped units take
// 155. Only the last dot or space of a name is escaped: ".." becomes ".%002E", and no element is
// ever written as "." or "..", which mean directories to the host.
TEST(HostNameTest, AwkwardNamesAreEscapedAndReadBackExactly) {
  // The percent sign itself is escaped so that reading back is exact: the name %0041 is written
  // %00250041, whose first five bytes give back the % and leave 0041 as plain text. Written
  // unchanged it would read back as "A". For the same reason no element is written as %manifest.
  const Named cases[] = {
      {Ascii("plain"), "plain"},
      {Ascii("."), "%002E"},
      {Ascii(".."), ".%002E"},
      {Ascii("..."), "..%002E"},
      {Ascii(".hidden"), ".hidden"},
      {Ascii("end "), "end%0020"},
      {Ascii(" start"), " start"},
      {Ascii("%"), "%0025"},
      {Ascii("%0041"), "%00250041"},
      {Ascii("%manifest"), "%0025manifest"},
      {Ascii("a*b?c"), "a%002Ab%003Fc"},
      {Ascii("<\"|>"), "%003C%0022%007C%003E"},
      {Ascii("a/b\\c:d"), "a%002Fb%005Cc%003Ad"},
      {Units({0x05, 'S'}), "%0005S"},
      {Units({'t', 0x09, 0x7F}), "t%0009%007F"},
      {Units({0}), "%0000"},
      {Units({'c', 'a', 'f', 0xE9}), "caf\xC3\xA9"},
      {Units({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
      {Units({'x', 0xD800}), "x%D800"},
      {Units({0xDC00, 'x'}), "%DC00x"},
      {Units({0xDE00, 0xD83D}), "%DE00%D83D"},
  };
  for (const Named& c : cases) {
    EXPECT_EQ(HostName(c.element), c.host) << c.host;
    const std::optional<OleString> back = ElementName(c.host);
    EXPECT_TRUE(back == c.element) << c.host;
  }
  // A name of the most units, each escaped, still fits a host file system's 255 bytes.
  EXPECT_LE(HostName(OleString(31, u'*')).size(), 255U);
}

TEST(HostNameTest, NamesThatNoElementIsWrittenAsAreRefused) {
  // A % without four hex digits after it is refused, and this takes in %manifest too. The last two
  // are not valid UTF-8.
  for (const char* host : {"%", "a%", "%00", "%002", "%zzzz", "%manifest", "\xFF", "\xC3"}) {
    EXPECT_FALSE(ElementName(host).has_value()) << host;
  }
  // A hand-made name that needed no escape reads as what it says.
  EXPECT_TRUE(ElementName("a:b") == Ascii("a:b"));
  // Reading takes lower-case digits though writing uses upper-case ones, so two host names can
  // stand for one element: %002e and %002E are both ".".
  EXPECT_TRUE(ElementName("%002e") == Ascii("."));
}

TEST(ManifestTest, LinesReadBackAsTheyWereWritten) {
  ManifestEntry root;
  root.storage = true;
  // A FILETIME lists its low half first, but the line prints the high half first: {0x89ABCDEF,
  // 0x01D9ABCD} becomes 01D9ABCD89ABCDEF. The created time comes before the modified one. The path
  // is left empty, which is the root and is written as "/".
  root.metadata = {{0x01234567, 0x89AB, 0xCDEF, {1, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
                   0xA5A50F0F,
                   {0xFFFFFFFF, 0xFFFFFFFF},
                   {0x89ABCDEF, 0x01D9ABCD}};
  // A stream's line carries no class id or state bits, so those stay at their defaults here; other
  // values would be lost and fail the comparison below.
  ManifestEntry stream;
  stream.path = {Ascii(" spaced "), Units({0x05, 'S'}), Ascii("end ")};
  stream.metadata.created = {1, 2};
  EXPECT_EQ(morvanite::tools::ManifestLine(root),
            "storage {01234567-89AB-CDEF-0123-456789ABCDEF} A5A50F0F FFFFFFFFFFFFFFFF "
            "01D9ABCD89ABCDEF /\n");
  const std::string written = morvanite::tools::ManifestLine(stream);
  EXPECT_EQ(written,
            "stream 0000000200000001 0000000000000000 /\\u0020spaced\\u0020/\\u0005S/end\\u0020\n");
  for (const ManifestEntry& entry : {root, stream}) {
    const std::string line = morvanite::tools::ManifestLine(entry);
    std::string problem;
    // The written line ends in a newline, which the parser is not given.
    const std::optional<ManifestEntry> back =
        morvanite::tools::ParseManifestLine(line.substr(0, line.size() - 1), &problem);
    // An assertion that ends the test, since the lines below dereference the result.
    ASSERT_TRUE(back.has_value()) << line << problem;
    EXPECT_EQ(back->storage, entry.storage);
    EXPECT_TRUE(back->path == entry.path) << line;
    EXPECT_EQ(back->metadata.clsid, entry.metadata.clsid);
    EXPECT_EQ(back->metadata.state_bits, entry.metadata.state_bits);
    EXPECT_EQ(back->metadata.created.dwLowDateTime, entry.metadata.created.dwLowDateTime);
    EXPECT_EQ(back->metadata.created.dwHighDateTime, entry.metadata.created.dwHighDateTime);
    EXPECT_EQ(back->metadata.modified.dwLowDateTime, entry.metadata.modified.dwLowDateTime);
    EXPECT_EQ(back->metadata.modified.dwHighDateTime, entry.metadata.modified.dwHighDateTime);
  }
}

TEST(ManifestTest, MalformedLinesAreRefusedWithTheReason) {
  struct Case {
    const char* line;
    const char* why;
  };
  // Each line is right up to the field it tests, because the reason names the first field that
  // fails: the kind, the class id with its braces, eight digits of state bits, two times of
  // sixteen digits, then the path. The path follows the same rules as one typed on the command
  // line.
  const Case cases[] = {
      {"", "no \"storage\" or \"stream\" first"},
      {"file 0000000000000000 0000000000000000 /a", "no \"storage\" or \"stream\" first"},
      {"storage 01234567-89AB-CDEF-0123-456789ABCDEF 00000000 0000000000000000 0000000000000000 /",
       "no class id"},
      {"storage {01234567-89AB-CDEF-0123-456789ABCDEG} 00000000 0000000000000000 0000000000000000 "
       "/",
       "no class id"},
      {"storage {01234567-89AB-CDEF-0123-456789ABCDEF} 0000000 0000000000000000 0000000000000000 /",
       "no state bits"},
      {"stream 000000000000000 0000000000000000 /a", "no times"},
      {"stream 0000000000000000 000000000000000X /a", "no times"},
      {"stream 0000000000000000 0000000000000000", "no path starting with \"/\""},
      {"stream 0000000000000000 0000000000000000 a", "no path starting with \"/\""},
      {"stream 0000000000000000 0000000000000000 /a//b", "not an element path"},
      {"stream 0000000000000000 0000000000000000 /a:b", "not an element path"},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_FALSE(morvanite::tools::ParseManifestLine(c.line, &problem).has_value()) << c.line;
    EXPECT_NE(problem.find(c.why), std::string::npos) << c.line << ": " << problem;
  }
}

}  // namespace

namespace {

// Splits a 64-bit count into the halves of a FILETIME, low first: 0x0000000200000001 becomes {1,
// 2}.
FILETIME Ticks(std::uint64_t ticks) {
  return {static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

TEST(ToolTextTest, TimesShowAsIso8601InUtc) {
  struct Case {
    std::uint64_t ticks;  // of 100 ns since 1601-01-01
    const char* shown;
  };
  // The fraction drops its trailing zeros, and its point too when nothing is left: 5000000 ticks
  // show as .5. The last case has all 64 bits set, so the count must be taken as unsigned. The
  // second is 364 whole days, which is the last day of 1601, not the first of 1602.
  const Case cases[] = {
      {1, "1601-01-01T00:00:00.0000001Z"},
      {314496000000000, "1601-12-31T00:00:00Z"},
      {94405824000000000, "1900-03-01T00:00:00Z"},   // 1900 has no leap day
      {125962560000000000, "2000-02-29T00:00:00Z"},  // 2000 has
      {133801200000000000, "2024-12-31T12:00:00Z"},  // the last day of a leap year
      {134424193415000000, "2026-12-22T13:22:21.5Z"},
      {157521023990000000, "2100-03-01T23:59:59Z"},
      {2650467743999999999, "9999-12-31T23:59:59.9999999Z"},  // the last of four digits
      {2650467744000000000, "+10000-01-01T00:00:00Z"},        // then ISO 8601's expanded form
      {0x7FFFFFFFFFFFFFFF, "+30828-09-14T02:48:05.4775807Z"},
      {0xFFFFFFFFFFFFFFFF, "+60056-05-28T05:36:10.9551615Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeText(Ticks(c.ticks)), c.shown) << c.ticks;
  // Zero gives no text at all, though one tick more gives a time in 1601.
  EXPECT_EQ(TimeText(Ticks(0)), std::nullopt);  // never set
  // The first three fields print as whole numbers and the last eight bytes one by one in order,
  // with a hyphen after the second.
  const CLSID clsid = {
      0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(ClsidText(clsid), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
}

// The calls name only keys, values and brackets; the writer puts in the colons and commas itself,
// so none may follow a key or an opening bracket.
TEST(ToolTextTest, JsonTextIsEscapedAndSeparated) {
  JsonWriter json;
  json.BeginObject();
  json.Key("a\"b\\");
  // Quotes, backslashes and characters below 0x20 are escaped, the common ones in their short form
  // such as \n. The slash, 0x7F and text beyond ASCII pass through unchanged.
  json.String(std::string_view("q\"\\/\n\t\r\x01\x1F\x7F caf\xC3\xA9"));
  json.Key("names");
  json.BeginArray();
  // A lone surrogate has no UTF-8 form, so it is written as an escape and its value is kept; the
  // pair in the next string becomes one four-byte character.
  json.String(Units({'x', 0xD800, 'y', 0xDE00}));  // unpaired surrogates
  json.String(Units({0xD83D, 0xDE00, 0x05}));      // a pair, and a control character
  // Empty containers as elements: each needs a comma before it and none inside.
  json.BeginObject();
  json.EndObject();
  json.BeginArray();
  json.EndArray();
  json.EndArray();
  json.Key("n");
  // The largest 64-bit value, which would come out as -1 if the writer took it as signed.
  json.Number(18446744073709551615ULL);
  json.Key("t");
  json.Bool(true);
  json.Key("f");
  json.Bool(false);
  json.Key("z");
  json.Null();
  json.EndObject();
  EXPECT_EQ(json.Text(),
            "{\"a\\\"b\\\\\":\"q\\\"\\\\/\\n\\t\\r\\u0001\\u001F\x7F caf\xC3\xA9\","
            "\"names\":[\"x\\uD800y\\uDE00\",\"\xF0\x9F\x98\x80\\u0005\",{},[]],"
            "\"n\":18446744073709551615,\"t\":true,\"f\":false,\"z\":null}");
}

}  // namespace
}  // namespace morvanite::testing
