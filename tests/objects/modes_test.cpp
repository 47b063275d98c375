// What the entry points and the element calls accept, and the results of what they refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/objects/objects_fixture.h"
#include "tests/support/scoped_prefix.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

enum class Target { kCompoundFile, kMissing, kMissingDirectory, kEmptyFile, kTextFile };

struct FileCase {
  const char* label;
  Call call;
  DWORD mode;
  Target target;
  HRESULT expected;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.label; }

class FileModeTest : public StgTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileModeTest, GivesItsResult) {
  const FileCase& c = GetParam();
  std::string name = "file.stg";
  switch (c.target) {
    case Target::kCompoundFile: {
      InterfaceRef<IStorage> root;
      ASSERT_EQ(Create(name, &root), S_OK);
      ASSERT_EQ(PutStream(root.Get(), OLESTR("kelp"), "kept"), S_OK);
      break;
    }
    case Target::kMissing:
      break;
    case Target::kMissingDirectory:
      name = "no-such-dir/file.stg";
      break;
    case Target::kEmptyFile:
      WriteTextFile(HostPathOf(name), "");
      break;
    case Target::kTextFile:
      WriteTextFile(HostPathOf(name), "not a compound file");
      break;
  }
  const bool existed = fs::exists(HostPathOf(name));
  const std::string before = existed ? ReadTextFile(HostPathOf(name)) : "";

  InterfaceRef<IStorage> root;
  const HRESULT hr = c.call == Call::kOpen
                         ? Open(name, c.mode, &root)
                         : StgCreateDocfile(PathOf(name).c_str(), c.mode, 0, root.Address());
  EXPECT_EQ(hr, c.expected);
  EXPECT_EQ(static_cast<bool>(root), SUCCEEDED(c.expected));
  if (FAILED(c.expected)) {
    // A refused call leaves the path as it found it.
    EXPECT_EQ(fs::exists(HostPathOf(name)), existed);
    if (existed) {
      EXPECT_EQ(ReadTextFile(HostPathOf(name)), before);
    }
  } else if (c.call == Call::kOpen) {
    EXPECT_EQ(GetStream(root.Get(), OLESTR("kelp")), "kept");
  } else {
    EXPECT_EQ(GetStream(root.Get(), OLESTR("kelp")), std::nullopt);  // new and empty
  }
}

constexpr DWORD kTransacted = STGM_TRANSACTED;

