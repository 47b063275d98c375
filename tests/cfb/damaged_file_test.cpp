// Damaged and unusual files: each damage a clean error with no allocation beyond what the file
// holds; each oddity other writers leave accepted.
#include <gtest/gtest.h>

#include <functional>

#include "platform/own/cfb/check.h"
#include "platform/own/cfb/format.h"
#include "tests/cfb/engine_helpers.h"
#include "tests/cfb/largest_allocation.h"

namespace morvanite::test {
namespace {

using cfb::kRootId;
using Bytes = std::vector<std::byte>;

// Where things are in the base file, read from its own tables.
struct Layout {
  explicit Layout(Bytes& b) : bytes(b) {}
  Bytes& bytes;
  std::uint32_t U32(std::size_t at) const { return cfb::Load32(bytes, at); }
  void Set32(std::size_t at, std::uint32_t v) { cfb::Store32(bytes, at, v); }
  static std::size_t Sector(std::uint32_t s) { return (std::size_t{s} + 1) * 512; }
  std::size_t Fat(std::uint32_t s) const { return Sector(U32(0x4C)) + std::size_t{4} * s; }
  std::size_t Entry(std::uint32_t id) const {
    std::uint32_t s = U32(0x30);
    for (std::uint32_t k = 0; k < id / 4; ++k) s = U32(Fat(s));
    return Sector(s) + std::size_t{128} * (id % 4);
  }
};

// Ids follow creation order: 1 "a" and 2 "d" in sectors, 3 "b" in the mini stream, 4 storage
// "s" holding 5 "c".
Bytes BaseFile() {
  auto disk = std::make_shared<MemoryDisk>();
  auto file = NewFile(disk);
  PutStream(*file, kRootId, u"a", Pattern(5000, 1));
  PutStream(*file, kRootId, u"d", Pattern(5000, 2));
  PutStream(*file, kRootId, u"b", Pattern(100, 3));
  std::uint32_t s = 0;
  EXPECT_EQ(file->CreateElement(kRootId, u"s", cfb::EntryType::kStorage, false, &s), S_OK);
  PutStream(*file, s, u"c", Pattern(100, 4));
  EXPECT_EQ(file->Commit(), S_OK);
  file.reset();
  return disk->bytes;
}

struct Case {
  const char* what;
  std::function<void(Layout&)> damage;
  HRESULT expected;
};

TEST(DamagedFileTest, EachDamageIsACleanErrorWithinTheFilesSize) {
  const HRESULT kCorrupt = STG_E_DOCFILECORRUPT;
  const std::vector<Case> cases = {
      {"empty", [](Layout& l) { l.bytes.clear(); }, STG_E_FILEALREADYEXISTS},
      {"truncated header", [](Layout& l) { l.bytes.resize(300); }, STG_E_FILEALREADYEXISTS},
      {"bad signature", [](Layout& l) { l.bytes[0] = std::byte{0}; }, STG_E_FILEALREADYEXISTS},
      {"major version 5", [](Layout& l) { cfb::Store16(l.bytes, 0x1A, 5); }, STG_E_INVALIDHEADER},
      {"v3 with 4096-byte sectors", [](Layout& l) { cfb::Store16(l.bytes, 0x1E, 12); },
       STG_E_INVALIDHEADER},
      {"FAT loop",
       [](Layout& l) { l.Set32(l.Fat(l.U32(l.Entry(1) + 0x74)), l.U32(l.Entry(1) + 0x74)); },
       kCorrupt},
      {"directory chain loop", [](Layout& l) { l.Set32(l.Fat(l.U32(0x30)), l.U32(0x30)); },
       kCorrupt},
      {"two streams share sectors",
       [](Layout& l) { l.Set32(l.Entry(2) + 0x74, l.U32(l.Entry(1) + 0x74)); }, kCorrupt},
      {"directory cycle", [](Layout& l) { l.Set32(l.Entry(5) + 0x44, 4); }, kCorrupt},
      {"shared child", [](Layout& l) { l.Set32(l.Entry(4) + 0x4C, l.U32(l.Entry(0) + 0x4C)); },
       kCorrupt},
      {"link past the directory", [](Layout& l) { l.Set32(l.Entry(5) + 0x48, 4000); }, kCorrupt},
      {"size past the chain", [](Layout& l) { l.Set32(l.Entry(1) + 0x78, 6000); }, kCorrupt},
      {"absurd size", [](Layout& l) { l.Set32(l.Entry(1) + 0x78, 0x7FFFFFF0); }, kCorrupt},
      {"start past the end", [](Layout& l) { l.Set32(l.Entry(1) + 0x74, 0x100000); }, kCorrupt},
      {"directory past the end", [](Layout& l) { l.Set32(0x30, 0x7FFFFFF0); }, kCorrupt},
      {"FAT sector past the end", [](Layout& l) { l.Set32(0x4C, 0x7FFFFFF0); }, kCorrupt},
      {"absurd FAT sector count", [](Layout& l) { l.Set32(0x2C, 0x7FFFFFFF); }, kCorrupt},
      {"absurd DIFAT sector count", [](Layout& l) { l.Set32(0x48, 0x7FFFFFFF); }, kCorrupt},
      {"mini stream too short", [](Layout& l) { l.Set32(l.Entry(0) + 0x78, 64); }, kCorrupt},
      {"mini chain loop",
       [](Layout& l) {
         const std::uint32_t first = l.U32(l.Entry(3) + 0x74);
         l.Set32(Layout::Sector(l.U32(0x3C)) + std::size_t{4} * first, first);
       },
       kCorrupt},
      {"unknown entry type", [](Layout& l) { l.bytes[l.Entry(3) + 0x42] = std::byte{7}; },
       kCorrupt},
      {"name length odd", [](Layout& l) { cfb::Store16(l.bytes, l.Entry(3) + 0x40, 5); }, kCorrupt},
      {"root of another type", [](Layout& l) { l.bytes[l.Entry(0) + 0x42] = std::byte{1}; },
       kCorrupt},
  };
  const Bytes base = BaseFile();
  for (const Case& c : cases) {
    auto disk = std::make_shared<MemoryDisk>();
    disk->bytes = base;
    Layout layout(disk->bytes);
    c.damage(layout);
    std::shared_ptr<CompoundFile> file;
    std::string reason;
    WatchAllocations(true);
    const HRESULT hr = OpenFile(disk, true, &file, &reason);
    WatchAllocations(false);
    EXPECT_EQ(hr, c.expected) << c.what;
    EXPECT_EQ(file, nullptr) << c.what;
    EXPECT_FALSE(reason.empty()) << c.what;
    EXPECT_LE(LargestAllocation(), std::size_t{64} * 1024) << c.what;
    EXPECT_EQ(cfb::CheckCompoundFile(std::make_unique<MemoryFile>(disk, false), &reason),
              c.expected)
        << c.what;
    EXPECT_EQ(disk->bytes.size(), c.what == std::string("empty") ? 0U : disk->bytes.size());
  }
}

TEST(DamagedFileTest, OdditiesOfOtherWritersAreAccepted) {
  const std::vector<std::pair<const char*, std::function<void(Layout&)>>> cases = {
      {"another minor version", [](Layout& l) { cfb::Store16(l.bytes, 0x18, 0x21); }},
      {"garbage in the high half of a v3 size",
       [](Layout& l) { l.Set32(l.Entry(1) + 0x7C, 0xDEADBEEF); }},
      {"storage starting at ENDOFCHAIN", [](Layout& l) { l.Set32(l.Entry(4) + 0x74, 0xFFFFFFFE); }},
      {"storage starting at FREESECT", [](Layout& l) { l.Set32(l.Entry(4) + 0x74, 0xFFFFFFFF); }},
      {"every entry red, the tree's rules broken",
       [](Layout& l) {
         for (std::uint32_t id = 0; id < 6; ++id) l.bytes[l.Entry(id) + 0x43] = std::byte{0};
       }},
      {"FAT entries past the end not free", [](Layout& l) { l.Set32(l.Fat(120), 0xFFFFFFFE); }},
  };
  const Bytes base = BaseFile();
  for (const auto& [what, change] : cases) {
    auto disk = std::make_shared<MemoryDisk>();
    disk->bytes = base;
    Layout layout(disk->bytes);
    change(layout);
    {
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
    EXPECT_EQ(ReadAll(*file, s, u"c"), Pattern(100, 4)) << what;
    EXPECT_EQ(ReadAll(*file, kRootId, u"e"), Pattern(50, 5)) << what;
  }
}

}  // namespace
}  // namespace morvanite::test
