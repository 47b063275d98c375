// The modes of StgCreateDocfile beside transactions: a file deleted when it is released, a
// temporary file for a null name, and a conversion that keeps the file it replaces as the stream
// "CONTENTS", which a failure at any write or sync leaves as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/own/api/errors.h"
#include "platform/own/objects/forwarded_file.h"
#include "platform/own/os/file.h"
#include "platform/own/os/utf8.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/temporary_directory_at.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The name a root's Stat reports.
std::u16string StatName(IStorage* root) {
  STATSTG stat{};
  if (FAILED(root->Stat(&stat, STATFLAG_DEFAULT)) || stat.pwcsName == nullptr) return {};
  std::u16string name = stat.pwcsName;
  CoTaskMemFree(stat.pwcsName);
  return name;
}

// The host's file system, but the files it creates fail their k-th write or sync (counted over
// all of them) with STG_E_MEDIUMFULL.
class FailingWrites final : public os::FileSystem {
 public:
  explicit FailingWrites(int fail_at) : m_fail_at(fail_at) {}

  HRESULT Open(const std::string& path, const os::FileOpenOptions& options,
               std::unique_ptr<os::File>* file) override {
    return os::HostFileSystem().Open(path, options, file);
  }
  HRESULT Create(const std::string& path, const os::FileOpenOptions& options, bool replace,
                 std::unique_ptr<os::File>* file) override {
    std::unique_ptr<os::File> created;
    const HRESULT hr = os::HostFileSystem().Create(path, options, replace, &created);
    if (SUCCEEDED(hr)) *file = std::make_unique<Failing>(std::move(created), this);
    return hr;
  }
  HRESULT OpenReplaced(os::File& file, std::unique_ptr<os::File>* replaced) override {
    return os::HostFileSystem().OpenReplaced(*static_cast<Failing&>(file).m_file, replaced);
  }
  // Whether the k-th call came: a run that ends before it made fewer.
  bool Struck() const { return m_calls >= m_fail_at; }

 private:
  class Failing final : public os::File {
   public:
    friend class FailingWrites;
    Failing(std::unique_ptr<os::File> file, FailingWrites* owner)
        : m_file(std::move(file)), m_owner(owner) {}
    HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override {
      return m_file->ReadAt(offset, out, read);
    }
    HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
      return m_owner->Fails() ? STG_E_MEDIUMFULL : m_file->WriteAt(offset, data);
    }
    HRESULT Sync() override { return m_owner->Fails() ? STG_E_MEDIUMFULL : m_file->Sync(); }
    HRESULT Size(std::uint64_t* size) override { return m_file->Size(size); }
    HRESULT Truncate(std::uint64_t size) override { return m_file->Truncate(size); }
    HRESULT Publish() override { return m_file->Publish(); }
    HRESULT TakeIdentityOf(File& original) override { return m_file->TakeIdentityOf(original); }

   private:
    std::unique_ptr<os::File> m_file;
    FailingWrites* m_owner;
  };

  bool Fails() { return ++m_calls == m_fail_at; }

  int m_fail_at;
  int m_calls = 0;
};

// Puts a file system in place for a scope.
class UsingFileSystem {
 public:
  explicit UsingFileSystem(os::FileSystem* file_system)
      : m_previous(os::SetFileSystem(file_system)) {}
  ~UsingFileSystem() { os::SetFileSystem(m_previous); }
  UsingFileSystem(const UsingFileSystem&) = delete;
  UsingFileSystem& operator=(const UsingFileSystem&) = delete;

 private:
  os::FileSystem* m_previous;
};

// The host's file system, watching a conversion of the file at m_path: the largest single read
// of any file opened or held as the old one, and whether a writer could have opened the old file
// at any moment from the first read of it to the new file's publication.
class WatchingConversion final : public os::FileSystem {
 public:
  explicit WatchingConversion(std::string path) : m_path(std::move(path)) {}

