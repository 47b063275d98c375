// File names: relative, drive-relative ("C:x") and root-relative ("\x") names resolve against the
// current directory or its drive, trailing dots and spaces are stripped from a name's segments,
// and the root's Stat reports the full name. The run's current directory is an empty directory of
// its own, whose place differs between runs: for names below it a line says whether the full name
// is absolute and how it ends, never the name itself. Names in the run's directory (a drive path)
// print as they are.
#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadFile = STGM_READ | STGM_SHARE_DENY_WRITE;

// The process's current directory for as long as it lives, then the one before.
class ScopedDirectory {
 public:
  explicit ScopedDirectory(const std::filesystem::path& directory)
      : m_previous(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~ScopedDirectory() {
    std::error_code error;
    std::filesystem::current_path(m_previous, error);
  }
  ScopedDirectory(const ScopedDirectory&) = delete;
  ScopedDirectory& operator=(const ScopedDirectory&) = delete;

 private:
  std::filesystem::path m_previous;
};

std::string Ascii(const OLECHAR* text) {
  std::string ascii;
  for (; *text != 0; ++text) ascii.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return ascii;
}

// The root's Stat name, in ASCII (the probes' names are ASCII), or empty when Stat fails.
std::string RootName(Report& report, IStorage* root) {
  STATSTG stat{};
  if (FAILED(report.Call("Stat", root->Stat(&stat, STATFLAG_DEFAULT)))) return {};
  std::string name = stat.pwcsName == nullptr ? "(null)" : Ascii(stat.pwcsName);
  CoTaskMemFree(stat.pwcsName);
  return name;
}

// A full name as either platform writes it: a drive path ("X:\"), a share ("\\") or, on ours, an
// absolute host path ("/").
bool IsAbsolute(const std::string& name) {
  if (name.starts_with('/') || name.starts_with("\\\\")) return true;
  return name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) != 0 &&
         name[1] == ':' && name[2] == '\\';
}

// Whether name is absolute, ends with "\" and ending (either separator), and holds no "." or ".."
// segment.
void DescribeFullName(Report& report, const std::string& name, std::string_view ending) {
  std::string normal = name;
  for (char& c : normal) {
    if (c == '/') c = '\\';
  }
  const bool resolved =
      normal.find("\\.\\") == std::string::npos && normal.find("\\..\\") == std::string::npos;
  report.Value("name", std::string(IsAbsolute(name) ? "absolute" : "not absolute") + ", " +
                           (normal.ends_with("\\" + std::string(ending)) ? "ends with \\"
                                                                         : "does not end with \\") +
                           std::string(ending) + (resolved ? "" : ", holds . or .."));
}

// Creates the file by name and opens it again by the same name, printing the root's Stat name
// after each: as it is (for names in drive C, whose place is fixed) or, given ending, described.
void CreateAndOpen(Report& report, std::string_view name,
                   std::optional<std::string_view> ending = std::nullopt) {
  const OleString wide = Wide(name);
  const auto print_name = [&](IStorage* root) {
    const std::string full = RootName(report, root);
    if (ending) {
      DescribeFullName(report, full, *ending);
    } else {
      report.Value("name", full);
    }
  };
  {
    InterfaceRef<IStorage> root;
    if (FAILED(report.Call("StgCreateDocfile(" + std::string(name) + ")",
                           StgCreateDocfile(wide.c_str(), kCreate, 0, root.Address())))) {
      return;
    }
    print_name(root.Get());
  }
  InterfaceRef<IStorage> root;
  if (FAILED(report.Call(
          "StgOpenStorage(" + std::string(name) + ")",
          StgOpenStorage(wide.c_str(), nullptr, kReadFile, nullptr, 0, root.Address())))) {
    return;
  }
  print_name(root.Get());
}

void Exists(Report& report, const std::string& host_name) {
  std::error_code error;
  report.Value("host file " + host_name,
               std::filesystem::is_regular_file(host_name, error) ? "exists" : "missing");
}

