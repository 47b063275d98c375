// When a shared transacted session is current (STGC_ONLYIFCURRENT): another opener's commit is
// seen though the array's times and size tell nothing, and the session's own failed commit is
// not taken for one.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/support/storage_api.h"

namespace morvanite::testing {
namespace {

constexpr DWORD kShared = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kRead = STGM_READ | STGM_SHARE_DENY_WRITE;

// Another opener's view of an array: its own object over the same bytes, so that this process's
// count of writes to one object does not see the other's, and with no times in its Stat, as a
// file system whose clock ticks coarsely shows two commits within one tick. Its next call of
// WriteAt fails with STG_E_MEDIUMFULL once fail_next_write is set.
class OtherOpener final : public ILockBytes {
 public:
  explicit OtherOpener(ILockBytes* inner) : m_inner(inner) {}

  bool fail_next_write = false;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    *ppvObject = nullptr;
    if (riid != IID_IUnknown && riid != IID_ILockBytes) return E_NOINTERFACE;
    *ppvObject = this;
    AddRef();
    return S_OK;
  }
  // On the test's stack.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb,
                                   ULONG* read) override {
    return m_inner->ReadAt(offset, pv, cb, read);
  }
  HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb,
                                    ULONG* written) override {
    if (fail_next_write) {
      fail_next_write = false;
      return STG_E_MEDIUMFULL;
    }
    return m_inner->WriteAt(offset, pv, cb, written);
  }
  HRESULT STDMETHODCALLTYPE Flush() override { return m_inner->Flush(); }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override { return m_inner->SetSize(size); }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flag) override {
    const HRESULT hr = m_inner->Stat(stat, flag);
    stat->mtime = {};
    stat->ctime = {};
    stat->atime = {};
    return hr;
  }

 private:
  ILockBytes* m_inner;
};

// Bytes holding stream "n" with "0".
InterfaceRef<ILockBytes> NewFile() {
  InterfaceRef<ILockBytes> bytes;
  EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Address()), S_OK);
  InterfaceRef<IStorage> root;
  EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes.Get(), kCreate, 0, root.Address()), S_OK);
  if (root) {
    EXPECT_EQ(PutStream(root.Get(), OLESTR("n"), "0"), S_OK);
  }
  return bytes;
}

InterfaceRef<IStorage> OpenShared(ILockBytes* bytes) {
  InterfaceRef<IStorage> root;
  EXPECT_EQ(StgOpenStorageOnILockBytes(bytes, nullptr, kShared, nullptr, 0, root.Address()), S_OK);
  return root;
}

std::uint64_t SizeOf(ILockBytes* bytes) {
  STATSTG stat{};
  EXPECT_EQ(bytes->Stat(&stat, STATFLAG_NONAME), S_OK);
  return stat.cbSize.QuadPart;
}

std::optional<std::string> StreamOn(ILockBytes* bytes, const OLECHAR* name) {
  InterfaceRef<IStorage> root;
  EXPECT_EQ(StgOpenStorageOnILockBytes(bytes, nullptr, kRead, nullptr, 0, root.Address()), S_OK);
  return root ? GetStream(root.Get(), name) : std::nullopt;
}

// Two openers count up the same stream, each writing one byte over one byte: the second's commit
// leaves the array's size as it was, and its times tell nothing. The first, which read "0"
// before, must not commit its "1" over the second's.
TEST(SharedSessionStampTest, AnotherOpenersCommitOfTheSameSizeIsSeenWithoutTimes) {
  InterfaceRef<ILockBytes> bytes = NewFile();
  OtherOpener one_view(bytes.Get());
  OtherOpener two_view(bytes.Get());
  InterfaceRef<IStorage> one = OpenShared(&one_view);
  InterfaceRef<IStorage> two = OpenShared(&two_view);
  ASSERT_TRUE(one && two);
  // Two commits of the second: the first grows the array, the second moves its tables down and
  // gives the growth back.
  const std::uint64_t size = SizeOf(bytes.Get());
  for (const char* n : {"1", "2"}) {
    ASSERT_EQ(PutStream(two.Get(), OLESTR("n"), n), S_OK);
    ASSERT_EQ(two->Commit(STGC_ONLYIFCURRENT), S_OK);
  }
  ASSERT_EQ(SizeOf(bytes.Get()), size);
  ASSERT_EQ(PutStream(one.Get(), OLESTR("n"), "1"), S_OK);
  EXPECT_EQ(one->Commit(STGC_ONLYIFCURRENT), STG_E_NOTCURRENT);
  EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("n")), "2");
  // After a Revert the first sees the second's count and goes on from it; the second, in turn,
  // is not current any more.
  ASSERT_EQ(one->Revert(), S_OK);
  EXPECT_EQ(GetStream(one.Get(), OLESTR("n")), "2");
  ASSERT_EQ(PutStream(one.Get(), OLESTR("n"), "3"), S_OK);
  EXPECT_EQ(one->Commit(STGC_ONLYIFCURRENT), S_OK);
  ASSERT_EQ(PutStream(two.Get(), OLESTR("n"), "3"), S_OK);
  EXPECT_EQ(two->Commit(STGC_ONLYIFCURRENT), STG_E_NOTCURRENT);
  EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("n")), "3");
}

// A session whose own commit failed (a write of the array refused) stays current: nobody else
// wrote, so its next STGC_ONLYIFCURRENT commits; and one that was not current before its failed
// commit is not made current by it.
TEST(SharedSessionStampTest, ASessionsOwnFailedCommitLeavesItAsCurrentAsItWas) {
  InterfaceRef<ILockBytes> bytes = NewFile();
  OtherOpener one_view(bytes.Get());
  OtherOpener two_view(bytes.Get());
  InterfaceRef<IStorage> one = OpenShared(&one_view);
  ASSERT_TRUE(one);
  ASSERT_EQ(PutStream(one.Get(), OLESTR("big"), std::string(20000, 'b')), S_OK);
  one_view.fail_next_write = true;
  ASSERT_EQ(one->Commit(STGC_ONLYIFCURRENT), STG_E_MEDIUMFULL);
  EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("big")), std::nullopt);
  EXPECT_EQ(one->Commit(STGC_ONLYIFCURRENT), S_OK);
  EXPECT_TRUE(StreamOn(bytes.Get(), OLESTR("big")) == std::string(20000, 'b'));

  InterfaceRef<IStorage> two = OpenShared(&two_view);
  ASSERT_TRUE(two);
  ASSERT_EQ(PutStream(one.Get(), OLESTR("n"), "1"), S_OK);
  ASSERT_EQ(one->Commit(STGC_DEFAULT), S_OK);
  ASSERT_EQ(PutStream(two.Get(), OLESTR("m"), "two"), S_OK);
  two_view.fail_next_write = true;
  ASSERT_EQ(two->Commit(STGC_DEFAULT), STG_E_MEDIUMFULL);
  EXPECT_EQ(two->Commit(STGC_ONLYIFCURRENT), STG_E_NOTCURRENT);
  EXPECT_EQ(StreamOn(bytes.Get(), OLESTR("n")), "1");
}

}  // namespace
}  // namespace morvanite::testing
