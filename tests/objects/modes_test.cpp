// What the entry points and the element calls accept, and the results of what they refuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/objects/objects_fixture.h"
#include "tests/support/scoped_prefix.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

// The state of the path before the call under test. FileModeTest builds it on disk, so the same
// mode can be tried against different files: kWriteMode creates on kMissing but is refused on
// kCompoundFile and kEmptyFile.
enum class Target { kCompoundFile, kMissing, kMissingDirectory, kEmptyFile, kTextFile };

// One row of the file table. The mode reaches the entry point as written, and expected also
// selects the later checks: a failure code asks for an untouched path, a success code for a usable
// root storage.
struct FileCase {
  const char* label;
  Call call;
  DWORD mode;
  Target target;
  HRESULT expected;
};

// GoogleTest finds this overload through the namespace of FileCase, so it has to stay beside the
// type. Without it a failing row would be printed as raw bytes instead of its label.
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.label; }

// Joins the storage fixture to GoogleTest's parameter interface, which supplies GetParam(). Test
// cases on this class run once for each FileCase given to the instantiation below.
class FileModeTest : public StgTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileModeTest, GivesItsResult) {
  const FileCase& c = GetParam();
  std::string name = "file.stg";
  switch (c.target) {
    // The braces end the life of this root before the call under test. The file is then no longer
    // held by the setup, which matters because several rows ask for exclusive access.
    case Target::kCompoundFile: {
      InterfaceRef<IStorage> root;
      ASSERT_EQ(Create(name, &root), S_OK);
      ASSERT_EQ(PutStream(root.Get(), OLESTR("kelp"), "kept"), S_OK);
      break;
    }
    case Target::kMissing:
      break;
    // Only the name changes and the directory is not made. That separates STG_E_PATHNOTFOUND,
    // where the parent is absent, from STG_E_FILENOTFOUND, where just the file is.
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
  // Both values must be taken before the call, since a create may add or replace the file. A
  // missing path has nothing to read, so its contents stand as an empty string and are not
  // compared later.
  const bool existed = fs::exists(HostPathOf(name));
  const std::string before = existed ? ReadTextFile(HostPathOf(name)) : "";

  InterfaceRef<IStorage> root;
  // Creates go straight to StgCreateDocfile so that the row's own mode is what gets tested; the 0
  // is the reserved argument, which has to be zero for the mode to be judged.
  const HRESULT hr = c.call == Call::kOpen
                         ? Open(name, c.mode, &root)
                         : StgCreateDocfile(PathOf(name).c_str(), c.mode, 0, root.Address());
  EXPECT_EQ(hr, c.expected);
  // The out pointer has to agree with the result: set on success, null on refusal. A row that
  // expects STG_E_INVALIDFLAG therefore also fails if a storage is handed back.
  EXPECT_EQ(static_cast<bool>(root), SUCCEEDED(c.expected));
  if (FAILED(c.expected)) {
    // A refused call leaves the path as it found it.
    EXPECT_EQ(fs::exists(HostPathOf(name)), existed);
    // Comparing the bytes catches a refused create that truncated the file first. For example,
    // kWriteMode over a compound file must answer STG_E_FILEALREADYEXISTS and keep the whole file.
    if (existed) {
      EXPECT_EQ(ReadTextFile(HostPathOf(name)), before);
    }
  } else if (c.call == Call::kOpen) {
    // The rows that open with S_OK use kCompoundFile, the one target that holds "kelp". A new
    // successful open row on another target would need a different check here.
    EXPECT_EQ(GetStream(root.Get(), OLESTR("kelp")), "kept");
  } else {
    // In the "create replacing" row the old file did hold "kelp", so finding no such stream shows
    // that its contents were dropped and not merely opened.
    EXPECT_EQ(GetStream(root.Get(), OLESTR("kelp")), std::nullopt);  // new and empty
  }
}

constexpr DWORD kTransacted = STGM_TRANSACTED;

// Neighbouring rows differ in one thing, so a failure points at one rule. Read access passes with
// deny-write, for instance, while read-write with deny-write gives STG_E_INVALIDFLAG. The rows for
// missing or foreign files use modes that are valid in themselves, otherwise the mode's refusal
// would hide the file's. Labels become test names through TestName, so two rows must not end up
// with the same name.
INSTANTIATE_TEST_SUITE_P(
    Modes, FileModeTest,
    ::testing::Values(
        FileCase{"open read, no share mode", Call::kOpen, STGM_READ, Target::kCompoundFile,
                 STG_E_INVALIDFLAG},
        FileCase{"open read deny-write", Call::kOpen, kReadMode, Target::kCompoundFile, S_OK},
        FileCase{"open read exclusive", Call::kOpen, STGM_READ | STGM_SHARE_EXCLUSIVE,
                 Target::kCompoundFile, S_OK},
        FileCase{"open read deny-none", Call::kOpen, STGM_READ | STGM_SHARE_DENY_NONE,
                 Target::kCompoundFile, STG_E_INVALIDFLAG},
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
                 S_OK},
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
                 S_OK},
        FileCase{"create in missing directory", Call::kCreate, kCreateMode,
                 Target::kMissingDirectory, STG_E_PATHNOTFOUND}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return TestName(info.param.label); });

