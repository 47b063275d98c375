// Compound files on byte arrays: the global memory they live in, the in-memory lockbytes and
// stream, storages made and opened on a lockbytes, and a caller's lockbytes that fails on purpose.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/support/storage_api.h"

namespace morvanite::testing {
namespace {

constexpr unsigned char kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

ULARGE_INTEGER At(std::uint64_t value) { return {value}; }

TEST(GlobalMemoryTest, FixedMemoryIsItsAddressAndMoveableMemoryCountsItsLocks) {
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 8);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(GlobalLock(fixed), fixed);
  EXPECT_EQ(GlobalSize(fixed), 8U);
  // Fixed memory grows only where it may move, and then its handle is its new address.
  EXPECT_EQ(GlobalReAlloc(fixed, 64, 0), nullptr);
  std::memcpy(fixed, "abcdefgh", 8);
  HGLOBAL moved = GlobalReAlloc(fixed, 64, GMEM_MOVEABLE);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(std::memcmp(moved, "abcdefgh", 8), 0);
  EXPECT_EQ(GlobalSize(moved), 64U);
  EXPECT_EQ(GlobalFree(moved), nullptr);

  HGLOBAL moveable = GlobalAlloc(GHND, 4);
  ASSERT_NE(moveable, nullptr);
  auto* first = static_cast<unsigned char*>(GlobalLock(moveable));
  ASSERT_NE(first, nullptr);
  EXPECT_NE(static_cast<void*>(first), moveable);
  EXPECT_EQ(first[3], 0);  // GMEM_ZEROINIT
  EXPECT_EQ(GlobalLock(moveable), first);
  EXPECT_EQ(GlobalUnlock(moveable), TRUE);   // still locked once
  EXPECT_EQ(GlobalUnlock(moveable), FALSE);  // unlocked now
  EXPECT_EQ(GlobalUnlock(moveable), FALSE);  // and never below zero
  const unsigned char wxyz[] = {'w', 'x', 'y', 'z'};
  std::memcpy(first, wxyz, sizeof wxyz);
  // The handle stays while the block behind it grows, holding what it held.
  EXPECT_EQ(GlobalReAlloc(moveable, 1 << 20, GMEM_MOVEABLE), moveable);
  EXPECT_EQ(GlobalSize(moveable), SIZE_T{1} << 20);
  EXPECT_EQ(std::memcmp(GlobalLock(moveable), wxyz, sizeof wxyz), 0);
  GlobalUnlock(moveable);
  // An empty moveable block has no address.
  EXPECT_EQ(GlobalReAlloc(moveable, 0, GMEM_MOVEABLE), moveable);
  EXPECT_EQ(GlobalLock(moveable), nullptr);
  EXPECT_EQ(GlobalFree(moveable), nullptr);
  // A handle no longer (or never) handed out is refused, not followed.
  int stranger = 0;
  EXPECT_EQ(GlobalSize(moveable), 0U);
  EXPECT_EQ(GlobalLock(&stranger), nullptr);
  EXPECT_EQ(GlobalFree(&stranger), &stranger);
}

InterfaceRef<ILockBytes> NewLockBytes(HGLOBAL handle = nullptr, BOOL delete_on_release = TRUE) {
  InterfaceRef<ILockBytes> bytes;
  EXPECT_EQ(CreateILockBytesOnHGlobal(handle, delete_on_release, bytes.Address()), S_OK);
  return bytes;
}

std::uint64_t SizeOf(ILockBytes* bytes) {
  STATSTG stat{};
  EXPECT_EQ(bytes->Stat(&stat, STATFLAG_NONAME), S_OK);
  return stat.cbSize.QuadPart;
}

TEST(GlobalLockBytesTest, WritesGrowTheBlockAndReadsAtTheEndAreFaults) {
  InterfaceRef<ILockBytes> bytes = NewLockBytes();
  ULONG written = 0;
  ASSERT_EQ(bytes->WriteAt(At(10), "abcd", 4, &written), S_OK);
  EXPECT_EQ(written, 4U);
  EXPECT_EQ(SizeOf(bytes.Get()), 14U);
  HGLOBAL handle = nullptr;
  ASSERT_EQ(GetHGlobalFromILockBytes(bytes.Get(), &handle), S_OK);
  EXPECT_EQ(GlobalSize(handle), 14U);

  struct Case {
    std::uint64_t offset;
    HRESULT result;
    ULONG read;  // 99: untouched
  };
  const Case cases[] = {
      {0, S_OK, 8}, {10, STG_E_READFAULT, 4}, {14, STG_E_READFAULT, 0}, {15, E_FAIL, 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    char buffer[8] = {};
    ULONG read = 99;
    EXPECT_EQ(bytes->ReadAt(At(c.offset), buffer, sizeof buffer, &read), c.result);
    EXPECT_EQ(read, c.read);
  }
  // An end past 64 bits is refused, not wrapped round into the block.
  EXPECT_EQ(bytes->WriteAt(At(~std::uint64_t{0} - 1), "abcd", 4, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(SizeOf(bytes.Get()), 14U);
  ASSERT_EQ(bytes->SetSize(At(3)), S_OK);
  EXPECT_EQ(GlobalSize(handle), 3U);
  STATSTG stat{};
  ASSERT_EQ(bytes->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.pwcsName, nullptr);
  EXPECT_EQ(stat.type, STGTY_LOCKBYTES);
  EXPECT_EQ(bytes->Stat(&stat, 7), STG_E_INVALIDFLAG);
  EXPECT_EQ(bytes->LockRegion(At(0), At(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
}

TEST(GlobalLockBytesTest, TheBlockIsFreedWithTheLastReferenceOnlyWhenAsked) {
  for (const BOOL delete_on_release : {TRUE, FALSE}) {
    SCOPED_TRACE(delete_on_release);
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 16);
    NewLockBytes(handle, delete_on_release);
    // A freed handle is no block any more: its size is 0.
    EXPECT_EQ(GlobalSize(handle), delete_on_release ? 0U : 16U);
    if (!delete_on_release) {
      EXPECT_EQ(GlobalFree(handle), nullptr);
    }
  }
}

// An ILockBytes of the caller's own: each call of a method is counted, and the k-th call of all
// of them fails with a code (from then on when persistent); the bytes live in an in-memory
// lockbytes.
class FailingLockBytes final : public ILockBytes {
 public:
  explicit FailingLockBytes(ILockBytes* inner) : m_inner(inner) {}

  int fail_at = 0;
  bool persistent = false;
  HRESULT code = STG_E_MEDIUMFULL;
  int calls = 0;
  int failures = 0;
  int flushes = 0;
  // Called once, from the first WriteAt or Flush after it is set: a lockbytes that calls back
  // into the storage on it.
  std::function<void()> reenter;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    *ppvObject = nullptr;
    if (riid != IID_IUnknown && riid != IID_ILockBytes) return E_NOINTERFACE;
    *ppvObject = this;
    AddRef();
    return S_OK;
  }
  // On the test's stack: the count only shows every reference given back.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }

  HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb,
                                   ULONG* read) override {
    if (const HRESULT hr = Strike(); FAILED(hr)) return hr;
    return m_inner->ReadAt(offset, pv, cb, read);
  }
  HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb,
                                    ULONG* written) override {
    if (const HRESULT hr = Strike(); FAILED(hr)) return hr;
    Reenter();
    return m_inner->WriteAt(offset, pv, cb, written);
  }
  HRESULT STDMETHODCALLTYPE Flush() override {
    if (const HRESULT hr = Strike(); FAILED(hr)) return hr;
    Reenter();
    ++flushes;
    return m_inner->Flush();
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    if (const HRESULT hr = Strike(); FAILED(hr)) return hr;
    return m_inner->SetSize(size);
  }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    ADD_FAILURE() << "the engine takes no region locks";
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    ADD_FAILURE() << "the engine takes no region locks";
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flag) override {
    if (const HRESULT hr = Strike(); FAILED(hr)) return hr;
    return m_inner->Stat(stat, flag);
  }
  ULONG References() const { return m_refs; }

 private:
  HRESULT Strike() {
    ++calls;
    if (fail_at == 0 || !(calls == fail_at || (persistent && calls > fail_at))) return S_OK;
    ++failures;
    return code;
  }

  void Reenter() {
    if (!reenter) return;
    const std::function<void()> call = std::move(reenter);
    reenter = nullptr;
    call();
  }

  ILockBytes* m_inner;
  ULONG m_refs = 0;
};

// The base state every session starts from: stream "old" holding "committed".
void MakeBase(ILockBytes* bytes) {
  InterfaceRef<IStorage> root;
  ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, kCreateMode, 0, root.Address()), S_OK);
  InterfaceRef<IStream> stream;
  ASSERT_EQ(root->CreateStream(OLESTR("old"), kElementWrite, 0, 0, stream.Address()), S_OK);
  ASSERT_EQ(WriteAll(stream.Get(), "committed"), S_OK);
}

