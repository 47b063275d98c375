// The times and state bits a storage keeps: which calls stamp a storage's times, what
// SetElementTimes and SetStateBits set, and that the file keeps both.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/own/api/errors.h"
#include "tests/objects/objects_fixture.h"

namespace morvanite::testing {
namespace {

// Works on a file with a storage "sub" below the root, and reads most results back through Listed,
// that is, as the parent's enumerator reports the child. Times are judged against two fixed marks
// rather than a clock: kZero stands for never stamped, and kOld is planted with SetElementTimes so
// that a later stamp shows as a different value. The middle test replays one ordered table of
// steps on a direct and then on a transacted "sub". The last one closes everything and reopens the
// file, so its values come from what was stored.
constexpr DWORD kElementWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr FILETIME kOld = {0xD53E8000, 0x01BF53EB};  // 2000-01-01
constexpr FILETIME kZero = {0, 0};

// Found by the tests in this namespace but not by gtest's own templates, so times are compared
// inside EXPECT_TRUE and EXPECT_FALSE, not with EXPECT_EQ.
bool operator==(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// The element's times as its storage's enumerator reports them.
STATSTG Listed(IStorage* storage, const std::u16string& name) {
  InterfaceRef<IEnumSTATSTG> elements;
  EXPECT_EQ(storage->EnumElements(0, nullptr, 0, elements.Address()), S_OK);
  STATSTG stat{};
  // A failed EnumElements does not return from here, as EXPECT_EQ goes on, so the reference is
  // tested before use.
  while (elements && elements->Next(1, &stat, nullptr) == S_OK) {
    // Compared before the name is freed. The pointer is then cleared, so the STATSTG returned
    // carries no dangling name.
    const bool match = name == stat.pwcsName;
    CoTaskMemFree(stat.pwcsName);
    stat.pwcsName = nullptr;
    if (match) return stat;
  }
  ADD_FAILURE() << "no element of that name";
  return {};
}

TEST_F(StgTest, ANewStorageIsStampedAndANewStreamOrTheRootIsNot) {
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Create("file.stg", &root), S_OK);
  InterfaceRef<IStorage> sub;
  ASSERT_EQ(root->CreateStorage(u"sub", kElementWrite, 0, 0, sub.Address()), S_OK);
  InterfaceRef<IStream> stream;
  ASSERT_EQ(root->CreateStream(u"s", kElementWrite, 0, 0, stream.Address()), S_OK);
  // Two views of the same storage, the parent's listing and its own Stat, must pass the same
  // checks. The lambda is called on the spot to fill the second.
  for (const STATSTG& stat : {Listed(root.Get(), u"sub"), [&] {
                                STATSTG own{};
                                EXPECT_EQ(sub->Stat(&own, STATFLAG_NONAME), S_OK);
                                return own;
                              }()}) {
    EXPECT_FALSE(stat.ctime == kZero);
    EXPECT_TRUE(stat.mtime == stat.ctime);
    EXPECT_TRUE(stat.atime == kZero);  // the format keeps no access time
  }
  const STATSTG listed = Listed(root.Get(), u"s");
  EXPECT_TRUE(listed.ctime == kZero && listed.mtime == kZero);
  STATSTG own{};
  ASSERT_EQ(root->Stat(&own, STATFLAG_NONAME), S_OK);
  EXPECT_TRUE(own.ctime == kZero && own.mtime == kZero);
}

// A storage is modified when an element is created, destroyed or renamed in it, and only then.
TEST_F(StgTest, AStoragesModificationTimeMovesWithTheElementsInIt) {
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Create("file.stg", &root), S_OK);
  // Storage "sub" holding stream "s" and storage "inner", made anew.
  const auto make_sub = [&] {
    InterfaceRef<IStorage> sub;
    // STGM_CREATE replaces the "sub" left by the direct pass, so the transacted pass starts
    // without its "made" and "deep".
    ASSERT_EQ(root->CreateStorage(u"sub", STGM_CREATE | kElementWrite, 0, 0, sub.Address()), S_OK);
    ASSERT_EQ(PutStream(sub.Get(), u"s", "data"), S_OK);
    InterfaceRef<IStorage> inner;
    ASSERT_EQ(sub->CreateStorage(u"inner", kElementWrite, 0, 0, inner.Address()), S_OK);
  };
  struct Step {
    const char* what;
    bool stamps;
    std::function<HRESULT(IStorage*)> run;
  };
  // The order matters, since all steps of a pass share one "sub": "new" is created, written,
  // renamed to "old" and destroyed under that name.
  const Step steps[] = {
      {"nothing", false, [](IStorage*) { return S_OK; }},
      {"a stream created", true, [](IStorage* s) { return PutStream(s, u"new", "x"); }},
      {"a stream written", false,
       [](IStorage* s) {
         InterfaceRef<IStream> stream;
         HRESULT hr = s->OpenStream(u"new", nullptr, kElementWrite, 0, stream.Address());
         return FAILED(hr) ? hr : stream->Write("more", 4, nullptr);
       }},
      {"an element renamed", true, [](IStorage* s) { return s->RenameElement(u"new", u"old"); }},
      {"an element destroyed", true, [](IStorage* s) { return s->DestroyElement(u"old"); }},
      {"a storage created", true,
       [](IStorage* s) {
         InterfaceRef<IStorage> made;
         return s->CreateStorage(u"made", kElementWrite, 0, 0, made.Address());
       }},
      {"a stream replaced", true,
       [](IStorage* s) {
         InterfaceRef<IStream> stream;
         // "s" exists since make_sub, so this replaces an element instead of adding one, and must
         // stamp all the same.
         return s->CreateStream(u"s", STGM_CREATE | kElementWrite, 0, 0, stream.Address());
       }},
      {"its class and state bits", false,
       [](IStorage* s) {
         const HRESULT hr = s->SetClass({1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}});
         return FAILED(hr) ? hr : s->SetStateBits(1, 1);
       }},
      {"a child's times", false,
       [](IStorage* s) { return s->SetElementTimes(u"inner", &kOld, nullptr, &kOld); }},
      {"a change deeper down", false,
       [](IStorage* s) {
         InterfaceRef<IStorage> inner;
         HRESULT hr = s->OpenStorage(u"inner", nullptr, kElementWrite, nullptr, 0, inner.Address());
         return FAILED(hr) ? hr : PutStream(inner.Get(), u"deep", "x");
       }},
      {"a commit", false, [](IStorage* s) { return s->Commit(STGC_DEFAULT); }},
  };
  // The same through a transacted storage, whose commit publishes its stamp with its changes.
  for (const bool transacted : {false, true}) {
    make_sub();
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.what) + (transacted ? ", transacted" : ""));
      // Planted again before each step, so that the stamp of an earlier step cannot pass for one
      // of this step.
      ASSERT_EQ(root->SetElementTimes(u"sub", &kOld, nullptr, &kOld), S_OK);
      {
        InterfaceRef<IStorage> sub;
        const DWORD mode = kElementWrite | (transacted ? STGM_TRANSACTED : 0);
        ASSERT_EQ(root->OpenStorage(u"sub", nullptr, mode, nullptr, 0, sub.Address()), S_OK);
        ASSERT_EQ(step.run(sub.Get()), S_OK);
        if (transacted) {
          // Without this commit the release would discard the step's changes, stamp included.
          ASSERT_EQ(sub->Commit(STGC_DEFAULT), S_OK);
        }
      }
      const STATSTG stat = Listed(root.Get(), u"sub");
      EXPECT_TRUE(stat.ctime == kOld);
      // True when the time has left the mark, so one line checks both the steps that must stamp
      // and those that must not.
      EXPECT_EQ(!(stat.mtime == kOld), step.stamps);
    }
  }
}