// The null out pointer is paired with a good path and a good create mode, so nothing but the
// pointer can cause the refusal. The last check then shows that the refusal came before a file was
// made.
TEST_F(StgTest, EntryPointsRefuseNullArguments) {
  const std::u16string path = PathOf("file.stg");
  EXPECT_EQ(StgCreateDocfile(path.c_str(), kCreateMode, 0, nullptr), STG_E_INVALIDPOINTER);
  EXPECT_EQ(StgOpenStorage(path.c_str(), nullptr, kReadMode, nullptr, 0, nullptr),
            STG_E_INVALIDPOINTER);
  // The pointer holds its own address only as a non-null marker and must not be dereferenced. If
  // the call fails without clearing its out argument, the marker is still there and the null check
  // fails.
  IStorage* root = reinterpret_cast<IStorage*>(&root);  // anything but null
  // A null name is a temporary file (create_modes_test.cpp); refused here for its mode.
  EXPECT_EQ(StgCreateDocfile(nullptr, kReadMode, 0, &root), STG_E_INVALIDFLAG);
  EXPECT_EQ(root, nullptr);
  // The marker has to be set again because the call above cleared it; otherwise the next null
  // check would pass even if StgOpenStorage left the argument alone.
  root = reinterpret_cast<IStorage*>(&root);
  EXPECT_EQ(StgOpenStorage(nullptr, nullptr, kReadMode, nullptr, 0, &root), STG_E_INVALIDNAME);
  EXPECT_EQ(root, nullptr);
  EXPECT_FALSE(fs::exists(HostPathOf("file.stg")));
}

TEST_F(StgTest, DrivePathsLiveUnderThePrefix) {
  // Makes the test's own directory the prefix while this object lives, so drive C is the "drive_c"
  // directory below it.
  ScopedPrefix prefix(m_dir.Path().c_str());
  // The directory must exist first: a create does not make missing parents and would answer
  // STG_E_PATHNOTFOUND.
  fs::create_directories(m_dir.Path() / "drive_c" / "work");
  {
    // This root lives only in the inner block, so the file is let go before it is looked up on
    // disk and opened again below.
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(u"C:\\work\\test.stg", kCreateMode, 0, root.Address()), S_OK);
    ASSERT_EQ(PutStream(root.Get(), OLESTR("kelp"), "on drive c"), S_OK);
  }
  EXPECT_TRUE(fs::exists(m_dir.Path() / "drive_c" / "work" / "test.stg"));
  InterfaceRef<IStorage> root;
  // The file was created through "C:" and is opened through "c:", so the case of the drive letter
  // must not matter.
  ASSERT_EQ(StgOpenStorage(u"c:\\work\\test.stg", nullptr, kReadMode, nullptr, 0, root.Address()),
            S_OK);
  EXPECT_EQ(GetStream(root.Get(), OLESTR("kelp")), "on drive c");

  InterfaceRef<IStorage> outside;
  // From "drive_c/work" the first ".." leads to "drive_c" and the second to the prefix directory
  // itself, so the path would name "escape.stg" beside "drive_c". It has to be refused, and the
  // check at the end looks for the file in exactly that place.
  EXPECT_EQ(StgCreateDocfile(u"C:\\work\\..\\..\\escape.stg", kCreateMode, 0, outside.Address()),
            STG_E_PATHNOTFOUND);
  // A doubled backslash leaves an empty component in the path. It is refused like a missing
  // directory instead of being folded into a single separator.
  EXPECT_EQ(StgCreateDocfile(u"C:\\work\\\\double.stg", kCreateMode, 0, outside.Address()),
            STG_E_PATHNOTFOUND);
  EXPECT_FALSE(outside);
  EXPECT_FALSE(fs::exists(m_dir.Path() / "escape.stg"));
}

// Windows' direct-mode table: the answer to each access and sharing mode, for each call that takes
// a mode. The same table as platform/own/objects/modes.cpp's, held against the API's answers.
constexpr HRESULT kOk = S_OK;
// Short names keep the table below in columns. The two refusals are distinct: for a sharing mode
// that is present but not exclusive, the file and stream calls answer kFlag and the storage calls
// kFunc.
constexpr HRESULT kFlag = STG_E_INVALIDFLAG;
constexpr HRESULT kFunc = STG_E_INVALIDFUNCTION;

// The order of these values is the row order inside ShareAnswers::answers. The table test turns
// its loop counter into a ModeCall by a cast, so reordering here without reordering the table
// would compare calls with the wrong answers.
enum class ModeCall {
  kOpenFile,
  kCreateFile,
  kCreateStream,
  kOpenStream,
  kCreateStorage,
  kOpenStorage
};

// The answers for one sharing mode. The share bits are combined with each access mode in turn, and
// the answer is found by call first and by access second.
struct ShareAnswers {
  DWORD share;
  HRESULT answers[6][3];  // per ModeCall, per access: READ, WRITE, READWRITE
};

