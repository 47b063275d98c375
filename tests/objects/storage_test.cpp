// Storages: what is written comes back byte for byte, open elements, read-only opens, the
// enumerator, Stat, destroy, rename, copy, and the lifetime of the file behind them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/objects/objects_fixture.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

constexpr CLSID kClass = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Puts the size in the name, such as "s4096", so the streams of one storage never collide.
std::u16string NameOf(std::size_t size) { return Utf16("s" + std::to_string(size)); }

TEST_F(StgTest, WrittenBytesReadBackExactlyAfterReopen) {
  // Around the mini-stream cutoff, across sectors, and a few MiB.
  const std::vector<std::size_t> sizes = {0, 1, 63, 64, 4095, 4096, 4097, 100000, (3 << 20) + 5};
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("file.stg", &root), S_OK);
    InterfaceRef<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(OLESTR("sub"), kElementWrite, 0, 0, sub.Address()), S_OK);
    for (const std::size_t size : sizes) {
      // Both storages use the same names and sizes. The differing second argument of Pattern is
      // there to tell a stream of the root from its namesake in the sub-storage.
      ASSERT_EQ(PutStream(root.Get(), NameOf(size).c_str(), Pattern<std::string>(size, 1)), S_OK);
      ASSERT_EQ(PutStream(sub.Get(), NameOf(size).c_str(), Pattern<std::string>(size, 2)), S_OK);
    }
  }
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open("file.stg", kReadMode, &root), S_OK);
  InterfaceRef<IStorage> sub;
  ASSERT_EQ(root->OpenStorage(OLESTR("sub"), nullptr, kElementRead, nullptr, 0, sub.Address()),
            S_OK);
  for (const std::size_t size : sizes) {
    EXPECT_EQ(GetStream(root.Get(), NameOf(size).c_str()), Pattern<std::string>(size, 1)) << size;
    EXPECT_EQ(GetStream(sub.Get(), NameOf(size).c_str()), Pattern<std::string>(size, 2)) << size;
  }
}

TEST_F(StgTest, WritingOpenKeepsOtherStreamsAndCreateReplacesOne) {
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("file.stg", &root), S_OK);
    ASSERT_EQ(PutStream(root.Get(), OLESTR("kelp"), Pattern<std::string>(10000)), S_OK);
    ASSERT_EQ(PutStream(root.Get(), OLESTR("other"), "keep me"), S_OK);
  }
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Open("file.stg", kWriteMode, &root), S_OK);
    // The name differs from the stored one in case alone and must still find it. The replaced
    // stream reads as empty before anything is written, so none of the old 10000 bytes survive
    // behind the three new ones.
    InterfaceRef<IStream> replaced;
    ASSERT_EQ(
        root->CreateStream(OLESTR("KELP"), STGM_CREATE | kElementWrite, 0, 0, replaced.Address()),
        S_OK);
    EXPECT_EQ(ReadRest(replaced.Get()), "");
    ASSERT_EQ(WriteAll(replaced.Get(), "new"), S_OK);
  }
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open("file.stg", kReadMode, &root), S_OK);
  EXPECT_EQ(GetStream(root.Get(), OLESTR("kelp")), "new");
  EXPECT_EQ(GetStream(root.Get(), OLESTR("other")), "keep me");
}

TEST_F(StgTest, ReleasedFileReopensAtOnce) {
  // Each round's root is released at the end of the loop body, and the next round opens the file
  // for writing at once. A lock that outlived the release would fail that open. Round 2, for
  // example, must find the bytes round 1 wrote before it puts its own over them.
  for (int round = 0; round < 3; ++round) {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(round == 0 ? Create("file.stg", &root) : Open("file.stg", kWriteMode, &root), S_OK);
    if (round > 0) {
      EXPECT_EQ(GetStream(root.Get(), OLESTR("kelp")), Pattern<std::string>(5000, round - 1))
          << round;
    }
    ASSERT_EQ(PutStream(root.Get(), OLESTR("kelp"), Pattern<std::string>(5000, round)), S_OK);
  }
}

