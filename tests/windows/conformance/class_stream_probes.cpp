// The helpers that keep an object's class, clipboard format, user type and convert flag in a
// storage: ReadClassStg/WriteClassStg, ReadClassStm/WriteClassStm, Read/WriteFmtUserTypeStg and
// Get/SetConvertStg. Each probe prints the bytes of the streams the calls leave ("\1CompObj",
// "\1Ole"), so the recorded lines pin their layout byte for byte.
#include <cstdio>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kChild = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadFile = STGM_READ | STGM_SHARE_DENY_WRITE;
constexpr DWORD kReadChild = STGM_READ | STGM_SHARE_EXCLUSIVE;

// A class no machine registers, so no program id or name of it finds its way into a stream.
constexpr CLSID kClass = {
    0x4D6F7276, 0x616E, 0x6974, {0x65, 0x20, 0x70, 0x72, 0x6F, 0x62, 0x65, 0x31}};

constexpr CLSID kOther = {
    0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

const OLECHAR kCompObj[] = {1, 'C', 'o', 'm', 'p', 'O', 'b', 'j', 0};
const OLECHAR kOle[] = {1, 'O', 'l', 'e', 0};

// A class the probe knows by its name, any other by its 16 bytes as a stream holds them.
std::string ClassText(const CLSID& clsid) {
  if (clsid == kClass) return "the probe's class";
  if (clsid == kOther) return "the other class";
  if (clsid == CLSID_NULL) return "CLSID_NULL";
  const unsigned fields[] = {static_cast<unsigned>(clsid.Data1 & 0xFF),
                             static_cast<unsigned>(clsid.Data1 >> 8 & 0xFF),
                             static_cast<unsigned>(clsid.Data1 >> 16 & 0xFF),
                             static_cast<unsigned>(clsid.Data1 >> 24),
                             static_cast<unsigned>(clsid.Data2 & 0xFF),
                             static_cast<unsigned>(clsid.Data2 >> 8),
                             static_cast<unsigned>(clsid.Data3 & 0xFF),
                             static_cast<unsigned>(clsid.Data3 >> 8)};
  std::string text = "bytes";
  char hex[4];
  for (const unsigned byte : fields) {
    std::snprintf(hex, sizeof hex, " %02x", byte);
    text += hex;
  }
  for (const unsigned char byte : clsid.Data4) {
    std::snprintf(hex, sizeof hex, " %02x", byte);
    text += hex;
  }
  return text;
}

// A UTF-16 string as ASCII, other units as \uXXXX; long runs of one unit shortened to "c*N".
std::string Text(const OLECHAR* text) {
  if (text == nullptr) return "null";
  std::string out = "\"";
  for (const OLECHAR* p = text; *p != 0;) {
    const OLECHAR* run = p;
    while (*run == *p) ++run;
    const std::size_t count = static_cast<std::size_t>(run - p);
    char unit[16];
    if (*p >= 0x20 && *p < 0x7F && *p != '\\') {
      std::snprintf(unit, sizeof unit, "%c", static_cast<char>(*p));
    } else {
      std::snprintf(unit, sizeof unit, "\\u%04X", static_cast<unsigned>(*p));
    }
    if (count > 8) {
      out += std::string(unit) + "*" + std::to_string(count);
    } else {
      for (std::size_t i = 0; i < count; ++i) out += unit;
    }
    p = run;
  }
  return out + "\"";
}

std::vector<unsigned char> ReadAll(IStream* stream) {
  std::vector<unsigned char> bytes;
  unsigned char buffer[512];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) {
    bytes.insert(bytes.end(), buffer, buffer + read);
  }
  return bytes;
}

// The bytes, 16 a line; a run of more than two equal lines is shown once with "*".
void DumpBytes(Report& report, const std::vector<unsigned char>& bytes, const char* label) {
  report.Value(std::string(label) + " size", bytes.size());
  std::string previous;
  bool skipping = false;
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    std::string line;
    for (std::size_t i = at; i < at + 16 && i < bytes.size(); ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%s%02x", i == at ? "" : " ", bytes[i]);
      line += hex;
    }
    if (line == previous && at + 16 < bytes.size()) {
      if (!skipping) std::printf("  *\n");
      skipping = true;
      continue;
    }
    skipping = false;
    previous = line;
    std::printf("  %04zx: %s\n", at, line.c_str());
  }
}