// Read an entry as share, call, access. Under STGM_SHARE_DENY_WRITE, call 0 (open file) with
// access 0 (READ) is kOk, while access 2 (READWRITE) is kFlag. With exclusive sharing the one
// refusal is creating a file for reading. The last row has no sharing bits at all, and there the
// storage calls answer kFlag, not the kFunc they give for the other non-exclusive modes.
constexpr ShareAnswers kDirectModes[] = {
    // open file, create file, create stream, open stream, create storage, open storage
    {STGM_SHARE_EXCLUSIVE,
     {{kOk, kOk, kOk},
      {kFlag, kOk, kOk},
      {kOk, kOk, kOk},
      {kOk, kOk, kOk},
      {kOk, kOk, kOk},
      {kOk, kOk, kOk}}},
    {STGM_SHARE_DENY_WRITE,
     {{kOk, kOk, kFlag},
      {kFlag, kFlag, kFlag},
      {kFlag, kFlag, kFlag},
      {kFlag, kFlag, kFlag},
      {kFunc, kFunc, kFunc},
      {kFunc, kFunc, kFunc}}},
    {STGM_SHARE_DENY_READ,
     {{kFlag, kFlag, kFlag},
      {kFlag, kFlag, kFlag},
      {kFlag, kFlag, kFlag},
      {kFlag, kFlag, kFlag},
      {kFunc, kFunc, kFunc},
      {kFunc, kFunc, kFunc}}},
    {STGM_SHARE_DENY_NONE,
     {{kFlag, kFlag, kFlag},
      {kFlag, kFlag, kFlag},
      {kFlag, kFlag, kFlag},
      {kFlag, kFlag, kFlag},
      {kFunc, kFunc, kFunc},
      {kFunc, kFunc, kFunc}}},
    {0,
     {{kFlag, kFlag, kFlag},
      {kFlag, kFlag, kFlag},
      {kFlag, kFlag, kFlag},
      {kFlag, kFlag, kFlag},
      {kFlag, kFlag, kFlag},
      {kFlag, kFlag, kFlag}}},
};

// One call with mode: on the file "file.stg" or in its root, on a new name or on its elements.
HRESULT CallWithMode(IStorage* root, const std::u16string& file, const std::u16string& fresh,
                     ModeCall call, DWORD mode) {
  // Both results are locals, so whatever the call opened is released on return and only the
  // HRESULT gets out. Callers can repeat a call on the same name without an earlier exclusive open
  // standing in the way.
  InterfaceRef<IStorage> storage;
  InterfaceRef<IStream> stream;
  // The two file calls do not touch root, so it may be null for them; the four element calls need
  // an open root. Creates use the name "new", opens the elements that SetUp made.
  switch (call) {
    case ModeCall::kOpenFile:
      return StgOpenStorage(file.c_str(), nullptr, mode, nullptr, 0, storage.Address());
    case ModeCall::kCreateFile:
      return StgCreateDocfile(fresh.c_str(), mode, 0, storage.Address());
    case ModeCall::kCreateStream:
      return root->CreateStream(u"new", mode, 0, 0, stream.Address());
    case ModeCall::kOpenStream:
      return root->OpenStream(u"s", nullptr, mode, 0, stream.Address());
    case ModeCall::kCreateStorage:
      return root->CreateStorage(u"new", mode, 0, 0, storage.Address());
    case ModeCall::kOpenStorage:
      return root->OpenStorage(u"d", nullptr, mode, nullptr, 0, storage.Address());
  }
  // Reached only for a value outside the enum. E_FAIL stands nowhere in the table, so such a value
  // shows up as a mismatch.
  return E_FAIL;
}

// "file.stg" holds stream "s" and storage "d", which holds the same two again.
class ModeTableTest : public StgTest {
 protected:
  // Repeating the names "s" and "d" one level down lets a test run the same calls with either the
  // root or "d" as the parent. The contents differ, "kept" above and "inner" below, so a read
  // tells which level it reached. The references end with this method, which leaves the file
  // closed for the test body.
  void SetUp() override {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("file.stg", &root), S_OK);
    ASSERT_EQ(PutStream(root.Get(), OLESTR("s"), "kept"), S_OK);
    InterfaceRef<IStorage> storage;
    ASSERT_EQ(root->CreateStorage(OLESTR("d"), kElementWrite, 0, 0, storage.Address()), S_OK);
    ASSERT_EQ(PutStream(storage.Get(), OLESTR("s"), "inner"), S_OK);
    InterfaceRef<IStorage> inner;
    ASSERT_EQ(storage->CreateStorage(OLESTR("d"), kElementWrite, 0, 0, inner.Address()), S_OK);
  }
};

