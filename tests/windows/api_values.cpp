// api_values: prints the value of every constant, identifier and type width the system takes from
// the platform, one "NAME VALUE" a line. Built against the Windows headers and against our own,
// for the same pointer width, the two outputs must be equal.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/com.h"

namespace {

// Prints in decimal. Every value is widened to unsigned long long first, so one format fits
// whatever type a header gives the constant.
void Value(const char* name, unsigned long long value) { std::printf("%s %llu\n", name, value); }

// Prints the 32 bits in hex, so a failure shows its usual form, E_FAIL as 0x80004005. The cast
// makes the argument fit PRIX32 whether HRESULT is declared as long or int.
void Code(const char* name, HRESULT hr) {
  std::printf("%s 0x%08" PRIX32 "\n", name, static_cast<std::uint32_t>(hr));
}

// Prints field by field rather than as raw memory, so IID_IUnknown gives
// {00000000-0000-0000-C000-000000000046}. The casts even out headers that declare Data1 as long or
// as int.
void Guid(const char* name, const GUID& g) {
  std::printf("%s {%08" PRIX32 "-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\n", name,
              static_cast<std::uint32_t>(g.Data1), static_cast<unsigned>(g.Data2),
              static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
              g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

// In an unsigned type -1 wraps to the largest value and is not below zero. This works for
// character types as well.
template <typename T>
constexpr bool kSigned = static_cast<T>(-1) < static_cast<T>(0);

}  // namespace

// The # operator takes the argument as written, so STGM_READ is printed by name even where a
// header defines it as a macro; the cast then uses its value. Calling this through another macro
// would expand the name first. A negative value would print as its 64-bit wrap-around.
#define VALUE(name) Value(#name, static_cast<unsigned long long>(name))
#define CODE(name) Code(#name, name)
#define GUID_OF(name) Guid(#name, name)
// Size and signedness together, as a type of the right width but the wrong sign would compare and
// widen differently.
#define TYPE(name) \
  std::printf("%s size=%zu signed=%d\n", #name, sizeof(name), kSigned<name> ? 1 : 0)
// For structures and pointers, where kSigned would not compile or has no meaning.
#define SIZE(name) std::printf("%s size=%zu\n", #name, sizeof(name))
#define OFFSET(type, member) \
  std::printf("%s.%s offset=%zu\n", #type, #member, offsetof(type, member))

// The output follows the order of these lines, so an entry is added once, here, for both builds,
// and its name must exist in both sets of headers.
int main() {
  TYPE(HRESULT);
  TYPE(ULONG);
  TYPE(LONG);
  TYPE(DWORD);
  TYPE(WORD);
  TYPE(BYTE);
  TYPE(BOOL);
  TYPE(USHORT);
  TYPE(SHORT);
  TYPE(VARTYPE);
  TYPE(ULONGLONG);
  TYPE(LONGLONG);
  TYPE(OLECHAR);
  TYPE(WCHAR);
  SIZE(LARGE_INTEGER);
  SIZE(ULARGE_INTEGER);
  SIZE(FILETIME);
  SIZE(GUID);
  // The size varies with the pointer in pwcsName, 80 bytes with 64-bit pointers and 72 with 32-bit
  // ones, which is why only builds of equal width can be compared.
  SIZE(STATSTG);
  OFFSET(STATSTG, pwcsName);
  OFFSET(STATSTG, type);
  // cbSize is a 64-bit integer aligned to 8. With 64-bit pointers the name fills bytes 0 to 7 and
  // type 8 to 11, then four bytes of padding put cbSize at 16; with 32-bit pointers it follows
  // directly at 8.
  OFFSET(STATSTG, cbSize);
  OFFSET(STATSTG, mtime);
  OFFSET(STATSTG, ctime);
  OFFSET(STATSTG, atime);
  OFFSET(STATSTG, grfMode);
  OFFSET(STATSTG, grfLocksSupported);
  OFFSET(STATSTG, clsid);
  OFFSET(STATSTG, grfStateBits);
  OFFSET(STATSTG, reserved);
  SIZE(STGOPTIONS);
  OFFSET(STGOPTIONS, usVersion);
  OFFSET(STGOPTIONS, reserved);
  OFFSET(STGOPTIONS, ulSectorSize);
  OFFSET(STGOPTIONS, pwcsTemplateFile);
  SIZE(PSECURITY_DESCRIPTOR);
  SIZE(VARIANT);
  OFFSET(VARIANT, vt);
  {
    // V_UNKNOWN and V_I4 reach the members however a header names the unions around them, so the
    // offsets are measured from addresses instead of with offsetof. Both members share one union
    // and so give the same offset.
    VARIANT v{};
    const auto base = reinterpret_cast<const unsigned char*>(&v);
    std::printf("VARIANT.punkVal offset=%td\n",
                reinterpret_cast<const unsigned char*>(&V_UNKNOWN(&v)) - base);
    std::printf("VARIANT.lVal offset=%td\n",
                reinterpret_cast<const unsigned char*>(&V_I4(&v)) - base);
  }
  // The eight letters and the terminator make 9. A literal whose characters were not as wide as
  // OLECHAR would give another number.
  std::printf("OLESTR %zu\n", sizeof(OLESTR("kelpdata")) / sizeof(OLECHAR));

  // Several of these flags are zero, STGM_DIRECT and STGM_READ among them. Each still gets its own
  // line, because the lines go by name and not by value.
  VALUE(STGM_DIRECT);
  VALUE(STGM_TRANSACTED);
  VALUE(STGM_SIMPLE);
  VALUE(STGM_READ);
  VALUE(STGM_WRITE);
  VALUE(STGM_READWRITE);
  VALUE(STGM_SHARE_DENY_NONE);
  VALUE(STGM_SHARE_DENY_READ);
  VALUE(STGM_SHARE_DENY_WRITE);
  VALUE(STGM_SHARE_EXCLUSIVE);
  VALUE(STGM_PRIORITY);
  VALUE(STGM_DELETEONRELEASE);
  VALUE(STGM_NOSCRATCH);
  VALUE(STGM_CREATE);
  VALUE(STGM_CONVERT);
  VALUE(STGM_FAILIFTHERE);
  VALUE(STGM_NOSNAPSHOT);
  VALUE(STGM_DIRECT_SWMR);
  VALUE(STGC_DEFAULT);
  VALUE(STGC_OVERWRITE);
  VALUE(STGC_ONLYIFCURRENT);
  VALUE(STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE);
  VALUE(STGC_CONSOLIDATE);
  VALUE(STGMOVE_MOVE);
  VALUE(STGMOVE_COPY);
  VALUE(STGMOVE_SHALLOWCOPY);
  VALUE(STGFMT_STORAGE);
  VALUE(STGFMT_NATIVE);
  VALUE(STGFMT_FILE);
  VALUE(STGFMT_ANY);
  VALUE(STGFMT_DOCFILE);
  VALUE(STGFMT_DOCUMENT);
  VALUE(STGTY_STORAGE);
  VALUE(STGTY_STREAM);
  VALUE(STGTY_LOCKBYTES);
  VALUE(STGTY_PROPERTY);
  VALUE(STREAM_SEEK_SET);
  VALUE(STREAM_SEEK_CUR);
  VALUE(STREAM_SEEK_END);
  VALUE(STATFLAG_DEFAULT);
  VALUE(STATFLAG_NONAME);
  VALUE(STATFLAG_NOOPEN);
  VALUE(LOCK_WRITE);
  VALUE(LOCK_EXCLUSIVE);
  VALUE(LOCK_ONLYONCE);
  VALUE(CLSCTX_INPROC_SERVER);
  VALUE(CLSCTX_INPROC_HANDLER);
  VALUE(CLSCTX_LOCAL_SERVER);
  VALUE(CLSCTX_REMOTE_SERVER);
  // This and the next two combine the single flags above: CLSCTX_INPROC is 1 | 2, so 3.
  VALUE(CLSCTX_INPROC);
  VALUE(CLSCTX_SERVER);
  VALUE(CLSCTX_ALL);
  VALUE(VT_EMPTY);
  VALUE(VT_NULL);
  VALUE(VT_I4);
  VALUE(VT_UNKNOWN);

  // Similar names can hold different codes: E_ACCESSDENIED is 0x80070005, STG_E_ACCESSDENIED
  // 0x80030005.
  CODE(S_OK);
  CODE(S_FALSE);
  CODE(E_NOTIMPL);
  CODE(E_NOINTERFACE);
  CODE(E_POINTER);
  CODE(E_ABORT);
  CODE(E_FAIL);
  CODE(E_UNEXPECTED);
  CODE(E_ACCESSDENIED);
  CODE(E_HANDLE);
  CODE(E_OUTOFMEMORY);
  CODE(E_INVALIDARG);
  CODE(STG_E_INVALIDFUNCTION);
  CODE(STG_E_FILENOTFOUND);
  CODE(STG_E_PATHNOTFOUND);
  CODE(STG_E_TOOMANYOPENFILES);
  CODE(STG_E_ACCESSDENIED);
  CODE(STG_E_INVALIDHANDLE);
  CODE(STG_E_INSUFFICIENTMEMORY);
  CODE(STG_E_INVALIDPOINTER);
  CODE(STG_E_NOMOREFILES);
  CODE(STG_E_DISKISWRITEPROTECTED);
  CODE(STG_E_SEEKERROR);
  CODE(STG_E_WRITEFAULT);
  CODE(STG_E_READFAULT);
  CODE(STG_E_SHAREVIOLATION);
  CODE(STG_E_LOCKVIOLATION);
  CODE(STG_E_FILEALREADYEXISTS);
  CODE(STG_E_INVALIDPARAMETER);
  CODE(STG_E_MEDIUMFULL);
  CODE(STG_E_ABNORMALAPIEXIT);
  CODE(STG_E_INVALIDHEADER);
  CODE(STG_E_INVALIDNAME);
  CODE(STG_E_UNKNOWN);
  CODE(STG_E_UNIMPLEMENTEDFUNCTION);
  CODE(STG_E_INVALIDFLAG);
  CODE(STG_E_INUSE);
  CODE(STG_E_NOTCURRENT);
  CODE(STG_E_REVERTED);
  CODE(STG_E_CANTSAVE);
  CODE(STG_E_OLDFORMAT);
  CODE(STG_E_OLDDLL);
  CODE(STG_E_SHAREREQUIRED);
  CODE(STG_E_NOTFILEBASEDSTORAGE);
  CODE(STG_E_DOCFILECORRUPT);
  CODE(STG_E_DOCFILETOOLARGE);
  CODE(CLASS_E_NOAGGREGATION);
  CODE(CLASS_E_CLASSNOTAVAILABLE);
  CODE(REGDB_E_READREGDB);
  CODE(REGDB_E_CLASSNOTREG);
  CODE(CO_E_NOTINITIALIZED);
  CODE(CO_E_DLLNOTFOUND);
  CODE(CO_E_ERRORINDLL);
  CODE(DISP_E_BADVARTYPE);

  GUID_OF(GUID_NULL);
  // The same value as GUID_NULL, printed under its own name even where a header makes it an alias.
  GUID_OF(CLSID_NULL);
  GUID_OF(IID_IUnknown);
  GUID_OF(IID_ISequentialStream);
  GUID_OF(IID_IStream);
  GUID_OF(IID_IStorage);
  GUID_OF(IID_IEnumSTATSTG);
  GUID_OF(IID_IClassFactory);

  // The class, clipboard format and convert-flag helpers.
  TYPE(CLIPFORMAT);
  VALUE(TRUE);
  VALUE(FALSE);
  VALUE(CF_TEXT);
  VALUE(CF_BITMAP);
  VALUE(CF_METAFILEPICT);
  VALUE(CF_DIB);
  VALUE(CF_UNICODETEXT);
  VALUE(CF_ENHMETAFILE);
  return 0;
}