TEST_F(StgTest, HeldStreamKeepsTheFileOpenAndStillWrites) {
  // Declared outside the block so that it outlives the root it came from.
  InterfaceRef<IStream> stream;
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("file.stg", &root), S_OK);
    ASSERT_EQ(root->CreateStream(OLESTR("kelp"), kElementWrite, 0, 0, stream.Address()), S_OK);
    ASSERT_EQ(WriteAll(stream.Get(), "before"), S_OK);
  }
  InterfaceRef<IStorage> other;
  // The root is gone, yet even a reader is refused, because the stream still holds the file.
  EXPECT_EQ(Open("file.stg", kReadMode, &other), STG_E_SHAREVIOLATION);
  // Continues at the position the first write left, 6, with no storage object left in the test's
  // hands.
  ASSERT_EQ(WriteAll(stream.Get(), " and after"), S_OK);
  // The last reference: the file closes here, and the open below depends on it.
  stream.Reset();
  ASSERT_EQ(Open("file.stg", kReadMode, &other), S_OK);
  EXPECT_EQ(GetStream(other.Get(), OLESTR("kelp")), "before and after");
}

TEST_F(StgTest, CommitsMakeTheDataDurableWhileTheFileIsOpen) {
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Create("file.stg", &root), S_OK);
  InterfaceRef<IStream> stream;
  ASSERT_EQ(root->CreateStream(OLESTR("kelp"), kElementWrite, 0, 0, stream.Address()), S_OK);
  // What a copy of the file taken now holds is what a crash now would leave.
  auto snapshot = [&](const char* name) {
    fs::copy_file(HostPathOf("file.stg"), HostPathOf(name));
    InterfaceRef<IStorage> copy;
    EXPECT_EQ(Open(name, kReadMode, &copy), S_OK);
    return copy ? GetStream(copy.Get(), OLESTR("kelp")) : std::nullopt;
  };
  ASSERT_EQ(WriteAll(stream.Get(), Pattern<std::string>(20000)), S_OK);
  // The root has not been committed yet, so the stream's commit must also write what a fresh open
  // needs to find the stream and its 20000 bytes.
  ASSERT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(snapshot("stream-commit.stg"), Pattern<std::string>(20000));
  ASSERT_EQ(WriteAll(stream.Get(), "tail"), S_OK);
  // Here the stream is not committed after its write: the root's commit alone must carry the four
  // bytes still pending in an open child, for 20004 in total.
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(snapshot("storage-commit.stg"), Pattern<std::string>(20000) + "tail");
  EXPECT_EQ(root->Commit(0x100), STG_E_INVALIDFLAG);
}

TEST_F(StgTest, AnElementIsOpenOnlyOnce) {
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Create("file.stg", &root), S_OK);
  InterfaceRef<IStream> stream;
  ASSERT_EQ(root->CreateStream(OLESTR("kelp"), kElementWrite, 0, 0, stream.Address()), S_OK);
  InterfaceRef<IStorage> storage;
  ASSERT_EQ(root->CreateStorage(OLESTR("sub"), kElementWrite, 0, 0, storage.Address()), S_OK);
  ASSERT_EQ(WriteAll(stream.Get(), "data"), S_OK);

  InterfaceRef<IStream> again;
  // The second open asks just to read, and is refused all the same while the first object lives.
  EXPECT_EQ(root->OpenStream(OLESTR("kelp"), nullptr, kElementRead, 0, again.Address()),
            STG_E_ACCESSDENIED);
  EXPECT_FALSE(again);
  InterfaceRef<IStorage> storage_again;
  EXPECT_EQ(
      root->OpenStorage(OLESTR("sub"), nullptr, kElementRead, nullptr, 0, storage_again.Address()),
      STG_E_ACCESSDENIED);
  // An enumerator holds its storage open after the storage's own release.
  InterfaceRef<IEnumSTATSTG> elements;
  ASSERT_EQ(storage->EnumElements(0, nullptr, 0, elements.Address()), S_OK);
  storage.Reset();
  EXPECT_EQ(
      root->OpenStorage(OLESTR("sub"), nullptr, kElementRead, nullptr, 0, storage_again.Address()),
      STG_E_ACCESSDENIED);
  // With the enumerator gone, nothing holds "sub" any more, and the open at the end of the test
  // can succeed.
  elements.Reset();

  stream.Reset();
  ASSERT_EQ(root->OpenStream(OLESTR("kelp"), nullptr, kElementRead, 0, again.Address()), S_OK);
  EXPECT_EQ(ReadRest(again.Get()), "data");  // an open stream starts at its beginning
  ASSERT_EQ(
      root->OpenStorage(OLESTR("sub"), nullptr, kElementRead, nullptr, 0, storage_again.Address()),
      S_OK);
}

