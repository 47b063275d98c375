// Elements changed under open handles: destroyed or created over (the handles are reverted),
// copied while open (the copy takes what they hold now) and copied or moved onto themselves.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/objects/objects_fixture.h"

namespace morvanite::testing {
namespace {

// Every call of a stream but the reference counting and Revert.
void ExpectStreamReverted(IStream* stream, IStream* other, const std::string& what) {
  char buffer[4];
  ULONG count = 0;
  STATSTG stat{};
  InterfaceRef<IStream> clone;
  // The lambdas only store the calls; the loop below runs them in this order and pairs each result
  // with its method's name. They capture by reference, so clone can be checked after the loop.
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
      {"Read", [&] { return stream->Read(buffer, sizeof buffer, &count); }},
      {"Write", [&] { return stream->Write("x", 1, &count); }},
      {"Seek", [&] { return stream->Seek({}, STREAM_SEEK_END, nullptr); }},
      {"SetSize", [&] { return stream->SetSize({}); }},
      {"CopyTo", [&] { return stream->CopyTo(other, {1}, nullptr, nullptr); }},
      {"Commit", [&] { return stream->Commit(STGC_DEFAULT); }},
      {"LockRegion", [&] { return stream->LockRegion({}, {1}, LOCK_EXCLUSIVE); }},
      {"UnlockRegion", [&] { return stream->UnlockRegion({}, {1}, LOCK_EXCLUSIVE); }},
      {"Stat", [&] { return stream->Stat(&stat, STATFLAG_NONAME); }},
      {"Clone", [&] { return stream->Clone(clone.Address()); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), STG_E_REVERTED) << what << "." << name;
  EXPECT_FALSE(clone) << what;
  // Revert still succeeds and QueryInterface still answers: the element is gone, but the object
  // lives until its last reference is released.
  EXPECT_EQ(stream->Revert(), S_OK) << what;
  InterfaceRef<IStream> same;
  EXPECT_EQ(stream->QueryInterface(IID_IStream, same.VoidAddress()), S_OK) << what;
}

// Every call of a storage but the reference counting and Revert.
void ExpectStorageReverted(IStorage* storage, IStorage* other, const std::string& what) {
  InterfaceRef<IStream> stream;
  InterfaceRef<IStorage> child;
  InterfaceRef<IEnumSTATSTG> elements;
  STATSTG stat{};
  const FILETIME time{1, 0};
  // The names n and m need not exist in the storage. STG_E_REVERTED is expected even so, which
  // means the reverted state is reported ahead of a failed lookup.
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
      {"CreateStream",
       [&] { return storage->CreateStream(OLESTR("n"), kElementWrite, 0, 0, stream.Address()); }},
      {"OpenStream",
       [&] {
         return storage->OpenStream(OLESTR("n"), nullptr, kElementWrite, 0, stream.Address());
       }},
      {"CreateStorage",
       [&] { return storage->CreateStorage(OLESTR("m"), kElementWrite, 0, 0, child.Address()); }},
      {"OpenStorage",
       [&] {
         return storage->OpenStorage(OLESTR("m"), nullptr, kElementWrite, nullptr, 0,
                                     child.Address());
       }},
      {"CopyTo", [&] { return storage->CopyTo(0, nullptr, nullptr, other); }},
      {"MoveElementTo",
       [&] { return storage->MoveElementTo(OLESTR("n"), other, OLESTR("n"), STGMOVE_COPY); }},
      {"Commit", [&] { return storage->Commit(STGC_DEFAULT); }},
      {"EnumElements", [&] { return storage->EnumElements(0, nullptr, 0, elements.Address()); }},
      {"DestroyElement", [&] { return storage->DestroyElement(OLESTR("n")); }},
      {"RenameElement", [&] { return storage->RenameElement(OLESTR("n"), OLESTR("o")); }},
      {"SetElementTimes", [&] { return storage->SetElementTimes(nullptr, &time, &time, &time); }},
      {"SetClass", [&] { return storage->SetClass(CLSID_NULL); }},
      {"SetStateBits", [&] { return storage->SetStateBits(1, 1); }},
      {"Stat", [&] { return storage->Stat(&stat, STATFLAG_NONAME); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), STG_E_REVERTED) << what << "." << name;
  EXPECT_FALSE(stream || child || elements) << what << ": out pointers stay null";
  EXPECT_EQ(storage->Revert(), S_OK) << what;
}

// Keeps file.stg open for writing through m_root while a test changes its elements under other
// handles. Tests that check the stored result release their element references and then call
// ReopenForReading.
class OpenElementsTest : public StgTest {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests can use m_root without
  // checking it.
  void SetUp() override { ASSERT_EQ(Create("file.stg", &m_root), S_OK); }

