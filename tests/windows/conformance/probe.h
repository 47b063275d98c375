// The conformance probes: short call sequences run through the structured-storage API alone, once
// against the system's own implementation (on Windows, or Wine's under the cross build) and once
// against ours. Each probe prints one line per result it observes; a topic's lines as the system
// prints them are kept in expected/TOPIC.txt, and ours must print the same.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/windows/ole_string.h"

namespace morvanite::conformance {

using interchange::OleString;

// The lines a probe prints. Results are printed by name (STG_E_REVERTED, S_OK, ...), so that a
// difference reads as what a caller sees.
class Report {
 public:
  explicit Report(std::FILE* out) : m_out(out) {}

  // "what -> NAME"; returns hr, so a probe can go on from the call's result.
  HRESULT Call(std::string_view what, HRESULT hr);
  // "what = value".
  void Value(std::string_view what, std::string_view value);
  void Value(std::string_view what, std::uint64_t value);
  // Where the system's documented answer and the stand-in we test against differ, ours follows
  // the documentation: the line prints the documented value on the system's side (with a note on
  // standard error when it answered otherwise) and the actual value on ours.
  void Documented(std::string_view what, std::string_view documented, std::string_view actual);
  // The tree under root (interchange's FormatTree), each line indented by two spaces.
  void Tree(IStorage* root);
  // The tree of the file at path opened for reading, or the open's result.
  void FileTree(const OLECHAR* path);

 private:
  std::FILE* m_out;
};

// Where a probe keeps its files: names under the run's directory, prefixed with the probe's name
// so that probes never meet each other's files.
class Scratch {
 public:
  Scratch(OleString directory, std::string_view probe)
      : m_directory(std::move(directory)), m_probe(probe) {}
  // "DIR\PROBE-name".
  OleString Path(std::string_view name) const;
  // The same file as the host names it, for probes that write raw bytes (a hand-made file)
  // beside the API: the path itself on Windows; below $MORVANITE_PREFIX's drives on ours.
  std::string HostPath(std::string_view name) const;

 private:
  OleString m_directory;
  std::string m_probe;
};

struct Probe {
  std::string_view name;
  void (*run)(Report& report, const Scratch& scratch);
};

// The printable name of a result: the platform's symbol for the codes storage answers, else
// 0xXXXXXXXX.
std::string ResultName(HRESULT hr);

// UTF-16 from ASCII text (the probes' names are ASCII).
OleString Wide(std::string_view ascii);

// A new file at path for reading and writing, replacing any there ("StgCreateDocfile -> NAME");
// false when none was made.
bool CreateFile(Report& report, const OleString& path, InterfaceRef<IStorage>* root);
// The file at path opened for reading beside other readers ("StgOpenStorage -> NAME"); false when
// it did not open.
bool OpenToRead(Report& report, const OleString& path, InterfaceRef<IStorage>* root);
// A new stream name in storage (replacing one there) holding text; the first failed call's result.
HRESULT WriteStream(IStorage* storage, std::string_view name, std::string_view text);

// A mode flag and the name a probe prints for it.
struct ModeFlag {
  DWORD value;
  const char* name;
};

// The three access modes, and every sharing mode with none at all ("NOSHARE").
inline constexpr ModeFlag kAccessModes[] = {
    {STGM_READ, "READ"}, {STGM_WRITE, "WRITE"}, {STGM_READWRITE, "READWRITE"}};
// The access modes with the fourth value of their bits, which is no mode ("ACCESS3").
inline constexpr ModeFlag kAccessValues[] = {
    {STGM_READ, "READ"}, {STGM_WRITE, "WRITE"}, {STGM_READWRITE, "READWRITE"}, {3, "ACCESS3"}};
inline constexpr ModeFlag kShareModes[] = {{0, "NOSHARE"},
                                           {STGM_SHARE_EXCLUSIVE, "EXCLUSIVE"},
                                           {STGM_SHARE_DENY_WRITE, "DENY_WRITE"},
                                           {STGM_SHARE_DENY_READ, "DENY_READ"},
                                           {STGM_SHARE_DENY_NONE, "DENY_NONE"}};

// The record storage's enumerator gives for the element name (without its name); false when
// there is none.
bool FindElement(IStorage* storage, std::string_view name, STATSTG* stat);

}  // namespace morvanite::conformance
