// Many small elements: the mini stream's sectors being filled are held in memory until the
// cache is full or the commit, it is read ahead while reads go on in order, and lookups start
// at the child last found. Each keeps what a stream holds exactly as a plain read and write
// of every sector would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/engine_helpers.h"

namespace morvanite::testing {
namespace {

using cfb::kRootId;

cfb::Name Numbered(const char* prefix, std::size_t i) {
  const std::string text = prefix + std::to_string(i);
  return {text.begin(), text.end()};
}

TEST(ManyElementsTest, SmallStreamsWrittenInARowShareTheirSectorsUntilTheCommit) {
  // 400 streams of 100 bytes take 100 sectors of the mini stream; 3000 fill the cache again and
  // again.
  for (const std::size_t count : {std::size_t{400}, std::size_t{3000}}) {
    auto disk = std::make_shared<MemoryDisk>();
    auto file = NewFile(disk);
    disk->Inject({});
    for (std::size_t i = 0; i < count; ++i) {
      PutStream(*file, kRootId, Numbered("s", i), Pattern(100, static_cast<unsigned>(i)));
    }
    EXPECT_LE(disk->writes, static_cast<int>(count / 4 / 64 + 1))
        << count << ": the held sectors go in runs, not a write per stream";
    EXPECT_EQ(disk->Calls(FaultKind::kRead), 0) << count << ": a sector being filled is not read";
    // Read back while held, changed in place and cut, before and after the commit.
    for (std::size_t i = 0; i < count; i += 7) {
      ASSERT_EQ(ReadAll(*file, kRootId, Numbered("s", i)), Pattern(100, static_cast<unsigned>(i)))
          << i;
    }
    PutStream(*file, kRootId, Numbered("s", 5), Pattern(40, 99));
    ASSERT_EQ(file->Commit(), S_OK);
    file.reset();
    file = Reopen(disk, false);
    for (std::size_t i = 0; i < count; ++i) {
      const std::vector<std::byte> expected =
          i == 5 ? Pattern(40, 99) : Pattern(100, static_cast<unsigned>(i));
      ASSERT_EQ(ReadAll(*file, kRootId, Numbered("s", i)), expected) << count << " " << i;
    }
  }
}

TEST(ManyElementsTest, ReadsAheadSeeWhatIsWrittenAfterThem) {
  auto disk = std::make_shared<MemoryDisk>();
  {
    auto file = NewFile(disk);
    for (std::size_t i = 0; i < 200; ++i) {
      PutStream(*file, kRootId, Numbered("s", i), Pattern(100, static_cast<unsigned>(i)));
    }
    ASSERT_EQ(file->Commit(), S_OK);
  }
  auto file = Reopen(disk);
  // In order (the block grows), then a jump back, then each stream rewritten after its
  // neighbours were read ahead, and read again.
  for (std::size_t i = 0; i < 200; ++i) {
    ASSERT_EQ(ReadAll(*file, kRootId, Numbered("s", i)), Pattern(100, static_cast<unsigned>(i)));
  }
  ASSERT_EQ(ReadAll(*file, kRootId, Numbered("s", 3)), Pattern(100, 3));
  for (std::size_t i = 0; i < 200; i += 3) {
    ASSERT_EQ(ReadAll(*file, kRootId, Numbered("s", i + 1)),
              i + 1 < 200 ? Pattern(100, static_cast<unsigned>(i + 1)) : std::vector<std::byte>{});
    PutStream(*file, kRootId, Numbered("s", i), Pattern(90, static_cast<unsigned>(i + 1000)));
    ASSERT_EQ(ReadAll(*file, kRootId, Numbered("s", i)),
              Pattern(90, static_cast<unsigned>(i + 1000)));
  }
  ASSERT_EQ(file->Commit(), S_OK);
  file = Reopen(disk, false);
  for (std::size_t i = 0; i < 200; ++i) {
    const std::vector<std::byte> expected = i % 3 == 0
                                                ? Pattern(90, static_cast<unsigned>(i + 1000))
                                                : Pattern(100, static_cast<unsigned>(i));
    ASSERT_EQ(ReadAll(*file, kRootId, Numbered("s", i)), expected) << i;
  }
}

// A block read ahead may cover a sector that is held: the held one is what reads find, and once
// the commit has written it and let it go, the block's copy read before is no longer used.
TEST(ManyElementsTest, ABlockReadAheadOverAHeldSectorIsForgottenWhenTheSectorIsWritten) {
  auto disk = std::make_shared<MemoryDisk>();
  auto file = NewFile(disk);
  // 500 bytes take the eight mini sectors of one sector each: s0 and s1 are on the disk, s2 held.
  PutStream(*file, kRootId, u"s0", Pattern(500, 0));
  PutStream(*file, kRootId, u"s1", Pattern(500, 1));
  ASSERT_EQ(file->Commit(), S_OK);
  PutStream(*file, kRootId, u"s2", Pattern(500, 2));
  // Reading s0 then s1 reads the block of sectors 1 and 2 from the disk, where 2 is not yet.
  ASSERT_EQ(ReadAll(*file, kRootId, u"s0"), Pattern(500, 0));
  ASSERT_EQ(ReadAll(*file, kRootId, u"s1"), Pattern(500, 1));
  ASSERT_EQ(ReadAll(*file, kRootId, u"s2"), Pattern(500, 2)) << "while held";
  ASSERT_EQ(file->Commit(), S_OK);
  EXPECT_EQ(ReadAll(*file, kRootId, u"s2"), Pattern(500, 2)) << "after the commit wrote it";
}

TEST(ManyElementsTest, LookupsFromTheLastChildFoundFindOnlyWhatTheStorageHolds) {
  auto disk = std::make_shared<MemoryDisk>();
  auto file = NewFile(disk);
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  ASSERT_EQ(file->CreateElement(kRootId, u"a", cfb::ElementType::kStorage, false, &a), S_OK);
  ASSERT_EQ(file->CreateElement(kRootId, u"b", cfb::ElementType::kStorage, false, &b), S_OK);
  for (std::size_t i = 0; i < 50; ++i) PutStream(*file, a, Numbered("n", i * 2), {});
  for (std::size_t i = 0; i < 50; ++i) PutStream(*file, b, Numbered("n", i * 2 + 1), {});
  std::uint32_t id = 0;
  // In order, in reverse, and alternating between the storages: each name only where it is.
  for (std::size_t i = 0; i < 100; ++i) {
    const std::uint32_t in = i % 2 == 0 ? a : b;
    const std::uint32_t other = i % 2 == 0 ? b : a;
    ASSERT_EQ(file->Find(in, Numbered("n", i), &id), S_OK) << i;
    ASSERT_EQ(file->GetElement(id).name, Numbered("n", i));
    ASSERT_EQ(file->Find(other, Numbered("n", i), &id), STG_E_FILENOTFOUND) << i;
  }
  for (std::size_t i = 100; i-- > 0;) {
    ASSERT_EQ(file->Find(i % 2 == 0 ? a : b, Numbered("n", i), &id), S_OK) << i;
  }
  // The child last found destroyed, renamed, or its storage gone.
  ASSERT_EQ(file->Find(a, u"n10", &id), S_OK);
  ASSERT_EQ(file->DestroyElement(a, u"n10"), S_OK);
  EXPECT_EQ(file->Find(a, u"n10", &id), STG_E_FILENOTFOUND);
  EXPECT_EQ(file->Find(a, u"n12", &id), S_OK);
  ASSERT_EQ(file->RenameElement(a, u"n12", u"n11"), S_OK);
  EXPECT_EQ(file->Find(a, u"n12", &id), STG_E_FILENOTFOUND);
  EXPECT_EQ(file->Find(a, u"n11", &id), S_OK);
  EXPECT_EQ(file->Find(a, u"n14", &id), S_OK);
  ASSERT_EQ(file->DestroyElement(kRootId, u"a"), S_OK);
  EXPECT_EQ(file->Find(b, u"n15", &id), S_OK);
  EXPECT_EQ(file->Find(b, u"n14", &id), STG_E_FILENOTFOUND);
  ASSERT_EQ(file->Commit(), S_OK);
}

}  // namespace
}  // namespace morvanite::testing
