// The loader's policy table (platform/own/cfb/tolerance.h), a hand-made file per row: what is
// refused is refused with a reason naming the structure, the place and the rule; what is read is
// read as Windows reads it, check warns of it and succeeds, and a write open's first commit leaves
// a file that checks without a warning (but for what the table keeps), reads the same bytes
// everywhere, and holds each stream's data at the bytes it held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/own/cfb/check.h"
#include "platform/own/cfb/header.h"
#include "platform/own/cfb/tolerance.h"
#include "tests/support/engine_helpers.h"
#include "tests/support/odd_files.h"

namespace morvanite::testing {
namespace {

using cfb::kRootId;
using cfb::Oddity;
using Bytes = std::vector<std::byte>;

struct Row {
  OddFile file;
  Oddity oddity;
  HRESULT expected;
  // What the reason, or each warning in turn, says.
  std::vector<std::string> says;
};

Bytes AsBytes(const std::vector<std::uint8_t>& v) {
  Bytes out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = std::byte{v[i]};
  return out;
}

Bytes Expected(std::uint64_t size, unsigned seed) {
  return AsBytes(OddPattern(static_cast<std::size_t>(size), seed));
}

// Big and In read as the file holds them.
void ExpectContents(CompoundFile& file, const cfb::Name& sub, const cfb::Name& in,
                    const char* what) {
  EXPECT_EQ(ReadAll(file, kRootId, u"Big"), Expected(kOddBigSize, 1)) << what;
  std::uint32_t s = 0;
  ASSERT_EQ(file.Find(kRootId, sub, &s), S_OK) << what;
  EXPECT_EQ(ReadAll(file, s, in), Expected(kOddInSize, 2)) << what;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {OddFile::kChainIntoDirectory,
       Oddity::kChainPastSize,
       S_OK,
       {"FAT chain of stream \"Big\" (entry 1) goes on past the 9 sectors its 4500 bytes need: "
        "sector 12 links to sector 1"}},
      {OddFile::kMiniStreamIntoStream,
       Oddity::kChainPastSize,
       S_OK,
       {"mini stream goes on past the 1 sectors its 128 bytes need: sector 3 links to sector 4"}},
      {OddFile::kMiniChainEndsFree,
       Oddity::kChainPastSize,
       S_OK,
       {"mini FAT chain of stream \"In\" (entry 3) goes on past the 2 mini sectors its 100 "
        "bytes need: mini sector 1 links to FREESECT"}},
      {OddFile::kJunkInFat,
       Oddity::kUnreachableNotFree,
       S_OK,
       {"sector 13 is in no chain but the FAT marks it ENDOFCHAIN, not FREESECT"}},
      {OddFile::kHeaderFields,
       Oddity::kHeaderFieldNotZero,
       S_OK,
       // The transaction signature (7 here) counts commits: no oddity.
       {"header: the class id is not zero"}},
      {OddFile::kV3With4096,
       Oddity::kSectorSizeOfOtherVersion,
       S_OK,
       {"header: version 3 with 4096-byte sectors (sector shift 12), where that version has 512"}},
      {OddFile::kV4With512,
       Oddity::kSectorSizeOfOtherVersion,
       S_OK,
       {"header: version 4 with 512-byte sectors (sector shift 9), where that version has 4096"}},
      {OddFile::kEmptyStorageName,
       Oddity::kNameApiRefuses,
       S_OK,
       {"directory entry 2 (\"\") has a name that is empty or holds a character names may not "
        "(/ \\ : !): it opens by that name, but no new element can take it"}},
      {OddFile::kNameWithColon,
       Oddity::kNameApiRefuses,
       S_OK,
       {"directory entry 3 (\"I:n\") has a name that is empty or holds a character names may "
        "not (/ \\ : !): it opens by that name, but no new element can take it"}},
      {OddFile::kSizePastChain,
       Oddity::kSizePastChain,
       STG_E_DOCFILECORRUPT,
       {"FAT chain of stream \"Big\" (entry 1) holds 9 sectors, too few for its 6000 bytes"}},
      {OddFile::kLoopWithinSize,
       Oddity::kChainBroken,
       STG_E_DOCFILECORRUPT,
       {"FAT chain of stream \"Big\" (entry 1) loops at sector 4"}},
      {OddFile::kChainIntoDirectoryWithinSize,
       Oddity::kChainBroken,
       STG_E_DOCFILECORRUPT,
       {"FAT chain of stream \"Big\" (entry 1) runs into sector 1, which another chain holds"}},
      {OddFile::kTreeCycle,
       Oddity::kTreeBroken,
       STG_E_DOCFILECORRUPT,
       {"directory entry 2 (\"Sub\") links to entry 1, which the tree reached before (a cycle "
        "or an entry in two places)"}},
      {OddFile::kFatPastFile,
       Oddity::kTableMisplaced,
       STG_E_DOCFILECORRUPT,
       {"FAT sector 0 is sector 100, past the end of the file"}},
      {OddFile::kNameTwice,
       Oddity::kNameTwice,
       STG_E_DOCFILECORRUPT,
       {"directory entry 1 (\"Big\") and directory entry 2 (\"BIG\") of storage entry 0 have the "
        "same name"}},
  };
  return rows;
}

TEST(ToleranceTest, TheSoundFixtureChecksWithoutAWarning) {
  auto disk = std::make_shared<MemoryDisk>();
  disk->bytes = AsBytes(MakeOddFile(OddFile::kSound));
  std::string reason;
  std::vector<std::string> warnings;
  ASSERT_EQ(cfb::CheckCompoundFile(std::make_unique<MemoryFile>(disk, false), &reason, &warnings),
            S_OK)
      << reason;
  EXPECT_EQ(warnings, std::vector<std::string>());
  ExpectContents(*Reopen(disk, false), u"Sub", u"In", "sound");
}

TEST(ToleranceTest, EachRowIsRefusedOrReadAsItsTableSays) {
  for (const Row& row : Rows()) {
    const char* what = OddFileName(row.file);
    const cfb::Tolerance& policy = cfb::ToleranceOf(row.oddity);
    EXPECT_EQ(policy.read == cfb::OnRead::kRefuse, FAILED(row.expected)) << what;
    auto disk = std::make_shared<MemoryDisk>();
    disk->bytes = AsBytes(MakeOddFile(row.file));
    const Bytes original = disk->bytes;
    std::string reason;
    std::vector<std::string> warnings;
    ASSERT_EQ(cfb::CheckCompoundFile(std::make_unique<MemoryFile>(disk, false), &reason, &warnings),
              row.expected)
        << what << ": " << reason;
    if (FAILED(row.expected)) {
      EXPECT_EQ(std::vector<std::string>{reason}, row.says) << what;
      std::shared_ptr<CompoundFile> file;
      // An open through the API checks a stream's FAT chain when it first opens the stream,
      // which then fails as the check does.
      if (reason.starts_with("FAT chain of stream \"Big\"")) {
        ASSERT_EQ(OpenFile(disk, true, &file), S_OK) << what;
        std::uint32_t big = 0;
        ASSERT_EQ(file->Find(kRootId, u"Big", &big), S_OK) << what;
        std::shared_ptr<cfb::StreamState> stream;
        EXPECT_EQ(file->OpenStream(big, &stream), row.expected) << what;
        file.reset();
      } else {
        EXPECT_EQ(OpenFile(disk, true, &file), row.expected) << what;
      }
      EXPECT_TRUE(disk->bytes == original) << what << ": the refused file was changed";
      continue;
    }
    EXPECT_EQ(warnings, row.says) << what;
    const cfb::Name sub = row.file == OddFile::kEmptyStorageName ? u"" : u"Sub";
    const cfb::Name in = row.file == OddFile::kNameWithColon ? u"I:n" : u"In";
    ExpectContents(*Reopen(disk, false), sub, in, what);

    // A write open's first commit: a change that touches no stream (a new storage), after the
    // streams are read (a FAT chain is mended once its stream is opened).
    {
      auto file = Reopen(disk);
      ASSERT_NE(file, nullptr) << what;
      ExpectContents(*file, sub, in, what);
      std::uint32_t added = 0;
      ASSERT_EQ(file->CreateElement(kRootId, u"New", cfb::ElementType::kStorage, false, &added),
                S_OK)
          << what;
      ASSERT_EQ(file->Commit(), S_OK) << what;
    }
    ASSERT_EQ(cfb::CheckCompoundFile(std::make_unique<MemoryFile>(disk, false), &reason, &warnings),
              S_OK)
        << what << ": " << reason;
    // What the table repairs is gone; what it keeps is still there, as before. FAT entries that
    // no chain reaches are known only to a walk of every chain: an open through the API keeps
    // them (out of use), and the check still finds them.
    const bool kept = policy.write == cfb::OnWrite::kKeep || row.file == OddFile::kJunkInFat;
    EXPECT_EQ(warnings, kept ? row.says : std::vector<std::string>()) << what;
    ExpectContents(*Reopen(disk, false), sub, in, what);
    // The streams' data (the mini stream's sector and Big's, from sector 3 on) lies where it lay.
    const std::size_t ss = row.file == OddFile::kV3With4096 ? 4096 : 512;
    const std::size_t from = 4 * ss;
    const std::size_t to = from + ss + static_cast<std::size_t>(kOddBigSize);
    ASSERT_GE(disk->bytes.size(), to) << what;
    EXPECT_TRUE(std::equal(original.begin() + static_cast<std::ptrdiff_t>(from),
                           original.begin() + static_cast<std::ptrdiff_t>(to),
                           disk->bytes.begin() + static_cast<std::ptrdiff_t>(from)))
        << what << ": a stream's data moved or changed";
  }
}

// Until its first commit a transacted session leaves the file as it was opened: Revert reads it
// again as the open read it, and a release without a commit gives back only what the session
// grew. Each file the table reads, and one whose header counts more DIFAT sectors than its FAT
// needs (read with a warning, but refused once the count is past the file's sectors, so a cut to
// the last sector in use would turn it into a refused file).
TEST(ToleranceTest, ATransactedSessionThatCommitsNothingLeavesEveryReadFileAsItWas) {
  struct Case {
    std::string what;
    Bytes bytes;
    OddFile file;
  };
  std::vector<Case> cases;
  for (const Row& row : Rows()) {
    if (row.expected == S_OK) {
      cases.push_back({OddFileName(row.file), AsBytes(MakeOddFile(row.file)), row.file});
    }
  }
  Bytes counted = AsBytes(MakeOddFile(OddFile::kSound));
  cfb::Store32(counted, cfb::kHeaderDifatSectorCount,
               static_cast<std::uint32_t>(counted.size() / 512 - 1));
  cases.push_back({"DIFAT counted up to the file's end", counted, OddFile::kSound});
  const Bytes added = Expected(5000, 3);
  for (const auto& [what, bytes, odd] : cases) {
    const cfb::Name sub = odd == OddFile::kEmptyStorageName ? u"" : u"Sub";
    const cfb::Name in = odd == OddFile::kNameWithColon ? u"I:n" : u"In";
    auto disk = std::make_shared<MemoryDisk>();
    disk->bytes = bytes;
    std::string reason;
    std::vector<std::string> before;
    ASSERT_EQ(cfb::CheckCompoundFile(std::make_unique<MemoryFile>(disk, false), &reason, &before),
              S_OK)
        << what << ": " << reason;
    {
      auto file = Reopen(disk);
      ASSERT_NE(file, nullptr) << what;
      file->SetTransacted();
      PutStream(*file, kRootId, u"Added", added);
      ASSERT_EQ(file->Revert(), S_OK) << what;
      std::uint32_t id = 0;
      EXPECT_EQ(file->Find(kRootId, u"Added", &id), STG_E_FILENOTFOUND) << what;
      ExpectContents(*file, sub, in, what.c_str());
      PutStream(*file, kRootId, u"Added", added);
    }
    EXPECT_EQ(disk->bytes.size(), bytes.size()) << what;
    std::vector<std::string> after;
    ASSERT_EQ(cfb::CheckCompoundFile(std::make_unique<MemoryFile>(disk, false), &reason, &after),
              S_OK)
        << what << ": " << reason;
    EXPECT_EQ(after, before) << what;
    ExpectContents(*Reopen(disk, false), sub, in, what.c_str());
  }
}

// A stream's FAT chain whose last sector is marked FREESECT is cut there; an open through the API
// checks it only when the stream is first opened. A change that never opens it still must not
// hand that sector to a new chain: the commit would leave the two cross-linked.
TEST(ToleranceTest, AChainEndingInFreeSectKeepsItsLastSectorFromAChangeThatNeverOpensIt) {
  auto disk = std::make_shared<MemoryDisk>();
  disk->bytes = AsBytes(MakeOddFile(OddFile::kSound));
  // Big's last sector, 12: its entry in the FAT (sector 0) becomes FREESECT.
  constexpr std::size_t kEntry = 512 + 12 * 4;
  std::fill_n(disk->bytes.begin() + kEntry, 4, std::byte{0xFF});
  std::string reason;
  std::vector<std::string> warnings;
  ASSERT_EQ(cfb::CheckCompoundFile(std::make_unique<MemoryFile>(disk, false), &reason, &warnings),
            S_OK)
      << reason;
  ASSERT_EQ(warnings, std::vector<std::string>{
                          "FAT chain of stream \"Big\" (entry 1) goes on past the 9 sectors its "
                          "4500 bytes need: sector 12 links to FREESECT"});
  const Bytes added = Expected(5000, 3);
  {
    auto file = Reopen(disk);
    ASSERT_NE(file, nullptr);
    PutStream(*file, kRootId, u"New", added);
    ASSERT_EQ(file->Commit(), S_OK);
  }
  EXPECT_EQ(cfb::CheckCompoundFile(std::make_unique<MemoryFile>(disk, false), &reason), S_OK)
      << reason;
  auto file = Reopen(disk, false);
  ExpectContents(*file, u"Sub", u"In", "chain ending in FREESECT");
  EXPECT_EQ(ReadAll(*file, kRootId, u"New"), added);
}

// Every row of the table that reads a file has a fixture above, and every refusal row but the
// header's identity and a non-compound file (the damaged-file tests' cases) has one too.
TEST(ToleranceTest, EveryRowOfTheTableHasAFixture) {
  for (const cfb::Tolerance& policy : cfb::kTolerances) {
    if (policy.oddity == Oddity::kNotACompoundFile || policy.oddity == Oddity::kHeaderIdentity ||
        policy.oddity == Oddity::kCountsDisagree || policy.oddity == Oddity::kTableMarks ||
        policy.oddity == Oddity::kWritersHabit) {
      continue;  // DamagedFileTest's tables hold these
    }
    bool found = false;
    for (const Row& row : Rows()) found |= row.oddity == policy.oddity;
    EXPECT_TRUE(found) << "no fixture for the row of " << policy.what;
  }
}

}  // namespace
}  // namespace morvanite::testing