TEST_F(ModeTableTest, EveryCallAnswersTheDirectModeTable) {
  // The order must match the columns of ShareAnswers::answers, because the same index picks the
  // access mode and the expected answer.
  constexpr DWORD kAccesses[] = {STGM_READ, STGM_WRITE, STGM_READWRITE};
  // Bits beside the table's that no direct-mode call takes, and an access mode of 3.
  constexpr DWORD kRefusedBits[] = {3, 0x4, 0x80, STGM_NOSCRATCH, STGM_NOSNAPSHOT};
  // Numbers the new files. An accepted create leaves its file on disk, and a plain create over an
  // existing name is refused, so each of the 5 x 6 x 3 = 90 combinations gets a name of its own,
  // "new0.stg" to "new89.stg".
  int n = 0;
  for (const ShareAnswers& row : kDirectModes) {
    for (int call = 0; call < 6; ++call) {
      for (int access = 0; access < 3; ++access) {
        const std::u16string fresh = PathOf("new" + std::to_string(n++) + ".stg");
        const DWORD mode = kAccesses[access] | row.share;
        const ModeCall target = static_cast<ModeCall>(call);
        // Only element calls get an open root. For the file calls it has to stay null, since
        // holding "file.stg" open with kWriteMode, which is exclusive, would make the open fail
        // for a reason other than its mode.
        const bool in_root = target != ModeCall::kOpenFile && target != ModeCall::kCreateFile;
        InterfaceRef<IStorage> root;
        if (in_root) {
          ASSERT_EQ(Open("file.stg", kWriteMode, &root), S_OK);
        }
        const std::u16string file = PathOf("file.stg");
        // The plain mode has to go first, while "new" and the fresh file do not exist yet. The
        // calls after it are expected to work even when this one has created them.
        EXPECT_EQ(CallWithMode(root.Get(), file, fresh, target, mode), row.answers[call][access])
            << "call " << call << " mode 0x" << std::hex << mode;
        // These bits win over the other refusals. A storage call that answered kFunc for its
        // sharing mode must now answer STG_E_INVALIDFLAG, and so must a create whose name was just
        // taken by the accepted call above. OR-ing in 3 gives access 3 whichever access mode was
        // there.
        for (const DWORD bits : kRefusedBits) {
          EXPECT_EQ(CallWithMode(root.Get(), file, fresh, target, mode | bits), STG_E_INVALIDFLAG)
              << "call " << call << " mode 0x" << std::hex << (mode | bits);
        }
        // STGM_CREATE: refused by StgOpenStorage, ignored by the element opens.
        const HRESULT with_create =
            target == ModeCall::kOpenFile ? STG_E_INVALIDFLAG : row.answers[call][access];
        // Where the plain create succeeded, its element or file still exists, so this call also
        // shows that STGM_CREATE replaces it instead of answering STG_E_FILEALREADYEXISTS.
        EXPECT_EQ(CallWithMode(root.Get(), file, fresh, target, mode | STGM_CREATE), with_create)
            << "call " << call << " mode 0x" << std::hex << (mode | STGM_CREATE);
        if (in_root) {
          // A refused create leaves no element behind.
          InterfaceRef<IStream> stream;
          InterfaceRef<IStorage> storage;
          const bool made =
              SUCCEEDED(root->OpenStream(u"new", nullptr, kElementRead, 0, stream.Address())) ||
              SUCCEEDED(
                  root->OpenStorage(u"new", nullptr, kElementRead, nullptr, 0, storage.Address()));
          // "new" may exist only after an accepted create of a stream or a storage. An open that
          // succeeds must not make it either, which is why the kind of call is part of the
          // condition.
          EXPECT_EQ(made,
                    SUCCEEDED(row.answers[call][access]) &&
                        (target == ModeCall::kCreateStream || target == ModeCall::kCreateStorage));
          // The references are dropped before the element is destroyed. The destroy is needed
          // because "file.stg" outlives this pass, and a leftover "new" would make the next plain
          // create fail; its result is ignored since "new" is often absent.
          stream.Reset();
          storage.Reset();
          root->DestroyElement(u"new");
        }
      }
    }
  }
}

// A child never has more access than its parent, in Windows' order READ < WRITE < READWRITE;
// creating needs a parent that writes.
TEST_F(ModeTableTest, ChildrenGetNoMoreAccessThanTheirParent) {
  // The index serves for the parent and for the child, so the order must match both outer
  // dimensions of kExpected. With a READ parent and a WRITE child, kExpected[0][1] gives kDenied
  // for the creates and for opening the storage, but kFlag for opening the stream.
  constexpr DWORD kAccesses[] = {STGM_READ, STGM_WRITE, STGM_READWRITE};
  constexpr HRESULT kDenied = STG_E_ACCESSDENIED;
  // Per parent access, per child access: create stream, open stream, create storage, open storage.
  constexpr HRESULT kExpected[3][3][4] = {
      {{kDenied, kOk, kDenied, kOk},
       {kDenied, kFlag, kDenied, kDenied},
       {kDenied, kFlag, kDenied, kDenied}},
      {{kOk, kOk, kOk, kOk}, {kOk, kOk, kOk, kOk}, {kDenied, kFlag, kDenied, kDenied}},
      {{kOk, kOk, kOk, kOk}, {kOk, kOk, kOk, kOk}, {kOk, kOk, kOk, kOk}},
  };
  // The same table is checked with the root as parent and with the substorage "d", so the rule
  // holds at both levels.
  for (const bool substorage : {false, true}) {
    for (int parent = 0; parent < 3; ++parent) {
      const DWORD parent_mode = kAccesses[parent] | STGM_SHARE_EXCLUSIVE;
      InterfaceRef<IStorage> root;
      InterfaceRef<IStorage> sub;
      // Borrowed from root or sub, which keep the reference. Both are declared outside the branch
      // so that the pointer stays valid for the whole child loop.
      IStorage* storage = nullptr;
      if (substorage) {
        // The root is opened for reading and writing here, so a refusal further down can only come
        // from the mode given to "d".
        ASSERT_EQ(Open("file.stg", kWriteMode, &root), S_OK);
        ASSERT_EQ(root->OpenStorage(u"d", nullptr, parent_mode, nullptr, 0, sub.Address()), S_OK);
        storage = sub.Get();
      } else {
        ASSERT_EQ(Open("file.stg", parent_mode, &root), S_OK);
        storage = root.Get();
      }
      for (int child = 0; child < 3; ++child) {
        const DWORD mode = kAccesses[child] | STGM_SHARE_EXCLUSIVE;
        // Points at the four answers for this pair of accesses, in the order of the calls below:
        // create stream, open stream, create storage, open storage.
        const HRESULT* expected = kExpected[parent][child];
        InterfaceRef<IStream> stream;
        InterfaceRef<IStorage> element;
        const std::string where = (substorage ? "substorage " : "root ") + std::to_string(parent) +
                                  ", child " + std::to_string(child);
        EXPECT_EQ(storage->CreateStream(u"new", mode, 0, 0, stream.Address()), expected[0])
            << where;
        // Each result is released before the next call, both to reuse the variable and to end its
        // exclusive hold on the element.
        stream.Reset();
        EXPECT_EQ(storage->OpenStream(u"s", nullptr, mode, 0, stream.Address()), expected[1])
            << where;
        // A child that may read reads the parent's bytes; one that may not is refused.
        if (stream) {
          char byte = 0;
          ULONG read = 0;
          EXPECT_EQ(stream->Read(&byte, 1, &read),
                    kAccesses[child] == STGM_WRITE ? STG_E_ACCESSDENIED : S_OK)
              << where;
        }
        stream.Reset();
        EXPECT_EQ(storage->CreateStorage(u"newd", mode, 0, 0, element.Address()), expected[2])
            << where;
        element.Reset();
        EXPECT_EQ(storage->OpenStorage(u"d", nullptr, mode, nullptr, 0, element.Address()),
                  expected[3])
            << where;
        element.Reset();
        // The names must be free again for the next child, because these creates carry no
        // STGM_CREATE. Under a WRITE parent the READ child makes "new" and "newd", and the WRITE
        // child would otherwise get STG_E_FILEALREADYEXISTS. A READ parent has made nothing and
        // could not destroy it.
        if (kAccesses[parent] != STGM_READ) {
          storage->DestroyElement(u"new");
          storage->DestroyElement(u"newd");
        }
      }
    }
  }
}