  // Returns the stream still open, with its seek pointer behind data, so a later write through the
  // same handle appends. Without STGM_CREATE a name already in use is a failure. The function
  // returns a value, so it cannot use ASSERT_EQ; a failed create is recorded and gives back a null
  // reference.
  InterfaceRef<IStream> NewStream(IStorage* storage, const OLECHAR* name, std::string_view data) {
    InterfaceRef<IStream> stream;
    EXPECT_EQ(storage->CreateStream(name, kElementWrite, 0, 0, stream.Address()), S_OK);
    if (stream) {
      EXPECT_EQ(WriteAll(stream.Get(), data), S_OK);
    }
    return stream;
  }
  // Like NewStream, returns the new element open and records a failure without ending the test.
  InterfaceRef<IStorage> NewStorage(IStorage* storage, const OLECHAR* name) {
    InterfaceRef<IStorage> child;
    EXPECT_EQ(storage->CreateStorage(name, kElementWrite, 0, 0, child.Address()), S_OK);
    return child;
  }
  // The file as a reader sees it once everything is released: it must still be sound.
  void ReopenForReading() {
    // The writing root is let go before the file is opened again, so what follows is read from the
    // stored file and not through the handle that wrote it.
    m_root.Reset();
    ASSERT_EQ(Open("file.stg", kReadMode, &m_root), S_OK);
  }

