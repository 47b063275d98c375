// Files made, changed and read back through the engine: layout-independent behaviour checked
// byte for byte after a reopen.
#include <gtest/gtest.h>

#include "platform/own/cfb/check.h"
#include "platform/own/cfb/entry.h"
#include "platform/own/cfb/header.h"
#include "tests/support/engine_helpers.h"
#include "tests/support/hand_made_v4.h"

namespace morvanite::testing {
namespace {

using cfb::kRootId;

// A vector built from a count alone value-initialises its bytes, so they are all zero: what the
// tests expect to read wherever a stream grew without being written.
std::vector<std::byte> Zeros(std::size_t n) { return std::vector<std::byte>(n); }

// The first argument comes by value, so the bytes are appended to a copy and the caller's vector
// keeps its size.
std::vector<std::byte> Concat(std::vector<std::byte> a, const std::vector<std::byte>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// For files of 512-byte sectors only: a file of 1537 bytes would fail the size test with a
// remainder of 1. The version 4 test measures against its own sector size instead.
void ExpectSound(const std::shared_ptr<MemoryDisk>& disk) {
  std::string reason;
  EXPECT_EQ(cfb::CheckCompoundFile(std::make_unique<MemoryFile>(disk, false), &reason), S_OK)
      << reason;
  EXPECT_EQ(disk->bytes.size() % cfb::kV3SectorSize, 0U) << "the last sector is written whole";
}

TEST(CompoundFileTest, StreamsAndStoragesReadBackAfterReopen) {
  auto disk = std::make_shared<MemoryDisk>();
  const auto small = Pattern(100, 1);
  // The sizes pick where a stream lives: 100 bytes lie under the 4096-byte cutoff and go into the
  // mini stream, while 300000 and 5000 are past it and take regular sectors.
  const auto big = Pattern(300000, 2);
  const auto inner = Pattern(5000, 3);
  {
    auto file = NewFile(disk);
    PutStream(*file, kRootId, u"small", small);
    PutStream(*file, kRootId, u"big", big);
    std::uint32_t sub = 0;
    ASSERT_EQ(file->CreateElement(kRootId, u"Sub", cfb::ElementType::kStorage, false, &sub), S_OK);
    PutStream(*file, sub, u"inner", inner);
    PutStream(*file, kRootId, u"empty", {});
    // Committed before the brace lets the engine go, so a failure is reported here, and the check
    // below reads a disk that no engine is still writing to.
    ASSERT_EQ(file->Commit(), S_OK);
  }
  ExpectSound(disk);
  auto file = Reopen(disk, false);
  EXPECT_EQ(ReadAll(*file, kRootId, u"small"), small);
  EXPECT_EQ(ReadAll(*file, kRootId, u"BIG"), big) << "lookups ignore case";
  EXPECT_EQ(ReadAll(*file, kRootId, u"empty"), Zeros(0));
  std::uint32_t sub = 0;
  ASSERT_EQ(file->Find(kRootId, u"sub", &sub), S_OK);
  EXPECT_EQ(ReadAll(*file, sub, u"inner"), inner);
  std::vector<cfb::Name> names;
  for (const std::uint32_t id : file->Children(kRootId)) names.push_back(file->GetElement(id).name);
  // Children come in the directory tree's order, not in order of creation: shorter names first,
  // then by letters without regard to case. So the three-letter "big" and "Sub" precede "empty"
  // and "small".
  EXPECT_EQ(names, (std::vector<cfb::Name>{u"big", u"Sub", u"empty", u"small"}));
}

TEST(CompoundFileTest, ElementsAreCreatedReplacedRenamedAndDestroyed) {
  auto disk = std::make_shared<MemoryDisk>();
  auto file = NewFile(disk);
  std::uint32_t id = 0;
  PutStream(*file, kRootId, u"a", Pattern(10));
  // The clash is found ignoring case, and the false argument asks for no replacement, so the
  // existing stream stays as it was.
  EXPECT_EQ(file->CreateElement(kRootId, u"A", cfb::ElementType::kStream, false, &id),
            STG_E_FILEALREADYEXISTS);
  PutStream(*file, kRootId, u"b", Pattern(6000));
  std::shared_ptr<cfb::StreamState> open;
  ASSERT_EQ(file->Find(kRootId, u"b", &id), S_OK);
  ASSERT_EQ(file->OpenStream(id, &open), S_OK);
  std::shared_ptr<cfb::StreamState> again;
  // An element has one opener at a time, even within one file object; ShareStream, tested further
  // down, is the way to a state that is already open.
  EXPECT_EQ(file->OpenStream(id, &again), STG_E_ACCESSDENIED);
  EXPECT_EQ(file->RenameElement(kRootId, u"b", u"c"), STG_E_ACCESSDENIED) << "b is open";
  open.reset();
  file->CloseStream(id);
  EXPECT_EQ(file->RenameElement(kRootId, u"b", u"a"), STG_E_FILEALREADYEXISTS);
  // A change of case alone is refused too: the new name is looked up without regard to case and
  // finds b itself.
  EXPECT_EQ(file->RenameElement(kRootId, u"b", u"B"), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(file->RenameElement(kRootId, u"b", u"c"), S_OK);
  EXPECT_EQ(file->DestroyElement(kRootId, u"a"), S_OK);
  EXPECT_EQ(file->DestroyElement(kRootId, u"a"), STG_E_FILENOTFOUND);
  // A storage goes with its contents.
  std::uint32_t sub = 0;
  ASSERT_EQ(file->CreateElement(kRootId, u"s", cfb::ElementType::kStorage, false, &sub), S_OK);
  PutStream(*file, sub, u"x", Pattern(5000));
  EXPECT_EQ(file->DestroyElement(kRootId, u"s"), S_OK);
  ASSERT_EQ(file->Commit(), S_OK);
  file.reset();
  ExpectSound(disk);
  file = Reopen(disk);
  // Only c is left: a was destroyed by name, and s took its stream x with it.
  EXPECT_EQ(file->Children(kRootId).size(), 1U);
  EXPECT_EQ(ReadAll(*file, kRootId, u"c"), Pattern(6000));
}

// What is open at or below an element that is destroyed or created over is reverted, not
// refused; the sectors it held are free again, and its id may name a new element without the
// old holders' Close forgetting the new one.
TEST(CompoundFileTest, DestroyAndReplaceRevertWhatIsOpenBelow) {
  // Ids follow the order of creation after the root's 0: s is 1, d is 2, x is 3 and b is 4. The
  // reuse of ids further down counts on this order, so a new element added in between would upset
  // it.
  auto disk = std::make_shared<MemoryDisk>();
  auto file = NewFile(disk);
  std::uint32_t sub = 0;
  ASSERT_EQ(file->CreateElement(kRootId, u"s", cfb::ElementType::kStorage, false, &sub), S_OK);
  std::uint32_t deeper = 0;
  ASSERT_EQ(file->CreateElement(sub, u"d", cfb::ElementType::kStorage, false, &deeper), S_OK);
  const std::uint32_t inner = PutStream(*file, deeper, u"x", Pattern(5000));
  const std::uint32_t beside = PutStream(*file, kRootId, u"b", Pattern(6000));
  std::shared_ptr<cfb::StorageState> sub_state;
  std::shared_ptr<cfb::StorageState> deeper_state;
  std::shared_ptr<cfb::StreamState> inner_state;
  std::shared_ptr<cfb::StreamState> beside_state;
  ASSERT_EQ(file->OpenStorage(sub, &sub_state), S_OK);
  ASSERT_EQ(file->OpenStorage(deeper, &deeper_state), S_OK);
  ASSERT_EQ(file->OpenStream(inner, &inner_state), S_OK);
  ASSERT_EQ(file->OpenStream(beside, &beside_state), S_OK);
  std::shared_ptr<cfb::StorageState> twice;
  EXPECT_EQ(file->OpenStorage(sub, &twice), STG_E_ACCESSDENIED);

  EXPECT_EQ(file->DestroyElement(kRootId, u"s"), S_OK);
  EXPECT_TRUE(sub_state->Reverted());
  EXPECT_TRUE(deeper_state->Reverted());
  EXPECT_TRUE(inner_state->Reverted());
  EXPECT_FALSE(beside_state->Reverted()) << "beside the storage, not below it";

  // A new stream takes the freed id of the reverted one (the lowest free entries go first); the
  // reverted holder's Close leaves the new one open.
  PutStream(*file, kRootId, u"p", {});
  // The destroy freed 1, 2 and 3, so p takes 1, q takes 2 and n takes 3, the id that x had.
  // Without these two fillers n would get 1, and no stream id would have an old and a new holder
  // at once.
  PutStream(*file, kRootId, u"q", {});
  const std::uint32_t fresh = PutStream(*file, kRootId, u"n", Pattern(100, 3));
  ASSERT_EQ(fresh, inner);
  std::shared_ptr<cfb::StreamState> fresh_state;
  ASSERT_EQ(file->OpenStream(fresh, &fresh_state), S_OK);
  inner_state.reset();
  // This id now means n, and the storage's old id below now means the stream p. The refused second
  // open after both closes shows that n is still registered as open.
  file->CloseStream(inner);
  sub_state.reset();
  file->CloseStorage(sub);
  std::shared_ptr<cfb::StreamState> fresh_again;
  EXPECT_EQ(file->OpenStream(fresh, &fresh_again), STG_E_ACCESSDENIED);

  // Created over, of either kind: the open stream is reverted and the name holds the new one.
  std::uint32_t replaced = 0;
  // The true argument asks for replacement, which also crosses kinds: a stream gives way to a
  // storage of the same name.
  ASSERT_EQ(file->CreateElement(kRootId, u"b", cfb::ElementType::kStorage, true, &replaced), S_OK);
  EXPECT_TRUE(beside_state->Reverted());
  EXPECT_FALSE(file->GetElement(replaced).IsStream());
  // A shared state reads what the open stream holds; once it is gone, a new one is opened.
  std::shared_ptr<cfb::StreamState> shared;
  ASSERT_EQ(file->ShareStream(fresh, &shared), S_OK);
  EXPECT_EQ(shared, fresh_state);
  fresh_state.reset();
  shared.reset();
  file->CloseStream(fresh);
  ASSERT_EQ(file->ShareStream(fresh, &shared), S_OK);
  EXPECT_FALSE(shared->Reverted());
  shared.reset();
  file->CloseStream(fresh);

  ASSERT_EQ(file->Commit(), S_OK);
  file.reset();
  ExpectSound(disk);
  file = Reopen(disk);
  // The four are p, q, n and the storage b that replaced the stream.
  EXPECT_EQ(file->Children(kRootId).size(), 4U);
  EXPECT_EQ(ReadAll(*file, kRootId, u"n"), Pattern(100, 3));
}

TEST(CompoundFileTest, WritesAndSizesMoveStreamsAcrossTheCutoff) {
  // Each step changes the stream; the expected bytes follow alongside.
  auto disk = std::make_shared<MemoryDisk>();
  auto file = NewFile(disk);
  const std::uint32_t id = PutStream(*file, kRootId, u"s", Pattern(100, 1));
  // The neighbour starts in the same mini stream and is never touched again, so its bytes at the
  // end show that moving the other stream in and out overwrote nothing beside it.
  PutStream(*file, kRootId, u"neighbour", Pattern(700, 9));
  std::shared_ptr<cfb::StreamState> state;
  ASSERT_EQ(file->OpenStream(id, &state), S_OK);
  std::vector<std::byte> expected = Pattern(100, 1);
  const auto check = [&](const char* step) {
    // Ten bytes more than expected are asked for, so a stream that is too long shows up as a
    // longer result instead of being cut to fit.
    std::vector<std::byte> got(expected.size() + 10);
    std::size_t read = 0;
    ASSERT_EQ(file->ReadStream(*state, 0, got, &read), S_OK) << step;
    got.resize(read);
    EXPECT_EQ(got, expected) << step;
  };
  // Past the end and across the cutoff: zeros fill the gap.
  ASSERT_EQ(file->WriteStream(*state, 4000, Pattern(300, 2)), S_OK);
  expected = Concat(Concat(expected, Zeros(3900)), Pattern(300, 2));
  check("grown past the cutoff by a write");
  ASSERT_EQ(file->ResizeStream(*state, 3000), S_OK);
  expected.resize(3000);
  check("cut below the cutoff");
  // Bytes 4000 to 4299 held data before the cut to 3000. They must come back as zeros, which is
  // also what the vector's resize gives the expected bytes.
  ASSERT_EQ(file->ResizeStream(*state, 10000), S_OK);
  expected.resize(10000);
  check("grown past the cutoff by a size");
  // A stream of exactly 4096 bytes belongs in regular sectors and one of 4095 in the mini stream,
  // so this step and the next stand on either side of the limit.
  ASSERT_EQ(file->ResizeStream(*state, 4096), S_OK);
  expected.resize(4096);
  check("cut to the cutoff itself stays in sectors");
  ASSERT_EQ(file->ResizeStream(*state, 4095), S_OK);
  expected.resize(4095);
  check("one byte under the cutoff");
  // Bytes 70 to 99 still held pattern data, and 70 falls inside the second 64-byte mini sector,
  // which the cut stream keeps. Growing again must not bring those bytes back; the expected vector
  // goes through the same two sizes to get its zeros.
  ASSERT_EQ(file->ResizeStream(*state, 70), S_OK);
  ASSERT_EQ(file->ResizeStream(*state, 200), S_OK);
  expected.resize(70);
  expected.resize(200);
  check("a mini stream cut and grown again reads zeros past the cut");
  ASSERT_EQ(file->WriteStream(*state, 150, Pattern(20, 3)), S_OK);
  std::copy_n(Pattern(20, 3).begin(), 20, expected.begin() + 150);
  check("overwrite inside");
  // Starts at 1 so that the 0 checked below must have been stored by the call. A read that begins
  // past the end succeeds with nothing read.
  std::size_t read = 1;
  std::vector<std::byte> none(10);
  EXPECT_EQ(file->ReadStream(*state, 5000, none, &read), S_OK);
  EXPECT_EQ(read, 0U);
  file->CloseStream(id);
  state.reset();
  ASSERT_EQ(file->Commit(), S_OK);
  file.reset();
  ExpectSound(disk);
  file = Reopen(disk);
  EXPECT_EQ(ReadAll(*file, kRootId, u"s"), expected);
  EXPECT_EQ(ReadAll(*file, kRootId, u"neighbour"), Pattern(700, 9));
}

TEST(CompoundFileTest, LargeFileNeedsDifatSectorsAndStaysModifiable) {
  // Past 109 FAT sectors (about 7 MB in 512-byte sectors) the header's list overflows.
  auto disk = std::make_shared<MemoryDisk>();
  // 9 MB fill 18432 sectors of 512 bytes. At 128 entries to a FAT sector that takes at least 144
  // of them, 35 more than the header can list, which one DIFAT sector has room for.
  const auto data = Pattern(9 << 20, 4);
  {
    auto file = NewFile(disk);
    PutStream(*file, kRootId, u"data", data);
    ASSERT_EQ(file->Commit(), S_OK);
    EXPECT_GT(file->FileHeader().fat_sector_count, cfb::kHeaderDifatCount);
    EXPECT_GE(file->FileHeader().difat_sector_count, 1U);
  }
  ExpectSound(disk);
  auto expected = data;
  {
    auto file = Reopen(disk);
    std::uint32_t id = 0;
    ASSERT_EQ(file->Find(kRootId, u"data", &id), S_OK);
    std::shared_ptr<cfb::StreamState> state;
    ASSERT_EQ(file->OpenStream(id, &state), S_OK);
    const auto patch = Pattern(100000, 5);
    // 5000000 is no multiple of 512, so the overwrite begins inside a sector and has to keep the
    // bytes before it.
    ASSERT_EQ(file->WriteStream(*state, 5000000, patch), S_OK);
    std::copy(patch.begin(), patch.end(), expected.begin() + 5000000);
    // Starts exactly at the end, so the stream grows by the whole patch without a gap. The size is
    // taken before the expected bytes are extended.
    ASSERT_EQ(file->WriteStream(*state, expected.size(), patch), S_OK);
    expected = Concat(expected, patch);
    // No Commit is called here: the changes reach the disk when the file is released at the end of
    // the scope, and the checks that follow depend on that.
    file->CloseStream(id);
  }
  ExpectSound(disk);
  auto file = Reopen(disk, false);
  EXPECT_EQ(ReadAll(*file, kRootId, u"data"), expected);
}

TEST(CompoundFileTest, VersionFourFileIsReadAndModifiedInPlace) {
  auto disk = std::make_shared<MemoryDisk>();
  disk->bytes = HandMadeV4();
  {
    auto file = Reopen(disk);
    EXPECT_EQ(ReadAll(*file, kRootId, u"small"), Pattern(100, 7));
    EXPECT_EQ(ReadAll(*file, kRootId, u"big"), Pattern(5000, 8));
    // From 100 to 6000 bytes the stream leaves the mini stream, while the 10 bytes added next go
    // into it, so both kinds of space are changed in 4096-byte sectors.
    PutStream(*file, kRootId, u"small", Pattern(6000, 9));
    PutStream(*file, kRootId, u"added", Pattern(10, 10));
    ASSERT_EQ(file->DestroyElement(kRootId, u"big"), S_OK);
    ASSERT_EQ(file->Commit(), S_OK);
  }
  std::string reason;
  EXPECT_EQ(cfb::CheckCompoundFile(std::make_unique<MemoryFile>(disk, false), &reason), S_OK)
      << reason;
  // A size that is a multiple of 512 could still end inside a 4096-byte sector, so the larger size
  // is the one to test.
  EXPECT_EQ(disk->bytes.size() % cfb::kV4SectorSize, 0U);
  auto file = Reopen(disk, false);
  EXPECT_EQ(file->FileHeader().major_version, cfb::kMajorVersion4);
  EXPECT_EQ(ReadAll(*file, kRootId, u"small"), Pattern(6000, 9));
  EXPECT_EQ(ReadAll(*file, kRootId, u"added"), Pattern(10, 10));
  EXPECT_EQ(file->Children(kRootId).size(), 2U);
}

}  // namespace
}  // namespace morvanite::testing