// What a stream of the storage on bytes holds, or nothing when it is not there.
std::optional<std::string> StreamOn(ILockBytes* bytes, const OLECHAR* name) {
  InterfaceRef<IStorage> root;
  EXPECT_EQ(StgOpenStorageOnILockBytes(bytes, nullptr, kReadMode, nullptr, 0, root.Address()),
            S_OK);
  if (!root) return std::nullopt;
  InterfaceRef<IStream> stream;
  if (FAILED(root->OpenStream(name, nullptr, kElementRead, 0, stream.Address()))) {
    return std::nullopt;
  }
  return ReadRest(stream.Get());
}

TEST(LockBytesStorageTest, ACallersLockbytesIsUsedThroughItsMethodsAndFlushedWhereAFileIsSynced) {
  InterfaceRef<ILockBytes> memory = NewLockBytes();
  FailingLockBytes bytes(memory.Get());
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(&bytes, kCreateMode, 0, root.Address()), S_OK);
    const int flushes = bytes.flushes;
    EXPECT_GT(flushes, 0);  // the new file is made durable before it is handed out
    InterfaceRef<IStream> stream;
    ASSERT_EQ(root->CreateStream(OLESTR("s"), kElementWrite, 0, 0, stream.Address()), S_OK);
    ASSERT_EQ(WriteAll(stream.Get(), std::string(5000, 'x')), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    EXPECT_GT(bytes.flushes, flushes);
    EXPECT_GT(bytes.References(), 0U);
  }
  // Every reference the storage took is given back with it.
  EXPECT_EQ(bytes.References(), 0U);
  EXPECT_EQ(StreamOn(memory.Get(), OLESTR("s")), std::string(5000, 'x'));
  EXPECT_EQ(StgIsStorageILockBytes(&bytes), S_OK);
  // The in-memory lockbytes holds the file whole, signature first.
  HGLOBAL handle = nullptr;
  ASSERT_EQ(GetHGlobalFromILockBytes(memory.Get(), &handle), S_OK);
  EXPECT_EQ(GlobalSize(handle) % 512, 0U);
  EXPECT_EQ(std::memcmp(GlobalLock(handle), kSignature, sizeof kSignature), 0);
  GlobalUnlock(handle);
  // A lockbytes that is not ours has no block to give.
  EXPECT_EQ(GetHGlobalFromILockBytes(&bytes, &handle), E_INVALIDARG);
  EXPECT_EQ(handle, nullptr);
}