TEST_F(StgTest, ReadOnlyOpensDenyEveryWrite) {
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("file.stg", &root), S_OK);
    ASSERT_EQ(PutStream(root.Get(), OLESTR("kelp"), "data"), S_OK);
    InterfaceRef<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(OLESTR("sub"), kElementWrite, 0, 0, sub.Address()), S_OK);
  }
  // The whole file as bytes, compared again at the end: neither the refused calls nor an open for
  // writing that changes nothing may alter a single one.
  const std::string before = ReadTextFile(HostPathOf("file.stg"));
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Open("file.stg", kReadMode, &root), S_OK);
    InterfaceRef<IStream> stream;
    InterfaceRef<IStorage> storage;
    EXPECT_EQ(root->CreateStream(OLESTR("new"), kElementWrite, 0, 0, stream.Address()),
              STG_E_ACCESSDENIED);
    EXPECT_EQ(root->CreateStorage(OLESTR("new"), kElementWrite, 0, 0, storage.Address()),
              STG_E_ACCESSDENIED);
    // Windows answers a stream opened for writing here as a mode it does not take.
    EXPECT_EQ(root->OpenStream(OLESTR("kelp"), nullptr, kElementWrite, 0, stream.Address()),
              STG_E_INVALIDFLAG);
    // Unlike the stream above, a storage opened for writing here is answered with access denied.
    EXPECT_EQ(
        root->OpenStorage(OLESTR("sub"), nullptr, kElementWrite, nullptr, 0, storage.Address()),
        STG_E_ACCESSDENIED);
    EXPECT_EQ(root->DestroyElement(OLESTR("kelp")), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->RenameElement(OLESTR("kelp"), OLESTR("other")), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->SetClass(kClass), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->SetStateBits(1, 1), STG_E_ACCESSDENIED);
    const FILETIME time = {1, 2};
    EXPECT_EQ(root->SetElementTimes(OLESTR("sub"), &time, nullptr, &time), STG_E_ACCESSDENIED);
    // Arguments are checked before access, as in every other method.
    EXPECT_EQ(root->SetElementTimes(OLESTR("a/b"), &time, nullptr, &time), STG_E_INVALIDNAME);
    // Flag 0 is a move, which would remove the source element, so a read-only storage must refuse
    // it.
    EXPECT_EQ(root->MoveElementTo(OLESTR("kelp"), root.Get(), OLESTR("moved"), 0),
              STG_E_ACCESSDENIED);
    // With nothing to write, a commit on a read-only storage succeeds.
    EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);

    ASSERT_EQ(
        root->OpenStorage(OLESTR("sub"), nullptr, kElementRead, nullptr, 0, storage.Address()),
        S_OK);
    // The limit reaches down the tree: a storage opened through a read-only root refuses new
    // elements too.
    InterfaceRef<IStream> inner;
    EXPECT_EQ(storage->CreateStream(OLESTR("new"), kElementWrite, 0, 0, inner.Address()),
              STG_E_ACCESSDENIED);

    ASSERT_EQ(root->OpenStream(OLESTR("kelp"), nullptr, kElementRead, 0, stream.Address()), S_OK);
    // Starts non-zero, so the check below proves that a denied write reports 0 bytes and does not
    // leave the count untouched.
    ULONG written = 7;
    EXPECT_EQ(stream->Write("x", 1, &written), STG_E_ACCESSDENIED);
    EXPECT_EQ(written, 0U);
    EXPECT_EQ(stream->SetSize({0}), STG_E_ACCESSDENIED);
    // The full text also shows that the refused write did not move the position and the refused
    // SetSize cut nothing off.
    EXPECT_EQ(ReadRest(stream.Get()), "data");
  }
  // A stream opened for reading through a writable storage cannot write either.
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open("file.stg", kWriteMode, &root), S_OK);
  InterfaceRef<IStream> stream;
  ASSERT_EQ(root->OpenStream(OLESTR("kelp"), nullptr, kElementRead, 0, stream.Address()), S_OK);
  EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
  stream.Reset();
  // Released before the file is read, so anything written on closing would show in the comparison.
  root.Reset();
  EXPECT_EQ(ReadTextFile(HostPathOf("file.stg")), before);
}