// The bytes of the stream name in storage, opened for reading.
void Dump(Report& report, IStorage* storage, const OLECHAR* name, const char* label) {
  InterfaceRef<IStream> stream;
  const HRESULT hr = storage->OpenStream(name, nullptr, kReadChild, 0, stream.Address());
  if (FAILED(hr)) {
    report.Call(std::string("OpenStream(") + label + ")", hr);
    return;
  }
  DumpBytes(report, ReadAll(stream.Get()), label);
}

// Bytes written by hand beside the calls: 4-byte little-endian numbers and length-prefixed strings.
std::string Le32(std::uint32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  return bytes;
}

std::string Ansi(const std::string& text) {
  return Le32(static_cast<std::uint32_t>(text.size() + 1)) + text + '\0';
}

std::string Unicode(const std::string& text) {
  std::string bytes = Le32(static_cast<std::uint32_t>(text.size() + 1));
  for (const char c : text + '\0') bytes += std::string{c, '\0'};
  return bytes;
}

// A storage of its own for the next case of a table, named by its place, holding the stream name
// written with bytes when name is given.
InterfaceRef<IStorage> CaseStorage(Report& report, IStorage* root, const char* what, int* index,
                                   const OLECHAR* name = nullptr, const std::string& bytes = {}) {
  report.Value("case", what);
  InterfaceRef<IStorage> storage;
  const std::string storage_name = "case" + std::to_string((*index)++);
  HRESULT hr = root->CreateStorage(Wide(storage_name).c_str(), kChild, 0, 0, storage.Address());
  if (FAILED(hr)) {
    report.Call("CreateStorage", hr);
    return {};
  }
  if (name == nullptr) return storage;
  InterfaceRef<IStream> stream;
  hr = storage->CreateStream(name, kCreate, 0, 0, stream.Address());
  if (SUCCEEDED(hr) && !bytes.empty()) {
    hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  }
  if (FAILED(hr)) {
    report.Call("writing the stream by hand", hr);
    return {};
  }
  return storage;
}

std::uint64_t Position(IStream* stream) {
  LARGE_INTEGER move;
  move.QuadPart = 0;
  ULARGE_INTEGER position;
  position.QuadPart = 0;
  stream->Seek(move, STREAM_SEEK_CUR, &position);
  return position.QuadPart;
}

void SeekTo(IStream* stream, std::int64_t at) {
  LARGE_INTEGER move;
  move.QuadPart = at;
  stream->Seek(move, STREAM_SEEK_SET, nullptr);
}

HRESULT CreateFile(Report& report, const Scratch& scratch, const char* name,
                   InterfaceRef<IStorage>* root) {
  const OleString path = scratch.Path(name);
  return report.Call("StgCreateDocfile",
                     StgCreateDocfile(path.c_str(), kCreate, 0, root->Address()));
}

HRESULT OpenForReading(Report& report, const Scratch& scratch, const char* name,
                       InterfaceRef<IStorage>* root) {
  const OleString path = scratch.Path(name);
  return report.Call("StgOpenStorage(read)",
                     StgOpenStorage(path.c_str(), nullptr, kReadFile, nullptr, 0, root->Address()));
}

void ReadClass(Report& report, IStorage* storage, const char* what) {
  CLSID clsid = kClass;
  if (SUCCEEDED(
          report.Call(std::string("ReadClassStg(") + what + ")", ReadClassStg(storage, &clsid)))) {
    report.Value("clsid", ClassText(clsid));
  }
}