// A session on a caller's lockbytes that fails its k-th call, once or from then on: the failure
// is reported unless the session's commit was durable already, and the bytes hold the base state
// or the session's, whole.
// In direct mode, transacted in place and as the shared root alike.
TEST(LockBytesStorageTest, EveryFailureOfACallersLockbytesIsReportedAndLeavesACommittedState) {
  const std::string data(9000, 'n');  // past the mini-stream cutoff: regular sectors too
  for (const DWORD mode : {kWriteMode, STGM_TRANSACTED | kWriteMode,
                           STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    bool commit_failed = false;
    const auto session = [&](FailingLockBytes& bytes) {
      bool reported = false;
      commit_failed = false;
      const auto call = [&](HRESULT hr) {
        if (FAILED(hr)) reported = true;
        return SUCCEEDED(hr);
      };
      const int before = bytes.failures;
      InterfaceRef<IStorage> root;
      InterfaceRef<IStream> stream;
      if (call(StgOpenStorageOnILockBytes(&bytes, nullptr, mode, nullptr, 0, root.Address())) &&
          call(root->CreateStream(OLESTR("new"), kElementWrite, 0, 0, stream.Address())) &&
          call(WriteAll(stream.Get(), data))) {
        stream.Reset();
        commit_failed = !call(root->Commit(STGC_DEFAULT));
      }
      const int struck_before_release = bytes.failures - before;
      root.Reset();
      return std::pair{reported, struck_before_release};
    };

    int calls = 0;
    {
      InterfaceRef<ILockBytes> memory = NewLockBytes();
      MakeBase(memory.Get());
      FailingLockBytes bytes(memory.Get());
      ASSERT_EQ(session(bytes), std::pair(false, 0));
      calls = bytes.calls;
      ASSERT_EQ(StreamOn(memory.Get(), OLESTR("new")), data);
    }
    ASSERT_GT(calls, 5);
    for (const bool persistent : {false, true}) {
      for (int k = 1; k <= calls; ++k) {
        SCOPED_TRACE((persistent ? "from call " : "call ") + std::to_string(k));
        InterfaceRef<ILockBytes> memory = NewLockBytes();
        MakeBase(memory.Get());
        FailingLockBytes bytes(memory.Get());
        bytes.fail_at = k;
        bytes.persistent = persistent;
        const auto [reported, struck] = session(bytes);
        EXPECT_GT(struck, 0);
        EXPECT_EQ(bytes.References(), 0U);
        EXPECT_EQ(StreamOn(memory.Get(), OLESTR("old")), "committed");
        const std::optional<std::string> added = StreamOn(memory.Get(), OLESTR("new"));
        EXPECT_TRUE(!added.has_value() || *added == data) << "a mix of two states";
        // A failure goes unreported only after the commit was durable (the engine's second,
        // shrinking commit): then the session's state is the one the bytes hold.
        if (!reported) {
          EXPECT_EQ(added, data) << "a failure was not reported";
        }
        // A commit that failed once, on a medium that works again, did not happen.
        if (commit_failed && !persistent) {
          EXPECT_EQ(added, std::nullopt) << "a commit reported failed is in the bytes";
        }
      }
    }
  }
}

// A caller's lockbytes that calls back into the storage from inside its commit, in each root
// mode: the calls on the tree being committed answer STG_E_INUSE (a second commit and a revert
// too, and nothing waits), a transacted storage's own changes go on in its scratch, and the commit
// stores exactly what it had.
TEST(LockBytesStorageTest, CallsFromInsideACommitAreRefusedAndTheCommitStoresWhatItHad) {
  for (const DWORD mode : {kWriteMode, STGM_TRANSACTED | kWriteMode,
                           STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    InterfaceRef<ILockBytes> memory = NewLockBytes();
    MakeBase(memory.Get());
    FailingLockBytes bytes(memory.Get());
    {
      InterfaceRef<IStorage> root;
      ASSERT_EQ(StgOpenStorageOnILockBytes(&bytes, nullptr, mode, nullptr, 0, root.Address()),
                S_OK);
      ASSERT_EQ(PutStream(root.Get(), OLESTR("new"), std::string(9000, 'n')), S_OK);
      InterfaceRef<IStream> old;
      ASSERT_EQ(root->OpenStream(OLESTR("old"), nullptr, kElementWrite, 0, old.Address()), S_OK);
      InterfaceRef<IStorage> t;
      ASSERT_EQ(
          root->CreateStorage(OLESTR("t"), kElementWrite | STGM_TRANSACTED, 0, 0, t.Address()),
          S_OK);
      bool called = false;
      bytes.reenter = [&] {
        called = true;
        EXPECT_EQ(PutStream(root.Get(), OLESTR("lost"), "x"), STG_E_INUSE);
        EXPECT_EQ(WriteAll(old.Get(), "overwritten"), STG_E_INUSE);
        EXPECT_EQ(old->Commit(STGC_DEFAULT), STG_E_INUSE);
        EXPECT_EQ(root->Commit(STGC_DEFAULT), STG_E_INUSE);
        EXPECT_EQ(root->Revert(), STG_E_INUSE);
        EXPECT_EQ(root->DestroyElement(OLESTR("new")), STG_E_INUSE);
        EXPECT_EQ(t->Commit(STGC_DEFAULT), STG_E_INUSE);
        EXPECT_EQ(PutStream(t.Get(), OLESTR("later"), "t"), S_OK);
      };
      ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
      EXPECT_TRUE(called);
      // The calls are answered again once the commit is done.
      ASSERT_EQ(t->Commit(STGC_DEFAULT), S_OK);
      ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    EXPECT_EQ(StreamOn(memory.Get(), OLESTR("new")), std::string(9000, 'n'));
    EXPECT_EQ(StreamOn(memory.Get(), OLESTR("old")), "committed");
    EXPECT_EQ(StreamOn(memory.Get(), OLESTR("lost")), std::nullopt);
    InterfaceRef<IStorage> root;
    ASSERT_EQ(
        StgOpenStorageOnILockBytes(memory.Get(), nullptr, kReadMode, nullptr, 0, root.Address()),
        S_OK);
    InterfaceRef<IStorage> t;
    ASSERT_EQ(root->OpenStorage(OLESTR("t"), nullptr, kElementRead, nullptr, 0, t.Address()), S_OK);
    EXPECT_EQ(GetStream(t.Get(), OLESTR("later")), "t");
  }
}

TEST(LockBytesStorageTest, TheEntryPointsRefuseWhatWindowsRefuses) {
  InterfaceRef<ILockBytes> bytes = NewLockBytes();
  IStorage* root = reinterpret_cast<IStorage*>(&bytes);
  EXPECT_EQ(StgCreateDocfileOnILockBytes(nullptr, kCreateMode, 0, &root), STG_E_INVALIDPOINTER);
  EXPECT_EQ(root, nullptr);
  root = reinterpret_cast<IStorage*>(&bytes);
  EXPECT_EQ(StgOpenStorageOnILockBytes(nullptr, nullptr, kWriteMode, nullptr, 0, &root),
            STG_E_INVALIDPOINTER);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(StgIsStorageILockBytes(nullptr), STG_E_INVALIDPOINTER);
  EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
  EXPECT_EQ(GetHGlobalFromILockBytes(bytes.Get(), nullptr), E_INVALIDARG);
  EXPECT_EQ(GetHGlobalFromStream(nullptr, nullptr), E_INVALIDARG);
  // Empty bytes are too short for a header, text is no header.
  InterfaceRef<IStorage> opened;
  EXPECT_EQ(
      StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kWriteMode, nullptr, 0, opened.Address()),
      STG_E_READFAULT);
  EXPECT_EQ(StgIsStorageILockBytes(bytes.Get()), S_FALSE);
  const std::string text(512, 't');
  ULONG written = 0;
  ASSERT_EQ(bytes->WriteAt(At(0), text.data(), 512, &written), S_OK);
  EXPECT_EQ(
      StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kWriteMode, nullptr, 0, opened.Address()),
      STG_E_INVALIDHEADER);
  // A read-only storage on a lockbytes never writes to it.
  MakeBase(bytes.Get());
  FailingLockBytes guarded(bytes.Get());
  ASSERT_EQ(StgOpenStorageOnILockBytes(&guarded, nullptr, kReadMode, nullptr, 0, opened.Address()),
            S_OK);
  InterfaceRef<IStream> stream;
  EXPECT_EQ(opened->CreateStream(OLESTR("n"), kElementWrite, 0, 0, stream.Address()),
            STG_E_ACCESSDENIED);
  opened.Reset();
  EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("old")), "committed");
}