// One enumerated element with its own copy of the name, so it outlives the STATSTG it came from
// and can be compared by value.
struct Listed {
  std::u16string name;
  DWORD type;
  std::uint64_t size;
};

// The next count records of an enumerator, names freed.
std::vector<Listed> Next(IEnumSTATSTG* elements, ULONG count, HRESULT* hr) {
  std::vector<STATSTG> stats(count);
  // Starts at a value no call here should return, so the enumerator has to set it, also when it
  // has nothing left and must say 0. It bounds the loop: records past it are not filled.
  ULONG fetched = 99;
  *hr = elements->Next(count, stats.data(), &fetched);
  std::vector<Listed> listed;
  for (ULONG i = 0; i < fetched; ++i) {
    // The name is copied into the u16string here, before the next line frees it. The caller of
    // Next owns each returned name and must free it with CoTaskMemFree.
    listed.push_back({stats[i].pwcsName, stats[i].type, stats[i].cbSize.QuadPart});
    CoTaskMemFree(stats[i].pwcsName);
  }
  return listed;
}

bool operator==(const Listed& a, const Listed& b) {
  return a.name == b.name && a.type == b.type && a.size == b.size;
}

// GoogleTest calls this to show a Listed in a failure message. Each UTF-16 unit is cut to a char,
// which is enough for the ASCII names used here.
void PrintTo(const Listed& listed, std::ostream* out) {
  *out << std::string(listed.name.begin(), listed.name.end()) << "/" << listed.type << "/"
       << listed.size;
}

