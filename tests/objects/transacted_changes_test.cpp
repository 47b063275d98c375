// Commits and reverts of transacted storages move what changed, not the storage: the result is
// the same tree as a whole copy would give (names, kinds, data, class, state bits, times), and
// the bytes written to the file follow the change, not the storage's size or the file's.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/fault_fixture.h"

namespace morvanite::testing {
namespace {

constexpr DWORD kTransacted = kElementWrite | STGM_TRANSACTED;
constexpr DWORD kShared = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;
constexpr CLSID kClass = {0x1234, 0x5678, 0x9ABC, {1, 2, 3, 4, 5, 6, 7, 8}};

std::string Hex(const void* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<const unsigned char*>(data)[i];
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Everything a caller sees of the elements below storage, one line each, storages recursively:
// kind, name, class, state bits, times, and a stream's data.
std::string Tree(IStorage* storage, const std::string& indent = "") {
  std::string text;
  InterfaceRef<IEnumSTATSTG> elements;
  if (FAILED(storage->EnumElements(0, nullptr, 0, elements.Address()))) return "(no enumerator)";
  STATSTG stat{};
  while (elements->Next(1, &stat, nullptr) == S_OK) {
    const std::u16string name = stat.pwcsName;
    CoTaskMemFree(stat.pwcsName);
    text += indent + (stat.type == STGTY_STORAGE ? "storage " : "stream ") +
            std::string(name.begin(), name.end()) + " " + Hex(&stat.clsid, sizeof stat.clsid) +
            " " + std::to_string(stat.grfStateBits) + " " + Hex(&stat.ctime, sizeof stat.ctime) +
            Hex(&stat.mtime, sizeof stat.mtime);
    if (stat.type == STGTY_STREAM) {
      text += " " + GetStream(storage, name.c_str()).value_or("(does not read)") + "\n";
      continue;
    }
    text += "\n";
    InterfaceRef<IStorage> below;
    if (FAILED(storage->OpenStorage(name.c_str(), nullptr, kElementRead, nullptr, 0,
                                    below.Address()))) {
      text += indent + "  (does not open)\n";
      continue;
    }
    text += Tree(below.Get(), indent + "  ");
  }
  return text;
}

// The storage itself and what is below it.
std::string Whole(IStorage* storage) {
  STATSTG stat{};
  if (FAILED(storage->Stat(&stat, STATFLAG_NONAME))) return "(no stat)";
  return Hex(&stat.clsid, sizeof stat.clsid) + " " + std::to_string(stat.grfStateBits) + " " +
         Hex(&stat.mtime, sizeof stat.mtime) + "\n" + Tree(storage);
}

HRESULT OpenChild(IStorage* parent, const OLECHAR* name, DWORD mode, InterfaceRef<IStorage>* out) {
  return parent->OpenStorage(name, nullptr, mode, nullptr, 0, out->Address());
}

HRESULT SetData(IStorage* storage, const OLECHAR* name, const std::string& data) {
  InterfaceRef<IStream> stream;
  if (const HRESULT hr = storage->OpenStream(name, nullptr, kElementWrite, 0, stream.Address());
      FAILED(hr)) {
    return hr;
  }
  return WriteAll(stream.Get(), data);
}

// Elements that trade names: what held a name before is another element than what holds it
// after, though their children have the same names and did not change themselves.
HRESULT RenameOntoADestroyedName(IStorage* t) {
  const HRESULT hr = t->DestroyElement(u"e");
  return FAILED(hr) ? hr : t->RenameElement(u"g", u"e");
}
HRESULT SwapThroughAThirdName(IStorage* t, const OLECHAR* one, const OLECHAR* other) {
  HRESULT hr = t->RenameElement(one, u"swap");
  if (SUCCEEDED(hr)) hr = t->RenameElement(other, one);
  return FAILED(hr) ? hr : t->RenameElement(u"swap", other);
}

class TransactedChangesTest : public StgTest {
 protected:
  // d holds x, big, e > f with streams y and z, and g > f with a y and z of other data (the
  // names of e's); the root holds d.
  void SetUp() override {
    m_root = InterfaceRef<IStorage>();
    ASSERT_EQ(Create("a.stg", &m_root), S_OK);
    InterfaceRef<IStorage> d;
    ASSERT_EQ(m_root->CreateStorage(u"d", kElementWrite, 0, 0, d.Address()), S_OK);
    ASSERT_EQ(PutStream(d.Get(), u"x", "inner"), S_OK);
    ASSERT_EQ(PutStream(d.Get(), u"big", std::string(std::size_t{9000}, 'b')), S_OK);
    for (const auto& [name, data] : {std::pair{u"e", "deep"}, std::pair{u"g", "other, longer"}}) {
      InterfaceRef<IStorage> e;
      InterfaceRef<IStorage> f;
      ASSERT_EQ(d->CreateStorage(name, kElementWrite, 0, 0, e.Address()), S_OK);
      ASSERT_EQ(PutStream(e.Get(), u"y", data), S_OK);
      ASSERT_EQ(e->CreateStorage(u"f", kElementWrite, 0, 0, f.Address()), S_OK);
      ASSERT_EQ(PutStream(f.Get(), u"z", std::string(data) + "er"), S_OK);
    }
    ASSERT_EQ(m_root->Commit(STGC_DEFAULT), S_OK);
  }

  // d as its parent holds it.
  std::string ParentD() {
    InterfaceRef<IStorage> d;
    if (FAILED(OpenChild(m_root.Get(), u"d", kElementRead, &d))) return "(d does not open)";
    return Whole(d.Get());
  }

  InterfaceRef<IStorage> m_root;
};

// Each change made in a transacted storage over d: Revert gives back d as it was, and after a
// Commit (and a second change and commit on top) d in the parent and in the file is the tree the
// transacted storage showed.
TEST_F(TransactedChangesTest, CommitAndRevertGiveWhatAWholeCopyGives) {
  using Change = std::function<HRESULT(IStorage*)>;
  const FILETIME when = {0x11111111, 0x01D00000};
  struct Case {
    const char* label;
    Change change;
  };
  const auto in_e = [](IStorage* t, const std::function<HRESULT(IStorage*)>& change) {
    InterfaceRef<IStorage> e;
    const HRESULT hr = OpenChild(t, u"e", kElementWrite, &e);
    return FAILED(hr) ? hr : change(e.Get());
  };
  const std::vector<Case> cases = {
      {"nothing", [](IStorage*) { return S_OK; }},
      {"a stream's data", [](IStorage* t) { return SetData(t, u"x", "CHANGED"); }},
      {"a deep stream's data",
       [&](IStorage* t) {
         return in_e(t, [](IStorage* e) {
           InterfaceRef<IStorage> f;
           const HRESULT hr = OpenChild(e, u"f", kElementWrite, &f);
           return FAILED(hr) ? hr : SetData(f.Get(), u"z", "Z");
         });
       }},
      {"a stream cut",
       [](IStorage* t) {
         InterfaceRef<IStream> big;
         HRESULT hr = t->OpenStream(u"big", nullptr, kElementWrite, 0, big.Address());
         ULARGE_INTEGER size{};
         size.QuadPart = 10;
         return FAILED(hr) ? hr : big->SetSize(size);
       }},
      {"a new stream", [](IStorage* t) { return PutStream(t, u"new", "n"); }},
      {"a destroyed stream", [](IStorage* t) { return t->DestroyElement(u"x"); }},
      {"a renamed stream", [](IStorage* t) { return t->RenameElement(u"x", u"w"); }},
      {"a destroyed storage", [](IStorage* t) { return t->DestroyElement(u"e"); }},
      {"a storage become a stream",
       [](IStorage* t) {
         const HRESULT hr = t->DestroyElement(u"e");
         return FAILED(hr) ? hr : PutStream(t, u"e", "now a stream");
       }},
      {"a stream become a storage",
       [](IStorage* t) {
         InterfaceRef<IStorage> x;
         const HRESULT hr = t->CreateStorage(u"x", kElementWrite | STGM_CREATE, 0, 0, x.Address());
         return FAILED(hr) ? hr : PutStream(x.Get(), u"in", "i");
       }},
      {"a storage made anew under its name",
       [](IStorage* t) {
         InterfaceRef<IStorage> e;
         const HRESULT hr = t->CreateStorage(u"e", kElementWrite | STGM_CREATE, 0, 0, e.Address());
         return FAILED(hr) ? hr : PutStream(e.Get(), u"y", "other");
       }},
      {"a deep storage's class and state bits",
       [&](IStorage* t) {
         return in_e(t, [](IStorage* e) {
           const HRESULT hr = e->SetClass(kClass);
           return FAILED(hr) ? hr : e->SetStateBits(0x50, 0xFF);
         });
       }},
      {"times of a deep storage and a stream",
       [&](IStorage* t) {
         return in_e(t, [&](IStorage* e) {
           const HRESULT hr = e->SetElementTimes(u"f", &when, nullptr, &when);
           return FAILED(hr) ? hr : e->SetElementTimes(u"y", &when, nullptr, &when);
         });
       }},
      {"a storage renamed onto a destroyed storage's name", RenameOntoADestroyedName},
      {"two storages swapped through a third name",
       [](IStorage* t) { return SwapThroughAThirdName(t, u"e", u"g"); }},
      {"two streams swapped through a third name",
       [](IStorage* t) { return SwapThroughAThirdName(t, u"x", u"big"); }},
      {"the storage's own class and times",
       [&](IStorage* t) {
         const HRESULT hr = t->SetClass(kClass);
         return FAILED(hr) ? hr : t->SetElementTimes(nullptr, nullptr, nullptr, &when);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    const std::string original = ParentD();
    InterfaceRef<IStorage> t;
    ASSERT_EQ(OpenChild(m_root.Get(), u"d", kTransacted, &t), S_OK);
    ASSERT_EQ(c.change(t.Get()), S_OK);
    ASSERT_EQ(t->Revert(), S_OK);
    EXPECT_EQ(Whole(t.Get()), original);

    ASSERT_EQ(c.change(t.Get()), S_OK);
    ASSERT_EQ(t->Commit(STGC_DEFAULT), S_OK);
    const std::string once = Whole(t.Get());
    ASSERT_EQ(PutStream(t.Get(), u"x", "second"), S_OK);
    ASSERT_EQ(t->Commit(STGC_DEFAULT), S_OK);
    const std::string twice = Whole(t.Get());
    EXPECT_NE(once, twice);
    t = InterfaceRef<IStorage>();
    EXPECT_EQ(ParentD(), twice);
    m_root = InterfaceRef<IStorage>();
    ASSERT_EQ(Open("a.stg", kWriteMode, &m_root), S_OK);
    EXPECT_EQ(ParentD(), twice);
    m_root = InterfaceRef<IStorage>();
  }
}

// What was opened in the parent below d before the transaction began and changed there since
// counts as changed: a commit puts the transaction's tree over it (and reverts it, as a copy over
// the whole storage would), a revert takes what the parent holds.
TEST_F(TransactedChangesTest, ChangesMadeBelowInTheParentMeanwhileCount) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "revert");
    SetUp();
    InterfaceRef<IStream> x;
    {
      InterfaceRef<IStorage> d;
      ASSERT_EQ(OpenChild(m_root.Get(), u"d", kElementWrite, &d), S_OK);
      ASSERT_EQ(d->OpenStream(u"x", nullptr, kElementWrite, 0, x.Address()), S_OK);
    }
    InterfaceRef<IStorage> t;
    ASSERT_EQ(OpenChild(m_root.Get(), u"d", kTransacted, &t), S_OK);
    ASSERT_EQ(WriteAll(x.Get(), "DIRECT"), S_OK);
    if (commit) {
      ASSERT_EQ(t->Commit(STGC_DEFAULT), S_OK);
      EXPECT_EQ(WriteAll(x.Get(), "late"), STG_E_REVERTED);
      x = InterfaceRef<IStream>();
      t = InterfaceRef<IStorage>();
      InterfaceRef<IStorage> d;
      ASSERT_EQ(OpenChild(m_root.Get(), u"d", kElementRead, &d), S_OK);
      EXPECT_EQ(GetStream(d.Get(), u"x"), "inner");
    } else {
      ASSERT_EQ(t->Revert(), S_OK);
      EXPECT_EQ(GetStream(t.Get(), u"x"), "DIRECT");
    }
    x = InterfaceRef<IStream>();
    t = InterfaceRef<IStorage>();
    m_root = InterfaceRef<IStorage>();
  }
}

// The same trades of names through the other roots whose commits move changes: a shared root,
// and a transacted storage below a transacted root. The file holds what the session showed.
TEST_F(TransactedChangesTest, RenamesCommitThroughEveryRootThatMovesChanges) {
  using Change = HRESULT (*)(IStorage*);
  const Change swap = [](IStorage* t) { return SwapThroughAThirdName(t, u"e", u"g"); };
  for (const bool shared : {false, true}) {
    for (const Change change : {Change{RenameOntoADestroyedName}, swap}) {
      SCOPED_TRACE(shared ? "shared root" : "below a transacted root");
      SetUp();
      m_root = InterfaceRef<IStorage>();
      InterfaceRef<IStorage> root;
      ASSERT_EQ(Open("a.stg", shared ? kShared : kWriteMode | STGM_TRANSACTED, &root), S_OK);
      InterfaceRef<IStorage> d;
      ASSERT_EQ(OpenChild(root.Get(), u"d", shared ? kElementWrite : kTransacted, &d), S_OK);
      ASSERT_EQ(change(d.Get()), S_OK);
      const std::string shown = Whole(d.Get());
      if (!shared) {
        ASSERT_EQ(d->Commit(STGC_DEFAULT), S_OK);
      }
      d = InterfaceRef<IStorage>();
      ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
      root = InterfaceRef<IStorage>();
      ASSERT_EQ(Open("a.stg", kWriteMode, &m_root), S_OK);
      EXPECT_EQ(ParentD(), shown);
      m_root = InterfaceRef<IStorage>();
    }
  }
}

// The bytes a commit writes to the file, on a disk in memory.
class TransactedCommitCostTest : public FaultTest {
 protected:
  // Bytes written to the disk since the last call.
  std::size_t Written() {
    std::size_t bytes = 0;
    for (std::size_t i = m_seen; i < Disk().events.size(); ++i) {
      const auto& event = Disk().events[i];
      if (!event.sync && !event.truncate) bytes += event.size;
    }
    m_seen = Disk().events.size();
    return bytes;
  }