// A session transacted on a lockbytes, in place (nobody else may write) or shared, leaves the
// bytes as they were until its commit: a revert brings back the committed state, a commit
// publishes the session's, a release without one throws the rest away.
TEST(LockBytesStorageTest, ATransactedSessionReachesTheBytesOnlyThroughItsCommit) {
  constexpr DWORD kModes[] = {
      STGM_TRANSACTED | STGM_SHARE_DENY_WRITE | STGM_READWRITE,
      STGM_TRANSACTED | STGM_NOSCRATCH | STGM_SHARE_EXCLUSIVE | STGM_READWRITE,
      STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE,
      STGM_TRANSACTED | STGM_READWRITE,  // no sharing mode: deny-none
  };
  for (const DWORD mode : kModes) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    InterfaceRef<ILockBytes> bytes = NewLockBytes();
    MakeBase(bytes.Get());
    {
      InterfaceRef<IStorage> root;
      ASSERT_EQ(StgOpenStorageOnILockBytes(bytes.Get(), nullptr, mode, nullptr, 0, root.Address()),
                S_OK);
      STATSTG stat{};
      ASSERT_EQ(root->Stat(&stat, STATFLAG_NONAME), S_OK);
      EXPECT_EQ(stat.grfMode, mode);
      ASSERT_EQ(PutStream(root.Get(), OLESTR("old"), "reverted"), S_OK);
      EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("old")), "committed");
      ASSERT_EQ(root->Revert(), S_OK);
      EXPECT_EQ(GetStream(root.Get(), OLESTR("old")), "committed");
      ASSERT_EQ(PutStream(root.Get(), OLESTR("old"), "changed"), S_OK);
      ASSERT_EQ(PutStream(root.Get(), OLESTR("new"), "added"), S_OK);
      ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
      EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("old")), "changed");
      EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("new")), "added");
      ASSERT_EQ(PutStream(root.Get(), OLESTR("lost"), "x"), S_OK);
      ASSERT_EQ(root->DestroyElement(OLESTR("new")), S_OK);
    }
    EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("new")), "added");
    EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("lost")), std::nullopt);
    // A new file made transacted over what the bytes hold is an empty one until its commit.
    {
      InterfaceRef<IStorage> root;
      ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.Get(), mode | STGM_CREATE, 0, root.Address()),
                S_OK);
      ASSERT_EQ(PutStream(root.Get(), OLESTR("lost"), "x"), S_OK);
    }
    EXPECT_EQ(StgIsStorageILockBytes(bytes.Get()), S_OK);
    EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("lost")), std::nullopt);
    EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("old")), std::nullopt);
  }
}

