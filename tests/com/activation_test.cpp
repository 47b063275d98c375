#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com.h"
#include "platform/own/com/class_registry.h"
#include "tests/com/com_scope.h"
#include "tests/com/test_server.h"
#include "tests/support/largest_allocation.h"
#include "tests/support/scoped_prefix.h"
#include "tests/support/temp_directory.h"

namespace morvanite::testing {
namespace {

// Registered nowhere.
constexpr CLSID kOtherClass = {
    0x5E4D3C2B, 0x1A09, 0x4F8E, {0xB7, 0xA6, 0x95, 0x84, 0x73, 0x62, 0x51, 0x40}};

constexpr DWORD kAnyContext = 7;

// A marker the out pointer starts with, so that a call that leaves it alone shows.
void* const kUntouched = reinterpret_cast<void*>(0x1);

// Each test gets a prefix of its own; its `classes` file is written from a text in which
// $SERVER, $NO_ENTRY and $RESIDENT stand for the test servers' paths.
class Activation : public ::testing::Test {
 protected:
  void WriteClasses(std::string_view text) const {
    morvanite::testing::WriteTextFile(m_dir / "classes", Expand(text));
  }

  // A copy of a server under the prefix, loaded afresh by the first activation through it.
  std::string CopyIntoPrefix(const char* server, const std::string& name) const {
    std::filesystem::create_directories(m_dir.Path() / "servers");
    std::string copy = m_dir / ("servers/" + name);
    std::filesystem::copy_file(server, copy);
    return copy;
  }

  static HRESULT Create(REFCLSID clsid, REFIID iid, void** object, DWORD context = kAnyContext) {
    *object = kUntouched;
    return CoCreateInstance(clsid, nullptr, context, iid, object);
  }

  static std::string Expand(std::string_view text) {
    std::string out(text);
    for (const auto& [name, path] : {std::pair{"$SERVER", MORVANITE_TEST_SERVER},
                                     std::pair{"$NO_ENTRY", MORVANITE_NO_ENTRY_SERVER},
                                     std::pair{"$RESIDENT", MORVANITE_RESIDENT_TEST_SERVER}}) {
      for (std::size_t at; (at = out.find(name)) != std::string::npos;) {
        out.replace(at, std::string_view(name).size(), path);
      }
    }
    return out;
  }

  TempDirectory m_dir;
  ScopedPrefix m_prefix{m_dir.Path().c_str()};
};

std::string Registration(const char* clsid_text, std::string_view library) {
  return std::string(clsid_text) + " " + std::string(library) + "\n";
}

TEST_F(Activation, RegisteredClassGivesAnObjectCountedByTheBook) {
  WriteClasses(Registration(kTestObjectClassText, "$SERVER"));
  const ComScope com;
  void* raw = nullptr;
  ASSERT_EQ(Create(kTestObjectClass, kTestObjectInterface, &raw), S_OK);
  auto* object = static_cast<ITestObject*>(raw);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->LiveObjects(), 1U) << "the class factory was released";

  void* unknown = kUntouched;
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(unknown, static_cast<IUnknown*>(object));
  void* factory = kUntouched;
  EXPECT_EQ(object->QueryInterface(IID_IClassFactory, &factory), E_NOINTERFACE);
  EXPECT_EQ(factory, nullptr);
  EXPECT_EQ(object->AddRef(), 3U);
  EXPECT_EQ(object->Release(), 2U);
  EXPECT_EQ(static_cast<IUnknown*>(unknown)->Release(), 1U);

  // Asked for IUnknown straight away: a second, separate object.
  void* second = nullptr;
  ASSERT_EQ(Create(kTestObjectClass, IID_IUnknown, &second), S_OK);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, unknown);
  EXPECT_EQ(object->LiveObjects(), 2U);
  EXPECT_EQ(static_cast<IUnknown*>(second)->Release(), 0U);
  EXPECT_EQ(object->LiveObjects(), 1U);
  EXPECT_EQ(object->Release(), 0U);
}

