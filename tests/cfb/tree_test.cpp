// Names, their order, and the trees that keep a storage's children.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

#include "platform/own/cfb/tree.h"
#include "tests/support/engine_helpers.h"

namespace morvanite::testing {
namespace {

using cfb::kRootId;

// CheckName is tried on both sides of its limits, then CompareNames by the sign of its result:
// negative when the first name sorts earlier, zero when the two count as the same name. The trees
// rely on that sign, both to place a child and to find it again.
TEST(NamesTest, LegalNamesAndTheirOrder) {
  // 31 units is the longest name accepted and 32 is the first length refused, so this pair pins
  // the limit exactly.
  const std::u16string longest(31, u'x');
  const std::u16string too_long(32, u'x');
  cfb::Name name;
  EXPECT_EQ(cfb::CheckName(longest.c_str(), &name), S_OK);
  // A control character is legal in a name. The octal escape stops after three digits, so the S
  // that follows stays a letter of its own.
  EXPECT_EQ(cfb::CheckName(u"\005SummaryInformation", &name), S_OK);
  for (const char16_t* bad : {u"", u"a/b", u"a\\b", u"a:b", u"a!b", too_long.c_str()}) {
    EXPECT_EQ(cfb::CheckName(bad, &name), STG_E_INVALIDNAME) << std::u16string(bad).size();
  }
  // A null pointer has to come back as an ordinary bad name, with the same code as the empty one.
  EXPECT_EQ(cfb::CheckName(nullptr, &name), STG_E_INVALIDNAME);
  // Length first, then units after upper-casing.
  EXPECT_LT(cfb::CompareNames(u"zz", u"aaa"), 0);
  // This case fails if raw units are compared: 'a' (0x61) is above 'A' (0x41), which would put
  // "abc" last. After upper-casing, the first difference is C against D.
  EXPECT_LT(cfb::CompareNames(u"abc", u"ABD"), 0);
  // Two names are equal when both sides map to the same upper-case units, even if neither is
  // itself upper case: U+01C6 and U+01C5 meet at U+01C4, and dotless i meets plain i at I.
  for (const auto& [a, b] :
       std::vector<std::pair<std::u16string, std::u16string>>{{u"abc", u"ABC"},
                                                              {u"\u00e9t\u00e9", u"\u00c9T\u00c9"},
                                                              {u"\u03b1", u"\u0391"},
                                                              {u"\u0436", u"\u0416"},
                                                              {u"\u0101", u"\u0100"},
                                                              {u"\u00b5m", u"\u039cM"},
                                                              {u"\u0561\u0562", u"\u0531\u0532"},
                                                              {u"\u10d0", u"\u1c90"},
                                                              {u"\u01c6", u"\u01c5"},
                                                              {u"\u0131", u"i"},
                                                              {u"\uff41", u"\uff21"}}) {
    EXPECT_EQ(cfb::CompareNames(a, b), 0);
  }
  EXPECT_NE(cfb::CompareNames(u"\u00df", u"s"), 0) << "sharp s is no s";
  // The two pairs encode U+10428 and U+10400, a small letter and its capital. Mapping goes by
  // single units, and a lone surrogate maps to itself, so DC28 and DC00 still differ and the names
  // stay distinct.
  EXPECT_NE(cfb::CompareNames(u"\xD801\xDC28", u"\xD801\xDC00"), 0) << "surrogates stay";
}

// Unicode's simple upper-case mapping, unit by unit: letters other blocks than Latin and Greek
// hold, the title-case digraphs, letters whose full mapping is several (kept, or their single
// title-case form), and what has no mapping at all.
TEST(NamesTest, UpperCasesEachUnitByTheSimpleMapping) {
  struct Case {
    char16_t unit;
    char16_t upper;
    const char* what;
  };
  constexpr Case kCases[] = {
      {u'q', u'Q', "ASCII"},
      {u'Q', u'Q', "an upper-case letter stays"},
      {u'1', u'1', "a digit stays"},
      {0x00B5, 0x039C, "micro sign to capital mu"},
      {0x00E4, 0x00C4, "a with diaeresis"},
      {0x00F7, 0x00F7, "division sign stays"},
      {0x00FF, 0x0178, "y with diaeresis, capital in Latin Extended-A"},
      {0x00DF, 0x00DF, "sharp s stays (its full mapping is SS)"},
      {0x1E9E, 0x1E9E, "capital sharp s stays"},
      {0x0131, 0x0049, "dotless i to I"},
      {0x017F, 0x0053, "long s to S"},
      {0x0149, 0x0149, "n preceded by apostrophe stays"},
      {0x01C4, 0x01C4, "DZ with caron stays"},
      {0x01C5, 0x01C4, "title-case Dz with caron"},
      {0x01C6, 0x01C4, "dz with caron"},
      {0x0250, 0x2C6F, "turned a, capital in Latin Extended-C"},
      {0x03AC, 0x0386, "alpha with tonos"},
      {0x03C2, 0x03A3, "final sigma"},
      {0x03C3, 0x03A3, "sigma"},
      {0x03A9, 0x03A9, "capital omega stays"},
      {0x0345, 0x0399, "combining ypogegrammeni to iota"},
      {0x1FB3, 0x1FBC, "alpha with ypogegrammeni to its title-case form"},
      {0x1FBC, 0x1FBC, "alpha with prosgegrammeni stays"},
      {0x1FB2, 0x1FB2, "alpha with varia and ypogegrammeni stays"},
      {0x1F80, 0x1F88, "alpha with psili and ypogegrammeni"},
      {0x0436, 0x0416, "Cyrillic zhe"},
      {0x0452, 0x0402, "Cyrillic dje"},
      {0x0561, 0x0531, "Armenian ayb"},
      {0x0586, 0x0556, "Armenian feh"},
      {0x0587, 0x0587, "Armenian ech yiwn ligature stays"},
      {0x10D0, 0x1C90, "Georgian an to Mtavruli"},
      {0x2D00, 0x10A0, "Georgian Nuskhuri to Asomtavruli"},
      {0x1D79, 0xA77D, "insular g"},
      {0x1EA1, 0x1EA0, "a with dot below"},
      {0x1EF9, 0x1EF8, "y with tilde"},
      {0x2170, 0x2160, "small Roman numeral one"},
      {0x24D0, 0x24B6, "circled a"},
      {0x2C30, 0x2C00, "Glagolitic azu"},
      {0xA641, 0xA640, "Cyrillic zemlya"},
      {0xA7B5, 0xA7B4, "beta"},
      {0xAB70, 0x13A0, "Cherokee small a"},
      {0xFB00, 0xFB00, "ff ligature stays"},
      {0xFF41, 0xFF21, "full-width a"},
      {0xFF5A, 0xFF3A, "full-width z"},
      {0xD801, 0xD801, "high surrogate"},
      {0xDC28, 0xDC28, "low surrogate"},
      {0xE000, 0xE000, "private use"},
      {0xFFFF, 0xFFFF, "last unit"},
  };
  for (const Case& c : kCases) {
    // The casts make both sides plain numbers, so a failure shows the code values, and the label
    // names the row.
    EXPECT_EQ(static_cast<unsigned>(cfb::UpperUnit(c.unit)), static_cast<unsigned>(c.upper))
        << c.what;
  }
}

// A storage takes no two names that compare equal, in any block.
TEST(NamesTest, NamesEqualButForCaseCannotStandSideBySide) {
  auto disk = std::make_shared<MemoryDisk>();
  auto file = NewFile(disk);
  // All pairs go into the same root storage, so a pair added here must not compare equal to a name
  // from another pair, or its first create fails.
  for (const auto& [first, second] :
       std::vector<std::pair<std::u16string, std::u16string>>{{u"Stra\u00dfe", u"STRA\u00dfE"},
                                                              {u"\u00b5", u"\u039c"},
                                                              {u"\u1ea1", u"\u1ea0"},
                                                              {u"\u0565", u"\u0535"}}) {
    std::uint32_t id = 0;
    ASSERT_EQ(file->CreateElement(kRootId, first, cfb::ElementType::kStream, false, &id), S_OK);
    EXPECT_EQ(file->CreateElement(kRootId, second, cfb::ElementType::kStream, false, &id),
              STG_E_FILEALREADYEXISTS);
    // Looking up the second spelling must reach the element made under the first, and the stored
    // name must keep the case it was created with. The refused create may not have replaced or
    // renamed it.
    ASSERT_EQ(file->Find(kRootId, second, &id), S_OK);
    EXPECT_EQ(file->GetElement(id).name, first);
  }
}

TEST(TreeTest, StaysBalancedAndValidThroughRandomInsertsAndDeletes) {
  auto disk = std::make_shared<MemoryDisk>();
  auto file = NewFile(disk);
  std::vector<std::u16string> names;
  for (int i = 0; i < 3000; ++i) {
    std::u16string n = u"n";
    // Names must be distinct, or the creates, deletes and counts below stop matching. Multiplying
    // by 7919 modulo the prime 100003 gives 3000 different values, written in base 26 with the
    // lowest digit first. For i = 1, 7919 has the digits 15, 18, 11, giving "npsl"; for i = 0 the
    // loop does not run and the name is just "n".
    for (int v = i * 7919 % 100003; v > 0; v /= 26)
      n.push_back(static_cast<char16_t>(u'a' + v % 26));
    names.push_back(n);
  }
  // The fixed seed makes a failing sequence repeatable with the same standard library.
  std::mt19937 random(7);
  std::shuffle(names.begin(), names.end(), random);
  for (const auto& n : names) PutStream(*file, kRootId, n, {});
  // Shuffling again makes the order of deletion independent of the order of insertion. From here
  // on the first half of the vector is what stays and the second half is what goes, and the check
  // below depends on that split.
  std::shuffle(names.begin(), names.end(), random);
  const std::size_t kept = names.size() / 2;
  for (std::size_t i = kept; i < names.size(); ++i) {
    ASSERT_EQ(file->DestroyElement(kRootId, names[i]), S_OK);
  }
  const auto check = [&](const CompoundFile& f, const char* when) {
    EXPECT_TRUE(cfb::IsValidTree(cfb::DirectoryProbe::Of(f), kRootId)) << when;
    // This is the height limit of a red-black tree with n nodes, 2 * log2(n + 1). For the 1500
    // names kept it is about 21.1, so a depth of 21 passes, while a tree that had degenerated into
    // a list would be far deeper.
    const double bound = 2 * std::log2(static_cast<double>(kept) + 1);
    EXPECT_LE(static_cast<double>(cfb::TreeDepth(cfb::DirectoryProbe::Of(f), kRootId)), bound)
        << when;
    const auto children = f.Children(kRootId);
    ASSERT_EQ(children.size(), kept) << when;
    // Strictly less, not less or equal: this proves both the order of the children and that no two
    // of them have equal names.
    for (std::size_t i = 1; i < children.size(); ++i) {
      EXPECT_LT(
          cfb::CompareNames(f.GetElement(children[i - 1]).name, f.GetElement(children[i]).name), 0);
    }
    std::uint32_t id = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(f.Find(kRootId, names[i], &id), i < kept ? S_OK : STG_E_FILENOTFOUND) << when;
    }
  };
  check(*file, "in memory");
  ASSERT_EQ(file->Commit(), S_OK);
  // The writer is released first, so the second check runs on a tree loaded from the disk's bytes
  // and not on the one held in memory.
  file.reset();
  check(*Reopen(disk, false), "reopened");
}

// The enumerator's step: from any name, present or not, the next child in name order, or none.
TEST(TreeTest, NextElementFollowsAnyNameInTheTreeOrder) {
  auto disk = std::make_shared<MemoryDisk>();
  auto file = NewFile(disk);
  std::vector<std::u16string> names;
  for (int i = 0; i < 600; ++i) {
    std::u16string n;
    // Adding 1 keeps v above zero, so no name is empty. The alphabet has 37 characters to match
    // the base, and its mixed case makes the order depend on upper-casing. For i = 1, v is 7920
    // with the digits 2, 29, 5, giving "c3F".
    for (int v = i * 7919 % 10007 + 1; v > 0; v /= 37)
      n.push_back(u"aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789_"[v % 37]);
    // Distinctness is judged by CompareNames, not by ==, because a storage refuses names that
    // differ only in case.
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::u16string& m) { return cfb::CompareNames(m, n) == 0; })) {
      names.push_back(n);
    }
  }
  std::mt19937 random(11);
  std::shuffle(names.begin(), names.end(), random);
  for (const auto& n : names) PutStream(*file, kRootId, n, {});
  const std::size_t kept = names.size() / 2;
  for (std::size_t i = kept; i < names.size(); ++i) {
    ASSERT_EQ(file->DestroyElement(kRootId, names[i]), S_OK);
  }
  // The kept names, sorted apart from the tree, are the reference against which each step of the
  // enumeration is compared.
  std::vector<std::u16string> order(names.begin(),
                                    names.begin() + static_cast<std::ptrdiff_t>(kept));
  // Sorting and searching must share this ordering, since upper_bound is only valid on a range
  // sorted by the same comparison.
  const auto before = [](const std::u16string& a, const std::u16string& b) {
    return cfb::CompareNames(a, b) < 0;
  };
  std::sort(order.begin(), order.end(), before);

  const auto first = file->NextElement(kRootId, std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, order.front());
  for (const auto& from : names) {  // kept names and destroyed ones alike
    // upper_bound finds the first kept name strictly after the given one. For a kept name that is
    // its successor; for a destroyed name it is the child that follows the place where it stood.
    // Past the last kept name there is none, and NextElement must return nothing.
    const auto at = std::upper_bound(order.begin(), order.end(), from, before);
    const auto next = file->NextElement(kRootId, from);
    if (at == order.end()) {
      EXPECT_FALSE(next);
    } else {
      ASSERT_TRUE(next);
      EXPECT_EQ(next->name, *at);
      EXPECT_TRUE(next->IsStream());
    }
  }
  // A stream has no children, and an id past the directory is no storage's.
  std::uint32_t stream = 0;
  ASSERT_EQ(file->Find(kRootId, order.front(), &stream), S_OK);
  EXPECT_FALSE(file->NextElement(stream, std::nullopt));
  EXPECT_FALSE(file->NextElement(1u << 30, std::nullopt));
}

}  // namespace
}  // namespace morvanite::testing