// The flags direct mode has no use for in an element, as each element call answers them (the
// same table as modes.cpp's kElementFlags), with an exclusive read-write mode. With that mode
// StgOpenStorage refuses each of them but simple mode; StgCreateDocfile takes simple mode,
// priority and SWMR.
TEST_F(ModeTableTest, ElementCallsIgnoreOrRefuseTheFlagsOfOtherModes) {
  constexpr HRESULT kExists = STG_E_FILEALREADYEXISTS;
  // Each create is answered twice, for a free name and for a taken one, which shows whether the
  // flag or the existing name is judged first.
  struct FlagAnswers {
    DWORD flag;
    // create stream, create stream over "s", open stream, create storage, create storage over
    // "d", open storage
    HRESULT answers[6];
  };
  // STGM_PRIORITY over the existing "d" gives kExists though it gives kFunc for a new storage, so
  // the name is checked before that flag. STGM_DELETEONRELEASE works the other way round: over "s"
  // and "d" its own refusal comes out, not kExists.
  constexpr FlagAnswers kFlags[] = {
      {STGM_CONVERT, {kOk, kExists, kOk, kOk, kExists, kOk}},
      {STGM_DIRECT_SWMR, {kOk, kExists, kOk, kOk, kExists, kOk}},
      {STGM_SIMPLE, {kOk, kExists, kOk, kOk, kExists, kOk}},
      {STGM_PRIORITY, {kOk, kExists, kOk, kFunc, kExists, kFunc}},
      {STGM_DELETEONRELEASE, {kFunc, kFunc, kFunc, kFlag, kFlag, kFunc}},
  };
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open("file.stg", kWriteMode, &root), S_OK);
  for (const FlagAnswers& row : kFlags) {
    const DWORD mode = kElementWrite | row.flag;
    // The lambda is called on the spot to give a string in hexadecimal, which std::to_string
    // cannot do. The cast makes the argument fit %lx, and a 32-bit flag needs at most 8 digits and
    // a terminator, well within 16 bytes.
    const std::string what = "flag 0x" + [&] {
      char text[16];
      std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(row.flag));
      return std::string(text);
    }();
    InterfaceRef<IStream> stream;
    InterfaceRef<IStorage> storage;
    EXPECT_EQ(root->CreateStream(u"new", mode, 0, 0, stream.Address()), row.answers[0]) << what;
    stream.Reset();
    EXPECT_EQ(root->CreateStream(u"s", mode, 0, 0, stream.Address()), row.answers[1]) << what;
    stream.Reset();
    EXPECT_EQ(root->OpenStream(u"s", nullptr, mode, 0, stream.Address()), row.answers[2]) << what;
    // A stream opened with an ignored flag is an ordinary one.
    if (stream) {
      EXPECT_EQ(ReadRest(stream.Get()), "kept") << what;
    }
    stream.Reset();
    EXPECT_EQ(root->CreateStorage(u"newd", mode, 0, 0, storage.Address()), row.answers[3]) << what;
    storage.Reset();
    EXPECT_EQ(root->CreateStorage(u"d", mode, 0, 0, storage.Address()), row.answers[4]) << what;
    storage.Reset();
    EXPECT_EQ(root->OpenStorage(u"d", nullptr, mode, nullptr, 0, storage.Address()), row.answers[5])
        << what;
    storage.Reset();
    // Frees the names for the next flag, whose first create expects them unused. Rows that refused
    // the create leave nothing to destroy, so the results are not checked.
    root->DestroyElement(u"new");
    root->DestroyElement(u"newd");
    // "file.stg" is still held by root, so the file calls use other names. "other.stg" is not
    // created anywhere in this test, so a mode that passes shows itself by reaching the lookup.
    InterfaceRef<IStorage> file;
    // Simple mode is a mode of the file entry points too (simple_mode_test.cpp): it passes, and
    // the file is missing.
    EXPECT_EQ(Open("other.stg", kWriteMode | row.flag, &file),
              row.flag == STGM_SIMPLE ? STG_E_FILENOTFOUND : STG_E_INVALIDFLAG)
        << what;
    // kCreateMode replaces an existing file, so "new.stg" can be used again for each flag without
    // deleting it. Of the five flags only STGM_CONVERT is refused here; STGM_DELETEONRELEASE is
    // accepted too.
    file.Reset();
    EXPECT_EQ(
        StgCreateDocfile(PathOf("new.stg").c_str(), kCreateMode | row.flag, 0, file.Address()),
        // A create ignores STGM_PRIORITY and STGM_DIRECT_SWMR, as Windows does.
        row.flag == STGM_CONVERT ? STG_E_INVALIDFLAG : S_OK)
        << what;
  }
  // The creates over "s" carried no STGM_CREATE and were refused for each flag, so the stream must
  // still hold what SetUp wrote.
  EXPECT_EQ(GetStream(root.Get(), OLESTR("s")), "kept");
}

