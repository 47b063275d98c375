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

TEST(NamesTest, LegalNamesAndTheirOrder) {
  const std::u16string longest(31, u'x');
  const std::u16string too_long(32, u'x');
  cfb::Name name;
  EXPECT_EQ(cfb::CheckName(longest.c_str(), &name), S_OK);
  EXPECT_EQ(cfb::CheckName(u"\005SummaryInformation", &name), S_OK);
  for (const char16_t* bad : {u"", u"a/b", u"a\\b", u"a:b", u"a!b", too_long.c_str()}) {
    EXPECT_EQ(cfb::CheckName(bad, &name), STG_E_INVALIDNAME) << std::u16string(bad).size();
  }
  EXPECT_EQ(cfb::CheckName(nullptr, &name), STG_E_INVALIDNAME);
  // Length first, then units after upper-casing.
  EXPECT_LT(cfb::CompareNames(u"zz", u"aaa"), 0);
  EXPECT_LT(cfb::CompareNames(u"abc", u"ABD"), 0);
  for (const auto& [a, b] :
       std::vector<std::pair<std::u16string, std::u16string>>{{u"abc", u"ABC"},
                                                              {u"\u00e9t\u00e9", u"\u00c9T\u00c9"},
                                                              {u"\u03b1", u"\u0391"},
                                                              {u"\u0436", u"\u0416"},
                                                              {u"\u0101", u"\u0100"}}) {
    EXPECT_EQ(cfb::CompareNames(a, b), 0);
  }
  EXPECT_NE(cfb::CompareNames(u"\xD801\xDC28", u"\xD801\xDC00"), 0) << "surrogates stay";
}

TEST(TreeTest, StaysBalancedAndValidThroughRandomInsertsAndDeletes) {
  auto disk = std::make_shared<MemoryDisk>();
  auto file = NewFile(disk);
  std::vector<std::u16string> names;
  for (int i = 0; i < 3000; ++i) {
    std::u16string n = u"n";
    for (int v = i * 7919 % 100003; v > 0; v /= 26)
      n.push_back(static_cast<char16_t>(u'a' + v % 26));
    names.push_back(n);
  }
  std::mt19937 random(7);
  std::shuffle(names.begin(), names.end(), random);
  for (const auto& n : names) PutStream(*file, kRootId, n, {});
  std::shuffle(names.begin(), names.end(), random);
  const std::size_t kept = names.size() / 2;
  for (std::size_t i = kept; i < names.size(); ++i) {
    ASSERT_EQ(file->DestroyElement(kRootId, names[i]), S_OK);
  }
  const auto check = [&](const CompoundFile& f, const char* when) {
    EXPECT_TRUE(cfb::IsValidTree(cfb::DirectoryProbe::Of(f), kRootId)) << when;
    const double bound = 2 * std::log2(static_cast<double>(kept) + 1);
    EXPECT_LE(static_cast<double>(cfb::TreeDepth(cfb::DirectoryProbe::Of(f), kRootId)), bound)
        << when;
    const auto children = f.Children(kRootId);
    ASSERT_EQ(children.size(), kept) << when;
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
    for (int v = i * 7919 % 10007 + 1; v > 0; v /= 37)
      n.push_back(u"aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789_"[v % 37]);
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
  std::vector<std::u16string> order(names.begin(),
                                    names.begin() + static_cast<std::ptrdiff_t>(kept));
  const auto before = [](const std::u16string& a, const std::u16string& b) {
    return cfb::CompareNames(a, b) < 0;
  };
  std::sort(order.begin(), order.end(), before);

  const auto first = file->NextElement(kRootId, std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, order.front());
  for (const auto& from : names) {  // kept names and destroyed ones alike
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
