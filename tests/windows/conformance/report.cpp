/*
 * Turns the outcome of structured storage calls into plain text lines that can be compared between
 * platforms. ResultName names a code, and the Report methods build on it: Call prints a result and
 * hands it back, Value prints a datum, and Documented picks the answer to print by platform. Tree
 * and FileTree dump a storage's elements. Scratch builds the file names, and the free functions at
 * the end create, open, fill and search storages.
 */
#include <cctype>
#include <cinttypes>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/probe.h"
#include "tests/windows/tree.h"

namespace morvanite::conformance {
namespace {

struct NamedResult {
  HRESULT code;
  const char* name;
};

// #code takes the argument as spelled, before macro expansion, so the table holds "S_OK" and not
// what S_OK expands to.
#define RESULT(code) \
  { code, #code }
constexpr NamedResult kResults[] = {
    RESULT(S_OK),
    RESULT(S_FALSE),
    RESULT(STG_S_CONVERTED),
    RESULT(E_NOTIMPL),
    RESULT(E_NOINTERFACE),
    RESULT(E_POINTER),
    RESULT(E_FAIL),
    RESULT(E_UNEXPECTED),
    RESULT(E_ACCESSDENIED),
    RESULT(E_HANDLE),
    RESULT(E_OUTOFMEMORY),
    RESULT(E_INVALIDARG),
    RESULT(STG_E_INVALIDFUNCTION),
    RESULT(STG_E_FILENOTFOUND),
    RESULT(STG_E_PATHNOTFOUND),
    RESULT(STG_E_TOOMANYOPENFILES),
    RESULT(STG_E_ACCESSDENIED),
    RESULT(STG_E_INVALIDHANDLE),
    RESULT(STG_E_INSUFFICIENTMEMORY),
    RESULT(STG_E_INVALIDPOINTER),
    RESULT(STG_E_NOMOREFILES),
    RESULT(STG_E_DISKISWRITEPROTECTED),
    RESULT(STG_E_SEEKERROR),
    RESULT(STG_E_WRITEFAULT),
    RESULT(STG_E_READFAULT),
    RESULT(STG_E_SHAREVIOLATION),
    RESULT(STG_E_LOCKVIOLATION),
    RESULT(STG_E_FILEALREADYEXISTS),
    RESULT(STG_E_INVALIDPARAMETER),
    RESULT(STG_E_MEDIUMFULL),
    RESULT(STG_E_ABNORMALAPIEXIT),
    RESULT(STG_E_INVALIDHEADER),
    RESULT(STG_E_INVALIDNAME),
    RESULT(STG_E_UNKNOWN),
    RESULT(STG_E_UNIMPLEMENTEDFUNCTION),
    RESULT(STG_E_INVALIDFLAG),
    RESULT(STG_E_INUSE),
    RESULT(STG_E_NOTCURRENT),
    RESULT(STG_E_REVERTED),
    RESULT(STG_E_CANTSAVE),
    RESULT(STG_E_OLDFORMAT),
    RESULT(STG_E_OLDDLL),
    RESULT(STG_E_SHAREREQUIRED),
    RESULT(STG_E_NOTFILEBASEDSTORAGE),
    RESULT(STG_E_DOCFILECORRUPT),
    RESULT(STG_E_DOCFILETOOLARGE),
};
#undef RESULT

}  // namespace

// Scans the table and falls back to hexadecimal, so a code without an entry still prints
// distinctly: 0x80010106 gives "0x80010106".
std::string ResultName(HRESULT hr) {
  for (const NamedResult& known : kResults) {
    if (known.code == hr) return known.name;
  }
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, static_cast<std::uint32_t>(hr));
  return text;
}

OleString Wide(std::string_view ascii) {
  OleString wide;
  if (!interchange::WidenAscii(ascii, &wide)) std::abort();  // a probe's own text: ASCII by design
  return wide;
}

// m_probe goes into the file name, which keeps apart probes that ask for the same name: with
// directory X:\t and probe p, a.stg becomes X:\t\p-a.stg.
OleString Scratch::Path(std::string_view name) const {
  return m_directory + Wide("\\" + m_probe + "-") + Wide(name);
}

std::string Scratch::HostPath(std::string_view name) const {
  std::string path;
  for (const OLECHAR unit : Path(name)) path.push_back(static_cast<char>(unit));
#ifndef _WIN32
  // "X:\a\b" is "<prefix>/drive_x/a/b" on ours, as the storage API maps it.
  const char* prefix = std::getenv("MORVANITE_PREFIX");
  std::string host = std::string(prefix == nullptr ? "." : prefix) + "/drive_";
  host.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(path[0]))));
  // Starts at 2 to skip the drive letter and colon: with MORVANITE_PREFIX=/w, X:\t\p-a.stg becomes
  // /w/drive_x/t/p-a.stg.
  for (std::size_t i = 2; i < path.size(); ++i) host.push_back(path[i] == '\\' ? '/' : path[i]);
  path = host;
