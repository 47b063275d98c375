// The engine's invariant checks: each finds its rule broken, and the assertions at the
// transitions fire at the first change after the breakage.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/own/cfb/chain.h"
#include "platform/own/cfb/header.h"
#include "platform/own/cfb/invariants.h"
#include "platform/own/cfb/mini_fat.h"
#include "platform/own/cfb/sector_io.h"
#include "platform/own/cfb/tree.h"
#include "tests/support/memory_file_system.h"

namespace morvanite::testing {
namespace {

using cfb::Colour;
using cfb::Entry;
using cfb::EntryType;
using cfb::kEndOfChain;
using cfb::kNoStream;

#ifdef NDEBUG
// The three death tests skip themselves when this is false, as the death they expect would not
// come. The test of the tables calls its check directly and runs in either build.
constexpr bool kAssertions = false;
#else
constexpr bool kAssertions = true;
#endif

// A root whose tree holds count streams; names sort by their number.
cfb::Directory RootWith(std::size_t count) {
  cfb::Directory dir;
  dir.Reset({}, {}, {}, 4);
  Entry root;
  root.name = u"Root Entry";
  root.type = EntryType::kRoot;
  // The root goes in first so that it gets id 0, which the calls below pass as the parent.
  dir.Add(root, kNoStream);
  for (std::size_t i = 0; i < count; ++i) {
    Entry e;
    // Counting from 100000 keeps the names at six digits, so their order as text matches their
    // number: "100000" to "100007" for eight streams.
    const std::string n = std::to_string(100000 + i);
    e.name = std::u16string(n.begin(), n.end());
    e.type = EntryType::kStream;
    cfb::InsertChild(dir, 0, dir.Add(e, 0));
  }
  return dir;
}

// Follows left links from the top of the root's tree. The tree must hold at least one stream, or
// the first lookup would be made with kNoStream.
std::uint32_t Leftmost(const cfb::Directory& dir) {
  std::uint32_t at = dir.Get(0).child;
  while (dir.Get(at).left != kNoStream) at = dir.Get(at).left;
  return at;
}

std::uint32_t Rightmost(const cfb::Directory& dir) {
  std::uint32_t at = dir.Get(0).child;
  while (dir.Get(at).right != kNoStream) at = dir.Get(at).right;
  return at;
}

// A small tree is checked whole after each change, a large one along the changed path: a colour
// flipped far from the change is found either way, since it unbalances the root's two sides.
TEST(TreeInvariantDeathTest, AnInsertOrEraseAfterAColourWasBrokenAsserts) {
  if (!kAssertions) GTEST_SKIP() << "assertions are off in this build";
  for (const std::size_t count : {std::size_t{8}, std::size_t{600}}) {
    cfb::Directory dir = RootWith(count);
    const std::uint32_t leaf = Leftmost(dir);
    // The tree must hold before the flip, or the failures below could have another cause.
    ASSERT_TRUE(cfb::TreeHoldsAlong(dir, 0, cfb::PathUp(dir, leaf)));
    Entry& e = dir.Edit(leaf);
    // The flip changes by one the number of black nodes on each path through this node, while
    // paths elsewhere keep theirs, so the counts no longer agree.
    e.colour = e.colour == Colour::kRed ? Colour::kBlack : Colour::kRed;
    EXPECT_FALSE(cfb::TreeHoldsAlong(dir, 0, cfb::PathUp(dir, leaf))) << count;
    Entry last;
    // Seven digits starting with a 9 sort after all the names from RootWith, so the insert happens
    // at the far end from the broken node.
    last.name = u"9999999";
    last.type = EntryType::kStream;
    const std::uint32_t added = dir.Add(last, 0);
    EXPECT_DEATH(cfb::InsertChild(dir, 0, added), "engine invariant broken.*black") << count;
    // The insert above ran in the death test's child process, so here the new entry is still
    // outside the tree and the rightmost node is the last stream from RootWith.
    EXPECT_DEATH(cfb::EraseChild(dir, 0, Rightmost(dir)), "engine invariant broken.*black")
        << count;
  }
}

// A table that can drop the links it is asked to set: the fault a change to an allocator or to
// the chain's own steps could bring.
struct DroppingTable {
  // The real table does the work. The chain's methods take this wrapper in its place though it has
  // no base class, so its method names and signatures must stay those the chain calls.
  cfb::MiniFat table;
  bool drop = false;
  HRESULT Allocate(std::uint32_t hint, std::uint32_t value, std::uint32_t* sector) {
    return table.Allocate(hint, value, sector);
  }
  HRESULT AllocateStart(std::uint32_t align, std::uint32_t value, std::uint32_t* sector) {
    return table.AllocateStart(align, value, sector);
  }
  void Set(std::uint32_t sector, std::uint32_t value) {
    // Only links set through here are lost. Allocate and Free still reach the real table, so
    // sectors change hands while the links between them go stale.
    if (!drop) table.Set(sector, value);
  }
  void Free(std::uint32_t sector) { table.Free(sector); }
  std::uint32_t Next(std::uint32_t sector) const { return table.Next(sector); }
};

TEST(ChainInvariantDeathTest, AResizeOrMoveTheTableDoesNotFollowAsserts) {
  if (!kAssertions) GTEST_SKIP() << "assertions are off in this build";
  // Each case makes one change to a chain of four sectors while the table ignores Set. The return
  // values are dropped because the call is expected to die before returning.
  const std::vector<std::pair<const char*, std::function<void(cfb::Chain&, DroppingTable&)>>>
      kCases = {{"grow", [](cfb::Chain& c, DroppingTable& t) { (void)c.Resize(t, 8); }},
                {"shrink", [](cfb::Chain& c, DroppingTable& t) { (void)c.Resize(t, 2); }},
                {"move", [](cfb::Chain& c, DroppingTable& t) {
                   std::uint32_t moved = 0;
                   (void)c.Move(t, 2, &moved);
                 }}};
  for (const auto& [name, change] : kCases) {
    DroppingTable table;
    table.table.Reset({}, 128);
    cfb::Chain chain;
    ASSERT_EQ(chain.Resize(table, 4), S_OK);
    // Dropping starts only after the chain is built, so chain and table agree until the change
    // under test.
    table.drop = true;
    EXPECT_DEATH(change(chain, table), "the table links the chain held") << name;
  }
}

TEST(WriteRuleDeathTest, AWriteReachingASectorOfTheCommittedStateAsserts) {
  if (!kAssertions) GTEST_SKIP() << "assertions are off in this build";
  auto disk = std::make_shared<MemoryDisk>();
  const cfb::Header header;  // v3: 512-byte sectors
  cfb::SectorIo io(std::make_unique<MemoryFile>(disk), 0, header);
  // Only sector 3 belongs to the committed state. The bitmap has one bit for each of the 128 FAT
  // entries.
  cfb::Bitmap committed(128);
  committed.Set(3);
  cfb::Fat fat;
  fat.Reset(std::vector<std::uint32_t>(128, kEndOfChain), committed, 128, 1U << 20, cfb::kFreeSect);
  const std::vector<std::byte> sectors(std::size_t{3} * 512, std::byte{1});
  EXPECT_EQ(io.WriteSectors(fat, 0, sectors), S_OK) << "sectors 0 to 2 are free to write";
  // Three sectors from 2 cover 2, 3 and 4. The first is free to write, so the rule has to look at
  // the whole run and not just its start.
  EXPECT_DEATH((void)io.WriteSectors(fat, 2, sectors), "a write reaches a sector of the committed");
  // That is 2048 bytes. The write that dies runs in a child process and leaves this disk as the
  // first write left it.
  EXPECT_EQ(disk->bytes.size(), 4U * 512) << "the header's sector and sectors 0 to 2";
}

// Sectors: 0 the FAT, 1 the directory, 2-9 stream "a", 10-17 stream "b" (4096 bytes each).
struct Tables {
  // The fields are plain data that a case can break one at a time; Hold turns them into the
  // engine's types only when asked.
  std::vector<std::uint32_t> fat_entries;
  std::vector<Entry> entries;
  cfb::Chain dir_chain{std::vector<std::uint32_t>{1}};
  std::vector<std::uint32_t> fat_sectors = {0};

