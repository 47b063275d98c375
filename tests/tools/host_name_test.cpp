// Element names as host file names and metadata as manifest lines: each written the one way and
// read back exactly, and what is not written so refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/com.h"
#include "tools/host_name.h"
#include "tools/manifest.h"
#include "tools/ole_text.h"

namespace {

using morvanite::tools::ElementName;
using morvanite::tools::HostName;
using morvanite::tools::ManifestEntry;
using morvanite::tools::OleString;

// Builds a name from raw UTF-16 code units, for what a literal can't show plainly: control
// characters, lone surrogates and a zero unit, which push_back keeps as part of the name instead
// of ending it.
OleString Units(std::initializer_list<unsigned> units) {
  OleString text;
  for (const unsigned unit : units) text.push_back(static_cast<OLECHAR>(unit));
  return text;
}

// Widens char by char up to the terminating zero, so it suits bytes below 0x80 only; other names
// go through Units.
OleString Ascii(const char* text) {
  return OleString(text, text + std::char_traits<char>::length(text));
}

// An element name and the one host name expected for it, compared in both directions.
struct Named {
  OleString element;
  const char* host;
};

TEST(HostNameTest, AwkwardNamesAreEscapedAndReadBackExactly) {
  // In a name of dots only the last is escaped, so ".." becomes ".%002E". A percent sign is itself
  // escaped, which keeps an element named "%0041" apart from an escaped "A". The pair D83D DE00 is
  // U+1F600 and comes out as four UTF-8 bytes; the same units reversed form no pair, so each is
  // escaped alone.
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
    // A refused name comes back as an empty optional, which equals no OleString, so the comparison
    // below also fails on a refusal.
    const std::optional<OleString> back = ElementName(c.host);
    EXPECT_TRUE(back == c.element) << c.host;
  }
  // A name of the most units, each escaped, still fits a host file system's 255 bytes.
  EXPECT_LE(HostName(OleString(31, u'*')).size(), 255U);
}

TEST(HostNameTest, NamesThatNoElementIsWrittenAsAreRefused) {
  // An escape needs four hex digits: "%002" is short and "%zzzz" has none. "%manifest" fails
  // likewise, so the manifest's own file name can't be taken for an element. The last two are not
  // UTF-8: FF never occurs in it, and C3 lacks its second byte.
  for (const char* host : {"%", "a%", "%00", "%002", "%zzzz", "%manifest", "\xFF", "\xC3"}) {
    EXPECT_FALSE(ElementName(host).has_value()) << host;
  }
  // A hand-made name that needed no escape reads as what it says.
  EXPECT_TRUE(ElementName("a:b") == Ascii("a:b"));
  // Lower-case digits are read too, though HostName writes upper case.
  EXPECT_TRUE(ElementName("%002e") == Ascii("."));
}

TEST(ManifestTest, LinesReadBackAsTheyWereWritten) {
  ManifestEntry root;
  root.storage = true;
  // Each time is given low half first but printed high half first: {0x89ABCDEF, 0x01D9ABCD} reads
  // 01D9ABCD89ABCDEF in the line. The path stays empty, which is the root and prints as "/".
  root.metadata = {{0x01234567, 0x89AB, 0xCDEF, {1, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
                   0xA5A50F0F,
                   {0xFFFFFFFF, 0xFFFFFFFF},
                   {0x89ABCDEF, 0x01D9ABCD}};
  ManifestEntry stream;
  // Within a path a leading space is escaped but a trailing one stays, so the line's end must not
  // be trimmed when it is read.
  stream.path = {Ascii(" spaced "), Units({0x05, 'S'}), Ascii("end ")};
  stream.metadata.created = {1, 2};
  EXPECT_EQ(morvanite::tools::ManifestLine(root),
            "storage {01234567-89AB-CDEF-0123-456789ABCDEF} A5A50F0F FFFFFFFFFFFFFFFF "
            "01D9ABCD89ABCDEF /\n");
  const std::string written = morvanite::tools::ManifestLine(stream);
  EXPECT_EQ(written, "stream 0000000200000001 0000000000000000 /\\u0020spaced /\\u0005S/end \n");
  for (const ManifestEntry& entry : {root, stream}) {
    const std::string line = morvanite::tools::ManifestLine(entry);
    std::string problem;
    const std::optional<ManifestEntry> back =
        morvanite::tools::ParseManifestLine(line.substr(0, line.size() - 1), &problem);
    // Stops the test here on a refusal, since the checks below dereference the optional.
    ASSERT_TRUE(back.has_value()) << line << problem;
    EXPECT_EQ(back->storage, entry.storage);
    EXPECT_TRUE(back->path == entry.path) << line;
    // A stream's line carries no class id or state bits, so for it these two checks need the
    // parser to leave the entry's defaults.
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
  // Each line departs from the form in one place, such as a missing brace, a G among the hex
  // digits, seven state digits instead of eight or an empty path component.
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
    // The expected reason need only occur somewhere in the message.
    EXPECT_NE(problem.find(c.why), std::string::npos) << c.line << ": " << problem;
  }
}

}  // namespace