  HRESULT Open(const std::string& path, const os::FileOpenOptions& options,
               std::unique_ptr<os::File>* file) override {
    std::unique_ptr<os::File> opened;
    const HRESULT hr = os::HostFileSystem().Open(path, options, &opened);
    if (SUCCEEDED(hr)) *file = std::make_unique<Watched>(std::move(opened), this, false);
    return hr;
  }
  HRESULT Create(const std::string& path, const os::FileOpenOptions& options, bool replace,
                 std::unique_ptr<os::File>* file) override {
    CheckHeld();
    std::unique_ptr<os::File> created;
    const HRESULT hr = os::HostFileSystem().Create(path, options, replace, &created);
    if (SUCCEEDED(hr)) *file = std::make_unique<Watched>(std::move(created), this, true);
    return hr;
  }
  HRESULT OpenReplaced(os::File& file, std::unique_ptr<os::File>* replaced) override {
    const HRESULT hr =
        os::HostFileSystem().OpenReplaced(static_cast<Watched&>(file).Inner(), replaced);
    if (SUCCEEDED(hr) && *replaced != nullptr) {
      *replaced = std::make_unique<Watched>(std::move(*replaced), this, false);
    }
    return hr;
  }

  std::size_t LargestRead() const { return m_largest_read; }
  bool WriterAdmitted() const { return m_writer_admitted; }

 private:
  // Forwards to the file it watches, noting reads of an old file and the publish of a new one.
  class Watched final : public stg::CForwardedFile {
   public:
    Watched(std::unique_ptr<os::File> file, WatchingConversion* owner, bool created)
        : Watched(std::shared_ptr<os::File>(std::move(file)), owner, created) {}
    HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override {
      if (!m_created) m_owner->Read(out.size());
      return CForwardedFile::ReadAt(offset, out, read);
    }
    HRESULT Publish() override {
      m_owner->CheckHeld();
      return CForwardedFile::Publish();
    }
    os::File& Inner() const { return *m_inner; }

   private:
    Watched(std::shared_ptr<os::File> file, WatchingConversion* owner, bool created)
        : CForwardedFile(file), m_inner(std::move(file)), m_owner(owner), m_created(created) {}

    std::shared_ptr<os::File> m_inner;
    WatchingConversion* m_owner;
    bool m_created;
  };

  void Read(std::size_t size) {
    m_largest_read = std::max(m_largest_read, size);
    m_read = true;
    CheckHeld();
  }
  // Once the old file is being read, a writer must find it held.
  void CheckHeld() {
    if (!m_read) return;
    std::unique_ptr<os::File> writer;
    if (SUCCEEDED(os::HostFileSystem().Open(m_path, {.write = true}, &writer))) {
      m_writer_admitted = true;
    }
  }

  std::string m_path;
  std::size_t m_largest_read = 0;
  bool m_read = false;
  bool m_writer_admitted = false;
};

constexpr DWORD kDeleteMode = kCreateMode | STGM_DELETEONRELEASE;

TEST_F(StgTest, DeleteOnReleaseRemovesTheFileWithItsLastHolderAndNothingElse) {
  WriteText(HostPathOf("old.stg"), "replaced");
  for (const char* name : {"new.stg", "old.stg"}) {
    SCOPED_TRACE(name);
    InterfaceRef<IStream> stream;
    {
      InterfaceRef<IStorage> root;
      ASSERT_EQ(Create(name, &root, kDeleteMode), S_OK);
      ASSERT_EQ(root->CreateStream(OLESTR("S"), kElementWrite, 0, 0, stream.Address()), S_OK);
      ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
      EXPECT_TRUE(fs::exists(HostPathOf(name)));
    }
    // A child outlives its root (the design's choice), and the file stays while it lives.
    EXPECT_EQ(WriteAll(stream.Get(), "kelp"), S_OK);
    EXPECT_TRUE(fs::exists(HostPathOf(name)));
    stream.Reset();
    EXPECT_FALSE(fs::exists(HostPathOf(name)));
  }
  EXPECT_EQ(Names(m_dir.Path()), std::set<std::string>{});
}