TEST_F(StgTest, EnumeratorListsElementsInNameOrder) {
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Create("file.stg", &root), S_OK);
  // Created in another order than the one expected below, so an enumerator that followed creation
  // order would fail.
  ASSERT_EQ(PutStream(root.Get(), OLESTR("bb"), Pattern<std::string>(5000)), S_OK);
  ASSERT_EQ(PutStream(root.Get(), OLESTR("a"), "12"), S_OK);
  {
    InterfaceRef<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(OLESTR("Ab"), kElementWrite, 0, 0, sub.Address()), S_OK);
    // The inner stream must not appear in the root's list, nor add to the size of "Ab", which
    // stays 0: an enumerator covers one level.
    ASSERT_EQ(PutStream(sub.Get(), OLESTR("inner"), "x"), S_OK);
  }
  // Shorter names first, then by upper case.
  const std::vector<Listed> all = {
      {u"a", STGTY_STREAM, 2}, {u"Ab", STGTY_STORAGE, 0}, {u"bb", STGTY_STREAM, 5000}};

  InterfaceRef<IEnumSTATSTG> elements;
  // The first argument is reserved and must be 0.
  EXPECT_EQ(root->EnumElements(1, nullptr, 0, elements.Address()), STG_E_INVALIDPARAMETER);
  ASSERT_EQ(root->EnumElements(0, nullptr, 0, elements.Address()), S_OK);
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Next(elements.Get(), 2, &hr), (std::vector<Listed>{all[0], all[1]}));
  EXPECT_EQ(hr, S_OK);

  // Taken after two elements, so the clone starts at "bb". The original then runs to its end, and
  // the clone must still return "bb" afterwards.
  InterfaceRef<IEnumSTATSTG> clone;
  ASSERT_EQ(elements->Clone(clone.Address()), S_OK);
  // Five are asked for and one is left: the one is returned, with S_FALSE to say the count fell
  // short. At the end the same code comes with no elements, and not an error.
  EXPECT_EQ(Next(elements.Get(), 5, &hr), (std::vector<Listed>{all[2]}));
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(Next(elements.Get(), 1, &hr), std::vector<Listed>{});
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(Next(clone.Get(), 1, &hr), (std::vector<Listed>{all[2]}));  // its own place

  ASSERT_EQ(elements->Reset(), S_OK);
  // Passes over "a", so the next element is "Ab". That leaves one, and the skip of five below
  // falls short with S_FALSE.
  EXPECT_EQ(elements->Skip(1), S_OK);
  EXPECT_EQ(Next(elements.Get(), 1, &hr), (std::vector<Listed>{all[1]}));
  EXPECT_EQ(elements->Skip(5), S_FALSE);
  STATSTG stat{};
  // Without a place for the count, a caller asking for two could not tell how many records were
  // filled, so this is refused.
  EXPECT_EQ(elements->Next(2, &stat, nullptr), E_INVALIDARG);
}

TEST_F(StgTest, StatReportsNameTypeSizeClassAndBits) {
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Create("file.stg", &root), S_OK);
  ASSERT_EQ(root->SetClass(kClass), S_OK);
  InterfaceRef<IStorage> sub;
  ASSERT_EQ(root->CreateStorage(OLESTR("sub"), kElementWrite, 0, 0, sub.Address()), S_OK);
  // The second argument is a mask: only the bits set in it change. From zero, 0xF0F0 under 0xFF00
  // gives 0xF000, and the low 0xF0 is dropped.
  ASSERT_EQ(sub->SetStateBits(0xF0F0, 0xFF00), S_OK);
  InterfaceRef<IStream> stream;
  ASSERT_EQ(sub->CreateStream(OLESTR("kelp"), STGM_CREATE | kElementWrite, 0, 0, stream.Address()),
            S_OK);
  ASSERT_EQ(WriteAll(stream.Get(), Pattern<std::string>(300)), S_OK);

  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  ASSERT_NE(stat.pwcsName, nullptr);
  EXPECT_EQ(std::u16string(stat.pwcsName), u"kelp");
  // Without STATFLAG_NONAME the name is allocated for the caller, who must free it.
  CoTaskMemFree(stat.pwcsName);
  EXPECT_EQ(stat.type, STGTY_STREAM);
  EXPECT_EQ(stat.cbSize.QuadPart, 300U);
  // The stream was created with STGM_CREATE as well, but the reported mode leaves that flag out.
  EXPECT_EQ(stat.grfMode, kElementWrite);

  ASSERT_EQ(sub->Stat(&stat, STATFLAG_NONAME), S_OK);
  // stat still held the freed name of the stream, so a null here shows that the call cleared the
  // field and did not skip it.
  EXPECT_EQ(stat.pwcsName, nullptr);
  EXPECT_EQ(stat.type, STGTY_STORAGE);
  EXPECT_EQ(stat.grfStateBits, 0xF000U);

  ASSERT_EQ(root->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.type, STGTY_STORAGE);
  EXPECT_TRUE(stat.clsid == kClass);
  EXPECT_EQ(root->Stat(&stat, 7), STG_E_INVALIDFLAG);
  EXPECT_EQ(root->Stat(nullptr, STATFLAG_NONAME), STG_E_INVALIDPOINTER);

  // The class and the bits are kept in the file.
  stream.Reset();
  sub.Reset();
  root.Reset();
  ASSERT_EQ(Open("file.stg", kReadMode, &root), S_OK);
  ASSERT_EQ(root->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_TRUE(stat.clsid == kClass);
  ASSERT_EQ(root->OpenStorage(OLESTR("sub"), nullptr, kElementRead, nullptr, 0, sub.Address()),
            S_OK);
  ASSERT_EQ(sub->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.grfStateBits, 0xF000U);
}