  // The sizes fit exactly, so one step more breaks a rule: 128 FAT entries of 4 bytes and 4
  // directory entries of 128 bytes each fill one 512-byte sector.
  Tables() : fat_entries(128, cfb::kFreeSect), entries(4) {
    fat_entries[0] = cfb::kFatSect;
    fat_entries[1] = kEndOfChain;
    // Each sector links to the next, except 9 and 17, which end the two chains of eight: 8 * 512
    // is 4096.
    for (std::uint32_t s = 2; s < 18; ++s) fat_entries[s] = s == 9 || s == 17 ? kEndOfChain : s + 1;
    entries[0].name = u"Root Entry";
    entries[0].type = EntryType::kRoot;
    for (const auto& [id, start] : {std::pair{1, 2U}, std::pair{2, 10U}}) {
      Entry& e = entries[id];
      e.name = id == 1 ? u"a" : u"b";
      e.type = EntryType::kStream;
      e.start = start;
      e.size = 4096;
    }
  }

  bool Hold() const {
    cfb::Fat fat;
    fat.Reset(fat_entries, cfb::Bitmap(fat_entries.size()), 128, 1U << 20, cfb::kFreeSect);
    cfb::MiniFat mini_fat;
    mini_fat.Reset({}, 128);
    cfb::Directory dir;
    // The two side vectors take their length from entries, so they still match when a case resizes
    // it.
    dir.Reset(entries, std::vector<std::uint32_t>(entries.size(), kNoStream),
              std::vector<std::uint32_t>(entries.size(), kNoStream), 4);
    // The directory's chain is set apart from the FAT's links, which lets a case make the two
    // disagree.
    dir.Sectors() = dir_chain;
    const cfb::Chain none;
    return cfb::TablesHold({fat, mini_fat, dir, fat_sectors, {}, none, none, 512, nullptr});
  }
};

TEST(TablesInvariantTest, EachBrokenRuleOfTheChainsIsFound) {
  // The unbroken tables must pass first, or a check that always failed would satisfy every case
  // below.
  ASSERT_TRUE(Tables().Hold());
  // Most cases change one number. Entry 17 set to 5 sends "b" into the middle of "a", 9 set to 2
  // returns "a" to its start, and 200 lies past the 128 entries. A size of 4097 needs a ninth
  // sector, and a fifth directory entry needs a second one.
  const std::vector<std::pair<const char*, std::function<void(Tables&)>>> kCases = {
      {"a chain runs into another", [](Tables& t) { t.fat_entries[17] = 5; }},
      {"a chain loops", [](Tables& t) { t.fat_entries[9] = 2; }},
      {"a chain leaves the table", [](Tables& t) { t.fat_entries[9] = 200; }},
      {"a chain ends in FREESECT", [](Tables& t) { t.fat_entries[9] = cfb::kFreeSect; }},
      {"a chain runs into the FAT", [](Tables& t) { t.fat_entries[9] = 0; }},
      {"a stream outgrows its chain", [](Tables& t) { t.entries[2].size = 4097; }},
      {"the FAT's sector is not marked", [](Tables& t) { t.fat_entries[0] = kEndOfChain; }},
      {"the directory held is not the one linked",
       [](Tables& t) {
         // The directory claims sectors 1 and 18, while the FAT still ends its chain at 1.
         t.dir_chain = cfb::Chain(std::vector<std::uint32_t>{1, 18});
       }},
      {"the directory outgrows its chain", [](Tables& t) { t.entries.resize(5); }},
  };
  for (const auto& [name, breaks] : kCases) {
    // Fresh tables for each case keep one breakage from hiding whether the next is found.
    Tables tables;
    breaks(tables);
    EXPECT_FALSE(tables.Hold()) << name;
  }
}

}  // namespace
}  // namespace morvanite::testing