TEST_F(StgTest, DeleteOnReleaseSparesAFileThatTookItsPathMeanwhile) {
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Create("file.stg", &root, kDeleteMode), S_OK);
  fs::rename(HostPathOf("file.stg"), HostPathOf("moved.stg"));
  WriteText(HostPathOf("file.stg"), "someone else's");
  root.Reset();
  EXPECT_EQ(ReadText(HostPathOf("file.stg")), "someone else's");
  EXPECT_TRUE(fs::exists(HostPathOf("moved.stg")));
}

TEST_F(StgTest, DeleteOnReleaseRemovesTheFileAfterAFailedWriteOrSync) {
  for (int fail_at = 1;; ++fail_at) {
    SCOPED_TRACE(fail_at);
    FailingWrites failing(fail_at);
    HRESULT written = S_OK;
    {
      const UsingFileSystem using_failing(&failing);
      InterfaceRef<IStorage> root;
      const HRESULT created = Create("file.stg", &root, kDeleteMode);
      if (SUCCEEDED(created)) {
        written = PutStream(root.Get(), OLESTR("S"), std::string(10000, 'k'));
        if (SUCCEEDED(written)) written = root->Commit(STGC_DEFAULT);
      }
    }
    EXPECT_EQ(Names(m_dir.Path()), std::set<std::string>{});
    if (!failing.Struck()) {
      EXPECT_EQ(written, S_OK);
      break;
    }
  }
}

// Whatever its sharing mode, a file deleted on release admits no second opener, in this process
// or another, as Windows refuses them: none is left committing into a file that has left its path.
TEST_F(StgTest, AFileDeletedOnReleaseAdmitsNoOtherOpener) {
  const TemporaryDirectoryAt temporary(m_dir.Path());
  constexpr DWORD kShares[] = {STGM_SHARE_EXCLUSIVE, STGM_SHARE_DENY_WRITE, STGM_SHARE_DENY_READ,
                               STGM_SHARE_DENY_NONE};
  constexpr DWORD kOpens[] = {STGM_TRANSACTED | STGM_READ | STGM_SHARE_DENY_NONE,
                              STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_DENY_NONE,
                              STGM_READ | STGM_SHARE_DENY_WRITE};
  for (const bool named : {true, false}) {
    for (const DWORD share : kShares) {
      SCOPED_TRACE(share);
      SCOPED_TRACE(named ? "deleted on release" : "a null name");
      const DWORD mode = STGM_TRANSACTED | STGM_READWRITE | share |
                         (named ? STGM_CREATE | STGM_DELETEONRELEASE : 0);
      InterfaceRef<IStorage> root;
      ASSERT_EQ(
          StgCreateDocfile(named ? PathOf("file.stg").c_str() : nullptr, mode, 0, root.Address()),
          S_OK);
      ASSERT_EQ(PutStream(root.Get(), OLESTR("S"), "kelp"), S_OK);
      ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
      const std::u16string name = StatName(root.Get());
      for (const DWORD open : kOpens) {
        InterfaceRef<IStorage> other;
        EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, open, nullptr, 0, other.Address()),
                  STG_E_SHAREVIOLATION)
            << open;
      }
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        IStorage* other = nullptr;
        ::_exit(StgOpenStorage(name.c_str(), nullptr, kOpens[0], nullptr, 0, &other) ==
                        STG_E_SHAREVIOLATION
                    ? 0
                    : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process opened it";
      // The root's own mode is as it was asked.
      STATSTG stat{};
      ASSERT_EQ(root->Stat(&stat, STATFLAG_NONAME), S_OK);
      EXPECT_EQ(stat.grfMode & 0x70, share);
      root.Reset();
      EXPECT_EQ(Names(m_dir.Path()), std::set<std::string>{});
    }
  }
}