// In a parent that only reads or only writes, which refusal comes first where the parent's access,
// the sharing mode and an existing name each refuse: a storage's existing name before a read-only
// parent's refusal to create, and an open's sharing mode before the parent's access.
TEST_F(ModeTableTest, OneSidedParentsGiveWindowsFirstRefusal) {
  constexpr HRESULT kExists = STG_E_FILEALREADYEXISTS;
  constexpr HRESULT kDenied = STG_E_ACCESSDENIED;
  constexpr DWORD kCreate = STGM_CREATE;
  constexpr DWORD kRead = STGM_READ;
  constexpr DWORD kWrite = STGM_WRITE;
  constexpr DWORD kBoth = STGM_READWRITE;
  constexpr DWORD kExclusive = STGM_SHARE_EXCLUSIVE;
  constexpr DWORD kDenyWrite = STGM_SHARE_DENY_WRITE;
  constexpr DWORD kDenyRead = STGM_SHARE_DENY_READ;
  constexpr DWORD kDenyNone = STGM_SHARE_DENY_NONE;
  // One refusal. The parent mode is the one the root is opened with, and the mode is the one asked
  // of the child storage.
  struct Case {
    DWORD parent;
    bool open;  // OpenStorage("d"), else CreateStorage of name
    const OLECHAR* name;
    DWORD mode;
    HRESULT expected;
  };
  // Reading from a READ parent: creating "d" as a reader gives kExists although such a parent
  // cannot create, while "new" gives kDenied. Asking for WRITE on "d" gives kDenied, so wanting
  // more than the parent has comes before the name. Under a WRITE parent, STGM_CREATE on "d" stops
  // the name from refusing, and the wrong sharing mode then gives kFunc.
  constexpr Case kCases[] = {
      {kRead | kExclusive, false, u"d", kRead | kExclusive, kExists},
      {kRead | kExclusive, false, u"d", kRead | kDenyWrite, kExists},
      {kRead | kExclusive, false, u"d", kRead | kDenyNone | kCreate, kExists},
      {kRead | kExclusive, false, u"d", kRead | kExclusive | kCreate, kExists},
      {kRead | kExclusive, false, u"s", kRead | kDenyRead | kCreate, kExists},
      {kRead | kDenyWrite, false, u"d", kRead | kDenyRead, kExists},
      {kRead | kExclusive, false, u"d", kWrite | kExclusive, kDenied},
      {kRead | kExclusive, false, u"new", kRead | kDenyWrite, kDenied},
      {kRead | kExclusive, false, u"new", kRead | kExclusive | kCreate, kDenied},
      {kRead | kExclusive, true, u"d", kWrite | kDenyWrite, kFunc},
      {kRead | kDenyWrite, true, u"d", kBoth | kDenyNone | kCreate, kFunc},
      {kRead | kExclusive, true, u"d", kWrite | kExclusive, kDenied},
      {kWrite | kExclusive, false, u"d", kRead | kDenyWrite, kExists},
      {kWrite | kExclusive, false, u"d", kWrite | kDenyNone, kExists},
      {kWrite | kExclusive, false, u"d", kWrite | kDenyRead | kCreate, kFunc},
      {kWrite | kExclusive, false, u"d", kBoth | kDenyWrite, kDenied},
      {kWrite | kExclusive, true, u"d", kBoth | kDenyRead, kFunc},
      {kWrite | kExclusive, true, u"d", kBoth | kExclusive, kDenied},
  };
  for (const Case& c : kCases) {
    // The root is opened anew for each case because the parent's mode is part of the case, and it
    // is closed at the end of the pass so that the next open can succeed.
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Open("file.stg", c.parent, &root), S_OK);
    InterfaceRef<IStorage> storage;
    const HRESULT hr =
        c.open ? root->OpenStorage(c.name, nullptr, c.mode, nullptr, 0, storage.Address())
               : root->CreateStorage(c.name, c.mode, 0, 0, storage.Address());
    EXPECT_EQ(hr, c.expected) << "parent 0x" << std::hex << c.parent << ", "
                              << (c.open ? "open" : "create") << " mode 0x" << c.mode;
    // Every case in the table is a refusal, so no storage may come back.
    EXPECT_FALSE(storage);
  }
  // Nothing was replaced.
  InterfaceRef<IStorage> root;
  // Some cases carry STGM_CREATE on "s" or "d". Both levels are read back because a replaced "d"
  // would still be there by name but would have lost its inner "s".
  ASSERT_EQ(Open("file.stg", kReadMode, &root), S_OK);
  EXPECT_EQ(GetStream(root.Get(), OLESTR("s")), "kept");
  InterfaceRef<IStorage> storage;
  ASSERT_EQ(root->OpenStorage(u"d", nullptr, kElementRead, nullptr, 0, storage.Address()), S_OK);
  EXPECT_EQ(GetStream(storage.Get(), OLESTR("s")), "inner");
}