  // As a member of the derived class it is released before the base's m_dir is destroyed.
  InterfaceRef<IStorage> m_root;
};

TEST_F(OpenElementsTest, ADestroyedStreamRevertsItsHandleAndClonesAndFreesItsName) {
  InterfaceRef<IStream> stream = NewStream(m_root.Get(), OLESTR("s"), Pattern<std::string>(9000));
  InterfaceRef<IStream> other = NewStream(m_root.Get(), OLESTR("t"), "t");
  InterfaceRef<IStream> clone;
  // A clone has its own seek pointer on the same bytes, so destroying the element has to reach it
  // as well as the original handle.
  ASSERT_EQ(stream->Clone(clone.Address()), S_OK);
  ASSERT_EQ(m_root->DestroyElement(OLESTR("s")), S_OK);
  ExpectStreamReverted(stream.Get(), other.Get(), "stream");
  ExpectStreamReverted(clone.Get(), other.Get(), "clone");
  // The name is free and the new stream is not the old handles'.
  InterfaceRef<IStream> again = NewStream(m_root.Get(), OLESTR("s"), "new");
  // Reusing the name must not revive the old handle: a write through it that succeeded would land
  // in the new stream.
  EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_REVERTED);
  stream.Reset();
  clone.Reset();
  // The seek pointer of again stands behind the three bytes of "new", so this write makes the
  // "new!" that is read back at the end.
  EXPECT_EQ(again->Write("!", 1, nullptr), S_OK) << "the old handles' release leaves it open";
  again.Reset();
  other.Reset();
  ReopenForReading();
  EXPECT_EQ(GetStream(m_root.Get(), OLESTR("s")), "new!");
}

TEST_F(OpenElementsTest, ADestroyedStorageRevertsEverythingOpenBelowItAndNothingBeside) {
  InterfaceRef<IStorage> storage = NewStorage(m_root.Get(), OLESTR("d"));
  InterfaceRef<IStream> inner = NewStream(storage.Get(), OLESTR("x"), "inner");
  InterfaceRef<IStorage> nested = NewStorage(storage.Get(), OLESTR("e"));
  // With 5000 bytes this stream is above the 4096-byte limit under which compound files keep
  // streams in the mini stream, while x is far below it, so the destroyed tree holds both kinds.
  InterfaceRef<IStream> deep = NewStream(nested.Get(), OLESTR("y"), Pattern<std::string>(5000));
  InterfaceRef<IEnumSTATSTG> elements;
  // The enumerator is taken before the storage is destroyed, so that it too is an open handle
  // below d.
  ASSERT_EQ(storage->EnumElements(0, nullptr, 0, elements.Address()), S_OK);
  InterfaceRef<IStorage> beside = NewStorage(m_root.Get(), OLESTR("k"));
  InterfaceRef<IStream> beside_stream = NewStream(beside.Get(), OLESTR("z"), "z");

  // One call on the parent has to revert handles at two depths: d itself, its children x and e,
  // and y inside e. The storage k and its stream z are siblings outside that tree and must go on
  // working.
  ASSERT_EQ(m_root->DestroyElement(OLESTR("d")), S_OK);
  ExpectStorageReverted(storage.Get(), beside.Get(), "d");
  ExpectStorageReverted(nested.Get(), beside.Get(), "d/e");
  ExpectStreamReverted(inner.Get(), beside_stream.Get(), "d/x");
  ExpectStreamReverted(deep.Get(), beside_stream.Get(), "d/e/y");
  STATSTG stat{};
  ULONG fetched = 0;
  EXPECT_EQ(elements->Next(1, &stat, &fetched), STG_E_REVERTED);
  EXPECT_EQ(elements->Skip(1), STG_E_REVERTED);
  EXPECT_EQ(elements->Reset(), STG_E_REVERTED);
  InterfaceRef<IEnumSTATSTG> clone;
  EXPECT_EQ(elements->Clone(clone.Address()), STG_E_REVERTED);
  EXPECT_FALSE(clone);

  // This appends to the "z" already written, so the file ends up with "z!", which also shows that
  // the sibling's data survived.
  EXPECT_EQ(WriteAll(beside_stream.Get(), "!"), S_OK);
  EXPECT_EQ(beside->Stat(&stat, STATFLAG_NONAME), S_OK);
  // A new storage of the old name is free to open.
  InterfaceRef<IStorage> again = NewStorage(m_root.Get(), OLESTR("d"));
  EXPECT_EQ(storage->Stat(&stat, STATFLAG_NONAME), STG_E_REVERTED);
  storage.Reset();
  nested.Reset();
  elements.Reset();
  again.Reset();
  InterfaceRef<IStorage> reopened;
  // The old storages, the enumerator and the new handle are released by now, but the reverted
  // streams inner and deep are still held. They must not keep the name d from being opened.
  EXPECT_EQ(
      m_root->OpenStorage(OLESTR("d"), nullptr, kElementWrite, nullptr, 0, reopened.Address()),
      S_OK);
  reopened.Reset();
  inner.Reset();
  deep.Reset();
  beside_stream.Reset();
  beside.Reset();
  ReopenForReading();
  InterfaceRef<IStorage> fresh;
  ASSERT_EQ(m_root->OpenStorage(OLESTR("d"), nullptr, kElementRead, nullptr, 0, fresh.Address()),
            S_OK);
  // The storage found under d is the new, empty one; finding x here would mean that the old tree
  // had come back with the name.
  EXPECT_EQ(GetStream(fresh.Get(), OLESTR("x")), std::nullopt);
  InterfaceRef<IStorage> kept;
  ASSERT_EQ(m_root->OpenStorage(OLESTR("k"), nullptr, kElementRead, nullptr, 0, kept.Address()),
            S_OK);
  EXPECT_EQ(GetStream(kept.Get(), OLESTR("z")), "z!");
}

TEST_F(OpenElementsTest, CreatingOverAnOpenElementOfEitherKindRevertsItsHandles) {
  // The label reads new over old and also gives the element its name, so the four cases stand side
  // by side in one file.
  struct Case {
    const char* label;
    bool old_storage;
    bool new_storage;
  };
  const Case cases[] = {
      {"stream over stream", false, false},
      {"storage over storage", true, true},
      {"stream over storage", true, false},
      {"storage over stream", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // TestName turns the spaces into underscores, so "stream over storage" becomes
    // stream_over_storage, the name used when the file is read back.
    const std::u16string name = Utf16(TestName(c.label));
    InterfaceRef<IStorage> old_storage;
    InterfaceRef<IStream> old_stream;
    if (c.old_storage) {
      old_storage = NewStorage(m_root.Get(), name.c_str());
      // When the old element is a storage, the watched stream lies inside it, so the check below
      // also covers handles underneath the replaced element.
      old_stream = NewStream(old_storage.Get(), OLESTR("x"), "below");
    } else {
      old_stream = NewStream(m_root.Get(), name.c_str(), "old");
    }
    InterfaceRef<IStream> new_stream;
    InterfaceRef<IStorage> new_storage;
    if (c.new_storage) {
      // Without STGM_CREATE an existing name is refused, whether a stream or a storage holds it.
      // The same call with the flag then succeeds although the old handles are still open.
      EXPECT_EQ(m_root->CreateStorage(name.c_str(), kElementWrite, 0, 0, new_storage.Address()),
                STG_E_FILEALREADYEXISTS);
      ASSERT_EQ(m_root->CreateStorage(name.c_str(), STGM_CREATE | kElementWrite, 0, 0,
                                      new_storage.Address()),
                S_OK);
      ASSERT_EQ(PutStream(new_storage.Get(), OLESTR("fresh"), "fresh"), S_OK);
    } else {
      EXPECT_EQ(m_root->CreateStream(name.c_str(), kElementWrite, 0, 0, new_stream.Address()),
                STG_E_FILEALREADYEXISTS);
      ASSERT_EQ(m_root->CreateStream(name.c_str(), STGM_CREATE | kElementWrite, 0, 0,
                                     new_stream.Address()),
                S_OK);
      ASSERT_EQ(WriteAll(new_stream.Get(), "fresh"), S_OK);
    }
    STATSTG stat{};
    EXPECT_EQ(old_stream->Stat(&stat, STATFLAG_NONAME), STG_E_REVERTED);
    // The reference is null in the cases where the old element was a stream.
    if (old_storage) {
      EXPECT_EQ(old_storage->Stat(&stat, STATFLAG_NONAME), STG_E_REVERTED);
    }
  }
  // The handles of the four cases were declared inside the loop body, so they are already released
  // when the root is reopened.
  ReopenForReading();
  EXPECT_EQ(GetStream(m_root.Get(), OLESTR("stream_over_stream")), "fresh");
  EXPECT_EQ(GetStream(m_root.Get(), OLESTR("stream_over_storage")), "fresh");
  InterfaceRef<IStorage> storage;
  ASSERT_EQ(m_root->OpenStorage(OLESTR("storage_over_stream"), nullptr, kElementRead, nullptr, 0,
                                storage.Address()),
            S_OK);
  EXPECT_EQ(GetStream(storage.Get(), OLESTR("fresh")), "fresh");
  storage.Reset();
  ASSERT_EQ(m_root->OpenStorage(OLESTR("storage_over_storage"), nullptr, kElementRead, nullptr, 0,
                                storage.Address()),
            S_OK);
  // Replacing a storage discards its contents instead of merging them, so the old x must be gone.
  EXPECT_EQ(GetStream(storage.Get(), OLESTR("x")), std::nullopt);
}

TEST_F(OpenElementsTest, CopyToTakesOpenStreamsAsTheyAreNow) {
  InterfaceRef<IStream> stream = NewStream(m_root.Get(), OLESTR("s"), Pattern<std::string>(7000));
  InterfaceRef<IStorage> storage = NewStorage(m_root.Get(), OLESTR("d"));
  InterfaceRef<IStream> inner = NewStream(storage.Get(), OLESTR("x"), "inner, not yet committed");
  InterfaceRef<IStorage> copy;
  ASSERT_EQ(Create("copy.stg", &copy), S_OK);
  // Neither source handle has been committed or released, so the copy has to take the bytes they
  // hold at this moment.
  ASSERT_EQ(m_root->CopyTo(0, nullptr, nullptr, copy.Get()), S_OK);
  // The handles go on after the copy, and the copy does not follow them.
  EXPECT_EQ(WriteAll(stream.Get(), "more"), S_OK);
  EXPECT_EQ(WriteAll(inner.Get(), "!"), S_OK);
  // The copy still has the 7000 bytes of the first call; the four of "more" went to the source
  // alone.
  EXPECT_EQ(GetStream(copy.Get(), OLESTR("s")), Pattern<std::string>(7000));
  InterfaceRef<IStorage> copied;
  ASSERT_EQ(copy->OpenStorage(OLESTR("d"), nullptr, kElementRead, nullptr, 0, copied.Address()),
            S_OK);
  EXPECT_EQ(GetStream(copied.Get(), OLESTR("x")), "inner, not yet committed");
  // A copy of one element, and a move, which reverts the open source after copying it.
  ASSERT_EQ(m_root->MoveElementTo(OLESTR("s"), copy.Get(), OLESTR("c"), STGMOVE_COPY), S_OK);
  // A second copy, made after the write, has 7000 + 4 = 7004 bytes, so the source is read afresh
  // for it.
  EXPECT_EQ(GetStream(copy.Get(), OLESTR("c")), Pattern<std::string>(7000) + "more");
  // The copy taken by the move includes the "!" written since CopyTo, and the removal of the
  // source then reverts both inner and its parent storage.
  ASSERT_EQ(m_root->MoveElementTo(OLESTR("d"), copy.Get(), OLESTR("m"), STGMOVE_MOVE), S_OK);
  STATSTG stat{};
  EXPECT_EQ(inner->Stat(&stat, STATFLAG_NONAME), STG_E_REVERTED);
  EXPECT_EQ(storage->Stat(&stat, STATFLAG_NONAME), STG_E_REVERTED);
  // The reference is released before it is used again for the moved storage.
  copied.Reset();
  ASSERT_EQ(copy->OpenStorage(OLESTR("m"), nullptr, kElementRead, nullptr, 0, copied.Address()),
            S_OK);
  EXPECT_EQ(GetStream(copied.Get(), OLESTR("x")), "inner, not yet committed!");
}

TEST_F(OpenElementsTest, CopiesOntoOpenDestinationsReplaceStreamsAndStopAtStorages) {
  InterfaceRef<IStorage> streams = NewStorage(m_root.Get(), OLESTR("one"));
  ASSERT_EQ(PutStream(streams.Get(), OLESTR("s"), "source"), S_OK);
  InterfaceRef<IStorage> storages = NewStorage(m_root.Get(), OLESTR("two"));
  {
    // The inner scope closes this source storage before the copies below, so their failures come
    // from the destination and not from an open source.
    InterfaceRef<IStorage> d = NewStorage(storages.Get(), OLESTR("d"));
    ASSERT_EQ(PutStream(d.Get(), OLESTR("x"), "inner"), S_OK);
  }
  InterfaceRef<IStorage> first = NewStorage(m_root.Get(), OLESTR("first"));
  // The old text is longer than "source", so a copy that overwrote the bytes without replacing the
  // stream would leave a tail behind.
  InterfaceRef<IStream> open_stream = NewStream(first.Get(), OLESTR("s"), "destination, longer");
  ASSERT_EQ(streams->CopyTo(0, nullptr, nullptr, first.Get()), S_OK);
  STATSTG stat{};
  EXPECT_EQ(open_stream->Stat(&stat, STATFLAG_NONAME), STG_E_REVERTED);
  EXPECT_EQ(GetStream(first.Get(), OLESTR("s")), "source");

  InterfaceRef<IStorage> second = NewStorage(m_root.Get(), OLESTR("second"));
  InterfaceRef<IStorage> open_storage = NewStorage(second.Get(), OLESTR("d"));
  // An open stream is replaced and its handle reverted, but an open storage stops the copy. Its
  // handle is not reverted, as the Stat below shows.
  EXPECT_EQ(storages->CopyTo(0, nullptr, nullptr, second.Get()), STG_E_ACCESSDENIED);
  EXPECT_EQ(open_storage->Stat(&stat, STATFLAG_NONAME), S_OK);
  // A stream where a storage is copied stays, and the copy fails on it.
  InterfaceRef<IStorage> third = NewStorage(m_root.Get(), OLESTR("third"));
  ASSERT_EQ(PutStream(third.Get(), OLESTR("d"), "a stream"), S_OK);
  EXPECT_EQ(storages->CopyTo(0, nullptr, nullptr, third.Get()), STG_E_FILENOTFOUND);
  EXPECT_EQ(GetStream(third.Get(), OLESTR("d")), "a stream");
}

TEST_F(OpenElementsTest, CopiesIntoThemselvesAreRefusedBeforeAnythingIsCopied) {
  ASSERT_EQ(PutStream(m_root.Get(), OLESTR("s"), "s"), S_OK);
  InterfaceRef<IStorage> child = NewStorage(m_root.Get(), OLESTR("d"));
  InterfaceRef<IStorage> grandchild = NewStorage(child.Get(), OLESTR("e"));
  ASSERT_EQ(PutStream(child.Get(), OLESTR("x"), "x"), S_OK);
  // The destination may be neither the source itself nor anything inside it: the next calls try a
  // child and a grandchild of the root, and a move of d into its own child e.
  EXPECT_EQ(m_root->CopyTo(0, nullptr, nullptr, m_root.Get()), STG_E_ACCESSDENIED);
  EXPECT_EQ(m_root->CopyTo(0, nullptr, nullptr, child.Get()), STG_E_ACCESSDENIED);
  EXPECT_EQ(child->CopyTo(0, nullptr, nullptr, grandchild.Get()), STG_E_ACCESSDENIED);
  EXPECT_EQ(m_root->MoveElementTo(OLESTR("d"), grandchild.Get(), OLESTR("d"), STGMOVE_MOVE),
            STG_E_ACCESSDENIED);
  // Compound files compare element names without regard to case, so S names the source stream
  // itself and the call would copy it onto itself.
  EXPECT_EQ(m_root->MoveElementTo(OLESTR("s"), m_root.Get(), OLESTR("S"), STGMOVE_COPY),
            STG_E_ACCESSDENIED);
  EXPECT_EQ(GetStream(m_root.Get(), OLESTR("s")), "s") << "not replaced by a copy of itself";
  // Upwards and beside are fine, also under the same name.
  ASSERT_EQ(child->CopyTo(0, nullptr, nullptr, m_root.Get()), S_OK);
  EXPECT_EQ(GetStream(m_root.Get(), OLESTR("x")), "x");
  // Within one storage a move to a different name acts as a rename: the bytes appear under s2 and
  // s is gone.
  ASSERT_EQ(m_root->MoveElementTo(OLESTR("s"), m_root.Get(), OLESTR("s2"), STGMOVE_MOVE), S_OK);
  EXPECT_EQ(GetStream(m_root.Get(), OLESTR("s2")), "s");
  EXPECT_EQ(GetStream(m_root.Get(), OLESTR("s")), std::nullopt);
  // The root already has an x from the CopyTo above, so this move also has to replace an element
  // of the same name.
  ASSERT_EQ(child->MoveElementTo(OLESTR("x"), m_root.Get(), OLESTR("x"), STGMOVE_MOVE), S_OK);
  EXPECT_EQ(GetStream(child.Get(), OLESTR("x")), std::nullopt);
  grandchild.Reset();
  child.Reset();
  ReopenForReading();
  EXPECT_EQ(GetStream(m_root.Get(), OLESTR("x")), "x");
}

}  // namespace
}  // namespace morvanite::testing