TEST_F(StgTest, ANullNameMakesAPrivateTemporaryFileThatGoesAtRelease) {
  const TemporaryDirectoryAt temporary(m_dir.Path());
  std::set<std::u16string> names;
  for (const DWORD mode : {kWriteMode, kCreateMode}) {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(nullptr, mode, 0, root.Address()), S_OK);
    const std::u16string name = StatName(root.Get());
    EXPECT_TRUE(names.insert(name).second) << "a name given twice";
    const std::optional<std::string> host = os::Utf16ToUtf8(name);
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(fs::path(*host).parent_path(), m_dir.Path());
    EXPECT_EQ(fs::path(*host).extension(), ".tmp");
    struct stat status {};
    ASSERT_EQ(::stat(host->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The name opens the file again, once its holder lets go of it.
    EXPECT_EQ(PutStream(root.Get(), OLESTR("S"), "kelp"), S_OK);
    InterfaceRef<IStorage> again;
    EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, kReadMode, nullptr, 0, again.Address()),
              STG_E_SHAREVIOLATION);
    root.Reset();
    EXPECT_FALSE(fs::exists(*host));
  }
  EXPECT_EQ(Names(m_dir.Path()), std::set<std::string>{});
}

// What holds when the process dies: nothing removes a named file then, so a killed process leaves
// its temporary file, whole, to the host's cleaning of its temporary directory.
TEST_F(StgTest, AKilledProcessLeavesItsTemporaryFileWhole) {
  const TemporaryDirectoryAt temporary(m_dir.Path());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    IStorage* root = nullptr;
    if (FAILED(StgCreateDocfile(nullptr, kWriteMode, 0, &root))) ::_exit(1);
    if (FAILED(PutStream(root, OLESTR("S"), "kelp")) || FAILED(root->Commit(STGC_DEFAULT))) {
      ::_exit(1);
    }
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::set<std::string> left = Names(m_dir.Path());
  ASSERT_EQ(left.size(), 1u);
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open(*left.begin(), kReadMode, &root), S_OK);
  EXPECT_EQ(GetStream(root.Get(), OLESTR("S")), "kelp");
}

TEST_F(StgTest, AConversionKeepsTheFileItReplacesAsContents) {
  const std::string plain = "not a compound file\n" + std::string(70000, 'p');
  WriteText(HostPathOf("plain.txt"), plain);
  fs::permissions(HostPathOf("plain.txt"), fs::perms::owner_read | fs::perms::owner_write);
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("plain.txt", &root, STGM_CONVERT | kWriteMode), STG_S_CONVERTED);
    EXPECT_EQ(GetStream(root.Get(), OLESTR("CONTENTS")), plain);
    EXPECT_EQ(PutStream(root.Get(), OLESTR("S"), "beside"), S_OK);
  }
  // The converted file stands in for the old one, with its permissions.
  EXPECT_EQ(fs::status(HostPathOf("plain.txt")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Open("plain.txt", kReadMode, &root), S_OK);
    EXPECT_EQ(GetStream(root.Get(), OLESTR("CONTENTS")), plain);
    EXPECT_EQ(GetStream(root.Get(), OLESTR("S")), "beside");
  }
  // A compound file is converted as any other file: its bytes become the new one's contents.
  const std::string compound = ReadText(HostPathOf("plain.txt"));
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("plain.txt", &root, STGM_CONVERT | kWriteMode), STG_S_CONVERTED);
    EXPECT_EQ(GetStream(root.Get(), OLESTR("CONTENTS")), compound);
  }
  // Without a file there is nothing to keep: a new empty file.
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Create("missing.stg", &root, STGM_CONVERT | kWriteMode), S_OK);
  EXPECT_EQ(GetStream(root.Get(), OLESTR("CONTENTS")), std::nullopt);
  EXPECT_EQ(Names(m_dir.Path()), (std::set<std::string>{"missing.stg", "plain.txt"}));
}