// Which code wins where a call has more than one thing wrong, and the codes of lookups, as
// Windows answers them.
TEST_F(ModeTableTest, RefusalsGiveWindowsCodeInWindowsOrder) {
  const std::u16string path = PathOf("file.stg");
  // A plain pointer is enough, as each call that gets it must be refused and so has nothing to
  // release.
  IStorage* out = nullptr;
  // STGM_READWRITE without a sharing mode is itself invalid, so each call here has two faults. The
  // reserved argument wins over the mode, and for a null name the two entry points differ: a
  // create reports the mode, an open reports the name.
  EXPECT_EQ(StgCreateDocfile(path.c_str(), STGM_READWRITE, 1, &out), STG_E_INVALIDPARAMETER);
  EXPECT_EQ(StgCreateDocfile(nullptr, STGM_READWRITE, 0, &out), STG_E_INVALIDFLAG);
  EXPECT_EQ(StgOpenStorage(nullptr, nullptr, STGM_READWRITE, nullptr, 0, &out), STG_E_INVALIDNAME);
  EXPECT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READWRITE, nullptr, 0, &out),
            STG_E_INVALIDFLAG);
  EXPECT_EQ(out, nullptr);
  // 26 letters and 6 digits, one unit more than the longest name an element may have.
  constexpr const OLECHAR* k32Units = u"abcdefghijklmnopqrstuvwxyz012345";
  // The explicit DWORD gives both list entries one type, which the braced list in a range-for
  // needs.
  for (const DWORD root_mode : {DWORD{STGM_READ | STGM_SHARE_EXCLUSIVE}, kWriteMode}) {
    const bool writes = root_mode == kWriteMode;
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Open("file.stg", root_mode, &root), S_OK);
    IStream* stream = nullptr;
    IStorage* storage = nullptr;
    // Creating: the null name, the reserved arguments, the mode, then the name's form.
    EXPECT_EQ(root->CreateStream(nullptr, STGM_READWRITE, 1, 0, &stream), STG_E_INVALIDNAME);
    // Each call removes the fault that won before it. With the null name gone the reserved 1 is
    // reported, and with that at 0 the missing sharing mode is, while the name of 32 units is
    // still too long.
    EXPECT_EQ(root->CreateStream(k32Units, STGM_READWRITE, 1, 0, &stream), STG_E_INVALIDPARAMETER);
    EXPECT_EQ(root->CreateStream(k32Units, STGM_READWRITE, 0, 0, &stream), STG_E_INVALIDFLAG);
    // For a stream a read-only parent answers before the existing name does. A storage created for
    // reading is the opposite case, covered in OneSidedParentsGiveWindowsFirstRefusal.
    EXPECT_EQ(root->CreateStream(u"s", kElementRead, 0, 0, &stream),
              writes ? STG_E_FILEALREADYEXISTS : STG_E_ACCESSDENIED);
    // An existing name before a storage's sharing mode; the sharing mode before creating.
    const DWORD deny_write = STGM_READWRITE | STGM_SHARE_DENY_WRITE;
    // deny_write asks for READWRITE, more than a read-only root has, so there the access refusal
    // hides both the existing name and the sharing mode.
    EXPECT_EQ(root->CreateStorage(u"d", deny_write, 0, 0, &storage),
              writes ? STG_E_FILEALREADYEXISTS : STG_E_ACCESSDENIED);
    EXPECT_EQ(root->CreateStorage(u"new", deny_write, 0, 0, &storage),
              writes ? STG_E_INVALIDFUNCTION : STG_E_ACCESSDENIED);
    // Opening: the null name, the mode, then the lookup, which no malformed name passes.
    EXPECT_EQ(root->OpenStream(nullptr, nullptr, STGM_READWRITE, 0, &stream), E_INVALIDARG);
    EXPECT_EQ(root->OpenStorage(nullptr, nullptr, STGM_READ, nullptr, 0, &storage), E_INVALIDARG);
    // The name does not exist, yet the mode is what gets reported, so the lookup must come after
    // the mode check.
    EXPECT_EQ(root->OpenStream(u"missing", nullptr, STGM_READWRITE, 0, &stream), STG_E_INVALIDFLAG);
    EXPECT_EQ(root->OpenStorage(u"missing", nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                &storage),
              STG_E_INVALIDFUNCTION);
    // An empty name, one that is too long and four with a forbidden character. Opens treat them as
    // names that are not there, while destroying and renaming in a read-only root are denied
    // before the name is looked up.
    for (const OLECHAR* name : {u"", k32Units, u"a\\b", u"a/b", u"a:b", u"a!b"}) {
      EXPECT_EQ(root->OpenStream(name, nullptr, kElementRead, 0, &stream), STG_E_FILENOTFOUND);
      EXPECT_EQ(root->OpenStorage(name, nullptr, kElementRead, nullptr, 0, &storage),
                STG_E_FILENOTFOUND);
      EXPECT_EQ(root->DestroyElement(name), writes ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED);
      EXPECT_EQ(root->RenameElement(name, u"other"),
                writes ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED);
    }
    // The answer is the same in both passes, so the null check comes before the access check.
    EXPECT_EQ(root->DestroyElement(nullptr), STG_E_INVALIDPOINTER);
    // Renaming: a taken new name first (the element's own name too), then access.
    EXPECT_EQ(root->RenameElement(u"s", u"d"), STG_E_FILEALREADYEXISTS);
    // Names are compared without regard to case, so "S" is already taken by "s" itself and a
    // rename that changes only the case is refused.
    EXPECT_EQ(root->RenameElement(u"s", u"S"), STG_E_FILEALREADYEXISTS);
    // The old name is missing as well, but the taken new name is reported first, even in a
    // read-only root. Only with a free new name do access and then the lookup decide.
    EXPECT_EQ(root->RenameElement(u"missing", u"s"), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(root->RenameElement(u"missing", u"other"),
              writes ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED);
    // The pointers are shared by all calls of the pass, so one check at the end is enough to find
    // a refusal that still handed something out.
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(storage, nullptr);
  }
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open("file.stg", kReadMode, &root), S_OK);
  EXPECT_EQ(GetStream(root.Get(), OLESTR("s")), "kept");
  InterfaceRef<IStorage> storage;
  EXPECT_EQ(root->OpenStorage(u"new", nullptr, kElementRead, nullptr, 0, storage.Address()),
            STG_E_FILENOTFOUND);
}