// Two sessions share one array: each keeps its own view, the second's commit after the first's
// is refused with STGC_ONLYIFCURRENT and overwrites without it.
TEST(LockBytesStorageTest, TwoSharedSessionsOnOneArrayCommitOverEachOther) {
  constexpr DWORD kShared = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;
  InterfaceRef<ILockBytes> bytes = NewLockBytes();
  MakeBase(bytes.Get());
  InterfaceRef<IStorage> one;
  InterfaceRef<IStorage> two;
  ASSERT_EQ(StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kShared, nullptr, 0, one.Address()),
            S_OK);
  ASSERT_EQ(StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kShared, nullptr, 0, two.Address()),
            S_OK);
  ASSERT_EQ(PutStream(one.Get(), OLESTR("a"), "one"), S_OK);
  ASSERT_EQ(PutStream(two.Get(), OLESTR("b"), "two"), S_OK);
  ASSERT_EQ(one->Commit(STGC_ONLYIFCURRENT), S_OK);
  EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("a")), "one");
  EXPECT_EQ(GetStream(two.Get(), OLESTR("a")), std::nullopt);
  EXPECT_EQ(two->Commit(STGC_ONLYIFCURRENT), STG_E_NOTCURRENT);
  EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("b")), std::nullopt);
  ASSERT_EQ(two->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("a")), std::nullopt);
  EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("b")), "two");
  EXPECT_EQ(one->Commit(STGC_ONLYIFCURRENT), STG_E_NOTCURRENT);
  EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("old")), "committed");
}

