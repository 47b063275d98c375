// A valid file may nest storages far deeper than a thread's stack would take a call a level:
// every open that copies the tree (a viewer, a shared root, a reader beside a writer, a
// transacted storage) and every commit that moves changes through it copes, on a small stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/objects/objects_fixture.h"

namespace morvanite::testing {
namespace {

// Deep enough that a call a level needs some MiB of stack, far more than kStack.
constexpr int kDepth = 30000;
constexpr std::size_t kStack = std::size_t{256} << 10;

// Runs body to its end on a thread of kStack bytes of stack.
void OnASmallStack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kStack), 0);
  pthread_t thread;
  const auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  const int created =
      pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(created, 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// The storage levels down the chain of storages n below top, each opened in mode.
HRESULT Down(IStorage* top, int levels, DWORD mode, InterfaceRef<IStorage>* bottom) {
  InterfaceRef<IStorage> at;
  at = top;
  for (int level = 0; level < levels; ++level) {
    InterfaceRef<IStorage> below;
    if (const HRESULT hr = at->OpenStorage(u"n", nullptr, mode, nullptr, 0, below.Address());
        FAILED(hr)) {
      return hr;
    }
    at = below;
  }
  *bottom = at;
  return S_OK;
}

class DeepNestingTest : public StgTest {
 protected:
  // A chain of kDepth storages n, a stream leaf at the bottom.
  void MakeFile() {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("deep.stg", &root), S_OK);
    InterfaceRef<IStorage> at = root;
    for (int level = 0; level < kDepth; ++level) {
      InterfaceRef<IStorage> below;
      ASSERT_EQ(at->CreateStorage(u"n", kElementWrite, 0, 0, below.Address()), S_OK);
      at = below;
    }
    ASSERT_EQ(PutStream(at.Get(), u"leaf", "leaf data"), S_OK);
  }

  // The leaf as the file holds it.
  std::string Leaf() {
    constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
    InterfaceRef<IStorage> root;
    InterfaceRef<IStorage> bottom;
    if (FAILED(Open("deep.stg", kRead, &root)) ||
        FAILED(Down(root.Get(), kDepth, kRead, &bottom))) {
      return "(does not open)";
    }
    return GetStream(bottom.Get(), u"leaf").value_or("(does not read)");
  }
};

// Opens that copy the whole tree: each reads the leaf, and a writer's commit puts its change
// into the file.
TEST_F(DeepNestingTest, OpensAndCommitsCopeOnASmallStack) {
  constexpr DWORD kShared = STGM_TRANSACTED | STGM_SHARE_DENY_NONE;
  struct Case {
    const char* label;
    DWORD root_mode;
    bool transacted_below;  // the session is a transacted storage n below a direct root
    bool writes;
  };
  const Case cases[] = {
      {"viewer", kShared | STGM_READ, false, false},
      {"reader beside a writer", STGM_DIRECT_SWMR | STGM_READ | STGM_SHARE_DENY_NONE, false, false},
      {"shared root", kShared | STGM_READWRITE, false, true},
      {"transacted storage", kWriteMode, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MakeFile();
    OnASmallStack([&] {
      InterfaceRef<IStorage> root;
      ASSERT_EQ(Open("deep.stg", c.root_mode, &root), S_OK);
      InterfaceRef<IStorage> session;
      if (c.transacted_below) {
        ASSERT_EQ(root->OpenStorage(u"n", nullptr, kElementWrite | STGM_TRANSACTED, nullptr, 0,
                                    session.Address()),
                  S_OK);
      } else {
        session = root;
      }
      const DWORD mode = c.writes ? kElementWrite : STGM_READ | STGM_SHARE_EXCLUSIVE;
      InterfaceRef<IStorage> bottom;
      ASSERT_EQ(Down(session.Get(), kDepth - (c.transacted_below ? 1 : 0), mode, &bottom), S_OK);
      EXPECT_EQ(GetStream(bottom.Get(), u"leaf"), "leaf data");
      if (!c.writes) return;
      ASSERT_EQ(PutStream(bottom.Get(), u"leaf", "changed"), S_OK);
      bottom = InterfaceRef<IStorage>();
      ASSERT_EQ(session->Commit(STGC_DEFAULT), S_OK);
      session = InterfaceRef<IStorage>();
      ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    });
    EXPECT_EQ(Leaf(), c.writes ? "changed" : "leaf data");
  }
}

}  // namespace
}  // namespace morvanite::testing