void ClassOfStorage(Report& report, const Scratch& scratch) {
  CLSID clsid = kClass;
  report.Call("ReadClassStg(null storage)", ReadClassStg(nullptr, &clsid));
  report.Value("clsid after the failure", ClassText(clsid));
  report.Call("WriteClassStg(null storage)", WriteClassStg(nullptr, kClass));
  {
    InterfaceRef<IStorage> root;
    if (FAILED(CreateFile(report, scratch, "a.stg", &root))) return;
    report.Call("ReadClassStg(null clsid)", ReadClassStg(root.Get(), nullptr));
    ReadClass(report, root.Get(), "new file");
    report.Call("WriteClassStg", WriteClassStg(root.Get(), kClass));
    ReadClass(report, root.Get(), "after the write");
    STATSTG stat{};
    report.Call("Stat", root->Stat(&stat, STATFLAG_NONAME));
    report.Value("Stat clsid", ClassText(stat.clsid));
    InterfaceRef<IStorage> child;
    report.Call("CreateStorage(D)",
                root->CreateStorage(Wide("D").c_str(), kChild, 0, 0, child.Address()));
    if (child) {
      report.Call("WriteClassStg(D, CLSID_NULL)", WriteClassStg(child.Get(), CLSID_NULL));
      ReadClass(report, child.Get(), "D");
    }
  }
  report.FileTree(scratch.Path("a.stg").c_str());
  InterfaceRef<IStorage> root;
  if (FAILED(OpenForReading(report, scratch, "a.stg", &root))) return;
  ReadClass(report, root.Get(), "read-only");
  report.Documented("WriteClassStg(read-only)", "STG_E_ACCESSDENIED",
                    ResultName(WriteClassStg(root.Get(), CLSID_NULL)));
}

void ClassInStream(Report& report, const Scratch& scratch) {
  CLSID clsid = kClass;
  report.Call("ReadClassStm(null stream)", ReadClassStm(nullptr, &clsid));
  report.Call("WriteClassStm(null stream)", WriteClassStm(nullptr, kClass));
  {
    InterfaceRef<IStorage> root;
    if (FAILED(CreateFile(report, scratch, "a.stg", &root))) return;
    InterfaceRef<IStream> stream;
    if (FAILED(report.Call("CreateStream(S)", root->CreateStream(Wide("S").c_str(), kChild, 0, 0,
                                                                 stream.Address())))) {
      return;
    }
    report.Call("ReadClassStm(null clsid)", ReadClassStm(stream.Get(), nullptr));
    report.Call("ReadClassStm(empty stream)", ReadClassStm(stream.Get(), &clsid));
    report.Value("clsid after the failure", ClassText(clsid));
    report.Value("position", Position(stream.Get()));
    report.Call("Write(ab)", stream->Write("ab", 2, nullptr));
    report.Call("WriteClassStm", WriteClassStm(stream.Get(), kClass));
    report.Value("position", Position(stream.Get()));
    report.Call("WriteClassStm(other)", WriteClassStm(stream.Get(), kOther));
    report.Value("position", Position(stream.Get()));
    SeekTo(stream.Get(), 0);
    DumpBytes(report, ReadAll(stream.Get()), "S");
    SeekTo(stream.Get(), 2);
    clsid = CLSID_NULL;
    report.Call("ReadClassStm(at 2)", ReadClassStm(stream.Get(), &clsid));
    report.Value("clsid", ClassText(clsid));
    report.Value("position", Position(stream.Get()));
    SeekTo(stream.Get(), 26);  // 8 of the 16 bytes left
    clsid = kClass;
    report.Call("ReadClassStm(8 bytes left)", ReadClassStm(stream.Get(), &clsid));
    report.Value("clsid after the failure", ClassText(clsid));
    report.Value("position", Position(stream.Get()));
    SeekTo(stream.Get(), 40);  // past the end
    report.Call("ReadClassStm(past the end)", ReadClassStm(stream.Get(), &clsid));
    report.Value("position", Position(stream.Get()));
  }
  InterfaceRef<IStorage> root;
  if (FAILED(OpenForReading(report, scratch, "a.stg", &root))) return;
  InterfaceRef<IStream> stream;
  if (FAILED(report.Call(
          "OpenStream(S, read)",
          root->OpenStream(Wide("S").c_str(), nullptr, kReadChild, 0, stream.Address())))) {
    return;
  }
  report.Call("WriteClassStm(read-only)", WriteClassStm(stream.Get(), kClass));
  report.Value("position", Position(stream.Get()));
}