// A shared session's Revert copies the file again; one that fails midway leaves part of a copy,
// which its Commit must refuse rather than write over the file, until a Revert works. A Revert
// that fails before it changes anything leaves the session as it was, to commit as it stands.
TEST(LockBytesStorageTest, ASharedSessionCommitsNoPartOfAFailedRevert) {
  constexpr DWORD kShared = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;
  const std::vector<const OLECHAR*> names = {OLESTR("a"), OLESTR("b"), OLESTR("c"), OLESTR("d")};
  const std::string data(9000, 'k');
  int refused = 0;
  bool struck = true;
  for (int k = 1; struck; ++k) {
    SCOPED_TRACE("call " + std::to_string(k) + " of the revert");
    InterfaceRef<ILockBytes> memory = NewLockBytes();
    {
      InterfaceRef<IStorage> root;
      ASSERT_EQ(StgCreateDocfileOnILockBytes(memory.Get(), kCreateMode, 0, root.Address()), S_OK);
      for (const OLECHAR* name : names) ASSERT_EQ(PutStream(root.Get(), name, data), S_OK);
    }
    FailingLockBytes bytes(memory.Get());
    InterfaceRef<IStorage> session;
    ASSERT_EQ(StgOpenStorageOnILockBytes(&bytes, nullptr, kShared, nullptr, 0, session.Address()),
              S_OK);
    ASSERT_EQ(PutStream(session.Get(), OLESTR("a"), "changed"), S_OK);
    bytes.fail_at = bytes.calls + k;
    const HRESULT reverted = session->Revert();
    struck = bytes.failures > 0;
    bytes.fail_at = 0;
    const HRESULT committed = session->Commit(STGC_DEFAULT);
    if (FAILED(committed)) {
      ++refused;
      EXPECT_EQ(committed, reverted);
      ASSERT_EQ(session->Revert(), S_OK);
      ASSERT_EQ(session->Commit(STGC_DEFAULT), S_OK);
    }
    session.Reset();
    // The file holds the base or the session's change, whole.
    const std::optional<std::string> a = StreamOn(memory.Get(), OLESTR("a"));
    EXPECT_TRUE(a == data || (SUCCEEDED(committed) && a == "changed")) << "a is " << a->size();
    for (const OLECHAR* name : names) {
      if (name != names[0]) {
        EXPECT_TRUE(StreamOn(memory.Get(), name) == data) << "a part is lost";
      }
    }
  }
  EXPECT_GT(refused, 0) << "no failure struck the copy";
}