TEST_F(StgTest, DestroyAndRenameChangeOnlyTheirElement) {
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("file.stg", &root), S_OK);
    for (const char16_t* name : {u"one", u"two", u"three"}) {
      // The second letter picks the pattern: 'n', 'w' and 'h'. The first would not do, as "two"
      // and "three" share it. The checks after the reopen use the same letters, so "renamed" must
      // hold the bytes written as "three".
      ASSERT_EQ(PutStream(root.Get(), name, Pattern<std::string>(6000, name[1])), S_OK);
    }
    InterfaceRef<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(OLESTR("sub"), kElementWrite, 0, 0, sub.Address()), S_OK);
    ASSERT_EQ(PutStream(sub.Get(), OLESTR("inner"), "gone with it"), S_OK);
    // Released first, so that the destroy below meets an element nobody has open.
    sub.Reset();

    // Names match without regard to case here too, so this removes "two".
    EXPECT_EQ(root->DestroyElement(OLESTR("TWO")), S_OK);
    EXPECT_EQ(root->DestroyElement(OLESTR("sub")), S_OK);
    EXPECT_EQ(root->DestroyElement(OLESTR("missing")), STG_E_FILENOTFOUND);
    // A name that could not exist is simply not found when destroying, while renaming to such a
    // name is refused as invalid.
    EXPECT_EQ(root->DestroyElement(OLESTR("a/b")), STG_E_FILENOTFOUND);
    EXPECT_EQ(root->RenameElement(OLESTR("three"), OLESTR("renamed")), S_OK);
    EXPECT_EQ(root->RenameElement(OLESTR("missing"), OLESTR("other")), STG_E_FILENOTFOUND);
    EXPECT_EQ(root->RenameElement(OLESTR("one"), OLESTR("a!b")), STG_E_INVALIDNAME);
  }
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open("file.stg", kReadMode, &root), S_OK);
  EXPECT_EQ(GetStream(root.Get(), OLESTR("one")), Pattern<std::string>(6000, u'n'));
  EXPECT_EQ(GetStream(root.Get(), OLESTR("two")), std::nullopt);
  EXPECT_EQ(GetStream(root.Get(), OLESTR("three")), std::nullopt);
  EXPECT_EQ(GetStream(root.Get(), OLESTR("renamed")), Pattern<std::string>(6000, u'h'));
  InterfaceRef<IStorage> sub;
  EXPECT_EQ(root->OpenStorage(OLESTR("sub"), nullptr, kElementRead, nullptr, 0, sub.Address()),
            STG_E_FILENOTFOUND);
}