// Element calls: names, modes and reserved arguments.
enum class Element { kCreateStream, kOpenStream, kCreateStorage, kOpenStorage };

// One element call. The reserved value goes into the call's first reserved argument; a create's
// second one stays 0.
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
  // A new file is made for every row, so a row that replaces or adds an element cannot affect
  // another.
  ASSERT_EQ(Create("file.stg", &root), S_OK);
  ASSERT_EQ(PutStream(root.Get(), OLESTR("stream"), "old"), S_OK);
  {
    // The block releases the new storage before the call under test, which may want to open
    // "storage" exclusively itself.
    InterfaceRef<IStorage> storage;
    ASSERT_EQ(root->CreateStorage(OLESTR("storage"), kElementWrite, 0, 0, storage.Address()), S_OK);
  }

  // One variable takes both kinds of result, since IStream and IStorage both derive from IUnknown
  // and only Release() is needed. It starts as a non-null marker, so the check for a refused call
  // notices an out argument that was not cleared.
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
    // Stops here on a null result, because the next line calls through the pointer. This reference
    // has no InterfaceRef around it and has to be released by hand.
    ASSERT_NE(out, nullptr);
    out->Release();
  }
  // The old stream survives whatever was refused.
  if (FAILED(hr)) {
    EXPECT_EQ(GetStream(root.Get(), OLESTR("stream")), "old");
  }
}

// 26 letters and 5 digits, the longest name accepted; the directory entry of a compound file has
// room for 32 units including the terminating null. The name after it is one unit longer and is
// refused by a create.
constexpr const OLECHAR* k31Units = OLESTR("abcdefghijklmnopqrstuvwxyz01234");
constexpr const OLECHAR* k32Units = OLESTR("abcdefghijklmnopqrstuvwxyz012345");
// A create with this mode replaces an existing element. An open accepts it too and ignores
// STGM_CREATE, as the "open with STGM_CREATE" row expects.
constexpr DWORD kCreateElement = STGM_CREATE | kElementWrite;

// Pairs of rows show what decides a result. "STREAM" collides with "stream" on create and "Stream"
// opens it, so case does not count; the kind of element does, as opening "storage" as a stream is
// not found. STGM_TRANSACTED is accepted for a storage but gives STG_E_INVALIDFUNCTION for a
// stream, and with deny-write also for a storage. The 32-unit name is invalid to create but merely
// not found to open.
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
        // Opens look any name up: one no element can have is not found.
        ElementCase{"colon", Element::kOpenStream, OLESTR("a:b"), kElementRead, 0,
                    STG_E_FILENOTFOUND},
        ElementCase{"bang", Element::kOpenStorage, OLESTR("a!b"), kElementRead, 0,
                    STG_E_FILENOTFOUND},
        ElementCase{"32 units to open", Element::kOpenStream, k32Units, kElementRead, 0,
                    STG_E_FILENOTFOUND},
        ElementCase{"create without exclusive", Element::kCreateStream, OLESTR("new"),
                    STGM_READWRITE, 0, STG_E_INVALIDFLAG},
        ElementCase{"create deny-write", Element::kCreateStream, OLESTR("new"),
                    STGM_READWRITE | STGM_SHARE_DENY_WRITE, 0, STG_E_INVALIDFLAG},
        ElementCase{"open deny-write", Element::kOpenStream, OLESTR("stream"), kReadMode, 0,
                    STG_E_INVALIDFLAG},
        ElementCase{"open storage deny-none", Element::kOpenStorage, OLESTR("storage"),
                    STGM_READ | STGM_SHARE_DENY_NONE, 0, STG_E_INVALIDFUNCTION},
        ElementCase{"open with STGM_CREATE", Element::kOpenStream, OLESTR("stream"), kCreateElement,
                    0, S_OK},
        ElementCase{"transacted storage", Element::kCreateStorage, OLESTR("new"),
                    STGM_TRANSACTED | kElementWrite, 0, S_OK},
        ElementCase{"transacted stream", Element::kOpenStream, OLESTR("stream"),
                    STGM_TRANSACTED | kElementRead, 0, STG_E_INVALIDFUNCTION},
        ElementCase{"transacted storage, deny-write", Element::kCreateStorage, OLESTR("new"),
                    STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_DENY_WRITE, 0,
                    STG_E_INVALIDFUNCTION},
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