  static constexpr std::size_t kLarge = std::size_t{4} << 20;
  // Far below kLarge: a few sectors of data and of the tables.
  static constexpr std::size_t kFew = std::size_t{64} << 10;

 private:
  std::size_t m_seen = 0;
};

// A one-byte change beside a large stream, in a transacted storage below a direct root and in
// the shared root: the commit writes a few sectors, not the large stream, and the file does not
// grow by its size.
TEST_F(TransactedCommitCostTest, ACommitOfASmallChangeWritesWhatChanged) {
  const std::string large(kLarge, 'L');
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared root" : "storage below the root");
    Start(std::nullopt, Fault{});
    {
      InterfaceRef<IStorage> root;
      InterfaceRef<IStorage> d;
      ASSERT_EQ(StgCreateDocfile(u"/disk", kCreateMode, 0, root.Address()), S_OK);
      ASSERT_EQ(root->CreateStorage(u"d", kElementWrite, 0, 0, d.Address()), S_OK);
      for (IStorage* at : {root.Get(), d.Get()}) {
        ASSERT_EQ(PutStream(at, u"large", large), S_OK);
        ASSERT_EQ(PutStream(at, u"small", "s"), S_OK);
      }
    }
    const std::size_t size = Disk().bytes.size();
    InterfaceRef<IStorage> root;
    InterfaceRef<IStorage> session;
    ASSERT_EQ(StgOpenStorage(u"/disk", nullptr, shared ? kShared : kWriteMode, nullptr, 0,
                             root.Address()),
              S_OK);
    if (shared) {
      session = root;
    } else {
      ASSERT_EQ(OpenChild(root.Get(), u"d", kTransacted, &session), S_OK);
    }
    for (const char* change : {"t", "u"}) {
      ASSERT_EQ(SetData(session.Get(), u"small", change), S_OK);
      Written();
      ASSERT_EQ(session->Commit(STGC_DEFAULT), S_OK);
      ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
      EXPECT_LT(Written(), kFew) << change;
      EXPECT_LT(Disk().bytes.size(), size + kFew) << change;
    }
    session = InterfaceRef<IStorage>();
    root = InterfaceRef<IStorage>();
    const std::optional<Contents> after = Now();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->at(shared ? u"small" : u"d/small"), (std::vector<std::byte>{std::byte{'u'}}));
    EXPECT_EQ(after->at(shared ? u"large" : u"d/large").size(), kLarge);
  }
}