#endif
  return path;
}

// Returns hr unchanged, so a caller can print and test a call in one expression.
HRESULT Report::Call(std::string_view what, HRESULT hr) {
  std::fprintf(m_out, "%.*s -> %s\n", static_cast<int>(what.size()), what.data(),
               ResultName(hr).c_str());
  return hr;
}

void Report::Value(std::string_view what, std::string_view value) {
  std::fprintf(m_out, "%.*s = %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(value.size()), value.data());
}

void Report::Value(std::string_view what, std::uint64_t value) {
  // The string from to_string converts to string_view, so this reaches the text overload and does
  // not call itself.
  Value(what, std::to_string(value));
}

// On Windows the documented answer enters the report whatever the system said, and a difference
// goes to stderr only; elsewhere the actual answer is printed. If Clone gave E_NOTIMPL on Windows,
// the report would still read "Clone = STG_E_INVALIDFUNCTION".
void Report::Documented(std::string_view what, std::string_view documented,
                        std::string_view actual) {
#ifdef _WIN32
  if (documented != actual) {
    std::fprintf(stderr, "note: %.*s is %.*s here, documented as %.*s\n",
                 static_cast<int>(what.size()), what.data(), static_cast<int>(actual.size()),
                 actual.data(), static_cast<int>(documented.size()), documented.data());
  }
  Value(what, documented);
#else
  static_cast<void>(documented);  // ours is held to it through the expected lines
  Value(what, actual);
#endif
}

void Report::Tree(IStorage* root) {
  std::vector<interchange::Element> tree;
  const HRESULT hr = interchange::ReadTree(root, &tree);
  const std::string text = interchange::FormatTree(tree);
  std::size_t begin = 0;
  // Relies on a '\n' after each line, the last included, so that begin ends at text.size();
  // without it end would be npos and begin would wrap to 0.
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    std::fprintf(m_out, "  %.*s\n", static_cast<int>(end - begin), text.data() + begin);
    begin = end + 1;
  }
  if (FAILED(hr)) Call("  reading the tree", hr);
}

// Opens the file anew and denies writers, so a caller must first release its own writable root or
// the open fails.
void Report::FileTree(const OLECHAR* path) {
  InterfaceRef<IStorage> root;
  const HRESULT hr =
      StgOpenStorage(path, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.Address());
  if (FAILED(hr)) {
    Call("  StgOpenStorage to read the tree", hr);
    return;
  }
  Tree(root.Get());
}

bool CreateFile(Report& report, const OleString& path, InterfaceRef<IStorage>* root) {
  constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  return SUCCEEDED(
      report.Call("StgCreateDocfile", StgCreateDocfile(path.c_str(), kCreate, 0, root->Address())));
}

bool OpenToRead(Report& report, const OleString& path, InterfaceRef<IStorage>* root) {
  return SUCCEEDED(report.Call(
      "StgOpenStorage", StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                                       nullptr, 0, root->Address())));
}

HRESULT WriteStream(IStorage* storage, std::string_view name, std::string_view text) {
  InterfaceRef<IStream> stream;
  const HRESULT hr =
      storage->CreateStream(Wide(name).c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                            0, 0, stream.Address());
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  return stream->Write(text.data(), static_cast<ULONG>(text.size()), &written);
}

// On true, stat describes the element but its pwcsName is null, since the name is freed here.
// False covers both a missing element and an enumeration that could not start.
bool FindElement(IStorage* storage, std::string_view name, STATSTG* stat) {
  InterfaceRef<IEnumSTATSTG> elements;
  if (FAILED(storage->EnumElements(0, nullptr, 0, elements.Address()))) return false;
  const OleString wanted = Wide(name);
  while (elements->Next(1, stat, nullptr) == S_OK) {
    const bool match = stat->pwcsName != nullptr && wanted == stat->pwcsName;
    CoTaskMemFree(stat->pwcsName);
    stat->pwcsName = nullptr;
    if (match) return true;
  }
  return false;
}

}  // namespace morvanite::conformance
