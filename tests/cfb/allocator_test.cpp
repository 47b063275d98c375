// The allocators' runs: a run of sectors handed out, marked or cleared in one step is the same
// as the single steps it stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/own/cfb/bitmap.h"
#include "platform/own/cfb/chain.h"
#include "platform/own/cfb/fat.h"

namespace morvanite::testing {
namespace {

using cfb::kEndOfChain;
using cfb::kFreeSect;

// Ranges across word and summary boundaries, set and cleared at random, beside a plain list of
// bits: every bit, every search and every run length agree.
TEST(SearchBitmapTest, RangesSetClearAndMeasureAsSingleBitsDo) {
  constexpr std::size_t kSize = 3 * 4096 + 77;
  std::mt19937 random(7);
  cfb::SearchBitmap bits;
  bits.Resize(kSize);
  std::vector<bool> model(kSize, false);
  for (int step = 0; step < 400; ++step) {
    const std::size_t first = random() % kSize;
    const std::size_t count = random() % 2 == 0 ? random() % 70 : random() % 5000;
    const std::size_t n = std::min(count, kSize - first);
    const bool set = random() % 2 == 0;
    if (set) {
      bits.SetRange(first, n);
    } else {
      bits.ClearRange(first, n);
    }
    for (std::size_t i = first; i < first + n; ++i) model[i] = set;
    const std::size_t at = random() % kSize;
    std::size_t next = at;
    while (next < kSize && !model[next]) ++next;
    ASSERT_EQ(bits.FindFrom(at), next < kSize ? next : cfb::SearchBitmap::kNone) << step;
    const std::size_t max = random() % 6000;
    std::size_t run = 0;
    while (run < max && at + run < kSize && model[at + run]) ++run;
    ASSERT_EQ(bits.RunFrom(at, max), run) << step << " at " << at;
  }
  for (std::size_t i = 0; i < kSize; ++i) ASSERT_EQ(bits.Test(i), model[i]) << i;
  EXPECT_EQ(bits.RunFrom(kSize, 10), 0U) << "nothing is set past the end";
}

// A FAT of 256 entries (two FAT sectors of 128) over the given pattern: used entries, committed
// free ones, a range lock, a limit on sector numbers.
struct Layout {
  const char* name;
  std::vector<std::uint32_t> used;
  std::vector<std::uint32_t> committed_free;  // free now, reached by the committed state
  std::uint32_t hint;
  std::size_t count;
  std::uint32_t range_lock = kFreeSect;
  std::uint32_t max_sectors = 1U << 20;
  std::size_t shrink_to = 256;  // the table dropped to this size after the commit
};

cfb::Fat Build(const Layout& layout) {
  std::vector<std::uint32_t> entries(256, kFreeSect);
  cfb::Bitmap committed(256);
  for (const std::uint32_t s : layout.used) {
    entries[s] = kEndOfChain;
    committed.Set(s);
  }
  for (const std::uint32_t s : layout.committed_free) committed.Set(s);
  cfb::Fat fat;
  fat.Reset(entries, committed, 128, layout.max_sectors, layout.range_lock);
  if (layout.shrink_to < 256) fat.Shrink(layout.shrink_to);
  return fat;
}

TEST(FatRunTest, ARunIsWhatAllocateHandsOutOneByOne) {
  const std::vector<Layout> kLayouts = {
      {"a free hint inside the table", {0, 1, 2, 30}, {}, 10, 40},
      {"a used hint: from the lowest free sector", {0, 1, 2, 3}, {}, 2, 5},
      {"up to the table's end and past it", {0, 1}, {}, 250, 300},
      {"a committed sector stops it", {0}, {20}, 5, 100},
      {"past the end after a shrink, short of a committed sector",
       {0},
       {140},
       128,
       30,
       kFreeSect,
       1U << 20,
       128},
      {"the range lock stops it", {0}, {}, 250, 20, 260},
      {"the range lock at the end is stepped over", {0}, {}, 256, 4, 256},
      {"the limit on sector numbers stops it", {0}, {}, 250, 50, kFreeSect, 270},
      {"one sector", {0, 1}, {}, 2, 1},
  };
  for (const Layout& layout : kLayouts) {
    cfb::Fat runs = Build(layout);
    cfb::Fat singles = Build(layout);
    std::uint32_t first = 0;
    std::size_t taken = 0;
    ASSERT_EQ(runs.AllocateRun(layout.hint, layout.count, &first, &taken), S_OK) << layout.name;
    ASSERT_GE(taken, 1U) << layout.name;
    ASSERT_LE(taken, layout.count) << layout.name;
    // One by one: each sector where Allocate puts it with the last one as the hint, as long as
    // they stay in a row.
    std::vector<std::uint32_t> single;
    std::uint32_t hint = layout.hint;
    while (single.size() < layout.count) {
      const cfb::Fat before = singles;
      std::uint32_t s = 0;
      if (singles.Allocate(hint, kEndOfChain, &s) != S_OK) break;
      if (!single.empty() && s != single.back() + 1) {
        singles = before;
        break;
      }
      if (!single.empty()) singles.Set(single.back(), s);
      single.push_back(s);
      hint = s + 1;
    }
    ASSERT_EQ(taken, single.size()) << layout.name;
    EXPECT_EQ(first, single.front()) << layout.name;
    for (std::size_t i = 0; i < taken; ++i) {
      const std::uint32_t s = first + static_cast<std::uint32_t>(i);
      EXPECT_FALSE(runs.IsCommitted(s)) << layout.name << " hands out committed sector " << s;
      EXPECT_EQ(runs.Next(s), i + 1 < taken ? s + 1 : kEndOfChain) << layout.name << " at " << s;
    }
    EXPECT_EQ(runs.size(), singles.size()) << layout.name << ": the table grows alike";
    auto dirty = runs.Dirty().List();
    auto expected = singles.Dirty().List();
    std::sort(dirty.begin(), dirty.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dirty, expected) << layout.name << ": the same FAT sectors are to be written";
    // What is left allocatable is the same too: the next sector handed out agrees.
    std::uint32_t next_run = 0;
    std::uint32_t next_single = 0;
    ASSERT_EQ(runs.Allocate(0, kEndOfChain, &next_run), S_OK) << layout.name;
    ASSERT_EQ(singles.Allocate(0, kEndOfChain, &next_single), S_OK) << layout.name;
    EXPECT_EQ(next_run, next_single) << layout.name;
  }
}

TEST(FatRunTest, AChainGrowsByRunsAndTheFatLinksIt) {
  cfb::Fat fat = Build({"", {0, 1, 40, 41}, {}, 0, 0});
  cfb::Chain chain;
  ASSERT_EQ(chain.Resize(fat, 200), S_OK);
  ASSERT_EQ(chain.size(), 200U);
  // From sector 2 to 39, then on from 42 past the table's end.
  EXPECT_EQ(chain[0], 2U);
  EXPECT_EQ(chain[37], 39U);
  EXPECT_EQ(chain[38], 42U);
  EXPECT_EQ(chain[199], 203U);
  std::uint32_t s = chain.Start();
  for (std::size_t i = 0; i < chain.size(); ++i) {
    ASSERT_EQ(s, chain[i]) << i;
    s = fat.Next(s);
  }
  EXPECT_EQ(s, kEndOfChain);
}

}  // namespace
}  // namespace morvanite::testing