// A conversion copies the old file in bounded pieces, whatever its size, and holds it from the
// first read to the new file's publication: nobody changes what it keeps meanwhile.
TEST_F(StgTest, AConversionCopiesTheOldFileInPiecesWhileItHoldsIt) {
  std::string plain(3 * 1024 * 1024 + 5, 'c');
  for (std::size_t i = 0; i < plain.size(); i += 4099) plain[i] = static_cast<char>('a' + i % 7);
  for (const DWORD mode :
       {kWriteMode, DWORD{STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE}}) {
    SCOPED_TRACE(mode);
    WriteText(HostPathOf("plain.txt"), plain);
    WatchingConversion watching(HostPathOf("plain.txt"));
    {
      const UsingFileSystem using_watching(&watching);
      InterfaceRef<IStorage> root;
      ASSERT_EQ(Create("plain.txt", &root, STGM_CONVERT | mode), STG_S_CONVERTED);
    }
    EXPECT_GT(watching.LargestRead(), 0u);
    EXPECT_LE(watching.LargestRead(), std::size_t{1024} * 1024);
    EXPECT_FALSE(watching.WriterAdmitted());
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Open("plain.txt", kReadMode, &root), S_OK);
    EXPECT_EQ(GetStream(root.Get(), OLESTR("CONTENTS")), plain);
  }
}

// A file reached through a symbolic link is converted, or replaced by STGM_CREATE, where the link
// leads, and the link stays, as Windows' opens follow a link; a dangling link is left alone.
TEST_F(StgTest, AConversionOrReplacementThroughALinkKeepsTheLink) {
  fs::create_directory(HostPathOf("real"));
  const fs::path target = HostPathOf("real/plain.txt");
  for (const DWORD mode : {STGM_CONVERT | kWriteMode, kCreateMode}) {
    SCOPED_TRACE(mode);
    WriteText(target, "through a link");
    fs::remove(HostPathOf("link.txt"));
    fs::create_symlink(target, HostPathOf("link.txt"));
    {
      InterfaceRef<IStorage> root;
      ASSERT_EQ(Create("link.txt", &root, mode), mode == kCreateMode ? S_OK : STG_S_CONVERTED);
      EXPECT_EQ(StatName(root.Get()), PathOf("link.txt"));
    }
    EXPECT_TRUE(fs::is_symlink(HostPathOf("link.txt")));
    EXPECT_EQ(fs::read_symlink(HostPathOf("link.txt")), target);
    EXPECT_EQ(Names(HostPathOf("real")), std::set<std::string>{"plain.txt"});
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Open("link.txt", kReadMode, &root), S_OK);
    EXPECT_EQ(GetStream(root.Get(), OLESTR("CONTENTS")),
              mode == kCreateMode ? std::nullopt : std::optional<std::string>("through a link"));
  }
  fs::create_symlink(HostPathOf("nowhere"), HostPathOf("dangling.txt"));
  for (const DWORD mode : {STGM_CONVERT | kWriteMode, kCreateMode}) {
    InterfaceRef<IStorage> root;
    EXPECT_EQ(Create("dangling.txt", &root, mode), STG_E_FILEALREADYEXISTS) << mode;
  }
  EXPECT_TRUE(fs::is_symlink(HostPathOf("dangling.txt")));
  EXPECT_FALSE(fs::exists(HostPathOf("nowhere")));
}