// Names relative to the current directory, in its own forms.
void Relative(Report& report, const Scratch& /*scratch*/) {
  CreateAndOpen(report, "rel.stg", "rel.stg");
  Exists(report, "rel.stg");
  CreateAndOpen(report, ".\\dot.stg", "dot.stg");
  Exists(report, "dot.stg");
  {
    InterfaceRef<IStorage> root;
    const HRESULT hr = StgCreateDocfile(Wide("sub\\x.stg").c_str(), kCreate, 0, root.Address());
    // Windows names a missing directory on the way STG_E_PATHNOTFOUND; the stand-in says E_FAIL.
    report.Documented("StgCreateDocfile(sub\\x.stg) without sub", "STG_E_PATHNOTFOUND",
                      ResultName(hr));
  }
  std::filesystem::create_directory("sub");
  CreateAndOpen(report, "sub\\x.stg", "sub\\x.stg");
  Exists(report, "sub/x.stg");
  CreateAndOpen(report, "sub/y.stg", "sub\\y.stg");
  Exists(report, "sub/y.stg");
  CreateAndOpen(report, "sub\\..\\up.stg", "up.stg");
  Exists(report, "up.stg");
  {
    const ScopedDirectory in_sub("sub");
    CreateAndOpen(report, "..\\parent.stg", "parent.stg");
  }
  Exists(report, "parent.stg");
  IStorage* root = nullptr;
  report.Call("StgOpenStorage(missing.stg)",
              StgOpenStorage(Wide("missing.stg").c_str(), nullptr, kReadFile, nullptr, 0, &root));
  if (root != nullptr) root->Release();
}

void PrintName(Report& report, std::string_view what, const OleString& path) {
  InterfaceRef<IStorage> root;
  if (FAILED(report.Call(what, StgCreateDocfile(path.c_str(), kCreate, 0, root.Address())))) {
    return;
  }
  report.Value("name", RootName(report, root.Get()));
}

// With the current directory in a drive, the full name is the drive path; drive paths given in
// full, in each of their forms.
void InADrive(Report& report, const Scratch& scratch) {
  std::error_code error;
  std::filesystem::create_directory(scratch.HostPath("dir"), error);
  {
    const ScopedDirectory in_drive(scratch.HostPath("dir"));
    PrintName(report, "StgCreateDocfile(rel.stg)", Wide("rel.stg"));
    PrintName(report, "StgCreateDocfile(..\\up.stg)", Wide("..\\in-a-drive-up.stg"));
    PrintName(report, "StgCreateDocfile(.\\dot.stg)", Wide(".\\dot.stg"));
  }
  OleString forward = scratch.Path("forward.stg");
  for (OLECHAR& unit : forward) {
    if (unit == '\\') unit = '/';
  }
  PrintName(report, "StgCreateDocfile(absolute)", scratch.Path("absolute.stg"));
  PrintName(report, "StgCreateDocfile(absolute, forward slashes)", forward);
  OleString lower = scratch.Path("lower.stg");
  lower[0] = static_cast<OLECHAR>(lower[0] | 0x20);
  PrintName(report, "StgCreateDocfile(absolute, lower-case drive)", lower);
}

void TryOpen(Report& report, std::string_view name) {
  IStorage* root = nullptr;
  report.Call("StgOpenStorage(" + std::string(name) + ")",
              StgOpenStorage(Wide(name).c_str(), nullptr, kReadFile, nullptr, 0, &root));
  if (root != nullptr) root->Release();
}

// The host name of a file in the root of drive C (two levels above the scratch directory's
// files), removed once printed so that no run leaves it behind.
void RemoveFromDriveRoot(Report& report, const Scratch& scratch, std::string_view name) {
  const std::filesystem::path root =
      std::filesystem::path(scratch.HostPath("x")).parent_path().parent_path();
  std::error_code error;
  report.Value("host file in C:\\ " + std::string(name),
               std::filesystem::remove(root / std::string(name), error) ? "removed" : "missing");
}