// An open on a lockbytes takes a priority storage's reference, and its exclusion list empties
// the elements in the transaction only, until its commit; direct mode excludes nothing.
TEST(LockBytesStorageTest, APriorityStorageIsHandedOverAndExclusionsWaitForTheCommit) {
  constexpr DWORD kInPlace = STGM_TRANSACTED | STGM_SHARE_DENY_WRITE | STGM_READWRITE;
  InterfaceRef<ILockBytes> bytes = NewLockBytes();
  MakeBase(bytes.Get());
  OLECHAR old_name[] = OLESTR("old");
  OLECHAR* names[] = {old_name, nullptr};
  InterfaceRef<IStorage> root;
  EXPECT_EQ(StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kWriteMode, names, 0, root.Address()),
            STG_E_INVALIDPARAMETER);
  IStorage* priority = nullptr;
  ASSERT_EQ(StgOpenStorageOnILockBytes(bytes.Get(), nullptr,
                                       STGM_PRIORITY | STGM_READ | STGM_SHARE_DENY_NONE, nullptr, 0,
                                       &priority),
            S_OK);
  priority->AddRef();
  ASSERT_EQ(StgOpenStorageOnILockBytes(bytes.Get(), priority, kInPlace, names, 0, root.Address()),
            S_OK);
  EXPECT_EQ(priority->Release(), 0U) << "the open did not take the priority storage's reference";
  EXPECT_EQ(GetStream(root.Get(), OLESTR("old")), "");
  EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("old")), "committed");
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("old")), "");
}

InterfaceRef<IStream> NewStream(HGLOBAL handle = nullptr, BOOL delete_on_release = TRUE) {
  InterfaceRef<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(handle, delete_on_release, stream.Address()), S_OK);
  return stream;
}

std::uint64_t Seek(IStream* stream, std::int64_t move, DWORD origin, HRESULT expected = S_OK) {
  ULARGE_INTEGER position{12345};
  EXPECT_EQ(stream->Seek({move}, origin, &position), expected);
  return position.QuadPart;
}

TEST(GlobalStreamTest, SeeksPastTheEndReadNothingAndWritesThereGrowTheStream) {
  InterfaceRef<IStream> stream = NewStream();
  ASSERT_EQ(WriteAll(stream.Get(), "hello"), S_OK);
  EXPECT_EQ(Seek(stream.Get(), 100, STREAM_SEEK_SET), 100U);
  char buffer[8];
  ULONG read = 99;
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(read, 0U);
  EXPECT_EQ(Seek(stream.Get(), 0, STREAM_SEEK_CUR), 100U);
  ASSERT_EQ(WriteAll(stream.Get(), "xy"), S_OK);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 102U);
  EXPECT_EQ(stat.type, STGTY_STREAM);
  EXPECT_EQ(stat.pwcsName, nullptr);
  // Before the start is refused and moves nothing.
  EXPECT_EQ(Seek(stream.Get(), -200, STREAM_SEEK_CUR, STG_E_SEEKERROR), 12345U);
  EXPECT_EQ(Seek(stream.Get(), 0, 3, STG_E_SEEKERROR), 12345U);
  EXPECT_EQ(Seek(stream.Get(), INT64_MAX, STREAM_SEEK_END, STG_E_SEEKERROR), 12345U);
  EXPECT_EQ(Seek(stream.Get(), 0, STREAM_SEEK_CUR), 102U);
  Seek(stream.Get(), 0, STREAM_SEEK_SET);
  std::string all = ReadRest(stream.Get());
  EXPECT_EQ(all, "hello" + std::string(95, '\0') + "xy");
  ASSERT_EQ(stream->SetSize(At(2)), S_OK);
  Seek(stream.Get(), 0, STREAM_SEEK_SET);
  EXPECT_EQ(ReadRest(stream.Get()), "he");
}