// Transacted, with every sharing mode (the shared root's among them), the converted file is
// made and published first, and the session stands on it: it sees CONTENTS, so does a reader
// beside a deny-none one, and a release without Commit keeps the conversion while it throws
// away what the session wrote.
TEST_F(StgTest, AConversionKeepsTheFileUnderEveryTransactedRoot) {
  constexpr DWORD kShares[] = {STGM_SHARE_EXCLUSIVE, STGM_SHARE_DENY_WRITE, STGM_SHARE_DENY_READ,
                               STGM_SHARE_DENY_NONE};
  const std::string plain = "precious user data";
  for (const DWORD share : kShares) {
    SCOPED_TRACE(share);
    const DWORD mode = STGM_CONVERT | STGM_TRANSACTED | STGM_READWRITE | share;
    for (const bool commit : {false, true}) {
      SCOPED_TRACE(commit ? "committed" : "released without Commit");
      WriteText(HostPathOf("plain.txt"), plain);
      {
        InterfaceRef<IStorage> root;
        ASSERT_EQ(Create("plain.txt", &root, mode), STG_S_CONVERTED);
        EXPECT_EQ(GetStream(root.Get(), OLESTR("CONTENTS")), plain);
        ASSERT_EQ(PutStream(root.Get(), OLESTR("S"), "beside"), S_OK);
        if (share == STGM_SHARE_DENY_NONE) {
          InterfaceRef<IStorage> other;
          ASSERT_EQ(Open("plain.txt", STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ, &other),
                    S_OK);
          EXPECT_EQ(GetStream(other.Get(), OLESTR("CONTENTS")), plain);
          EXPECT_EQ(GetStream(other.Get(), OLESTR("S")), std::nullopt);
        }
        if (commit) {
          ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        }
      }
      InterfaceRef<IStorage> root;
      ASSERT_EQ(Open("plain.txt", kReadMode, &root), S_OK);
      EXPECT_EQ(GetStream(root.Get(), OLESTR("CONTENTS")), plain);
      EXPECT_EQ(GetStream(root.Get(), OLESTR("S")),
                commit ? std::optional<std::string>("beside") : std::nullopt);
    }
  }
  EXPECT_EQ(Names(m_dir.Path()), std::set<std::string>{"plain.txt"});
}

// In direct mode and under the shared transacted root alike.
TEST_F(StgTest, AConversionThatFailsAtAnyWriteOrSyncLeavesTheOldFile) {
  const std::string plain(20000, 'q');
  for (const DWORD mode :
       {kWriteMode, DWORD{STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE}}) {
    SCOPED_TRACE(mode);
    WriteText(HostPathOf("plain.txt"), plain);
    for (int fail_at = 1;; ++fail_at) {
      SCOPED_TRACE(fail_at);
      FailingWrites failing(fail_at);
      HRESULT result = S_OK;
      {
        const UsingFileSystem using_failing(&failing);
        InterfaceRef<IStorage> root;
        result = Create("plain.txt", &root, STGM_CONVERT | mode);
      }
      EXPECT_EQ(Names(m_dir.Path()), std::set<std::string>{"plain.txt"});
      if (!failing.Struck()) {
        EXPECT_EQ(result, STG_S_CONVERTED);
        break;
      }
      EXPECT_EQ(result, STG_E_MEDIUMFULL);
      EXPECT_EQ(ReadText(HostPathOf("plain.txt")), plain);
    }
  }
}

TEST_F(StgTest, TheCreationModesThatAreNoModeAreRefused) {
  WriteText(HostPathOf("plain.txt"), "plain");
  const DWORD refused[] = {STGM_CONVERT | kCreateMode, STGM_CONVERT | kDeleteMode,
                           STGM_CONVERT | STGM_READ | STGM_SHARE_EXCLUSIVE};
  for (const DWORD mode : refused) {
    InterfaceRef<IStorage> root;
    EXPECT_EQ(Create("plain.txt", &root, mode), STG_E_INVALIDFLAG) << mode;
  }
  for (const DWORD flag : {STGM_CONVERT, STGM_DELETEONRELEASE}) {
    InterfaceRef<IStorage> root;
    EXPECT_EQ(Open("plain.txt", kWriteMode | flag, &root), STG_E_INVALIDFLAG) << flag;
  }
  EXPECT_EQ(ReadText(HostPathOf("plain.txt")), "plain");
}

}  // namespace
}  // namespace morvanite::testing
