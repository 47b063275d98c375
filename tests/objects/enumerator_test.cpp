// Enumerators walk the storage as it is at each call: elements made, destroyed or renamed after
// the enumerator was made are met or missed by where they fall against its place in name order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/objects/objects_fixture.h"

namespace morvanite::testing {
namespace {

class EnumeratorTest : public StgTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(Create("file.stg", &m_root), S_OK);
    for (const char* name : {"b", "d", "f", "h"}) Make(name);
    ASSERT_EQ(m_root->EnumElements(0, nullptr, 0, m_elements.Address()), S_OK);
  }

  void Make(const char* name) {
    ASSERT_EQ(PutStream(m_root.Get(), Utf16(name).c_str(), ""), S_OK) << name;
  }
  void Destroy(const char* name) {
    ASSERT_EQ(m_root->DestroyElement(Utf16(name).c_str()), S_OK) << name;
  }
  // The names the next count calls of Next(1) hand out (all that are left by default), names
  // freed as the caller must.
  static std::string Names(IEnumSTATSTG* elements, int count = -1) {
    std::string names;
    STATSTG stat{};
    ULONG fetched = 0;
    for (; count != 0 && elements->Next(1, &stat, &fetched) == S_OK; --count) {
      EXPECT_EQ(fetched, 1U);
      if (!names.empty()) names += ' ';
      names += std::string(stat.pwcsName,
                           stat.pwcsName + std::char_traits<OLECHAR>::length(stat.pwcsName));
      CoTaskMemFree(stat.pwcsName);
    }
    return names;
  }

  InterfaceRef<IStorage> m_root;
  InterfaceRef<IEnumSTATSTG> m_elements;
};

TEST_F(EnumeratorTest, MeetsElementsMadeAfterItAndMissesDestroyedOnes) {
  Make("late");
  Destroy("d");
  EXPECT_EQ(Names(m_elements.Get()), "b f h late");
  Make("a");
  ASSERT_EQ(m_elements->Reset(), S_OK);
  EXPECT_EQ(Names(m_elements.Get()), "a b f h late");
}

// From its place on, against changes before it, at it and after it.
TEST_F(EnumeratorTest, GoesOnFromTheLastNameItHandedOut) {
  EXPECT_EQ(Names(m_elements.Get(), 2), "b d");
  Make("c");     // behind the place: missed
  Make("e");     // ahead: met
  Destroy("d");  // the last one out: the walk goes on after its name
  Destroy("f");  // the next one: skipped
  ASSERT_EQ(m_root->RenameElement(OLESTR("b"), OLESTR("g")), S_OK);  // from behind to ahead
  ASSERT_EQ(m_root->RenameElement(OLESTR("h"), OLESTR("a")), S_OK);  // from ahead to behind
  Make("d");  // made again under the last name out: behind the place
  EXPECT_EQ(Names(m_elements.Get()), "e g");
}

TEST_F(EnumeratorTest, CloneStartsWhereItsSourceStandsAndThenGoesItsOwnWay) {
  EXPECT_EQ(m_elements->Skip(1), S_OK);
  InterfaceRef<IEnumSTATSTG> clone;
  ASSERT_EQ(m_elements->Clone(clone.Address()), S_OK);
  Make("c");
  EXPECT_EQ(Names(clone.Get(), 1), "c");
  EXPECT_EQ(Names(m_elements.Get()), "c d f h");
  EXPECT_EQ(Names(clone.Get()), "d f h");
  EXPECT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(clone->Skip(5), S_OK);  // b c d f h
  EXPECT_EQ(clone->Skip(0), S_OK);
  EXPECT_EQ(clone->Skip(1), S_FALSE);
  ASSERT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(clone->Skip(9), S_FALSE);
  EXPECT_EQ(Names(clone.Get()), "");
}

TEST_F(EnumeratorTest, NextCountsWhatItHandsOut) {
  STATSTG stats[6]{};
  ULONG fetched = 99;
  EXPECT_EQ(m_elements->Next(0, stats, &fetched), S_OK);
  EXPECT_EQ(fetched, 0U);
  // Without a count only one element may be asked for; refused calls do not move the place.
  EXPECT_EQ(m_elements->Next(2, stats, nullptr), E_INVALIDARG);
  EXPECT_EQ(m_elements->Next(0, stats, nullptr), E_INVALIDARG);
  ASSERT_EQ(m_elements->Next(1, stats, nullptr), S_OK);
  EXPECT_EQ(stats[0].pwcsName, std::u16string(u"b"));
  CoTaskMemFree(stats[0].pwcsName);
  fetched = 99;
  EXPECT_EQ(m_elements->Next(6, stats, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3U);
  for (ULONG i = 0; i < fetched; ++i) {
    EXPECT_EQ(stats[i].pwcsName, std::u16string(1, u"dfh"[i]));
    EXPECT_EQ(stats[i].type, static_cast<DWORD>(STGTY_STREAM));
    CoTaskMemFree(stats[i].pwcsName);
  }
  fetched = 99;
  EXPECT_EQ(m_elements->Next(1, stats, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0U);
}

// Every element destroyed as soon as it is handed out, and one made ahead at each step: the walk
// still meets each element once, in order.
TEST_F(EnumeratorTest, WalksAWideStorageThatChangesAtEveryStep) {
  std::vector<std::string> made;
  for (int i = 0; i < 300; ++i) {
    made.push_back("m" + std::to_string(1000 + i));
    Make(made.back().c_str());
  }
  ASSERT_EQ(m_elements->Reset(), S_OK);
  EXPECT_EQ(Names(m_elements.Get(), 4), "b d f h");
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(Names(m_elements.Get(), 1), made[i]);
    Destroy(made[i].c_str());
    Make(("n" + std::to_string(1000 + i)).c_str());
  }
  std::string rest;
  for (int i = 0; i < 300; ++i) rest += (i > 0 ? " n" : "n") + std::to_string(1000 + i);
  EXPECT_EQ(Names(m_elements.Get()), rest);
}

// The enumerator does not hold its storage open: once the storage is destroyed, and its entries
// dropped by a commit, it hands out nothing.
TEST_F(EnumeratorTest, OfADestroyedStorageHandsOutNothing) {
  // Streams made before the storage give it a high entry, which the commit then drops.
  for (int i = 0; i < 40; ++i) Make(("x" + std::to_string(i)).c_str());
  InterfaceRef<IEnumSTATSTG> inner;
  {
    InterfaceRef<IStorage> sub;
    ASSERT_EQ(m_root->CreateStorage(OLESTR("sub"), kElementWrite, 0, 0, sub.Address()), S_OK);
    for (const char16_t* name : {u"s0", u"s1"}) ASSERT_EQ(PutStream(sub.Get(), name, "x"), S_OK);
    ASSERT_EQ(sub->EnumElements(0, nullptr, 0, inner.Address()), S_OK);
  }
  EXPECT_EQ(Names(inner.Get(), 1), "s0");
  Destroy("sub");
  for (int i = 0; i < 40; ++i) Destroy(("x" + std::to_string(i)).c_str());
  ASSERT_EQ(m_root->Commit(STGC_DEFAULT), S_OK);
  STATSTG stat{};
  ULONG fetched = 99;
  EXPECT_NE(inner->Next(1, &stat, &fetched), S_OK);
  EXPECT_EQ(fetched, 0U);
  EXPECT_NE(inner->Skip(1), S_OK);
}

}  // namespace
}  // namespace morvanite::testing
