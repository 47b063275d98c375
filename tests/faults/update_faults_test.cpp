// An update of a file with other content (one stream replaced, one grown past the mini-stream
// cutoff, one destroyed, then a commit) with each of its writes and syncs failed in turn. The
// caller stops at the first failure and releases everything, as a careful program does. The call
// whose I/O failed never reports success, nothing stays open, and the file holds either its last
// committed state or the new one, every element the update did not touch byte-identical.
#include <gtest/gtest.h>

#include <string>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/cfb/engine_helpers.h"
#include "tests/faults/fault_fixture.h"

namespace morvanite::test {
namespace {

constexpr const OLECHAR* kPath = OLESTR("/faults/update.stg");
constexpr DWORD kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kElement = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

HRESULT WriteAll(IStream* stream, const std::vector<std::byte>& bytes) {
  ULONG written = 0;
  const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  return SUCCEEDED(hr) && written != bytes.size() ? E_FAIL : hr;
}

class UpdateFaultTest : public FaultTest {
 protected:
  // The file before the update, committed.
  void MakeBase() {
    Start(std::nullopt, {});
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(kPath, STGM_CREATE | kWrite, 0, root.Address()), S_OK);
    const auto put = [](IStorage* storage, const OLECHAR* name, std::size_t size, unsigned seed) {
      InterfaceRef<IStream> stream;
      ASSERT_EQ(storage->CreateStream(name, STGM_CREATE | kElement, 0, 0, stream.Address()), S_OK);
      ASSERT_EQ(WriteAll(stream.Get(), Pattern(size, seed)), S_OK);
    };
    put(root.Get(), u"replaced", 2000, 1);
    put(root.Get(), u"grown", 1000, 2);
    put(root.Get(), u"destroyed", 6000, 3);
    put(root.Get(), u"small", 300, 4);
    put(root.Get(), u"large", 20000, 5);
    InterfaceRef<IStorage> folder;
    ASSERT_EQ(root->CreateStorage(u"folder", kElement, 0, 0, folder.Address()), S_OK);
    put(folder.Get(), u"inner", 5000, 6);
    put(folder.Get(), u"tiny", 10, 7);
    folder.Reset();
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  }

  // The update, stopping at the first failure; true when every step succeeded.
  bool Update() {
    InterfaceRef<IStorage> root;
    HRESULT hr = StgOpenStorage(kPath, nullptr, kWrite, nullptr, 0, root.Address());
    ExpectFailsIfStruck(SUCCEEDED(hr), "StgOpenStorage");
    if (FAILED(hr)) return false;
    const auto step = [&](HRESULT result, const char* what) {
      ExpectFailsIfStruck(SUCCEEDED(result), what);
      return SUCCEEDED(result);
    };
    {
      InterfaceRef<IStream> stream;
      if (!step(root->CreateStream(u"replaced", STGM_CREATE | kElement, 0, 0, stream.Address()),
                "CreateStream") ||
          !step(WriteAll(stream.Get(), Pattern(3000, 11)), "Write of the replacing stream")) {
        return false;
      }
    }
    {
      InterfaceRef<IStream> stream;
      if (!step(root->OpenStream(u"grown", nullptr, kElement, 0, stream.Address()), "OpenStream") ||
          !step(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_END, nullptr), "Seek") ||
          !step(WriteAll(stream.Get(), Pattern(6000, 12)), "Write past the cutoff")) {
        return false;
      }
    }
    if (!step(root->DestroyElement(u"destroyed"), "DestroyElement")) return false;
    const HRESULT committed = root->Commit(STGC_DEFAULT);
    if (StruckNow() && SUCCEEDED(committed)) {
      // Success after a failed write is right only where the new state is durable already and
      // the write was of the tidying after it.
      EXPECT_EQ(Now(), updated_) << "Commit reported success although its I/O failed";
    }
    if (FAILED(committed)) return false;
    root.Reset();
    // Nothing is left to commit: the last release writes nothing.
    EXPECT_FALSE(StruckNow()) << "the release wrote after the commit";
    return true;
  }

  std::optional<Contents> updated_;  // the file after an update without faults
};

TEST_F(UpdateFaultTest, EveryFailedWriteOrSyncLeavesTheLastCommitOrTheNewState) {
  MakeBase();
  const std::vector<std::byte> base = Disk().bytes;
  const std::optional<Contents> before = Now();
  ASSERT_TRUE(before.has_value());

  Start(base, {});
  ASSERT_TRUE(Update());
  const std::optional<Contents> after = Now();
  updated_ = after;
  const int writes = Disk().writes;
  const int syncs = Disk().syncs;
  Contents expected = *before;
  expected[u"replaced"] = Pattern(3000, 11);
  std::vector<std::byte> grown = Pattern(1000, 2);
  const std::vector<std::byte> more = Pattern(6000, 12);
  grown.insert(grown.end(), more.begin(), more.end());
  expected[u"grown"] = grown;
  expected.erase(u"destroyed");
  ASSERT_EQ(after, expected);
  ASSERT_GT(writes, 0);

  int tried = 0;
  for (const Fault fault : EveryFault(writes, syncs)) {
    Start(base, fault);
    const bool done = Update();
    ASSERT_EQ(OpenFiles(), 0) << Describe(fault) << ": an open outlived its objects";
    const std::optional<Contents> now = Now();
    if (done) {
      EXPECT_EQ(now, after) << Describe(fault) << ": every call succeeded";
    } else {
      EXPECT_TRUE(now == before || now == after)
          << Describe(fault) << ": the file is neither as committed nor as updated";
    }
    EXPECT_EQ(CheckBytes(Disk().bytes), "") << Describe(fault);
    ++tried;
    if (HasFailure()) return;
  }
  RecordProperty("fault_points", tried);
}

}  // namespace
}  // namespace morvanite::test