INSTANTIATE_TEST_SUITE_P(
    Modes, FileModeTest,
    ::testing::Values(
        FileCase{"open read, no share mode", Call::kOpen, STGM_READ, Target::kCompoundFile,
                 STG_E_INVALIDFLAG},
        FileCase{"open read deny-write", Call::kOpen, kReadMode, Target::kCompoundFile, S_OK},
        FileCase{"open read exclusive", Call::kOpen, STGM_READ | STGM_SHARE_EXCLUSIVE,
                 Target::kCompoundFile, S_OK},
        FileCase{"open read deny-none", Call::kOpen, STGM_READ | STGM_SHARE_DENY_NONE,
                 Target::kCompoundFile, S_OK},
        FileCase{"open read-write exclusive", Call::kOpen, kWriteMode, Target::kCompoundFile, S_OK},
        FileCase{"open write-only exclusive", Call::kOpen, STGM_WRITE | STGM_SHARE_EXCLUSIVE,
                 Target::kCompoundFile, S_OK},
        FileCase{"open read-write deny-write", Call::kOpen, STGM_READWRITE | STGM_SHARE_DENY_WRITE,
                 Target::kCompoundFile, STG_E_INVALIDFLAG},
        FileCase{"open read-write deny-none", Call::kOpen, STGM_READWRITE | STGM_SHARE_DENY_NONE,
                 Target::kCompoundFile, STG_E_INVALIDFLAG},
        FileCase{"open read-write, no share mode", Call::kOpen, STGM_READWRITE,
                 Target::kCompoundFile, STG_E_INVALIDFLAG},
        FileCase{"open access 3", Call::kOpen, 3 | STGM_SHARE_EXCLUSIVE, Target::kCompoundFile,
                 STG_E_INVALIDFLAG},
        FileCase{"open share 0x50", Call::kOpen, 0x50, Target::kCompoundFile, STG_E_INVALIDFLAG},
        FileCase{"open transacted", Call::kOpen, kTransacted | kWriteMode, Target::kCompoundFile,
                 STG_E_INVALIDFLAG},
        FileCase{"open with STGM_CREATE", Call::kOpen, kCreateMode, Target::kCompoundFile,
                 STG_E_INVALIDFLAG},
        FileCase{"open missing file", Call::kOpen, kReadMode, Target::kMissing, STG_E_FILENOTFOUND},
        FileCase{"open for writing, missing file", Call::kOpen, kWriteMode, Target::kMissing,
                 STG_E_FILENOTFOUND},
        FileCase{"open in missing directory", Call::kOpen, kReadMode, Target::kMissingDirectory,
                 STG_E_PATHNOTFOUND},
        FileCase{"open empty file", Call::kOpen, kReadMode, Target::kEmptyFile,
                 STG_E_FILEALREADYEXISTS},
        FileCase{"open text file for writing", Call::kOpen, kWriteMode, Target::kTextFile,
                 STG_E_FILEALREADYEXISTS},
        FileCase{"create replacing", Call::kCreate, kCreateMode, Target::kCompoundFile, S_OK},
        FileCase{"create replacing a text file", Call::kCreate, kCreateMode, Target::kTextFile,
                 S_OK},
        FileCase{"create new", Call::kCreate, kWriteMode, Target::kMissing, S_OK},
        FileCase{"create over existing", Call::kCreate, kWriteMode, Target::kCompoundFile,
                 STG_E_FILEALREADYEXISTS},
        FileCase{"create over empty file", Call::kCreate, kWriteMode, Target::kEmptyFile,
                 STG_E_FILEALREADYEXISTS},
        FileCase{"create read-only", Call::kCreate, STGM_CREATE | STGM_READ | STGM_SHARE_EXCLUSIVE,
                 Target::kMissing, STG_E_INVALIDFLAG},
        FileCase{"create deny-write", Call::kCreate,
                 STGM_CREATE | STGM_READWRITE | STGM_SHARE_DENY_WRITE, Target::kMissing,
                 STG_E_INVALIDFLAG},
        FileCase{"create transacted", Call::kCreate, kTransacted | kCreateMode, Target::kMissing,
                 STG_E_INVALIDFLAG},
        FileCase{"create in missing directory", Call::kCreate, kCreateMode,
                 Target::kMissingDirectory, STG_E_PATHNOTFOUND}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return TestName(info.param.label); });

TEST_F(StgTest, EntryPointsRefuseNullArguments) {
  const std::u16string path = PathOf("file.stg");
  EXPECT_EQ(StgCreateDocfile(path.c_str(), kCreateMode, 0, nullptr), STG_E_INVALIDPOINTER);
  EXPECT_EQ(StgOpenStorage(path.c_str(), nullptr, kReadMode, nullptr, 0, nullptr),
            STG_E_INVALIDPOINTER);
  IStorage* root = reinterpret_cast<IStorage*>(&root);  // anything but null
  EXPECT_EQ(StgCreateDocfile(nullptr, kCreateMode, 0, &root), STG_E_INVALIDNAME);
  EXPECT_EQ(root, nullptr);
  root = reinterpret_cast<IStorage*>(&root);
  EXPECT_EQ(StgOpenStorage(nullptr, nullptr, kReadMode, nullptr, 0, &root), STG_E_INVALIDNAME);
  EXPECT_EQ(root, nullptr);
  EXPECT_FALSE(fs::exists(HostPathOf("file.stg")));
}