TEST_F(Activation, FailuresNameTheirCauseAndGiveNoObject) {
  WriteClasses("");
  struct Case {
    const char* name;
    std::string classes;
    const CLSID& clsid;
    const IID& iid;
    DWORD context;
    HRESULT expected;
  };
  const Case cases[] = {
      {"class not registered", Registration(kTestObjectClassText, "$SERVER"), kOtherClass,
       kTestObjectInterface, kAnyContext, REGDB_E_CLASSNOTREG},
      {"context without the in-process server", Registration(kTestObjectClassText, "$SERVER"),
       kTestObjectClass, kTestObjectInterface, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
      {"library missing", Registration(kTestObjectClassText, "missing/server.so"), kTestObjectClass,
       kTestObjectInterface, kAnyContext, CO_E_DLLNOTFOUND},
      {"registered file is not a library", Registration(kTestObjectClassText, "classes"),
       kTestObjectClass, kTestObjectInterface, kAnyContext, CO_E_DLLNOTFOUND},
      {"library without the entry point", Registration(kTestObjectClassText, "$NO_ENTRY"),
       kTestObjectClass, kTestObjectInterface, kAnyContext, CO_E_ERRORINDLL},
      {"server does not serve the class", Registration(kUnservedClassText, "$SERVER"),
       kUnservedClass, kTestObjectInterface, kAnyContext, CLASS_E_CLASSNOTAVAILABLE},
      {"object lacks the interface", Registration(kTestObjectClassText, "$SERVER"),
       kTestObjectClass, IID_ISequentialStream, kAnyContext, E_NOINTERFACE},
  };
  const ComScope com;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteClasses(c.classes);
    void* object = nullptr;
    EXPECT_EQ(Create(c.clsid, c.iid, &object, c.context), c.expected);
    EXPECT_EQ(object, nullptr);
  }
}

