// StgIsStorageFile, StgCreateStorageEx and StgOpenStorageEx: which files count as compound files,
// which formats, interfaces, options and other arguments the extended entry points take, and the
// version 4 file that a 4096-byte sector size makes.
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

// STGM_CREATE replaces a file that is already at the path; without it a creation over an existing
// file is refused, which CreateArguments tries on purpose. No transaction bit is set, so the
// storage is in direct mode.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// Storages and streams inside a compound file have to be opened STGM_SHARE_EXCLUSIVE, so a laxer
// sharing mode here would fail in CreateStream and CreateStorage. The same bits serve to open a
// whole file for writing.
constexpr DWORD kChild = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// Other readers stay welcome beside this open, but a writer does not. A read-write open of the
// same file must therefore wait until the object opened with this mode is released.
constexpr DWORD kRead = STGM_READ | STGM_SHARE_DENY_WRITE;
constexpr DWORD kNoBuffering = 0x20000000;  // FILE_FLAG_NO_BUFFERING, the one documented attribute

// An interface no storage offers.
constexpr IID kMadeUpIid = {
    0x6d6f7276, 0x616e, 0x6974, {0x65, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};

// Every format value around the defined ones, and the interfaces a caller may ask for.
constexpr struct {
  // Goes into the report line and, in CreateFormats, into the file name too, so it must be unique
  // in the table and hold no character a file name refuses.
  const char* label;
  DWORD format;
} kFormats[] = {{"STGFMT_STORAGE", STGFMT_STORAGE},
                {"STGFMT_NATIVE", STGFMT_NATIVE},
                {"2", 2},
                {"STGFMT_FILE", STGFMT_FILE},
                {"STGFMT_ANY", STGFMT_ANY},
                {"STGFMT_DOCFILE", STGFMT_DOCFILE},
                {"6", 6}};
constexpr struct {
  const char* label;
  // A pointer rather than a copy, so that OpenArguments can tell IID_IStorage and IID_IUnknown
  // from the rest by comparing addresses.
  const IID* iid;
} kIids[] = {{"IID_IStorage", &IID_IStorage},
             {"IID_IUnknown", &IID_IUnknown},
             {"IID_IStream", &IID_IStream},
             {"IID_IEnumSTATSTG", &IID_IEnumSTATSTG},
             {"made-up", &kMadeUpIid}};

// A null out pointer beside another fault (a sector size of 1024): which check comes first.
constexpr struct {
  const char* label;
  // True sends mode 0 in place of the loop's usual mode, which is kCreate in CreateArguments and
  // kRead in OpenArguments.
  bool mode_zero;
  DWORD format;
  // True passes the calling probe's options with the 1024-byte sector; false passes null options.
  bool odd_sector;
} kNullOut[] = {
    {"null out", false, STGFMT_DOCFILE, false},
    {"null out, STGFMT_FILE", false, STGFMT_FILE, false},
    {"null out, sector 1024", false, STGFMT_DOCFILE, true},
    {"null out, mode 0", true, STGFMT_DOCFILE, false},
};

// Binary mode keeps the bytes as given: text mode would turn the newline of text.txt into two
// bytes. An existing file is truncated. A failed open is silent here and shows up later, when the
// probe asks about a file that is not there.
void WriteHostFile(const std::string& path, std::string_view bytes) {
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

// The eight bytes a compound file starts with. IsStorageFile writes them alone, cut to seven,
// padded with zeros and moved away from the start, to find how much of a header the check wants.
constexpr std::string_view kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// The header fields that say which version a file is, read beside the API.
void HeaderVersion(Report& report, const Scratch& scratch, std::string_view name) {
  // Room up to and including offset 0x1F, the last byte used below.
  std::array<unsigned char, 0x20> head{};
  std::size_t got = 0;
  if (std::FILE* file = std::fopen(scratch.HostPath(name).c_str(), "rb")) {
    got = std::fread(head.data(), 1, head.size(), file);
    std::fclose(file);
  }
  // A file that is absent, cannot be opened or is shorter than 32 bytes gives the same answer. A
  // storage still open exclusively would also end up here, so callers release theirs first.
  if (got < head.size()) {
    report.Value("  header", "missing");
    return;
  }
  // Both fields are little-endian 16-bit numbers, low byte first: bytes 04 00 give 4 | 0 << 8 = 4.
  // The shift binds tighter than the bitwise or, so no parentheses are needed.
  report.Value("  major version", head[0x1A] | head[0x1B] << 8);
  // The sector size is 1 << shift: 9 means 512 bytes, as in a version 3 file, and 12 means 4096,
  // as in version 4.
  report.Value("  sector shift", head[0x1E] | head[0x1F] << 8);
}

// Whether the call left a file, and what kind.
void FileLeft(Report& report, const OleString& path) {
  // S_OK means a compound file, S_FALSE a file of another kind, and an error that nothing could be
  // opened. Ask after the storage is released, or the answer may be about sharing instead of
  // content.
  report.Call("  StgIsStorageFile", StgIsStorageFile(path.c_str()));
}

// The object an extended call handed out: released, after saying whether it is there.
void ReleaseOut(Report& report, HRESULT hr, void* out) {
  // A failed COM call should null its out pointer. The callers fill it with a non-null address
  // beforehand, so a null found here was written by the call itself. Any other value is reported
  // as untouched.
  if (FAILED(hr)) {
    report.Documented("  out pointer", "null", out == nullptr ? "null" : "untouched");
  } else if (out == nullptr) {
    report.Value("  out pointer", "null");
  }
  // After a failure the pointer may still be the caller's filler address, which is no COM object,
  // so Release depends on success as well as on a non-null value. The cast holds because a COM
  // interface pointer can be used as its IUnknown base.
  if (SUCCEEDED(hr) && out != nullptr) static_cast<IUnknown*>(out)->Release();
}

// Reports the result, checks the out pointer and lets go of the object before returning. The
// caller gets just the HRESULT and finds the file closed, so it can read the header or call
// FileLeft at once.
HRESULT CreateEx(Report& report, std::string_view what, const OLECHAR* path, DWORD mode,
                 DWORD format, DWORD attrs, STGOPTIONS* options, PSECURITY_DESCRIPTOR security,
                 REFIID riid) {
  // The address is never used as an object; it is a known non-null value that lets ReleaseOut see
  // whether a failing call cleared the pointer.
  void* out = &report;  // anything but null
  const HRESULT hr = report.Call(
      what, StgCreateStorageEx(path, mode, format, attrs, options, security, riid, &out));
  ReleaseOut(report, hr, out);
  return hr;
}

// The opening twin of CreateEx, with the same promise: nothing stays open on return, so successive
// calls on one file do not meet each other's sharing modes.
HRESULT OpenEx(Report& report, std::string_view what, const OLECHAR* path, DWORD mode, DWORD format,
               DWORD attrs, STGOPTIONS* options, PSECURITY_DESCRIPTOR security, REFIID riid) {
  void* out = &report;
  const HRESULT hr =
      report.Call(what, StgOpenStorageEx(path, mode, format, attrs, options, security, riid, &out));
  ReleaseOut(report, hr, out);
  return hr;
}

// Leaves a closed file with one empty stream "S", made through the plain entry point and so with
// 512-byte sectors. Failures are not reported here; they surface in the probe that uses the file.
void MakeCompoundFile(const OleString& path) {
  InterfaceRef<IStorage> root;
  if (SUCCEEDED(StgCreateDocfile(path.c_str(), kCreate, 0, root.Address()))) {
    // Declared inside the block so that the stream is released before its root.
    InterfaceRef<IStream> stream;
    root->CreateStream(Wide("S").c_str(), kChild, 0, 0, stream.Address());
  }
}

// Each host file differs from a real compound file in one respect, so the answers together outline
// what the function looks at: length, signature, place of the signature, or the rest of the
// header.
void IsStorageFile(Report& report, const Scratch& scratch) {
  MakeCompoundFile(scratch.Path("compound.stg"));
  WriteHostFile(scratch.HostPath("text.txt"), "not a compound file\n");
  // 600 bytes is more than a 512-byte header, so being too short cannot be the reason for refusing
  // this one, as it could be for the 20 bytes of text.txt.
  WriteHostFile(scratch.HostPath("long.txt"), std::string(600, 'x'));
  WriteHostFile(scratch.HostPath("empty.bin"), "");
  WriteHostFile(scratch.HostPath("signature.bin"), kSignature);
  WriteHostFile(scratch.HostPath("part-signature.bin"), kSignature.substr(0, 7));
  // 8 + 504 = 512 bytes, a header's full length with a correct signature and zeros in all other
  // fields. An answer of S_OK would show that the signature alone decides.
  WriteHostFile(scratch.HostPath("signature-then-zeros.bin"),
                std::string(kSignature) + std::string(504, '\0'));
  // The signature sits at offset 512, past the first sector, where a check of the file's start
  // does not find it.
  WriteHostFile(scratch.HostPath("long-then-signature.bin"),
                std::string(512, 'x') + std::string(kSignature));
  // The overload taking an error code does not throw; if the directory cannot be made, the call on
  // it below shows that.
  std::error_code error;
  std::filesystem::create_directory(scratch.HostPath("directory"), error);
  // All names but missing.stg were written above; that one gives the answer for a file that is
  // absent from a directory that exists.
  for (const char* name :
       {"compound.stg", "text.txt", "long.txt", "empty.bin", "signature.bin", "part-signature.bin",
        "signature-then-zeros.bin", "long-then-signature.bin", "missing.stg"}) {
    report.Call(std::string("StgIsStorageFile(") + name + ")",
                StgIsStorageFile(scratch.Path(name).c_str()));
  }
  // The stand-in answers STG_E_FILENOTFOUND for every name it cannot open; the function is
  // documented to pass the file system's error on, and a bad name as STG_E_INVALIDNAME.
  report.Documented("StgIsStorageFile(directory)", "STG_E_ACCESSDENIED",
                    ResultName(StgIsStorageFile(scratch.Path("directory").c_str())));
  // Here the parent directory is absent, not just the last name, which the file system reports as
  // a different error.
  report.Documented("StgIsStorageFile(missing-directory\\a.stg)", "STG_E_PATHNOTFOUND",
                    ResultName(StgIsStorageFile(scratch.Path("missing-directory\\a.stg").c_str())));
  report.Documented("StgIsStorageFile(null)", "STG_E_INVALIDNAME",
                    ResultName(StgIsStorageFile(nullptr)));
  // A file open for reading elsewhere is read beside that open.
  const OleString held = scratch.Path("held.stg");
  MakeCompoundFile(held);
  // Has to live until the last call of the function, since releasing it would end the open that
  // the question is about.
  InterfaceRef<IStorage> root;
  report.Call("StgOpenStorage(held.stg, read)",
              StgOpenStorage(held.c_str(), nullptr, kRead, nullptr, 0, root.Address()));
  report.Call("StgIsStorageFile(held.stg)", StgIsStorageFile(held.c_str()));
}

// Null options leave the sector size to the implementation, so the header shows which version a
// format gets by default.
void CreateFormats(Report& report, const Scratch& scratch) {
  for (const auto& format : kFormats) {
    // A separate file for each format, so that what FileLeft finds can only come from this round's
    // call.
    const std::string name = std::string(format.label) + ".stg";
    const OleString path = scratch.Path(name);
    if (SUCCEEDED(CreateEx(report, std::string("StgCreateStorageEx(") + format.label + ")",
                           path.c_str(), kCreate, format.format, 0, nullptr, nullptr,
                           IID_IStorage))) {
      HeaderVersion(report, scratch, name);
    }
    // Asked after failures too: a refused call may have created the file before it gave up.
    FileLeft(report, path);
  }
}

void CreateInterfaces(Report& report, const Scratch& scratch) {
  for (const auto& iid : kIids) {
    const OleString path = scratch.Path(std::string(iid.label) + ".stg");
    // An interface the storage lacks can be refused before or after the file is made; the FileLeft
    // line that follows tells the two apart.
    CreateEx(report, std::string("StgCreateStorageEx(") + iid.label + ")", path.c_str(), kCreate,
             STGFMT_DOCFILE, 0, nullptr, nullptr, *iid.iid);
    FileLeft(report, path);
  }
  // What IID_IUnknown hands out is the storage.
  void* out = nullptr;
  // Calls the function directly because CreateEx would release the object before QueryInterface
  // could be tried on it.
  if (SUCCEEDED(StgCreateStorageEx(scratch.Path("unknown.stg").c_str(), kCreate, STGFMT_DOCFILE, 0,
                                   nullptr, nullptr, IID_IUnknown, &out))) {
    InterfaceRef<IStorage> root;
    report.Call("QueryInterface(IID_IStorage) of the IID_IUnknown",
                static_cast<IUnknown*>(out)->QueryInterface(
                    IID_IStorage, reinterpret_cast<void**>(root.Address())));
    // Gives back the reference from the creating call. The one from QueryInterface belongs to
    // root, which drops it at the end of the block.
    static_cast<IUnknown*>(out)->Release();
  }
}

// Holds a file name rather than a path because the table is constexpr and the scratch directory is
// known only at run time; Options joins the two.
struct OptionsCase {
  const char* label;
  DWORD format;
  // Goes to usVersion, which tells the callee how much of the structure to read: the template name
  // belongs to version 2 and later.
  USHORT version;
  USHORT reserved;
  // 512 and 4096 are the sizes the format defines; the other rows lie below, between or above
  // them, and 4095 misses by one.
  ULONG sector_size;
  const char* template_name;  // a file name under the probe's scratch, or null

  // The structure, naming the template file at template_path when there is one.
  STGOPTIONS Options(const OleString& template_path) const {
    // The result points into template_path without copying it, so the caller's string must outlive
    // the API call. The initializers follow the member order of STGOPTIONS, and whether there is a
    // template is decided by template_name, not by an empty path.
    return {version, reserved, sector_size,
            template_name == nullptr ? nullptr : template_path.c_str()};
  }
};

// Both calls take every one of these (the template names a file beside the probe's own).
constexpr OptionsCase kOptionsCases[] = {
    {"v1 512", STGFMT_DOCFILE, 1, 0, 512, nullptr},
    {"v2 512", STGFMT_DOCFILE, 2, 0, 512, nullptr},
    {"v1 4096", STGFMT_DOCFILE, 1, 0, 4096, nullptr},
    {"v2 4096", STGFMT_DOCFILE, 2, 0, 4096, nullptr},
    {"storage v1 4096", STGFMT_STORAGE, 1, 0, 4096, nullptr},
    {"any v1 4096", STGFMT_ANY, 1, 0, 4096, nullptr},
    {"v0 512", STGFMT_DOCFILE, 0, 0, 512, nullptr},
    {"v3 512", STGFMT_DOCFILE, 3, 0, 512, nullptr},
    {"v0 4096", STGFMT_DOCFILE, 0, 0, 4096, nullptr},
    {"v3 4096", STGFMT_DOCFILE, 3, 0, 4096, nullptr},
    {"v1 reserved 1", STGFMT_DOCFILE, 1, 1, 512, nullptr},
    {"v1 0", STGFMT_DOCFILE, 1, 0, 0, nullptr},
    {"v1 256", STGFMT_DOCFILE, 1, 0, 256, nullptr},
    {"v1 1024", STGFMT_DOCFILE, 1, 0, 1024, nullptr},
    {"v1 2048", STGFMT_DOCFILE, 1, 0, 2048, nullptr},
    {"v1 4095", STGFMT_DOCFILE, 1, 0, 4095, nullptr},
    {"v1 8192", STGFMT_DOCFILE, 1, 0, 8192, nullptr},
    {"v1 65536", STGFMT_DOCFILE, 1, 0, 65536, nullptr},
    {"v2 512 template", STGFMT_DOCFILE, 2, 0, 512, "template.stg"},
    {"v2 512 missing template", STGFMT_DOCFILE, 2, 0, 512, "missing.stg"},
    {"v1 512 template", STGFMT_DOCFILE, 1, 0, 512, "template.stg"},
    {"storage v2 512 template", STGFMT_STORAGE, 2, 0, 512, "template.stg"},
};

void CreateOptions(Report& report, const Scratch& scratch) {
  // Must exist before the loop, as several rows name it. No row overwrites it: the one labelled
  // "v2 512 template" creates "v2 512 template.stg".
  MakeCompoundFile(scratch.Path("template.stg"));
  for (const OptionsCase& c : kOptionsCases) {
    const std::string name = std::string(c.label) + ".stg";
    const OleString path = scratch.Path(name);
    // A named local, not a temporary, because options keeps a pointer into it until CreateEx has
    // returned.
    const OleString template_path =
        c.template_name == nullptr ? OleString() : scratch.Path(c.template_name);
    STGOPTIONS options = c.Options(template_path);
    if (SUCCEEDED(CreateEx(report, std::string("StgCreateStorageEx(") + c.label + ")", path.c_str(),
                           kCreate, c.format, 0, &options, nullptr, IID_IStorage))) {
      HeaderVersion(report, scratch, name);
    }
    FileLeft(report, path);
  }
}

void CreateArguments(Report& report, const Scratch& scratch) {
  // Passed for its address: the case needs a non-null descriptor pointer.
  std::array<unsigned char, 256> security{};  // a descriptor's room, all zero
  STGOPTIONS v4{1, 0, 4096, nullptr};
  STGOPTIONS odd{1, 0, 1024, nullptr};
  // Local to the function, unlike the other tables, because its rows point at v4, odd and security
  // above.
  const struct {
    const char* label;
    DWORD mode;
    DWORD format;
    DWORD attrs;
    STGOPTIONS* options;
    PSECURITY_DESCRIPTOR security;
  } kCases[] = {
      {"attrs 1", kCreate, STGFMT_DOCFILE, 1, nullptr, nullptr},
      {"attrs no buffering", kCreate, STGFMT_DOCFILE, kNoBuffering, nullptr, nullptr},
      {"attrs no buffering v4", kCreate, STGFMT_DOCFILE, kNoBuffering, &v4, nullptr},
      {"attrs 0x80000000", kCreate, STGFMT_DOCFILE, 0x80000000, nullptr, nullptr},
      {"security descriptor", kCreate, STGFMT_DOCFILE, 0, nullptr, security.data()},
      {"mode 0", 0, STGFMT_DOCFILE, 0, nullptr, nullptr},
      {"read-write, deny write", STGM_CREATE | STGM_READWRITE | STGM_SHARE_DENY_WRITE,
       STGFMT_DOCFILE, 0, nullptr, nullptr},
      {"mode bit 0x8", kCreate | 0x8, STGFMT_DOCFILE, 0, nullptr, nullptr},
      // Which check comes first.
      {"mode 0, STGFMT_FILE", 0, STGFMT_FILE, 0, nullptr, nullptr},
      {"mode 0, attrs 1", 0, STGFMT_DOCFILE, 1, nullptr, nullptr},
      {"mode 0, sector 1024", 0, STGFMT_DOCFILE, 0, &odd, nullptr},
      {"STGFMT_FILE, sector 1024", kCreate, STGFMT_FILE, 0, &odd, nullptr},
      {"attrs 1, sector 1024", kCreate, STGFMT_DOCFILE, 1, &odd, nullptr},
  };
  for (const auto& c : kCases) {
    const OleString path = scratch.Path(std::string(c.label) + ".stg");
    // Rows with two faults are read against the rows with one. If "mode 0, attrs 1" gives the code
    // of "mode 0" and "attrs 1" gives another, the mode was checked first.
    CreateEx(report, std::string("StgCreateStorageEx(") + c.label + ")", path.c_str(), c.mode,
             c.format, c.attrs, c.options, c.security, IID_IStorage);
    FileLeft(report, path);
  }
  // The rows share one path, so the single FileLeft after the loop tells whether any of them left
  // a file.
  const OleString null_out = scratch.Path("null-out.stg");
  for (const auto& c : kNullOut) {
    // Not through CreateEx, which passes the address of its own variable and so cannot send a null
    // out pointer. There is no object to release either.
    report.Call(std::string("StgCreateStorageEx(") + c.label + ")",
                StgCreateStorageEx(null_out.c_str(), c.mode_zero ? 0 : kCreate, c.format, 0,
                                   c.odd_sector ? &odd : nullptr, nullptr, IID_IStorage, nullptr));
  }
  FileLeft(report, null_out);
  // Over a file that is there: only with STGM_CREATE, and the new one may be of the other version.
  const OleString there = scratch.Path("there.stg");
  // Starts as a 512-byte-sector file holding stream "S", so both the version and the contents can
  // be seen to change or stay.
  MakeCompoundFile(there);
  CreateEx(report, "StgCreateStorageEx(there.stg, no STGM_CREATE)", there.c_str(),
           STGM_READWRITE | STGM_SHARE_EXCLUSIVE, STGFMT_DOCFILE, 0, nullptr, nullptr,
           IID_IStorage);
  // Stream "S" still in the listing means the refused call left the old file alone.
  report.FileTree(there.c_str());
  CreateEx(report, "StgCreateStorageEx(there.stg, STGM_CREATE, v4)", there.c_str(), kCreate,
           STGFMT_DOCFILE, 0, &v4, nullptr, IID_IStorage);
  HeaderVersion(report, scratch, "there.stg");
  // The new root was given no elements, so a listing that still has "S" would mean the old
  // contents survived.
  report.FileTree(there.c_str());
}

// Bytes that differ from one offset to the next, so a misplaced sector shows in the checksum.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // The sequence repeats after 251 bytes, a prime that divides no sector size, so neighbouring
  // sectors start differently. With seed 1, offset 0 holds 1, offset 64 holds 449 % 251 = 198 and
  // offset 512 holds 3585 % 251 = 71.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 251);
  return bytes;
}

// The seed sets streams apart, so bytes taken from another stream's sectors do not pass for the
// right ones. The stream is released on return, before the caller goes on with the storage.
void WriteStream(Report& report, IStorage* storage, std::string_view name, std::size_t size,
                 unsigned seed) {
  InterfaceRef<IStream> stream;
  if (FAILED(
          report.Call("CreateStream(" + std::string(name) + ")",
                      storage->CreateStream(Wide(name).c_str(), kChild, 0, 0, stream.Address())))) {
    return;
  }
  const std::string bytes = Pattern(size, seed);
  ULONG written = 0;
  report.Call("  Write", stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
  // Printed beside the result because a write can report success and still store fewer bytes; it
  // stays 0 if the call never sets it.
  report.Value("  written", written);
}

void Version4RoundTrip(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("v4.stg");
  STGOPTIONS options{1, 0, 4096, nullptr};
  {
    InterfaceRef<IStorage> root;
    if (FAILED(report.Call(
            "StgCreateStorageEx(v4)",
            StgCreateStorageEx(path.c_str(), kCreate, STGFMT_DOCFILE, 0, &options, nullptr,
                               IID_IStorage, reinterpret_cast<void**>(root.Address()))))) {
      // The failure is already in the report, and the later steps all need this file.
      return;
    }
    // 100 bytes is under the format's 4096-byte cutoff, so this stream lives in the mini stream.
    WriteStream(report, root.Get(), "small", 100, 1);
    // 10000 bytes is over the cutoff and takes sectors of its own, three of 4096 bytes. The 5000
    // bytes of "inner" take two.
    WriteStream(report, root.Get(), "large", 10000, 2);
    InterfaceRef<IStorage> child;
    if (SUCCEEDED(report.Call("CreateStorage(D)", root->CreateStorage(Wide("D").c_str(), kChild, 0,
                                                                      0, child.Address())))) {
      WriteStream(report, child.Get(), "inner", 5000, 3);
    }
  }
  // Placed after the block so that the exclusive root is gone and the host can open the file.
  HeaderVersion(report, scratch, "v4.stg");
  {
    InterfaceRef<IStorage> root;
    // No options are given: the header itself tells the sector size when a file is opened.
    if (SUCCEEDED(report.Call(
            "StgOpenStorageEx(v4)",
            StgOpenStorageEx(path.c_str(), kRead, STGFMT_DOCFILE, 0, nullptr, nullptr, IID_IStorage,
                             reinterpret_cast<void**>(root.Address()))))) {
      report.Tree(root.Get());
    }
  }
  // Changed through the plain entry point, it stays a version 4 file.
  {
    // The reading root above denies writers, so its block had to end before this read-write open.
    InterfaceRef<IStorage> root;
    if (SUCCEEDED(report.Call(
            "StgOpenStorage(v4, read-write)",
            StgOpenStorage(path.c_str(), nullptr, kChild, nullptr, 0, root.Address())))) {
      // 70000 bytes need 18 sectors of 4096 bytes (17 hold 69632), so the file has to grow.
      // Destroying "small" afterwards frees space in the mini stream, which exercises the other
      // kind of allocation.
      WriteStream(report, root.Get(), "later", 70000, 4);
      report.Call("DestroyElement(small)", root->DestroyElement(Wide("small").c_str()));
    }
  }
  HeaderVersion(report, scratch, "v4.stg");
  report.FileTree(path.c_str());
}

void OpenFormats(Report& report, const Scratch& scratch) {
  const OleString compound = scratch.Path("compound.stg");
  MakeCompoundFile(compound);
  // Longer than a header but without the signature, so it is refused for its content and not for
  // its length.
  WriteHostFile(scratch.HostPath("text.txt"), std::string(600, 'x'));
  const OleString text = scratch.Path("text.txt");
  const OleString missing = scratch.Path("missing.stg");
  for (const auto& format : kFormats) {
    const std::string label = format.label;
    // Compound, plain and absent file are tried under the same format in turn, so a code that is
    // the same for all three comes from the format and not from the file.
    OpenEx(report, "StgOpenStorageEx(compound, " + label + ")", compound.c_str(), kRead,
           format.format, 0, nullptr, nullptr, IID_IStorage);
    OpenEx(report, "StgOpenStorageEx(text, " + label + ")", text.c_str(), kRead, format.format, 0,
           nullptr, nullptr, IID_IStorage);
    OpenEx(report, "StgOpenStorageEx(missing, " + label + ")", missing.c_str(), kRead,
           format.format, 0, nullptr, nullptr, IID_IStorage);
  }
}

void OpenArguments(Report& report, const Scratch& scratch) {
  STGOPTIONS odd{1, 0, 1024, nullptr};
  const OleString compound = scratch.Path("compound.stg");
  // One file serves nearly the whole probe, which works because each open is released before the
  // next one starts.
  MakeCompoundFile(compound);
  // The stand-in hands out its storage whatever interface is asked; the storage is documented to
  // answer the interface riid names, and what offers none of these is E_NOINTERFACE.
  for (const auto& iid : kIids) {
    // Starts at null here, since this loop compares the result with the documented one instead of
    // checking what happens to the pointer.
    void* out = nullptr;
    const HRESULT hr = StgOpenStorageEx(compound.c_str(), kRead, STGFMT_DOCFILE, 0, nullptr,
                                        nullptr, *iid.iid, &out);
    report.Documented(
        std::string("StgOpenStorageEx(") + iid.label + ")",
        iid.iid == &IID_IUnknown || iid.iid == &IID_IStorage ? "S_OK" : "E_NOINTERFACE",
        ResultName(hr));
    if (SUCCEEDED(hr) && out != nullptr) static_cast<IUnknown*>(out)->Release();
  }
  for (const OptionsCase& c : kOptionsCases) {
    const OleString template_path =
        c.template_name == nullptr ? OleString() : scratch.Path(c.template_name);
    STGOPTIONS options = c.Options(template_path);
    // The file has 512-byte sectors, so the 4096 rows name a size that is not the file's own, and
    // the results show whether an open minds that.
    OpenEx(report, std::string("StgOpenStorageEx(options ") + c.label + ")", compound.c_str(),
           kRead, c.format, 0, &options, nullptr, IID_IStorage);
  }
  std::array<unsigned char, 256> security{};
  OpenEx(report, "StgOpenStorageEx(attrs 1)", compound.c_str(), kRead, STGFMT_DOCFILE, 1, nullptr,
         nullptr, IID_IStorage);
  OpenEx(report, "StgOpenStorageEx(attrs no buffering)", compound.c_str(), kRead, STGFMT_DOCFILE,
         kNoBuffering, nullptr, nullptr, IID_IStorage);
  OpenEx(report, "StgOpenStorageEx(security descriptor)", compound.c_str(), kRead, STGFMT_DOCFILE,
         0, nullptr, security.data(), IID_IStorage);
  // Mode 0 is a direct read that names no sharing mode. A root needs one, and even
  // STGM_SHARE_DENY_NONE is a non-zero bit.
  OpenEx(report, "StgOpenStorageEx(mode 0)", compound.c_str(), 0, STGFMT_DOCFILE, 0, nullptr,
         nullptr, IID_IStorage);
  // An exclusive open also shows that the calls before it left nothing open on the file.
  OpenEx(report, "StgOpenStorageEx(read-write, exclusive)", compound.c_str(), kChild,
         STGFMT_DOCFILE, 0, nullptr, nullptr, IID_IStorage);
  for (const auto& c : kNullOut) {
    report.Call(std::string("StgOpenStorageEx(") + c.label + ")",
                StgOpenStorageEx(compound.c_str(), c.mode_zero ? 0 : kRead, c.format, 0,
                                 c.odd_sector ? &odd : nullptr, nullptr, IID_IStorage, nullptr));
  }
  // Pairs of faults again, to be compared with the single faults above.
  OpenEx(report, "StgOpenStorageEx(mode 0, STGFMT_FILE)", compound.c_str(), 0, STGFMT_FILE, 0,
         nullptr, nullptr, IID_IStorage);
  OpenEx(report, "StgOpenStorageEx(mode 0, attrs 1)", compound.c_str(), 0, STGFMT_DOCFILE, 1,
         nullptr, nullptr, IID_IStorage);
  // Sets a bad argument against an absent file, which tells whether the arguments are checked
  // before the file is looked for.
  OpenEx(report, "StgOpenStorageEx(missing, attrs 1)", scratch.Path("missing.stg").c_str(), kRead,
         STGFMT_DOCFILE, 1, nullptr, nullptr, IID_IStorage);
  OpenEx(report, "StgOpenStorageEx(null name)", nullptr, kRead, STGFMT_DOCFILE, 0, nullptr, nullptr,
         IID_IStorage);
  // A version 4 file opens whatever sector size the options name.
  const OleString v4 = scratch.Path("v4.stg");
  // Used twice: to create the file, and below as the options that match its sector size.
  STGOPTIONS create{1, 0, 4096, nullptr};
  CreateEx(report, "StgCreateStorageEx(v4)", v4.c_str(), kCreate, STGFMT_DOCFILE, 0, &create,
           nullptr, IID_IStorage);
  STGOPTIONS open512{1, 0, 512, nullptr};
  OpenEx(report, "StgOpenStorageEx(v4, options v1 512)", v4.c_str(), kRead, STGFMT_DOCFILE, 0,
         &open512, nullptr, IID_IStorage);
  OpenEx(report, "StgOpenStorageEx(v4, options v1 4096)", v4.c_str(), kRead, STGFMT_DOCFILE, 0,
         &create, nullptr, IID_IStorage);
}

constexpr Probe kProbes[] = {
    {"is-storage-file", IsStorageFile},      {"create-formats", CreateFormats},
    {"create-interfaces", CreateInterfaces}, {"create-options", CreateOptions},
    {"create-arguments", CreateArguments},   {"version-4-round-trip", Version4RoundTrip},
    {"open-formats", OpenFormats},           {"open-arguments", OpenArguments},
};

}  // namespace

// The span refers to a namespace-scope array, so it stays valid for the whole run.
std::span<const Probe> StorageExProbes() { return kProbes; }

}  // namespace morvanite::conformance