// "0x0001", or "registered" for a format number from the registered range, whose value is the
// session's and not the file's.
std::string FormatText(CLIPFORMAT cf) {
  if (cf >= 0xC000) return "registered";
  char value[16];
  std::snprintf(value, sizeof value, "0x%04X", static_cast<unsigned>(cf));
  return value;
}

// What the documentation has ReadFmtUserTypeStg answer where the stand-in answers otherwise.
struct ReadAnswer {
  HRESULT hr;
  CLIPFORMAT cf;
  const char* user_type;
};

void ReadFormat(Report& report, IStorage* storage, const char* what,
                const ReadAnswer* documented = nullptr) {
  CLIPFORMAT cf = 0xABCD;
  OLECHAR sentinel[] = {'?', 0};
  LPOLESTR user_type = sentinel;
  const std::string call = std::string("ReadFmtUserTypeStg(") + what + ")";
  const HRESULT hr = ReadFmtUserTypeStg(storage, &cf, &user_type);
  const bool untouched = user_type == sentinel;
  const std::string type_text = untouched ? "untouched" : Text(user_type);
  if (!untouched) CoTaskMemFree(user_type);
  if (documented != nullptr) {
    report.Documented(call, ResultName(documented->hr), ResultName(hr));
    if (SUCCEEDED(documented->hr)) {
      report.Documented("cf", FormatText(documented->cf), SUCCEEDED(hr) ? FormatText(cf) : "-");
      report.Documented("user type", Text(Wide(documented->user_type).c_str()),
                        SUCCEEDED(hr) ? type_text : "-");
      return;
    }
  } else {
    report.Call(call, hr);
    if (SUCCEEDED(hr)) {
      report.Value("cf", FormatText(cf));
      report.Value("user type", type_text);
      return;
    }
  }
  report.Value("cf after the failure", FormatText(cf));
  report.Documented("user type after the failure", "null", untouched ? "untouched" : type_text);
}

std::string Hex(const std::vector<unsigned char>& bytes, std::size_t at, std::size_t size) {
  std::string text;
  for (std::size_t i = at; i < at + size && i < bytes.size(); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%s%02x", i == at ? "" : " ", bytes[i]);
    text += hex;
  }
  return text;
}

std::uint32_t Load32(const std::vector<unsigned char>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
    value |= std::uint32_t{bytes[at + i]} << (8 * i);
  }
  return value;
}

// A \1CompObj stream field by field, as the format's documentation lays it out: a 28-byte header,
// the ANSI user type, clipboard format and program id, and after the Unicode marker the same three
// in UTF-16. A string is a 4-byte length (units, with the NUL) and its units; a clipboard format
// is 0 (none), -1 or -2 and a 4-byte standard format, or a length and the format's name.
// documented_format, when given, is the ANSI clipboard format field the documentation gives where
// the stand-in writes another.
void DumpCompObj(Report& report, IStorage* storage, const std::string& documented_format = {}) {
  InterfaceRef<IStream> stream;
  if (FAILED(
          report.Call("OpenStream(\\1CompObj)",
                      storage->OpenStream(kCompObj, nullptr, kReadChild, 0, stream.Address())))) {
    return;
  }
  const std::vector<unsigned char> bytes = ReadAll(stream.Get());
  std::size_t at = 0;
  auto field = [&](const char* name, std::size_t size, const std::string& documented = {}) {
    const std::string actual = Hex(bytes, at, size);
    if (documented.empty()) {
      report.Value(std::string("  ") + name, actual);
    } else {
      report.Documented(std::string("  ") + name, documented, actual);
    }
    at += size;
  };
  auto string = [&](const char* name, std::size_t unit) {
    field(name, 4 + unit * Load32(bytes, at));
  };
  auto format = [&](const char* name, std::size_t unit, const std::string& documented = {}) {
    const std::uint32_t marker = Load32(bytes, at);
    const std::size_t size = marker == 0xFFFFFFFF || marker == 0xFFFFFFFE ? 8
                             : marker == 0                                ? 4
                                                                          : 4 + unit * marker;
    field(name, size, documented);
  };
  field("header", 28);
  string("ansi user type", 1);
  format("ansi clipboard format", 1, documented_format);
  string("program id", 1);
  if (at < bytes.size()) {
    field("unicode marker", 4);
    string("unicode user type", 2);
    format("unicode clipboard format", 2);
    string("reserved", 2);
  }
  if (at < bytes.size()) field("rest", bytes.size() - at);
}