TEST_F(Activation, NeedsComInitialised) {
  WriteClasses(Registration(kTestObjectClassText, "$SERVER"));
  void* object = nullptr;
  EXPECT_EQ(Create(kTestObjectClass, kTestObjectInterface, &object), CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
  { const ComScope com; }
  EXPECT_EQ(Create(kTestObjectClass, kTestObjectInterface, &object), CO_E_NOTINITIALIZED)
      << "after the last uninitialise";
  EXPECT_EQ(object, nullptr);
}

// Whatever the registration file holds, activation reads it without harm: lines it cannot parse
// register nothing, and the class on a good line is found among them.
TEST_F(Activation, RegistrationFileIsReadWithoutHarm) {
  const std::string test_class = kTestObjectClassText;
  const std::string bad_lines =
      "not a registration\n" + test_class + "\n" +          // no library
      test_class.substr(1, 36) + " $SERVER\n" +             // no braces
      test_class + "$SERVER\n" +                            // no space before it
      "{6A1F0C2E-3B4D-4E5F-8091-A2B3C4D5XXXX} $SERVER\n" +  // not hexadecimal
      "{6A1F0C2E-3B4D-4E5F-8091A2B3C4D5E6F7} $SERVER\n" +   // short
      std::string("\0\xff\x01{\n", 5) + "\n\n   \n" + std::string(20000, '#') + "\n";
  struct Case {
    const char* name;
    bool write;
    std::string classes;
    HRESULT expected;
  };
  const Case cases[] = {
      {"no registration file", false, "", REGDB_E_CLASSNOTREG},
      {"empty file", true, "", REGDB_E_CLASSNOTREG},
      {"bad lines only", true, bad_lines, REGDB_E_CLASSNOTREG},
      {"NUL inside the library path", true, test_class + " $SERVER" + std::string(1, '\0') + "x\n",
       REGDB_E_CLASSNOTREG},
      {"good line among bad ones", true, bad_lines + test_class + " $SERVER\n" + bad_lines, S_OK},
      {"tabs, spaces and CRLF", true, "  \t" + test_class + "\t  $SERVER \r\n", S_OK},
      {"last line without a line feed", true, bad_lines + test_class + " $SERVER", S_OK},
      {"library relative to the prefix", true, test_class + " servers/relative.so\n", S_OK},
  };
  CopyIntoPrefix(MORVANITE_TEST_SERVER, "relative.so");
  // A registration as long as a line may be, padded with blanks between its parts, and one blank
  // more.
  const std::string good_line = test_class + " $SERVER";
  const std::string longest =
      test_class +
      std::string(morvanite::com::kMaxRegistrationLine - Expand(good_line).size(), ' ') +
      Expand(" $SERVER");
  const Case line_lengths[] = {
      {"a line as long as may be", true, longest + "\n", S_OK},
      {"a line one byte longer", true, longest + " \n", REGDB_E_CLASSNOTREG},
      {"a longer line as the last", true, longest + " ", REGDB_E_CLASSNOTREG},
  };
  const ComScope com;
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(line_lengths), std::end(line_lengths));
  // A good line wherever the reading in chunks splits it.
  for (std::size_t pad = 16300; pad < 16400; pad += 9) {
    all.push_back({"a line split between reads", true,
                   std::string(pad, '#') + "\n" + good_line + "\n", S_OK});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(m_dir / "classes");
    if (c.write) WriteClasses(c.classes);
    void* object = nullptr;
    EXPECT_EQ(Create(kTestObjectClass, kTestObjectInterface, &object), c.expected);
    if (object != nullptr) static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(Create(kOtherClass, kTestObjectInterface, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
  }
  SCOPED_TRACE("a directory where the file should be");
  std::filesystem::remove(m_dir / "classes");
  std::filesystem::create_directory(m_dir / "classes");
  void* object = nullptr;
  EXPECT_EQ(Create(kTestObjectClass, kTestObjectInterface, &object), REGDB_E_CLASSNOTREG);
}

// The registration file is read a line at a time: a gigabyte of it, a hole without a line feed,
// costs no memory in proportion, and the registration after it still counts.
TEST_F(Activation, AHugeRegistrationFileIsReadInBoundedMemory) {
  const std::string classes = m_dir / "classes";
  WriteClasses("");
  std::filesystem::resize_file(classes, std::uintmax_t{1} << 30);
  std::ofstream(classes, std::ios::app | std::ios::binary)
      << "\n" + Expand(Registration(kTestObjectClassText, "$SERVER"));
  const ComScope com;
  void* object = nullptr;
  morvanite::testing::WatchAllocations(true);
  const HRESULT created = Create(kTestObjectClass, kTestObjectInterface, &object);
  morvanite::testing::WatchAllocations(false);
  ASSERT_EQ(created, S_OK);
  static_cast<IUnknown*>(object)->Release();
  EXPECT_LE(morvanite::testing::LargestAllocation(), 64U * 1024);
}

// The result of creating the test class in a child process, which an alarm ends should the call
// hang; nothing when it did not return.
std::optional<HRESULT> CreateInChild() {
  int result[2];
  if (::pipe(result) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(result[0]);
    ::alarm(120);
    HRESULT created = E_UNEXPECTED;
    {
      const ComScope com;
      void* object = nullptr;
      created =
          CoCreateInstance(kTestObjectClass, nullptr, kAnyContext, kTestObjectInterface, &object);
      if (object != nullptr) static_cast<IUnknown*>(object)->Release();
    }
    const bool written = ::write(result[1], &created, sizeof created) == sizeof created;
    ::_exit(written ? 0 : 1);
  }
  ::close(result[1]);
  HRESULT created = E_UNEXPECTED;
  const bool read = child > 0 && ::read(result[0], &created, sizeof created) == sizeof created;
  ::close(result[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return read ? std::optional(created) : std::nullopt;
}

// A registered library path that names no regular file fails the class at once: the loader
// would wait on a FIFO for a writer forever. A symlink to a library still serves.
TEST_F(Activation, ALibraryThatIsNoRegularFileFailsTheClass) {
  ASSERT_EQ(::mkfifo((m_dir / "fifo.so").c_str(), 0600), 0);
  std::filesystem::create_directory(m_dir / "directory.so");
  std::filesystem::create_symlink(m_dir / "fifo.so", m_dir / "fifo-link.so");
  std::filesystem::create_symlink(MORVANITE_TEST_SERVER, m_dir / "server-link.so");
  const std::pair<const char*, HRESULT> cases[] = {{"fifo.so", CO_E_DLLNOTFOUND},
                                                   {"directory.so", CO_E_DLLNOTFOUND},
                                                   {"fifo-link.so", CO_E_DLLNOTFOUND},
                                                   {"server-link.so", S_OK}};
  for (const auto& [library, expected] : cases) {
    SCOPED_TRACE(library);
    WriteClasses(Registration(kTestObjectClassText, library));
    EXPECT_EQ(CreateInChild(), std::optional(expected));
  }
}

// The last uninitialise unloads a server that says it can go; one with an object alive, or one
// that cannot say, stays loaded. A fresh load shows as an object count starting again at 1.
TEST_F(Activation, LastUninitialiseUnloadsOnlyServersThatCanGo) {
  struct Case {
    const char* name;
    const char* server;
    bool keep_object;
    ULONG created_since_load;
  };
  const Case cases[] = {
      {"nothing alive", MORVANITE_TEST_SERVER, false, 1},
      {"an object alive", MORVANITE_TEST_SERVER, true, 2},
      {"no DllCanUnloadNow", MORVANITE_RESIDENT_TEST_SERVER, false, 2},
  };
  int copies = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy of its own, so that no earlier case has loaded it.
    const std::string library = CopyIntoPrefix(c.server, std::to_string(copies++) + ".so");
    WriteClasses(Registration(kTestObjectClassText, library));
    void* first = nullptr;
    {
      const ComScope com;
      ASSERT_EQ(Create(kTestObjectClass, kTestObjectInterface, &first), S_OK);
      if (!c.keep_object) static_cast<IUnknown*>(first)->Release();
    }
    const ComScope com;
    void* second = nullptr;
    ASSERT_EQ(Create(kTestObjectClass, kTestObjectInterface, &second), S_OK);
    EXPECT_EQ(static_cast<ITestObject*>(second)->CreatedSinceLoad(), c.created_since_load);
    static_cast<IUnknown*>(second)->Release();
    if (c.keep_object) static_cast<IUnknown*>(first)->Release();
  }
}

}  // namespace
}  // namespace morvanite::testing