TEST(GlobalStreamTest, ClonesShareTheBlockWhichGoesWithTheLastOfThem) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 0);
  InterfaceRef<IStream> clone;
  {
    InterfaceRef<IStream> stream = NewStream(handle, TRUE);
    ASSERT_EQ(WriteAll(stream.Get(), "abc"), S_OK);
    ASSERT_EQ(stream->Clone(clone.Address()), S_OK);
    EXPECT_EQ(Seek(clone.Get(), 0, STREAM_SEEK_CUR), 3U);
    Seek(clone.Get(), 0, STREAM_SEEK_SET);
    ASSERT_EQ(WriteAll(clone.Get(), "X"), S_OK);
    Seek(stream.Get(), 0, STREAM_SEEK_SET);
    EXPECT_EQ(ReadRest(stream.Get()), "Xbc");
    HGLOBAL mine = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(clone.Get(), &mine), S_OK);
    EXPECT_EQ(mine, handle);
  }
  EXPECT_EQ(GlobalSize(handle), 3U);  // the clone holds it still
  InterfaceRef<IStream> copy = NewStream();
  ULARGE_INTEGER read{};
  ULARGE_INTEGER written{};
  Seek(clone.Get(), 1, STREAM_SEEK_SET);
  ASSERT_EQ(clone->CopyTo(copy.Get(), At(100), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 2U);
  EXPECT_EQ(written.QuadPart, 2U);
  clone.Reset();
  EXPECT_EQ(GlobalSize(handle), 0U);  // freed
  Seek(copy.Get(), 0, STREAM_SEEK_SET);
  EXPECT_EQ(ReadRest(copy.Get()), "bc");
  // A stream of a storage has no block to give, even where the storage lives in one.
  InterfaceRef<ILockBytes> bytes = NewLockBytes();
  InterfaceRef<IStorage> root;
  ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.Get(), kCreateMode, 0, root.Address()), S_OK);
  InterfaceRef<IStream> element;
  ASSERT_EQ(root->CreateStream(OLESTR("s"), kElementWrite, 0, 0, element.Address()), S_OK);
  HGLOBAL none = reinterpret_cast<HGLOBAL>(&root);
  EXPECT_EQ(GetHGlobalFromStream(element.Get(), &none), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
}

// Two objects over one block, or a caller that resizes the block it was handed: each call asks
// the block for its size, so nothing is read or written past its end, and a handle freed under an
// object is a block of no bytes rather than a stale address.
TEST(GlobalStreamTest, ObjectsOverOneBlockSeeItsSizeAsItIsNow) {
  HGLOBAL moveable = GlobalAlloc(GMEM_MOVEABLE, 65536);
  ASSERT_NE(moveable, nullptr);
  InterfaceRef<IStream> first = NewStream(moveable, TRUE);
  InterfaceRef<IStream> second = NewStream(moveable, FALSE);
  ASSERT_EQ(first->SetSize(At(16)), S_OK);
  std::vector<char> buffer(65536);
  ULONG read = 0;
  ASSERT_EQ(second->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read), S_OK);
  EXPECT_EQ(read, 16U);
  ASSERT_EQ(first->SetSize(At(0)), S_OK);
  Seek(second.Get(), 0, STREAM_SEEK_SET);
  ASSERT_EQ(second->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read), S_OK);
  EXPECT_EQ(read, 0U);
  ASSERT_EQ(WriteAll(second.Get(), std::string(4096, 'w')), S_OK);
  EXPECT_EQ(GlobalSize(moveable), 4096U) << "a write answered S_OK lies in the block";

  // Fixed memory that grows moves to a new handle, and the old one is freed.
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 512);
  InterfaceRef<ILockBytes> grower;
  InterfaceRef<ILockBytes> stale;
  ASSERT_EQ(CreateILockBytesOnHGlobal(fixed, TRUE, grower.Address()), S_OK);
  ASSERT_EQ(CreateILockBytesOnHGlobal(fixed, FALSE, stale.Address()), S_OK);
  ASSERT_EQ(grower->SetSize(At(100000)), S_OK);
  ULONG done = 99;
  EXPECT_EQ(stale->ReadAt(At(0), buffer.data(), 512, &done), STG_E_READFAULT);
  EXPECT_EQ(done, 0U);
  EXPECT_EQ(stale->WriteAt(At(0), buffer.data(), 512, &done), STG_E_MEDIUMFULL);
  STATSTG stat{};
  ASSERT_EQ(stale->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 0U);
}

// A size no memory holds is a failure to allocate, not a fault of the process.
TEST(GlobalMemoryTest, SizesPastWhatMemoryHoldsAreRefused) {
  constexpr std::uint64_t kHuge = 0x8000000000000001ULL;
  if constexpr (sizeof(SIZE_T) == 8) {
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(kHuge)), nullptr);
  }
  InterfaceRef<IStream> stream = NewStream();
  EXPECT_EQ(stream->SetSize(At(kHuge)), STG_E_MEDIUMFULL);
  InterfaceRef<ILockBytes> bytes = NewLockBytes();
  EXPECT_EQ(bytes->SetSize(At(kHuge)), STG_E_MEDIUMFULL);
  ULONG written = 99;
  const char byte = 'x';
  EXPECT_EQ(bytes->WriteAt(At(~std::uint64_t{0} - 256), &byte, 1, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written, 0U);
}

}  // namespace
}  // namespace morvanite::testing