struct FormatCase {
  const char* what;
  CLIPFORMAT cf;
  const char* user_type;  // null for a null pointer
  std::size_t repeat;     // how many times the user type is repeated
};

// Each case in a storage of its own: written, its stream dumped, read back. A standard format is
// documented as the marker -1 and its number; the stand-in writes an empty format name instead,
// and reads back 0.
void FormatAndUserType(Report& report, const Scratch& scratch) {
  // Read/WriteFmtUserTypeStg of a null storage are left out: the stand-in dies of them.
  const FormatCase cases[] = {
      {"cf 0", 0, "Probe Document", 1},
      {"CF_TEXT", CF_TEXT, "Probe Document", 1},
      {"private format 0x0200", 0x0200, "Probe Document", 1},
      {"highest standard number 0xBFFF", 0xBFFF, "Probe Document", 1},
      {"null user type", CF_TEXT, nullptr, 1},
      {"empty user type", 0, "", 1},
      {"long user type", 0, "x", 300},
  };
  InterfaceRef<IStorage> root;
  if (FAILED(CreateFile(report, scratch, "a.stg", &root))) return;
  int index = 0;
  for (const FormatCase& c : cases) {
    const InterfaceRef<IStorage> storage = CaseStorage(report, root.Get(), c.what, &index);
    if (!storage) return;
    OleString text;
    if (c.user_type != nullptr) {
      for (std::size_t i = 0; i < c.repeat; ++i) text += Wide(c.user_type);
    }
    report.Call(
        "WriteFmtUserTypeStg",
        WriteFmtUserTypeStg(storage.Get(), c.cf, c.user_type == nullptr ? nullptr : text.data()));
    if (c.cf == 0) {
      DumpCompObj(report, storage.Get());
      ReadFormat(report, storage.Get(), c.what);
      continue;
    }
    const std::vector<unsigned char> marker = {0xFF,
                                               0xFF,
                                               0xFF,
                                               0xFF,
                                               static_cast<unsigned char>(c.cf & 0xFF),
                                               static_cast<unsigned char>(c.cf >> 8),
                                               0,
                                               0};
    DumpCompObj(report, storage.Get(), Hex(marker, 0, marker.size()));
    const std::string user_type = c.user_type == nullptr ? "" : "Probe Document";
    const ReadAnswer documented{S_OK, c.cf, user_type.c_str()};
    ReadFormat(report, storage.Get(), c.what, &documented);
  }
}

void FormatDetails(Report& report, const Scratch& scratch) {
  {
    InterfaceRef<IStorage> root;
    if (FAILED(CreateFile(report, scratch, "a.stg", &root))) return;
    ReadFormat(report, root.Get(), "no \\1CompObj");
    report.Call("WriteClassStg", WriteClassStg(root.Get(), kClass));
    OleString long_type(200, 'L');
    report.Call("WriteFmtUserTypeStg(long)", WriteFmtUserTypeStg(root.Get(), 0, long_type.data()));
    OleString short_type = Wide("Short");
    report.Call("WriteFmtUserTypeStg(short, over it)",
                WriteFmtUserTypeStg(root.Get(), 0, short_type.data()));
    DumpCompObj(report, root.Get());
    report.Call("ReadFmtUserTypeStg(null, null)", ReadFmtUserTypeStg(root.Get(), nullptr, nullptr));
    CLIPFORMAT cf = 0xABCD;
    report.Call("ReadFmtUserTypeStg(cf only)", ReadFmtUserTypeStg(root.Get(), &cf, nullptr));
    report.Value("cf", FormatText(cf));
    ReadClass(report, root.Get(), "after the user type");
  }
  report.FileTree(scratch.Path("a.stg").c_str());
  InterfaceRef<IStorage> root;
  if (FAILED(OpenForReading(report, scratch, "a.stg", &root))) return;
  ReadFormat(report, root.Get(), "read-only");
  OleString other = Wide("Other");
  report.Call("WriteFmtUserTypeStg(read-only)", WriteFmtUserTypeStg(root.Get(), 0, other.data()));
}