// SetElementTimes sets the times given and leaves the null ones; the file keeps them, and the
// state bits SetStateBits selects by its mask.
TEST_F(StgTest, TheFileKeepsTheTimesAndStateBitsSet) {
  const FILETIME created = {0x11111111, 0x01D00000};
  const FILETIME modified = {0x22222222, 0x01D10000};
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("file.stg", &root), S_OK);
    InterfaceRef<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"sub", kElementWrite, 0, 0, sub.Address()), S_OK);
    ASSERT_EQ(sub->SetStateBits(0xF0F0F0F0, 0xFFFFFFFF), S_OK);
    // Only the bits in the mask change: 0xF0F0F0F0 keeps 0xF000F000 outside it and takes
    // 0x000000FF inside it, giving 0xF000F0FF. The next call has an empty mask and changes
    // nothing.
    ASSERT_EQ(sub->SetStateBits(0x0000FFFF, 0x00FF00FF), S_OK);
    ASSERT_EQ(sub->SetStateBits(0xFFFFFFFF, 0), S_OK);
    sub.Reset();
    // An access time is passed too, yet it must read back as zero below.
    ASSERT_EQ(root->SetElementTimes(u"sub", &created, &kOld, &kOld), S_OK);
    // The null creation time must leave the one just set, while the modification time replaces
    // kOld.
    ASSERT_EQ(root->SetElementTimes(u"sub", nullptr, nullptr, &modified), S_OK);
    ASSERT_EQ(root->SetStateBits(0x12345678, 0x0000FFFF), S_OK);
  }
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open("file.stg", kReadMode, &root), S_OK);
  const STATSTG stat = Listed(root.Get(), u"sub");
  EXPECT_TRUE(stat.ctime == created);
  EXPECT_TRUE(stat.mtime == modified);
  EXPECT_TRUE(stat.atime == kZero);
  EXPECT_EQ(stat.grfStateBits, 0xF000F0FFU);
  // The root is listed by no parent, so its bits are read with its own Stat; the mask 0x0000FFFF
  // let through only 0x5678 of 0x12345678.
  STATSTG own{};
  ASSERT_EQ(root->Stat(&own, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(own.grfStateBits, 0x00005678U);
}

}  // namespace
}  // namespace morvanite::testing
