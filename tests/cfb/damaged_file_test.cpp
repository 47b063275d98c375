// Damaged and unusual files: each damage a clean error, with no allocation beyond what the file
// holds and a reason naming the structure, the place and the rule; each oddity other writers
// leave accepted; each disagreement of the header and the tables reported by check.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/own/cfb/check.h"
#include "platform/own/cfb/entry.h"
#include "platform/own/cfb/header.h"
#include "tests/support/engine_helpers.h"
#include "tests/support/largest_allocation.h"

namespace morvanite::testing {
namespace {

using cfb::kRootId;
using Bytes = std::vector<std::byte>;

// The base files are v3: 512-byte sectors.
constexpr std::size_t kBaseSector = cfb::kV3SectorSize;
// A sector number takes four bytes, so one FAT sector of 512 bytes describes 128 sectors.
constexpr std::size_t kPerFatSector = cfb::SectorNumbersPer(kBaseSector);
// Entries are 128 bytes long, four to a sector. The six entries of the base file therefore take
// two directory sectors, whose eight slots are the limit one of the cases names.
constexpr std::size_t kPerDirectorySector = kBaseSector / cfb::kEntrySize;

// Where things are in the base file, read from its own tables.
struct Layout {
  // Holds a reference, not a copy: what the setters store changes the disk itself, and what the
  // getters read is the file as it stands, damage included. The vector must outlive this object,
  // but it may be resized, since places are offsets and not pointers.
  explicit Layout(Bytes& b) : bytes(b) {}
  Bytes& bytes;
  std::uint32_t U32(std::size_t at) const { return cfb::Load32(bytes, at); }
  std::uint32_t U32(cfb::Field header_field) const { return cfb::Load32(bytes, header_field); }
  void Set32(std::size_t at, std::uint32_t v) { cfb::Store32(bytes, at, v); }
  void Set32(cfb::Field header_field, std::uint32_t v) { cfb::Store32(bytes, header_field, v); }
  // The header fills the first 512 bytes, so sector 0 starts at 512 and sector 3 at 2048.
  static std::size_t Sector(std::uint32_t s) { return (std::size_t{s} + 1) * kBaseSector; }
  // The FAT entry of sector s: the header lists the first 109 FAT sectors, the first DIFAT
  // sector the next 127.
  std::size_t Fat(std::uint32_t s) const {
    // Sector 120 is entry 120 of FAT sector 0, which the header lists. Sector 14000 is entry 48 of
    // FAT sector 109, the first one past the header's list, found in slot 0 of the DIFAT sector. A
    // second DIFAT sector is never looked up, so this serves only files that need one at most.
    const std::size_t k = s / kPerFatSector;
    const std::uint32_t fat = k < cfb::kHeaderDifatCount
                                  ? U32(cfb::HeaderDifatAt(k))
                                  : U32(Sector(U32(cfb::kHeaderFirstDifatSector)) +
                                        cfb::SectorNumberAt(k - cfb::kHeaderDifatCount));
    return Sector(fat) + cfb::SectorNumberAt(s % kPerFatSector);
  }
  std::uint32_t Start(std::uint32_t id) const { return U32(Entry(id) + cfb::kEntryStart.at); }
  std::string SectorOf(std::uint32_t id) const { return "sector " + std::to_string(Start(id)); }
  // The directory is a chain in the FAT, so the walk follows one link for each four ids. Entry 5
  // is one link on, in slot 1 of the second sector. It trusts those links: once a damage has
  // changed them, only entries in sectors before the changed link can still be found.
  std::size_t Entry(std::uint32_t id) const {
    std::uint32_t s = U32(cfb::kHeaderFirstDirectorySector);
    for (std::uint32_t k = 0; k < id / kPerDirectorySector; ++k) s = U32(Fat(s));
    return Sector(s) + cfb::kEntrySize * (id % kPerDirectorySector);
  }
  // Where the directory entry id holds the field.
  std::size_t Entry(std::uint32_t id, cfb::Field entry_field) const {
    return Entry(id) + entry_field.at;
  }
  // Where the first mini FAT sector holds the entry of mini sector s.
  std::size_t MiniFat(std::uint32_t s) const {
    // Good for mini sectors 0 to 127 only, as it does not follow the mini FAT's chain to a second
    // sector.
    return Sector(U32(cfb::kHeaderFirstMiniFatSector)) + cfb::SectorNumberAt(s);
  }
  // Where the first DIFAT sector keeps its link to the next.
  std::size_t DifatNext() const {
    // The link is the last of the sector's 128 numbers, which is why only 127 are left to list FAT
    // sectors.
    return Sector(U32(cfb::kHeaderFirstDifatSector)) + cfb::DifatNextAt(kBaseSector);
  }
};

// Ids follow creation order: 1 "a" and 2 "d" in sectors, 3 "b" in the mini stream, 4 storage
// "s" holding 5 "c".
Bytes BaseFile() {
  // Each 5000-byte stream fills 10 sectors and each 100-byte stream two mini sectors. The cases
  // rely on these sizes: a claim of 6000 bytes would need 12 sectors, so a chain of 10 is too
  // short for it.
  auto disk = std::make_shared<MemoryDisk>();
  auto file = NewFile(disk);
  PutStream(*file, kRootId, u"a", Pattern(5000, 1));
  PutStream(*file, kRootId, u"d", Pattern(5000, 2));
  PutStream(*file, kRootId, u"b", Pattern(100, 3));
  std::uint32_t s = 0;
  EXPECT_EQ(file->CreateElement(kRootId, u"s", cfb::ElementType::kStorage, false, &s), S_OK);
  PutStream(*file, s, u"c", Pattern(100, 4));
  EXPECT_EQ(file->Commit(), S_OK);
  // The engine is released before the bytes are copied, so the copy includes whatever the release
  // itself may write.
  file.reset();
  return disk->bytes;
}

// A file past 7 MB, whose FAT needs a DIFAT sector; "big" is its one stream.
Bytes DifatFile() {
  auto disk = std::make_shared<MemoryDisk>();
  auto file = NewFile(disk);
  // 7500 KB fill 15000 sectors, which need at least 118 FAT sectors: 109 go into the header and
  // the others into the one DIFAT sector.
  PutStream(*file, kRootId, u"big", Pattern(std::size_t{7500} * 1024, 6));
  // The same stream as in the base file, so that tests working on either file can read it back by
  // the same name.
  PutStream(*file, kRootId, u"b", Pattern(100, 3));
  EXPECT_EQ(file->Commit(), S_OK);
  file.reset();
  return disk->bytes;
}

// One damage to the base file with what both readers must make of it. The expected code applies to
// the open, or to the last stream's open where ids are listed, and to the check alike. The ids
// come last and default to none, so most cases can leave them out.
struct Case {
  const char* what;
  std::function<void(Layout&)> damage;
  HRESULT expected;
  // What the reason must say: which structure, where, and the rule broken (read from the damaged
  // file's own tables where a place depends on the layout).
  std::function<std::vector<std::string>(const Layout&)> says;
  // An open through the API checks a stream's FAT chain when the stream is first opened: these
  // streams are opened in turn after the file, and the last one's open gives the error (the
  // check, which walks every chain, gives it and the reason at once).
  std::vector<std::uint32_t> opened = {};
};

using Says = std::vector<std::string>;

TEST(DamagedFileTest, EachDamageIsACleanErrorWithinTheFilesSizeThatSaysWhereAndWhy) {
  const HRESULT kCorrupt = STG_E_DOCFILECORRUPT;
  // The list is captured by value because the braces at each call build a temporary that is gone
  // before the case runs.
  const auto fixed = [](const Says& says) { return [says](const Layout&) { return says; }; };
  const std::vector<Case> cases = {
      {"empty", [](Layout& l) { l.bytes.clear(); }, STG_E_FILEALREADYEXISTS,
       fixed({"shorter than a header"})},
      {"truncated header", [](Layout& l) { l.bytes.resize(300); }, STG_E_FILEALREADYEXISTS,
       fixed({"shorter than a header"})},
      {"bad signature", [](Layout& l) { l.bytes[0] = std::byte{0}; }, STG_E_FILEALREADYEXISTS,
       fixed({"no signature"})},
      {"major version 5", [](Layout& l) { cfb::Store16(l.bytes, cfb::kHeaderMajorVersion, 5); },
       STG_E_INVALIDHEADER, fixed({"header: the major version is 5, not 3 or 4"})},
      {"sector shift 10", [](Layout& l) { cfb::Store16(l.bytes, cfb::kHeaderSectorShift, 10); },
       STG_E_INVALIDHEADER, fixed({"header: the sector shift is 10, not 9 or 12"})},
      // Either sector size is read, but only where the tables fit it.
      {"4096-byte sectors a 512-byte file does not fit",
       [](Layout& l) { cfb::Store16(l.bytes, cfb::kHeaderSectorShift, 12); }, kCorrupt,
       fixed({"FAT sector 0 is sector", "past the end of the file"})},
      {"FAT loop",
       [](Layout& l) { l.Set32(l.Fat(l.Start(1)), l.Start(1)); },
       kCorrupt,
       [](const Layout& l) {
         // The damaged link sits in the FAT, not in the directory entry, so the start read here is
         // still the sector that now links to itself.
         return Says{"FAT chain of stream \"a\"", "loops at " + l.SectorOf(1)};
       },
       {1}},
      {"FAT chain cut by a free marker",
       [](Layout& l) { l.Set32(l.Fat(l.Start(1)), cfb::kFreeSect); },
       kCorrupt,
       [](const Layout& l) {
         return Says{"FAT chain of stream \"a\"",
                     "links " + l.SectorOf(1) + " to FREESECT, not a sector or ENDOFCHAIN"};
       },
       {1}},
      {"FAT chain into the FAT",
       [](Layout& l) { l.Set32(l.Fat(l.Start(1)), l.U32(cfb::HeaderDifatAt(0))); },
       kCorrupt,
       [](const Layout& l) {
         // The header's first slot gives the number of a sector that holds the FAT itself. It lies
         // inside the file, so a test of the range alone would let this link pass.
         return Says{"FAT chain of stream \"a\"", "runs into sector " +
                                                      std::to_string(l.U32(cfb::HeaderDifatAt(0))) +
                                                      ", which holds the FAT"};
       },
       {1}},
      {"directory chain loop",
       [](Layout& l) {
         // The first directory sector links to itself, so entries from 4 on can no longer be
         // reached. The reason is built from the header alone and needs no entry.
         l.Set32(l.Fat(l.U32(cfb::kHeaderFirstDirectorySector)),
                 l.U32(cfb::kHeaderFirstDirectorySector));
       },
       kCorrupt,
       [](const Layout& l) {
         return Says{"directory chain loops at sector " +
                     std::to_string(l.U32(cfb::kHeaderFirstDirectorySector))};
       }},
      {"two streams share sectors",
       [](Layout& l) { l.Set32(l.Entry(2, cfb::kEntryStart), l.Start(1)); },
       kCorrupt,
       [](const Layout& l) {
         // Both entries now start at the first sector of "a". Opening "a" must succeed, since its
         // own chain is whole; the clash appears when the chain of "d" reaches a sector already
         // taken, so the order of the two ids matters.
         return Says{"FAT chain of stream \"d\"",
                     "runs into " + l.SectorOf(1) + ", which another chain holds"};
       },
       {1, 2}},
      {"directory cycle", [](Layout& l) { l.Set32(l.Entry(5, cfb::kEntryLeft), 4); }, kCorrupt,
       fixed({"directory entry 5 (\"c\") links to entry 4, which the tree reached before"})},
      {"shared child",
       [](Layout& l) {
         // The storage's child becomes the same entry as the root's child, so one subtree hangs in
         // two places and a walk would meet its entries twice.
         l.Set32(l.Entry(4, cfb::kEntryChild), l.U32(l.Entry(0, cfb::kEntryChild)));
       },
       kCorrupt,
       [](const Layout& l) {
         return Says{"directory entry 4 (\"s\") links to entry " +
                     std::to_string(l.U32(l.Entry(0, cfb::kEntryChild))) +
                     ", which the tree reached before"};
       }},
      {"link past the directory", [](Layout& l) { l.Set32(l.Entry(5, cfb::kEntryRight), 4000); },
       kCorrupt,
       fixed({"directory entry 5 (\"c\") links to entry 4000, past the directory's 8 entries"})},
      {"size past the chain",
       [](Layout& l) { l.Set32(l.Entry(1, cfb::kEntryStreamSize), 6000); },
       kCorrupt,
       fixed({"FAT chain of stream \"a\"", "holds 10 sectors, too few for its 6000 bytes"}),
       {1}},
      {"absurd size", [](Layout& l) { l.Set32(l.Entry(1, cfb::kEntryStreamSize), 0x7FFFFFF0); },
       kCorrupt,
       fixed({"directory entry 1 (\"a\") claims 2147483632 bytes, more than the file's"})},
      {"start past the end",
       [](Layout& l) { l.Set32(l.Entry(1, cfb::kEntryStart), 0x100000); },
       kCorrupt,
       fixed({"FAT chain of stream \"a\"", "starts at sector 1048576, past the end of the file"}),
       {1}},
      {"directory past the end",
       [](Layout& l) { l.Set32(cfb::kHeaderFirstDirectorySector, 0x7FFFFFF0); }, kCorrupt,
       fixed({"directory chain starts at sector 2147483632, past the end of the file"})},
      {"FAT sector past the end", [](Layout& l) { l.Set32(cfb::HeaderDifatAt(0), 0x7FFFFFF0); },
       kCorrupt, fixed({"FAT sector 0 is sector 2147483632, past the end of the file"})},
      {"absurd FAT sector count",
       [](Layout& l) { l.Set32(cfb::kHeaderFatSectorCount, 0x7FFFFFFF); }, kCorrupt,
       fixed({"header counts 2147483647 FAT sectors, more than the"})},
      {"absurd DIFAT sector count",
       [](Layout& l) { l.Set32(cfb::kHeaderDifatSectorCount, 0x7FFFFFFF); }, kCorrupt,
       fixed({"header counts 2147483647 DIFAT sectors, more than the"})},
      {"mini stream too short", [](Layout& l) { l.Set32(l.Entry(0, cfb::kEntryStreamSize), 64); },
       kCorrupt,
       fixed({"mini FAT chain of stream \"b\"",
              "links mini sector 0 to mini sector 1, past the end of the mini stream"})},
      {"mini chain loop", [](Layout& l) { l.Set32(l.MiniFat(l.Start(3)), l.Start(3)); }, kCorrupt,
       [](const Layout& l) {
         // No stream ids are given for this case: unlike FAT chains, mini chains are already
         // walked when the file is opened, so that open fails by itself.
         return Says{"mini FAT chain of stream \"b\"",
                     "loops at mini sector " + std::to_string(l.Start(3))};
       }},
      {"mini FAT chain cut short of its count",
       [](Layout& l) {
         // The raised count is what makes this damage. With a count of 1 the same FREESECT would
         // stand exactly where the chain may end, which the check accepts in a case further down;
         // with 2, a sector is still due.
         l.Set32(cfb::kHeaderMiniFatSectorCount, 2);
         l.Set32(l.Fat(l.U32(cfb::kHeaderFirstMiniFatSector)), cfb::kFreeSect);
       },
       kCorrupt,
       [](const Layout& l) {
         return Says{"mini FAT chain links sector " +
                     std::to_string(l.U32(cfb::kHeaderFirstMiniFatSector)) +
                     " to FREESECT, not a sector or ENDOFCHAIN"};
       }},
      {"unknown entry type", [](Layout& l) { l.bytes[l.Entry(3, cfb::kEntryType)] = std::byte{7}; },
       kCorrupt, fixed({"directory entry 3 (\"b\") has unknown type 7"})},
      {"name length odd",
       [](Layout& l) { cfb::Store16(l.bytes, l.Entry(3, cfb::kEntryNameLength), 5); }, kCorrupt,
       fixed({"directory entry 3 (\"b\") has a name length of 5 bytes"})},
      {"root of another type",
       [](Layout& l) {
         // Only the type byte changes. Entry 0 has to be the root, so a type that is valid for
         // other entries is still an error here.
         l.bytes[l.Entry(0, cfb::kEntryType)] =
             std::byte{static_cast<std::uint8_t>(cfb::EntryType::kStorage)};
       },
       kCorrupt, fixed({"directory entry 0 (\"Root Entry\") is a storage, not the root entry"})},
      {"two elements of one name",
       [](Layout& l) { cfb::Store16(l.bytes, l.Entry(2, cfb::kEntryName), u'A'); }, kCorrupt,
       fixed({"directory entry 1 (\"a\") and directory entry 2 (\"A\")", "have the same name"})},
  };
  // Built once and copied for each case, so no damage carries over into the next.
  const Bytes base = BaseFile();
  for (const Case& c : cases) {
    auto disk = std::make_shared<MemoryDisk>();
    disk->bytes = base;
    Layout layout(disk->bytes);
    c.damage(layout);
    // Taken after the damage and before the first open, to compare with at the end. The open asks
    // for write access, so it would be able to change the bytes.
    const Bytes damaged = disk->bytes;
    std::shared_ptr<CompoundFile> file;
    std::string reason;
    // Watching starts once the copies are made, so only the engine's own allocations, and those of
    // the stream opens below, count towards the limit.
    WatchAllocations(true);
    HRESULT hr = OpenFile(disk, true, &file, &reason);
    if (!c.opened.empty()) {
      // Keeps the two ways of finding damage apart: a case that lists streams must get through the
      // open of the file, or the error came from the wrong place.
      EXPECT_EQ(hr, S_OK) << c.what << ": only the stream's open finds the damage";
      // Stops at the first failure and leaves that code for the comparison below. With ids 1 and
      // 2, the first has to succeed and the second gives the expected error.
      for (std::size_t i = 0; SUCCEEDED(hr) && i < c.opened.size(); ++i) {
        std::shared_ptr<cfb::StreamState> stream;
        hr = file->OpenStream(c.opened[i], &stream);
        if (i + 1 < c.opened.size()) {
          EXPECT_EQ(hr, S_OK) << c.what;
        }
      }
      // This open succeeded, so the pointer is cleared to let the null test below hold for both
      // kinds of case. The release also has to leave the damaged bytes alone, which the last
      // comparison covers.
      file.reset();
    }
    WatchAllocations(false);
    EXPECT_EQ(hr, c.expected) << c.what;
    EXPECT_EQ(file, nullptr) << c.what;
    // Counts and sizes in the damaged files run to about two thousand million. A table allocated
    // from such a number before it is held against the file's size would go far over 64 KB.
    EXPECT_LE(LargestAllocation(), std::size_t{64} * 1024) << c.what;
    std::string checked;
    EXPECT_EQ(cfb::CheckCompoundFile(std::make_unique<MemoryFile>(disk, false), &checked),
              c.expected)
        << c.what;
    // The reason comes from opening the file. Where the damage is found by a stream's open, which
    // returns only a code, there is nothing to compare with the check's text.
    if (c.opened.empty()) {
      EXPECT_EQ(checked, reason) << c.what;
    }
    EXPECT_FALSE(checked.empty()) << c.what;
    // The places are worked out now, from the damaged bytes. Each part is searched for separately,
    // so wording between the parts can change without breaking the test.
    for (const std::string& part : c.says(layout)) {
      EXPECT_NE(checked.find(part), std::string::npos)
          << c.what << ": \"" << checked << "\" does not say " << part;
    }
    // Neither the refused open (writable as it was) nor the check changed a byte of the file.
    EXPECT_EQ(disk->bytes.size(), damaged.size()) << c.what;
    // Compared as a plain truth value, so a failure prints the case and not thousands of bytes.
    EXPECT_TRUE(disk->bytes == damaged) << c.what << ": the refused file was changed";
  }
}

// Unlike damage, these departures must not stop an open, and the file must also survive a change:
// each case reads, writes, commits, checks and reads again.
TEST(DamagedFileTest, OdditiesOfOtherWritersAreAccepted) {
  const std::vector<std::pair<const char*, std::function<void(Layout&)>>> cases = {
      {"another minor version",
       [](Layout& l) { cfb::Store16(l.bytes, cfb::kHeaderMinorVersion, 0x21); }},
      {"garbage in the high half of a v3 size",  // the size's second four bytes
       [](Layout& l) {
         // The size field is eight bytes long, and a v3 file uses the lower four. If the upper
         // ones counted, the stream would claim far more than the file holds; here it must still
         // read as 5000 bytes.
         l.Set32(l.Entry(1, cfb::kEntryStreamSize) + sizeof(std::uint32_t), 0xDEADBEEF);
       }},
      {"storage starting at ENDOFCHAIN",
       [](Layout& l) { l.Set32(l.Entry(4, cfb::kEntryStart), cfb::kEndOfChain); }},
      {"storage starting at FREESECT",
       [](Layout& l) { l.Set32(l.Entry(4, cfb::kEntryStart), cfb::kFreeSect); }},
      {"every entry red, the tree's rules broken",
       [](Layout& l) {
         // The six ids are all the entries in use: the root, four elements in it and the one
         // inside the storage. With all of them red, a reader that insisted on the balancing rules
         // would refuse the file.
         for (std::uint32_t id = 0; id < 6; ++id) {
           l.bytes[l.Entry(id, cfb::kEntryColour)] =
               std::byte{static_cast<std::uint8_t>(cfb::Colour::kRed)};
         }
       }},
      {"FAT entries past the end not free",
       [](Layout& l) { l.Set32(l.Fat(120), cfb::kEndOfChain); }},
  };
  const Bytes base = BaseFile();
  for (const auto& [what, change] : cases) {
    auto disk = std::make_shared<MemoryDisk>();
    disk->bytes = base;
    Layout layout(disk->bytes);
    // The last case changes the FAT entry of sector 120, which the single FAT sector describes
    // although the base file ends well before it.
    change(layout);
    {
      // Opened for writing, as the new stream has to go through the tables that hold the oddity.
      // The closing brace releases the file before the check reads the disk.
      auto file = Reopen(disk);
      ASSERT_NE(file, nullptr) << what;
      EXPECT_EQ(ReadAll(*file, kRootId, u"a"), Pattern(5000, 1)) << what;
      // A change written back leaves a sound file.
      PutStream(*file, kRootId, u"e", Pattern(50, 5));
      ASSERT_EQ(file->Commit(), S_OK) << what;
    }
    std::string reason;
    EXPECT_EQ(cfb::CheckCompoundFile(std::make_unique<MemoryFile>(disk, false), &reason), S_OK)
        << what << ": " << reason;
    auto file = Reopen(disk, false);
    std::uint32_t s = 0;
    ASSERT_EQ(file->Find(kRootId, u"s", &s), S_OK) << what;
    // Reached through the storage whose start field two of the cases alter, so its children must
    // be found without regard to that field.
    EXPECT_EQ(ReadAll(*file, s, u"c"), Pattern(100, 4)) << what;
    EXPECT_EQ(ReadAll(*file, kRootId, u"e"), Pattern(50, 5)) << what;
  }
}

// What check examines beyond what an open needs: every table's chain against the header's count,
// and the FAT's marks of its own and the DIFAT's sectors. A disagreement that leaves the data in
// doubt is a refusal; one that does not is a warning, and the file still checks (and opens).
struct Disagreement {
  // One change to either base file and the single thing the check must say about it. The flag
  // picks the file with a DIFAT sector, which cases about the DIFAT's contents need and the small
  // file lacks.
  const char* what;
  bool difat_file;
  std::function<void(Layout&)> change;
  HRESULT expected;
  // The refusal's reason or the one warning; empty for a file that agrees (no warning at all).
  std::function<std::string(const Layout&)> says;
};

// A warning is only acceptable if the engine can go on working with the file, so each such case is
// also opened, changed and committed, and the result must check without any warning.
TEST(DamagedFileTest, CheckReportsEachDisagreementOfTheHeaderAndTheTables) {
  const auto fixed = [](const std::string& text) { return [text](const Layout&) { return text; }; };
  // Reads the header each time it is called, so it gives the value as it stands in the case at
  // hand. The cases that capture it by reference run while it is still in scope.
  const auto difat_sector = [](const Layout& l) { return l.U32(cfb::kHeaderFirstDifatSector); };
  const std::vector<Disagreement> cases = {
      // Refusals: where the FAT or the DIFAT is cannot be told.
      {"FAT sector past what the FAT covers", false,
       [](Layout& l) {
         // The one FAT sector describes sectors 0 to 127. The file is made to end after sector
         // 199, so 150 lies inside the file but outside the FAT. The table is copied there whole,
         // which leaves its place as the only fault. Its old place is read first, as the last step
         // overwrites that number.
         const std::size_t fat = Layout::Sector(l.U32(cfb::HeaderDifatAt(0)));
         l.bytes.resize(Layout::Sector(200));
         std::copy_n(l.bytes.begin() + static_cast<std::ptrdiff_t>(fat), kBaseSector,
                     l.bytes.begin() + static_cast<std::ptrdiff_t>(Layout::Sector(150)));
         l.Set32(cfb::HeaderDifatAt(0), 150);
       },
       STG_E_DOCFILECORRUPT, fixed("FAT sector 0 is sector 150, past what the FAT covers")},
      {"FAT sector listed twice", true,
       [](Layout& l) { l.Set32(cfb::HeaderDifatAt(1), l.U32(cfb::HeaderDifatAt(0))); },
       STG_E_DOCFILECORRUPT,
       [](const Layout& l) {
         // The second slot now repeats the first, and the reason names both uses of the sector.
         // Slot 0 was not changed, so it can be read after the damage.
         return "sector " + std::to_string(l.U32(cfb::HeaderDifatAt(0))) +
                " is listed twice, as FAT sector 0 and as FAT sector 1";
       }},
      {"DIFAT chain starts past the end", true,
       [](Layout& l) { l.Set32(cfb::kHeaderFirstDifatSector, 0x7FFFFF00); }, STG_E_DOCFILECORRUPT,
       fixed("DIFAT chain starts at sector 2147483392, past the end of the file")},
      {"DIFAT chain loops", true,
       [](Layout& l) {
         // One FAT sector more than the one DIFAT sector lists, and a second DIFAT sector that
         // is the first again.
         l.Set32(cfb::kHeaderFatSectorCount,
                 l.U32(cfb::kHeaderFatSectorCount) + cfb::DifatSlotsPer(kBaseSector));
         // The count of FAT sectors is raised by 127 to make the second DIFAT sector necessary:
         // 120 would become 247, and the 138 past the header's 109 no longer fit one sector.
         // Without that, the raised DIFAT count would itself disagree with the FAT's.
         l.Set32(cfb::kHeaderDifatSectorCount, 2);
         l.Set32(l.DifatNext(), l.U32(cfb::kHeaderFirstDifatSector));
       },
       STG_E_DOCFILECORRUPT,
       [](const Layout& l) {
         return "DIFAT chain loops at sector " +
                std::to_string(l.U32(cfb::kHeaderFirstDifatSector));
       }},
      {"DIFAT chain shorter than its count", true,
       [](Layout& l) {
         l.Set32(cfb::kHeaderFatSectorCount,
                 l.U32(cfb::kHeaderFatSectorCount) + cfb::DifatSlotsPer(kBaseSector));
         // The counts are those of the loop case, but the link is left alone, so the chain ends
         // after its first sector and not in a circle.
         l.Set32(cfb::kHeaderDifatSectorCount, 2);
       },
       STG_E_DOCFILECORRUPT,
       fixed("DIFAT chain ends after 1 sectors, before the 2 the header counts")},
      {"DIFAT lists fewer FAT sectors than counted", true,
       [](Layout& l) {
         // Here the DIFAT count stays 1. The header's 109 slots and the sector's 127 make 236, the
         // number in the reason, and the raised count is beyond that.
         l.Set32(cfb::kHeaderFatSectorCount,
                 l.U32(cfb::kHeaderFatSectorCount) + cfb::DifatSlotsPer(kBaseSector));
       },
       STG_E_DOCFILECORRUPT,
       [](const Layout& l) {
         return "DIFAT lists 236 FAT sectors in the 1 DIFAT sectors the header counts, not the " +
                std::to_string(l.U32(cfb::kHeaderFatSectorCount)) + " FAT sectors it counts";
       }},
      // Warnings: the header or the FAT says otherwise, but nothing is in doubt.
      {"v3 header counting directory sectors", false,
       [](Layout& l) { l.Set32(cfb::kHeaderDirectorySectorCount, 1); }, S_OK,
       fixed("header counts 1 directory sectors, where a v3 file keeps that count 0")},
      {"mini FAT chain longer than its count", false,
       [](Layout& l) { l.Set32(cfb::kHeaderMiniFatSectorCount, 0); }, S_OK,
       fixed("mini FAT chain holds 1 sectors, the header counts 0")},
      {"mini FAT chain shorter than its count", false,
       [](Layout& l) { l.Set32(cfb::kHeaderMiniFatSectorCount, 2); }, S_OK,
       fixed("mini FAT chain holds 1 sectors, the header counts 2")},
      {"FAT sector not marked FATSECT", false,
       [](Layout& l) { l.Set32(l.Fat(l.U32(cfb::HeaderDifatAt(0))), cfb::kFreeSect); }, S_OK,
       [](const Layout& l) {
         // The header says where the FAT is, so a wrong mark in the FAT's entry for its own sector
         // loses nothing and earns only a warning.
         return "sector " + std::to_string(l.U32(cfb::HeaderDifatAt(0))) +
                " holds FAT sector 0 but the FAT marks it FREESECT, not FATSECT";
       }},
      {"DIFAT sector not marked DIFSECT", true,
       [&](Layout& l) { l.Set32(l.Fat(difat_sector(l)), cfb::kEndOfChain); }, S_OK,
       [&](const Layout& l) {
         return "sector " + std::to_string(difat_sector(l)) +
                " holds DIFAT sector 0 but the FAT marks it ENDOFCHAIN, not DIFSECT";
       }},
      {"free sectors marked FATSECT", false,
       [](Layout& l) {
         // Two neighbouring sectors get two different marks to show that both count as the same
         // finding: one warning names the first and adds up the others, instead of a line for
         // each.
         l.Set32(l.Fat(120), cfb::kFatSect);
         l.Set32(l.Fat(121), cfb::kDifSect);
       },
       S_OK,
       fixed("sector 120 is marked FATSECT but holds no FAT or DIFAT sector (and 1 more sectors)")},
      {"header DIFAT slot past the FAT's count", false,
       [](Layout& l) { l.Set32(cfb::HeaderDifatAt(1), 7); }, S_OK,
       fixed("the header's DIFAT slot 1 lists sector 7 past the 1 FAT sectors the header counts")},
      {"DIFAT counted but not needed", false,
       [](Layout& l) {
         // One FAT sector fits into the header's own slots, so the DIFAT sector announced here has
         // nothing to list. The engine must open the file without needing it, and its next commit
         // must leave a header that agrees again.
         l.Set32(cfb::kHeaderFirstDifatSector, 3);
         l.Set32(cfb::kHeaderDifatSectorCount, 1);
       },
       S_OK, fixed("header counts 1 DIFAT sectors, but its 1 FAT sectors need only 0")},
      {"DIFAT chain started without a count", false,
       [](Layout& l) { l.Set32(cfb::kHeaderFirstDifatSector, 3); }, S_OK,
       fixed("header counts no DIFAT sector but starts the DIFAT chain at sector 3")},
      {"DIFAT chain going on past its count", true, [](Layout& l) { l.Set32(l.DifatNext(), 5); },
       S_OK,
       [](const Layout& l) {
         // The count ends the list, not the link: the one DIFAT sector lists every FAT sector, so
         // the link to sector 5 is reported and otherwise has no effect.
         return "DIFAT chain goes on past the 1 sectors the header counts: sector " +
                std::to_string(l.U32(cfb::kHeaderFirstDifatSector)) + " links to sector 5";
       }},
      {"DIFAT slot past the FAT's count", true,
       [](Layout& l) {
         // Slots count from 0, so the number of slots in use is also the index of the first unused
         // one. With 120 FAT sectors, 11 are listed here in slots 0 to 10, and the stray number
         // goes into slot 11.
         const std::uint32_t listed = l.U32(cfb::kHeaderFatSectorCount) - cfb::kHeaderDifatCount;
         l.Set32(Layout::Sector(l.U32(cfb::kHeaderFirstDifatSector)) + cfb::SectorNumberAt(listed),
                 9);
       },
       S_OK,
       [](const Layout& l) {
         return "DIFAT sector 0 (sector " + std::to_string(l.U32(cfb::kHeaderFirstDifatSector)) +
                ") slot " +
                std::to_string(l.U32(cfb::kHeaderFatSectorCount) - cfb::kHeaderDifatCount) +
                " lists sector 9 past the " + std::to_string(l.U32(cfb::kHeaderFatSectorCount)) +
                " FAT sectors the header counts";
       }},
      // Agreement: a table's chain may end in FREESECT exactly where its count ends.
      {"mini FAT chain ending in FREESECT at its count", false,
       [](Layout& l) { l.Set32(l.Fat(l.U32(cfb::kHeaderFirstMiniFatSector)), cfb::kFreeSect); },
       S_OK, fixed("")},
      // Files our engine writes agree with themselves.
      {"as written", false, [](Layout&) {}, S_OK, fixed("")},
      {"as written, with a DIFAT", true, [](Layout&) {}, S_OK, fixed("")},
  };
  const Bytes base = BaseFile();
  // Several megabytes, so it is built once and copied only for the cases that ask for it.
  const Bytes difat = DifatFile();
  for (const Disagreement& c : cases) {
    auto disk = std::make_shared<MemoryDisk>();
    disk->bytes = c.difat_file ? difat : base;
    Layout layout(disk->bytes);
    c.change(layout);
    // Worked out before the file is opened again: the layout reads the live bytes, and the commit
    // below rewrites the very fields the text is built from.
    const std::string says = c.says(layout);
    std::string reason;
    std::vector<std::string> warnings;
    const HRESULT hr =
        cfb::CheckCompoundFile(std::make_unique<MemoryFile>(disk, false), &reason, &warnings);
    // Stops the test at a wrong code, since what follows depends on whether the file was refused.
    ASSERT_EQ(hr, c.expected) << c.what << ": " << reason;
    if (FAILED(hr)) {
      EXPECT_EQ(reason, says) << c.what;
      continue;
    }
    // The whole list is compared, not searched, so a second warning caused by the same change
    // fails the case too. An empty text stands for no warning at all.
    EXPECT_EQ(warnings, says.empty() ? std::vector<std::string>() : std::vector<std::string>{says})
        << c.what;
    // What checks opens, and a change written back leaves a file that agrees.
    {
      auto file = Reopen(disk);
      ASSERT_NE(file, nullptr) << c.what;
      EXPECT_EQ(ReadAll(*file, kRootId, u"b"), Pattern(100, 3)) << c.what;
      PutStream(*file, kRootId, u"e", Pattern(50, 5));
      // The commit has to put the tables in order as well as store the new stream, for the check
      // after it accepts no warning, not even the one just reported.
      ASSERT_EQ(file->Commit(), S_OK) << c.what;
    }
    // The same list is passed again, still holding the first run's warning, so the check has to
    // replace its contents for the comparison with an empty list to hold.
    EXPECT_EQ(cfb::CheckCompoundFile(std::make_unique<MemoryFile>(disk, false), &reason, &warnings),
              S_OK)
        << c.what << ": " << reason;
    EXPECT_EQ(warnings, std::vector<std::string>()) << c.what;
    auto file = Reopen(disk, false);
    EXPECT_EQ(ReadAll(*file, kRootId, u"b"), Pattern(100, 3)) << c.what;
    EXPECT_EQ(ReadAll(*file, kRootId, u"e"), Pattern(50, 5)) << c.what;
  }
}

// A v4 file as small as the format allows: the header, one FAT sector, one directory sector.
Bytes EmptyV4File() {
  // Built by hand from the format's own pieces, giving the engine a v4 file to start from. The
  // three parts follow each other: the header at 0, the FAT sector at 4096 and the directory
  // sector at 8192.
  constexpr std::size_t kSector = cfb::kV4SectorSize;
  cfb::Header h;
  h.major_version = cfb::kMajorVersion4;
  h.sector_shift = cfb::kV4SectorShift;
  // A v4 header counts its directory sectors, while a v3 file keeps this field 0, as one of the
  // cases above shows.
  h.directory_sector_count = 1;
  h.fat_sector_count = 1;
  h.first_directory_sector = 1;
  h.first_mini_fat_sector = cfb::kEndOfChain;
  h.first_difat_sector = cfb::kEndOfChain;
  // Every slot is marked free first, then slot 0 names sector 0 as the FAT. The order matters, as
  // the fill would wipe the slot; slots left at 0 would list that sector again and again.
  h.difat.fill(cfb::kFreeSect);
  h.difat[0] = 0;
  Bytes bytes(3 * kSector);
  cfb::SerializeHeader(h, bytes);
  // The FAT sector has 1024 entries. Entry 0 marks the FAT itself, entry 1 ends the directory's
  // chain after its one sector, and the others are free, since the file has no third sector.
  for (std::size_t i = 0; i < cfb::SectorNumbersPer(kSector); ++i) {
    cfb::Store32(bytes, kSector + cfb::SectorNumberAt(i),
                 i == 0   ? cfb::kFatSect
                 : i == 1 ? cfb::kEndOfChain
                          : cfb::kFreeSect);
  }
  cfb::Entry root;
  root.name = cfb::kRootEntryName;
  root.type = cfb::EntryType::kRoot;
  // The sector holds 32 entries. All are written out, the root first and default entries after it,
  // so that the unused ones have the form of an empty entry and not just zero bytes.
  for (std::size_t i = 0; i < kSector / cfb::kEntrySize; ++i) {
    cfb::SerializeEntry(
        i == 0 ? root : cfb::Entry{},
        std::span(bytes).subspan(2 * kSector + cfb::kEntrySize * i, cfb::kEntrySize));
  }
  return bytes;
}

// Every table our engine writes agrees with its header and its marks, whatever the edits did:
// grown past the DIFAT and shrunk below it, streams across the cutoff, v3 and v4.
TEST(DamagedFileTest, FilesOurEngineWritesCheckWithoutAWarning) {
  // Asks for more than a successful check: the list of warnings must be empty too. The label tells
  // which format and which stage failed.
  const auto clean = [](const std::shared_ptr<MemoryDisk>& disk, const char* what) {
    std::string reason;
    std::vector<std::string> warnings;
    EXPECT_EQ(cfb::CheckCompoundFile(std::make_unique<MemoryFile>(disk, false), &reason, &warnings),
              S_OK)
        << what << ": " << reason;
    EXPECT_EQ(warnings, std::vector<std::string>()) << what;
  };
  for (const bool v4 : {false, true}) {
    auto disk = std::make_shared<MemoryDisk>();
    if (v4) disk->bytes = EmptyV4File();
    // The v4 run starts from the prepared bytes, since NewFile makes a file with 512-byte sectors.
    auto file = v4 ? Reopen(disk) : NewFile(disk);
    PutStream(*file, kRootId, u"small", Pattern(100, 1));
    // In v3 this takes 15000 sectors and so a DIFAT sector. In v4 the same bytes fill 1875
    // sectors, which two FAT sectors cover, so only the v3 run grows past the header's list and
    // comes back.
    PutStream(*file, kRootId, u"big", Pattern(std::size_t{7500} * 1024, 2));
    std::uint32_t s = 0;
    ASSERT_EQ(file->CreateElement(kRootId, u"s", cfb::ElementType::kStorage, false, &s), S_OK);
    // The letter runs through 26 values and the digit rises after each round: 0 gives "na0", 25
    // "nz0", 26 "na1" and 39 "nn1", so no name repeats. At five mini sectors each, the 40 streams
    // need 200 mini sectors, more than the 128 that one v3 mini FAT sector describes.
    for (int i = 0; i < 40; ++i)
      PutStream(*file, s, u"n" + cfb::Name(1, u'a' + i % 26) + cfb::Name(1, u'0' + i / 26),
                Pattern(300, 3));
    ASSERT_EQ(file->Commit(), S_OK);
    // Checked while the engine still holds the file, so a commit alone has to leave the tables in
    // agreement.
    clean(disk, v4 ? "v4, grown" : "v3, grown");
    PutStream(*file, kRootId, u"small", Pattern(5000, 4));  // across the cutoff
    // After the big stream and the storage with its 40 children are gone, only the small one is
    // left, now in regular sectors. The mini stream has no user any more, and the counts of FAT,
    // mini FAT and DIFAT sectors all have to follow.
    ASSERT_EQ(file->DestroyElement(kRootId, u"big"), S_OK);
    ASSERT_EQ(file->DestroyElement(kRootId, u"s"), S_OK);
    ASSERT_EQ(file->Commit(), S_OK);
    // Released first this time, so the second check also covers whatever the release does to the
    // file.
    file.reset();
    clean(disk, v4 ? "v4, shrunk" : "v3, shrunk");
  }
}

}  // namespace
}  // namespace morvanite::testing