// \1CompObj streams written by hand in the forms the format's documentation allows: what a reader
// makes of them. The stand-in takes the standard format's marker for a length and fails, and
// leaves its outputs unset after a named format.
void FormatStreamsByHand(Report& report, const Scratch& scratch) {
  InterfaceRef<IStorage> root;
  if (FAILED(CreateFile(report, scratch, "a.stg", &root))) return;
  const std::string header =
      Le32(0xFFFE0001) + Le32(0x00000A03) + Le32(0xFFFFFFFF) + std::string(16, '\0');
  const std::string ansi_text =
      header + Ansi("Ansi Type") + Le32(0xFFFFFFFF) + Le32(CF_TEXT) + Le32(0);
  const struct {
    const char* what;
    std::string bytes;
    ReadAnswer documented;
  } cases[] = {
      // Only the ANSI part, as older writers leave it.
      {"ansi part only", ansi_text, {S_OK, CF_TEXT, "Ansi Type"}},
      {"named format",
       header + Ansi("Ansi Type") + Ansi("Morvanite Probe Format") + Le32(0),
       {S_OK, 0xC000, "Ansi Type"}},
      // The standard format's other marker, -2.
      {"marker -2",
       header + Ansi("Ansi Type") + Le32(0xFFFFFFFE) + Le32(CF_METAFILEPICT) + Le32(0),
       {S_OK, CF_METAFILEPICT, "Ansi Type"}},
      {"both parts",
       ansi_text + Le32(0x71B239F4) + Unicode("Ansi Type") + Le32(0xFFFFFFFF) + Le32(CF_TEXT) +
           Le32(0),
       {S_OK, CF_TEXT, "Ansi Type"}},
      {"cut in the header", header.substr(0, 20), {STG_E_READFAULT, 0, nullptr}},
      {"cut in the user type", header + Le32(100) + "A", {STG_E_READFAULT, 0, nullptr}},
  };
  int index = 0;
  for (const auto& c : cases) {
    const InterfaceRef<IStorage> storage =
        CaseStorage(report, root.Get(), c.what, &index, kCompObj, c.bytes);
    if (!storage) return;
    ReadFormat(report, storage.Get(), c.what, &c.documented);
  }
}