TEST_F(StgTest, DrivePathsLiveUnderThePrefix) {
  ScopedPrefix prefix(m_dir.Path().c_str());
  fs::create_directories(m_dir.Path() / "drive_c" / "work");
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(u"C:\\work\\test.stg", kCreateMode, 0, root.Address()), S_OK);
    ASSERT_EQ(PutStream(root.Get(), OLESTR("kelp"), "on drive c"), S_OK);
  }
  EXPECT_TRUE(fs::exists(m_dir.Path() / "drive_c" / "work" / "test.stg"));
  InterfaceRef<IStorage> root;
  ASSERT_EQ(StgOpenStorage(u"c:\\work\\test.stg", nullptr, kReadMode, nullptr, 0, root.Address()),
            S_OK);
  EXPECT_EQ(GetStream(root.Get(), OLESTR("kelp")), "on drive c");

  InterfaceRef<IStorage> outside;
  EXPECT_EQ(StgCreateDocfile(u"C:\\work\\..\\..\\escape.stg", kCreateMode, 0, outside.Address()),
            STG_E_PATHNOTFOUND);
  EXPECT_EQ(StgCreateDocfile(u"C:\\work\\\\double.stg", kCreateMode, 0, outside.Address()),
            STG_E_PATHNOTFOUND);
  EXPECT_FALSE(outside);
  EXPECT_FALSE(fs::exists(m_dir.Path() / "escape.stg"));
}

// Element calls: names, modes and reserved arguments.
enum class Element { kCreateStream, kOpenStream, kCreateStorage, kOpenStorage };

struct ElementCase {
  const char* label;
  Element call;
  const OLECHAR* name;
  DWORD mode;
  DWORD reserved;
  HRESULT expected;
};

void PrintTo(const ElementCase& c, std::ostream* out) { *out << c.label; }

class ElementModeTest : public StgTest, public ::testing::WithParamInterface<ElementCase> {};

TEST_P(ElementModeTest, GivesItsResult) {
  const ElementCase& c = GetParam();
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Create("file.stg", &root), S_OK);
  ASSERT_EQ(PutStream(root.Get(), OLESTR("stream"), "old"), S_OK);
  {
    InterfaceRef<IStorage> storage;
    ASSERT_EQ(root->CreateStorage(OLESTR("storage"), kElementWrite, 0, 0, storage.Address()), S_OK);
  }

  IUnknown* out = reinterpret_cast<IUnknown*>(&root);  // anything but null
  HRESULT hr = E_FAIL;
  switch (c.call) {
    case Element::kCreateStream:
      hr = root->CreateStream(c.name, c.mode, c.reserved, 0, reinterpret_cast<IStream**>(&out));
      break;
    case Element::kOpenStream:
      hr = root->OpenStream(c.name, nullptr, c.mode, c.reserved, reinterpret_cast<IStream**>(&out));
      break;
    case Element::kCreateStorage:
      hr = root->CreateStorage(c.name, c.mode, c.reserved, 0, reinterpret_cast<IStorage**>(&out));
      break;
    case Element::kOpenStorage:
      hr = root->OpenStorage(c.name, nullptr, c.mode, nullptr, c.reserved,
                             reinterpret_cast<IStorage**>(&out));
      break;
  }
  EXPECT_EQ(hr, c.expected);
  if (FAILED(c.expected)) {
    EXPECT_EQ(out, nullptr);
  } else {
    ASSERT_NE(out, nullptr);
    out->Release();
  }
  // The old stream survives whatever was refused.
  if (FAILED(hr)) {
    EXPECT_EQ(GetStream(root.Get(), OLESTR("stream")), "old");
  }
}

constexpr const OLECHAR* k31Units = OLESTR("abcdefghijklmnopqrstuvwxyz01234");
constexpr const OLECHAR* k32Units = OLESTR("abcdefghijklmnopqrstuvwxyz012345");
constexpr DWORD kCreateElement = STGM_CREATE | kElementWrite;