TEST_F(StgTest, CopyToAndMoveElementToCarryWholeTrees) {
  InterfaceRef<IStorage> source;
  ASSERT_EQ(Create("source.stg", &source), S_OK);
  ASSERT_EQ(source->SetClass(kClass), S_OK);
  ASSERT_EQ(PutStream(source.Get(), OLESTR("top"), Pattern<std::string>(7000)), S_OK);
  ASSERT_EQ(PutStream(source.Get(), OLESTR("skipped"), "not copied"), S_OK);
  {
    InterfaceRef<IStorage> sub;
    ASSERT_EQ(source->CreateStorage(OLESTR("sub"), kElementWrite, 0, 0, sub.Address()), S_OK);
    ASSERT_EQ(PutStream(sub.Get(), OLESTR("inner"), "inside"), S_OK);
  }
  InterfaceRef<IStorage> dest;
  ASSERT_EQ(Create("dest.stg", &dest), S_OK);
  ASSERT_EQ(PutStream(dest.Get(), OLESTR("own"), "stays"), S_OK);
  // The exclusion list is an array of pointers to non-const characters, closed by a null pointer,
  // hence the writable array in place of a literal.
  OLECHAR skipped[] = u"skipped";
  OLECHAR* exclude[] = {skipped, nullptr};
  // The copy merges: "top", "sub" with its content and the class arrive, the excluded stream does
  // not, and the stream the destination already had remains.
  ASSERT_EQ(source->CopyTo(0, nullptr, exclude, dest.Get()), S_OK);
  // A storage cannot be copied into itself.
  EXPECT_EQ(source->CopyTo(0, nullptr, nullptr, source.Get()), STG_E_ACCESSDENIED);

  EXPECT_EQ(GetStream(dest.Get(), OLESTR("top")), Pattern<std::string>(7000));
  EXPECT_EQ(GetStream(dest.Get(), OLESTR("own")), "stays");
  EXPECT_EQ(GetStream(dest.Get(), OLESTR("skipped")), std::nullopt);
  STATSTG stat{};
  ASSERT_EQ(dest->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_TRUE(stat.clsid == kClass);
  {
    InterfaceRef<IStorage> sub;
    ASSERT_EQ(dest->OpenStorage(OLESTR("sub"), nullptr, kElementWrite, nullptr, 0, sub.Address()),
              S_OK);
    EXPECT_EQ(GetStream(sub.Get(), OLESTR("inner")), "inside");
    // Into a storage of the same file, under a new name; the source goes.
    ASSERT_EQ(dest->MoveElementTo(OLESTR("top"), sub.Get(), OLESTR("moved"), 0), S_OK);
    // The last argument chooses: 0 moves and 1 copies, so "own" must still be in dest after the
    // block while "top" is gone. A 2 is neither, and is refused.
    ASSERT_EQ(dest->MoveElementTo(OLESTR("own"), sub.Get(), OLESTR("copied"), 1), S_OK);
    EXPECT_EQ(GetStream(sub.Get(), OLESTR("moved")), Pattern<std::string>(7000));
    EXPECT_EQ(GetStream(sub.Get(), OLESTR("copied")), "stays");
    EXPECT_EQ(dest->MoveElementTo(OLESTR("own"), sub.Get(), OLESTR("x"), 2), STG_E_INVALIDFLAG);
  }
  EXPECT_EQ(GetStream(dest.Get(), OLESTR("top")), std::nullopt);
  EXPECT_EQ(GetStream(dest.Get(), OLESTR("own")), "stays");
  EXPECT_EQ(GetStream(source.Get(), OLESTR("top")),
            Pattern<std::string>(7000));  // a copy leaves it
}

TEST_F(StgTest, ObjectsCountTheirReferences) {
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Create("file.stg", &root), S_OK);
  // Create hands out exactly one reference, so the count goes to 2 and back to 1.
  EXPECT_EQ(root->AddRef(), 2U);
  EXPECT_EQ(root->Release(), 1U);
  InterfaceRef<IUnknown> unknown;
  ASSERT_EQ(root->QueryInterface(IID_IUnknown, unknown.VoidAddress()), S_OK);
  // COM identity: asking for IUnknown must give the same pointer each time, and here it is the
  // storage's own.
  EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(root.Get()));
  InterfaceRef<IStream> not_a_stream;
  EXPECT_EQ(root->QueryInterface(IID_IStream, not_a_stream.VoidAddress()), E_NOINTERFACE);
  EXPECT_FALSE(not_a_stream);
  // One reference in root, one in unknown and this one make 3. The failed query for IStream added
  // none.
  EXPECT_EQ(root->AddRef(), 3U);  // the query's reference counts
  root->Release();
  EXPECT_EQ(root->Revert(), S_OK);
}

}  // namespace
}  // namespace morvanite::testing