void ConvertFlag(Report& report, const Scratch& scratch) {
  report.Call("GetConvertStg(null)", GetConvertStg(nullptr));
  // SetConvertStg of a null storage is left out: the stand-in dies of it.
  {
    InterfaceRef<IStorage> root;
    if (FAILED(CreateFile(report, scratch, "a.stg", &root))) return;
    report.Call("GetConvertStg(no \\1Ole)", GetConvertStg(root.Get()));
    report.Call("SetConvertStg(FALSE, no \\1Ole)", SetConvertStg(root.Get(), FALSE));
    Dump(report, root.Get(), kOle, "\\1Ole");
    report.Call("SetConvertStg(TRUE)", SetConvertStg(root.Get(), TRUE));
    Dump(report, root.Get(), kOle, "\\1Ole");
    report.Call("GetConvertStg", GetConvertStg(root.Get()));
    report.Call("SetConvertStg(TRUE, again)", SetConvertStg(root.Get(), TRUE));
    Dump(report, root.Get(), kOle, "\\1Ole");
    report.Call("SetConvertStg(FALSE)", SetConvertStg(root.Get(), FALSE));
    Dump(report, root.Get(), kOle, "\\1Ole");
    report.Call("GetConvertStg", GetConvertStg(root.Get()));
    report.Call("SetConvertStg(2)", SetConvertStg(root.Get(), 2));
    Dump(report, root.Get(), kOle, "\\1Ole");
    report.Call("GetConvertStg", GetConvertStg(root.Get()));

    InterfaceRef<IStorage> fresh;
    if (FAILED(root->CreateStorage(Wide("fresh").c_str(), kChild, 0, 0, fresh.Address()))) return;
    report.Call("SetConvertStg(TRUE, no \\1Ole)", SetConvertStg(fresh.Get(), TRUE));
    Dump(report, fresh.Get(), kOle, "\\1Ole");
    report.Call("GetConvertStg", GetConvertStg(fresh.Get()));
  }
  report.FileTree(scratch.Path("a.stg").c_str());
  InterfaceRef<IStorage> root;
  if (FAILED(OpenForReading(report, scratch, "a.stg", &root))) return;
  report.Call("GetConvertStg(read-only)", GetConvertStg(root.Get()));
  // The documentation answers a storage the caller may not write with STG_E_ACCESSDENIED.
  report.Documented("SetConvertStg(read-only, TRUE)", "STG_E_ACCESSDENIED",
                    ResultName(SetConvertStg(root.Get(), TRUE)));
  report.Documented("SetConvertStg(read-only, FALSE)", "STG_E_ACCESSDENIED",
                    ResultName(SetConvertStg(root.Get(), FALSE)));
  InterfaceRef<IStorage> child;
  if (FAILED(report.Call("OpenStorage(fresh, read)",
                         root->OpenStorage(Wide("fresh").c_str(), nullptr, kReadChild, nullptr, 0,
                                           child.Address())))) {
    return;
  }
  report.Call("GetConvertStg(read-only fresh)", GetConvertStg(child.Get()));
  report.Documented("SetConvertStg(read-only fresh, FALSE)", "STG_E_ACCESSDENIED",
                    ResultName(SetConvertStg(child.Get(), FALSE)));
}

// \1Ole streams written by hand: what the flag's update keeps of the rest, and short streams.
// An empty stream is left out: the stand-in reads stray memory for the header it lacks, giving
// other bytes in every build (tests/objects pins ours, which reads it as zeros).
void ConvertStreamsByHand(Report& report, const Scratch& scratch) {
  InterfaceRef<IStorage> root;
  if (FAILED(CreateFile(report, scratch, "a.stg", &root))) return;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      // A linked object's flag (0x1), its update option, a reserved word, no moniker, and more.
      {"linked object with more after", Le32(0x02000001) + Le32(0x00000001) + Le32(0x00000003) +
                                            Le32(0x11223344) + Le32(0) +
                                            "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7"},
      {"every flag, 8 bytes", Le32(0x02000001) + Le32(0xFFFFFFFF)},
      {"5 bytes", Le32(0x02000001) + "\x04"},
      {"other version", Le32(0x12345678) + Le32(0x00000004) + std::string(12, '\0')},
  };
  int index = 0;
  for (const auto& c : cases) {
    const InterfaceRef<IStorage> storage =
        CaseStorage(report, root.Get(), c.what, &index, kOle, c.bytes);
    if (!storage) return;
    report.Call("GetConvertStg", GetConvertStg(storage.Get()));
    report.Call("SetConvertStg(TRUE)", SetConvertStg(storage.Get(), TRUE));
    Dump(report, storage.Get(), kOle, "\\1Ole");
    report.Call("GetConvertStg", GetConvertStg(storage.Get()));
    report.Call("SetConvertStg(FALSE)", SetConvertStg(storage.Get(), FALSE));
    Dump(report, storage.Get(), kOle, "\\1Ole");
  }
}

constexpr Probe kProbes[] = {
    {"class-of-storage", ClassOfStorage},
    {"class-in-stream", ClassInStream},
    {"format-and-user-type", FormatAndUserType},
    {"format-details", FormatDetails},
    {"format-streams-by-hand", FormatStreamsByHand},
    {"convert-flag", ConvertFlag},
    {"convert-streams-by-hand", ConvertStreamsByHand},
};

}  // namespace

std::span<const Probe> ClassStreamProbes() { return kProbes; }

}  // namespace morvanite::conformance