// "C:name": relative to drive C's current directory, which is the process's current directory
// while that lies in drive C, else C:'s root.
void DriveRelative(Report& report, const Scratch& scratch) {
  std::error_code error;
  std::filesystem::create_directories(scratch.HostPath("dir/sub"), error);
  {
    const ScopedDirectory in_drive(scratch.HostPath("dir"));
    CreateAndOpen(report, "C:rel.stg");
    CreateAndOpen(report, "c:lower.stg");
    CreateAndOpen(report, "C:sub\\x.stg");
    CreateAndOpen(report, "C:sub\\..\\..\\up.stg");
    CreateAndOpen(report, "C:.\\dot.stg");
    TryOpen(report, "C:missing.stg");
  }
  CreateAndOpen(report, "C:drive-relative-root.stg");
  RemoveFromDriveRoot(report, scratch, "drive-relative-root.stg");
  CreateAndOpen(report, "c:drive-relative-lower.stg");
  RemoveFromDriveRoot(report, scratch, "drive-relative-lower.stg");
  TryOpen(report, "C:missing.stg");
}

// "\name": the root of the current directory's drive. Outside the drives only a name that is
// missing is tried, for it would be the host's root.
void RootRelative(Report& report, const Scratch& scratch) {
  std::error_code error;
  std::filesystem::create_directories(scratch.HostPath("dir"), error);
  {
    const ScopedDirectory in_drive(scratch.HostPath("dir"));
    CreateAndOpen(report, "\\conformance\\root-relative-x.stg");
    CreateAndOpen(report, "\\root-relative-top.stg");
    RemoveFromDriveRoot(report, scratch, "root-relative-top.stg");
    CreateAndOpen(report, "\\conformance\\root-relative-dir\\..\\root-relative-up.stg");
    TryOpen(report, "\\root-relative-missing.stg");
  }
  TryOpen(report, "\\root-relative-missing.stg");
}

// Trailing dots and spaces, in the last segment and in those on the way.
void Trailing(Report& report, const Scratch& scratch) {
  std::error_code error;
  std::filesystem::create_directories(scratch.HostPath("dir/sub"), error);
  const ScopedDirectory in_drive(scratch.HostPath("dir"));
  for (const char* name : {"trail.stg.", "trail2.stg ", "x.stg...", "y.stg. .", "z.stg .. ",
                           "sub\\in.stg.", "sub.\\dot.stg"}) {
    CreateAndOpen(report, name);
  }
  // A segment on the way loses one trailing dot only, so these name directories that are not
  // there (Windows names that STG_E_PATHNOTFOUND; the stand-in says E_FAIL for any failure).
  for (const char* name : {"sub..\\dots.stg", "sub \\space.stg", "sub\\. \\dotspace.stg"}) {
    InterfaceRef<IStorage> root;
    const HRESULT hr = StgCreateDocfile(Wide(name).c_str(), kCreate, 0, root.Address());
    report.Documented("StgCreateDocfile(" + std::string(name) + ")", "STG_E_PATHNOTFOUND",
                      ResultName(hr));
  }
  // A last segment of dots and spaces only is stripped to nothing: the name is its directory's,
  // which is no file (the stand-in's E_FAIL tells nothing more, so only the refusal is printed).
  for (const char* name : {". ", "...", "sub\\. ", "sub\\..."}) {
    InterfaceRef<IStorage> root;
    const HRESULT hr = StgCreateDocfile(Wide(name).c_str(), kCreate, 0, root.Address());
    report.Value("StgCreateDocfile(" + std::string(name) + ")", FAILED(hr) ? "refused" : "made");
  }
  CreateAndOpen(report, "C:\\conformance\\trailing-abs.stg. ");
  CreateAndOpen(report, "C:\\conformance\\trailing-dir.\\sub\\abs.stg");
  CreateAndOpen(report, "C:trail3.stg..");
  CreateAndOpen(report, "\\conformance\\trailing-root.stg.");
  for (const char* name : {"trail.stg", "trail2.stg", "x.stg", "y.stg", "z.stg", "sub/in.stg",
                           "sub/dot.stg", "trail3.stg"}) {
    Exists(report, name);
  }
  // Opening by the stripped name and by another trailing form reaches the same file.
  TryOpen(report, "trail.stg");
  TryOpen(report, "trail.stg  ..");
}

constexpr Probe kProbes[] = {
    {"relative", Relative},          {"in-a-drive", InADrive}, {"drive-relative", DriveRelative},
    {"root-relative", RootRelative}, {"trailing", Trailing},
};

}  // namespace

std::span<const Probe> PathProbes() { return kProbes; }

}  // namespace morvanite::conformance