// A commit whose k-th write fails, for every k up to the first commit no fault strikes: the
// changes lie in d and in e below it, so copies are being built in both when it fails, and the
// parent's d is left as it was, its storages' times included.
TEST_F(TransactedCommitCostTest, AFailedCommitLeavesTheWholeStorageAsItWas) {
  const std::string large(std::size_t{9000}, 'L');
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    Start(std::nullopt, Fault{});
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(u"/disk", kCreateMode, 0, root.Address()), S_OK);
    {
      InterfaceRef<IStorage> d;
      InterfaceRef<IStorage> e;
      ASSERT_EQ(root->CreateStorage(u"d", kElementWrite, 0, 0, d.Address()), S_OK);
      ASSERT_EQ(PutStream(d.Get(), u"x", "inner"), S_OK);
      ASSERT_EQ(PutStream(d.Get(), u"gone", "g"), S_OK);
      ASSERT_EQ(d->CreateStorage(u"e", kElementWrite, 0, 0, e.Address()), S_OK);
      ASSERT_EQ(PutStream(e.Get(), u"y", "deep"), S_OK);
    }
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    const auto d_now = [&] {
      InterfaceRef<IStorage> d;
      return SUCCEEDED(OpenChild(root.Get(), u"d", kElementRead, &d)) ? Whole(d.Get()) : "";
    };
    const std::string before = d_now();
    InterfaceRef<IStorage> t;
    ASSERT_EQ(OpenChild(root.Get(), u"d", kTransacted, &t), S_OK);
    {
      InterfaceRef<IStorage> e;
      ASSERT_EQ(OpenChild(t.Get(), u"e", kElementWrite, &e), S_OK);
      ASSERT_EQ(SetData(e.Get(), u"y", large), S_OK);
      ASSERT_EQ(PutStream(e.Get(), u"new", large), S_OK);
    }
    ASSERT_EQ(SetData(t.Get(), u"x", large), S_OK);
    ASSERT_EQ(t->DestroyElement(u"gone"), S_OK);
    Disk().Inject({FaultKind::kWrite, k, false, STG_E_MEDIUMFULL});
    const HRESULT hr = t->Commit(STGC_DEFAULT);
    if (!Struck()) {
      ASSERT_EQ(hr, S_OK);
      EXPECT_GT(k, 1);
      break;
    }
    EXPECT_EQ(hr, STG_E_MEDIUMFULL);
    t = InterfaceRef<IStorage>();
    EXPECT_EQ(d_now(), before);
  }
}

}  // namespace
}  // namespace morvanite::testing