INSTANTIATE_TEST_SUITE_P(
    Elements, ElementModeTest,
    ::testing::Values(
        ElementCase{"null name", Element::kCreateStream, nullptr, kElementWrite, 0,
                    STG_E_INVALIDNAME},
        ElementCase{"empty name", Element::kCreateStream, OLESTR(""), kElementWrite, 0,
                    STG_E_INVALIDNAME},
        ElementCase{"31 units", Element::kCreateStream, k31Units, kElementWrite, 0, S_OK},
        ElementCase{"32 units", Element::kCreateStream, k32Units, kElementWrite, 0,
                    STG_E_INVALIDNAME},
        ElementCase{"slash", Element::kCreateStream, OLESTR("a/b"), kElementWrite, 0,
                    STG_E_INVALIDNAME},
        ElementCase{"backslash", Element::kCreateStorage, OLESTR("a\\b"), kElementWrite, 0,
                    STG_E_INVALIDNAME},
        ElementCase{"colon", Element::kOpenStream, OLESTR("a:b"), kElementRead, 0,
                    STG_E_INVALIDNAME},
        ElementCase{"bang", Element::kOpenStorage, OLESTR("a!b"), kElementRead, 0,
                    STG_E_INVALIDNAME},
        ElementCase{"32 units to open", Element::kOpenStream, k32Units, kElementRead, 0,
                    STG_E_INVALIDNAME},
        ElementCase{"create without exclusive", Element::kCreateStream, OLESTR("new"),
                    STGM_READWRITE, 0, STG_E_INVALIDFLAG},
        ElementCase{"create deny-write", Element::kCreateStream, OLESTR("new"),
                    STGM_READWRITE | STGM_SHARE_DENY_WRITE, 0, STG_E_INVALIDFLAG},
        ElementCase{"open deny-write", Element::kOpenStream, OLESTR("stream"), kReadMode, 0,
                    STG_E_INVALIDFLAG},
        ElementCase{"open storage deny-none", Element::kOpenStorage, OLESTR("storage"),
                    STGM_READ | STGM_SHARE_DENY_NONE, 0, STG_E_INVALIDFLAG},
        ElementCase{"open with STGM_CREATE", Element::kOpenStream, OLESTR("stream"), kCreateElement,
                    0, STG_E_INVALIDFLAG},
        ElementCase{"transacted storage", Element::kCreateStorage, OLESTR("new"),
                    STGM_TRANSACTED | kElementWrite, 0, STG_E_INVALIDFLAG},
        ElementCase{"reserved create", Element::kCreateStream, OLESTR("new"), kElementWrite, 1,
                    STG_E_INVALIDPARAMETER},
        ElementCase{"reserved open", Element::kOpenStream, OLESTR("stream"), kElementRead, 1,
                    STG_E_INVALIDPARAMETER},
        ElementCase{"existing stream, no STGM_CREATE", Element::kCreateStream, OLESTR("STREAM"),
                    kElementWrite, 0, STG_E_FILEALREADYEXISTS},
        ElementCase{"existing storage, no STGM_CREATE", Element::kCreateStorage, OLESTR("storage"),
                    kElementWrite, 0, STG_E_FILEALREADYEXISTS},
        ElementCase{"existing stream, STGM_CREATE", Element::kCreateStream, OLESTR("stream"),
                    kCreateElement, 0, S_OK},
        ElementCase{"missing stream", Element::kOpenStream, OLESTR("missing"), kElementRead, 0,
                    STG_E_FILENOTFOUND},
        ElementCase{"stream opened as storage", Element::kOpenStorage, OLESTR("stream"),
                    kElementRead, 0, STG_E_FILENOTFOUND},
        ElementCase{"storage opened as stream", Element::kOpenStream, OLESTR("storage"),
                    kElementRead, 0, STG_E_FILENOTFOUND},
        ElementCase{"open any case", Element::kOpenStream, OLESTR("Stream"), kElementWrite, 0,
                    S_OK}),
    [](const ::testing::TestParamInfo<ElementCase>& info) { return TestName(info.param.label); });

}  // namespace
}  // namespace morvanite::testing
