/*
 * Checks how a holder changes an object's reference count, by giving it counting objects on the
 * stack and comparing the counts after each step. An object starts with one reference of its own
 * unless its constructor is given 0, so a count of 2 means the holder has added one. Inner blocks
 * end the holders while the objects still live, which lets the tests read the counts left by
 * destruction.
 */
#include "frame/interface_ref.h"

#include <gtest/gtest.h>

#include "tests/frame/counting_object.h"

namespace morvanite::testing {
namespace {

TEST(InterfaceRef, StartsNull) {
  InterfaceRef<CCountingObject> ref;
  EXPECT_EQ(ref.Get(), nullptr);
  EXPECT_FALSE(ref);
}

TEST(InterfaceRef, AssignmentMovesTheReference) {
  CCountingObject a;
  CCountingObject b;
  {
    InterfaceRef<CCountingObject> ref;
    EXPECT_EQ(ref = &a, &a);
    EXPECT_EQ(a.References(), 2U);
    ref = &b;
    EXPECT_EQ(a.References(), 1U);
    EXPECT_EQ(b.References(), 2U);
    ref = nullptr;
    EXPECT_EQ(b.References(), 1U);
    EXPECT_FALSE(ref);
    // Held again so that the end of the block has a reference to release: a goes from 2 back to 1.
    ref = &a;
  }
  EXPECT_EQ(a.References(), 1U) << "destruction releases";
  EXPECT_EQ(b.References(), 1U);
}

// With AddRef first, an object whose only reference is the holder's survives being assigned again.
TEST(InterfaceRef, AssigningTheHeldPointerKeepsItsCount) {
  // Starting at 0 makes the holder's reference the only one, so a release before the AddRef would
  // take the count from 1 to 0 midway.
  CCountingObject object(0);
  InterfaceRef<CCountingObject> ref;
  ref = &object;
  ref = &object;
  EXPECT_EQ(object.References(), 1U);
  EXPECT_FALSE(object.UsedWhenGone());

  InterfaceRef<CCountingObject>& same = ref;
  ref = same;
  EXPECT_EQ(object.References(), 1U);
  EXPECT_FALSE(object.UsedWhenGone());
}

TEST(InterfaceRef, CopiesHoldReferencesOfTheirOwn) {
  CCountingObject object;
  InterfaceRef<CCountingObject> first;
  first = &object;
  {
    InterfaceRef<CCountingObject> copy(first);
    InterfaceRef<CCountingObject> assigned;
    assigned = first;
    EXPECT_EQ(assigned.Get(), &object);
    // One for the object itself and one each for first, copy and assigned.
    EXPECT_EQ(object.References(), 4U);
    copy.Reset();
    EXPECT_EQ(object.References(), 3U) << "the copy let go of its own reference only";
  }
  EXPECT_EQ(object.References(), 2U);
}

TEST(InterfaceRef, ResetEmptiesTheHolderBeforeReleasing) {
  CCountingObject object;
  InterfaceRef<CCountingObject> ref;
  ref = &object;
  bool seen_empty = false;
  // The callback looks at ref while the release is under way, so it sees whether the pointer was
  // cleared beforehand.
  object.OnRelease([&] { seen_empty = !ref; });
  ref.Reset();
  EXPECT_TRUE(seen_empty);
  EXPECT_EQ(object.References(), 1U);
  EXPECT_EQ(ref.Get(), nullptr);

  object.OnRelease(nullptr);
  ref.Reset();
  EXPECT_EQ(object.Releases(), 1) << "resetting an empty holder does nothing";
}

// A creation call writes its new reference straight into the field; the holder owns it as it is.
TEST(InterfaceRef, AddressTakesOverTheReferenceWritten) {
  CCountingObject typed;
  CCountingObject untyped;
  {
    InterfaceRef<CCountingObject> ref;
    *ref.Address() = &typed;
    InterfaceRef<CCountingObject> void_ref;
    *void_ref.VoidAddress() = &untyped;
    EXPECT_EQ(ref.Get(), &typed);
    EXPECT_EQ(void_ref.Get(), &untyped);
  }
  for (const CCountingObject* object : {&typed, &untyped}) {
    EXPECT_EQ(object->AddRefs(), 0);
    EXPECT_EQ(object->Releases(), 1) << "the written reference is released once, at the end";
    EXPECT_EQ(object->References(), 0U);
    EXPECT_FALSE(object->UsedWhenGone());
  }
}

// A function returning a holder by value hands exactly one reference to its caller.
InterfaceRef<CCountingObject> Open(CCountingObject& object) {
  InterfaceRef<CCountingObject> local;
  *local.Address() = &object;
  object.AddRef();  // what a creation call does for the reference it writes
  InterfaceRef<CCountingObject> result;
  // Assigning raises the count from 1 to 2, and the end of local brings it back to 1, the
  // reference the caller receives.
  result = local;
  return result;
}

TEST(InterfaceRef, ReturnedByValueCarriesOneReference) {
  CCountingObject object(0);
  {
    const InterfaceRef<CCountingObject> ref = Open(object);
    EXPECT_EQ(object.References(), 1U);
  }
  EXPECT_EQ(object.References(), 0U);
  EXPECT_FALSE(object.UsedWhenGone());
}

}  // namespace
}  // namespace morvanite::testing
