/*
 * Encodes and decodes the stream's bytes. WriteCompObj gathers every field in a Writer's memory
 * buffer and hands the result to the IStream in a single Write. ReadCompObj takes the fields back
 * through a Reader, which counts down the bytes left and checks each length against them, so Start
 * has to come before the first read. Past the header no field has a fixed offset: the order of the
 * calls is the layout, and the two functions must keep to the same one.
 */
#include "platform/own/objects/compobj_stream.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/cfb/format.h"
#include "platform/own/objects/class_id_bytes.h"

namespace morvanite::stg {
namespace {

// Latin-1: each unit up to 0xFF is its byte; the code page cannot hold the others.
char ToAnsi(char16_t unit) { return unit <= 0xFF ? static_cast<char>(unit) : '?'; }

class Writer {
 public:
  void Number(std::uint32_t value) {
    std::array<std::byte, 4> b;
    cfb::Store32(b, 0, value);
    m_bytes.insert(m_bytes.end(), b.begin(), b.end());
  }
  void Byte(char c) { m_bytes.push_back(static_cast<std::byte>(c)); }
  // The count includes the NUL, so "Doc" becomes 4, three letters and a zero byte, eight bytes in
  // all. Empty text still gives a count of 1 and a lone NUL, unlike the bare 0 that WriteCompObj
  // writes for a null user type.
  void AnsiString(const std::u16string& text) {
    Number(static_cast<std::uint32_t>(text.size() + 1));
    for (const char16_t unit : text) Byte(ToAnsi(unit));
    Byte(0);
  }
  void ClassId(const CLSID& clsid) {
    const ClassIdBytes b = StoreClassId(clsid);
    m_bytes.insert(m_bytes.end(), b.begin(), b.end());
  }
  const std::vector<std::byte>& Bytes() const { return m_bytes; }

 private:
  std::vector<std::byte> m_bytes;
};

// Reads the stream in order. A count that runs past what the stream holds is a short stream,
// found before anything is allocated for it.
class Reader {
 public:
  explicit Reader(IStream* stream) : m_stream(stream) {}

  // Takes the size of the whole stream, not what follows its position, so the stream must stand at
  // its start.
  HRESULT Start() {
    STATSTG stat{};
    const HRESULT hr = m_stream->Stat(&stat, STATFLAG_NONAME);
    m_left = stat.cbSize.QuadPart;
    return hr;
  }
  // True when nothing is left to read.
  bool AtEnd() const { return m_left == 0; }

  HRESULT Bytes(void* out, std::size_t size) {
    if (size > m_left) return STG_E_READFAULT;
    if (size == 0) return S_OK;  // an empty field: out may be null, which Read refuses
    ULONG read = 0;
    const HRESULT hr = m_stream->Read(out, static_cast<ULONG>(size), &read);
    if (FAILED(hr)) return hr;
    if (read != size) return STG_E_READFAULT;
    m_left -= size;
    return S_OK;
  }
  // The value is set even when the read fails, so callers test the result before they use it.
  HRESULT Number(std::uint32_t* value) {
    std::array<std::byte, 4> b{};
    const HRESULT hr = Bytes(b.data(), b.size());
    *value = cfb::Load32(b, 0);
    return hr;
  }
  // count units of unit_size bytes, of which the text is those before the first NUL.
  HRESULT Units(std::uint32_t count, std::size_t unit_size, std::u16string* text) {
    // The product is taken in 64 bits: 0x80000000 units of 2 bytes would wrap to 0 in 32 bits and
    // pass this check.
    if (std::uint64_t{count} * unit_size > m_left) return STG_E_READFAULT;
    std::vector<std::byte> b(std::size_t{count} * unit_size);
    if (const HRESULT hr = Bytes(b.data(), b.size()); FAILED(hr)) return hr;
    text->clear();
    // All the counted units have been consumed by now, even those after an early NUL, so the next
    // field is read from its proper place: five units "ab", NUL, "cd" give "ab".
    for (std::size_t at = 0; at < b.size(); at += unit_size) {
      const char16_t unit = unit_size == 1 ? std::to_integer<char16_t>(b[at]) : cfb::Load16(b, at);
      if (unit == 0) break;
      text->push_back(unit);
    }
    return S_OK;
  }
  HRESULT String(std::size_t unit_size, std::u16string* text) {
    std::uint32_t count = 0;
    if (const HRESULT hr = Number(&count); FAILED(hr)) return hr;
    return Units(count, unit_size, text);
  }
  HRESULT Format(std::size_t unit_size, StoredFormat* format) {
    std::uint32_t marker = 0;
    if (const HRESULT hr = Number(&marker); FAILED(hr)) return hr;
    *format = StoredFormat{};
    if (marker == kFormatNone) return S_OK;
    // Both markers must be caught before Units, which would take them for an enormous count.
    if (marker == kFormatNumber || marker == kFormatNumberAlt) return Number(&format->number);
    return Units(marker, unit_size, &format->name);
  }

 private:
  IStream* m_stream;
  std::uint64_t m_left = 0;
};

}  // namespace

HRESULT WriteCompObj(IStream* stream, const CLSID& clsid, const OLECHAR* user_type,
                     const StoredFormat& format) {
  Writer w;
  w.Number(kCompObjReserved1);
  w.Number(kCompObjVersion);
  w.Number(kCompObjReserved2);
  w.ClassId(clsid);
  if (user_type == nullptr) {
    w.Number(0);
  } else {
    w.AnsiString(user_type);
  }
  // A name wins over a number when both are set. Its count serves as the marker, so no separate
  // one is written.
  if (!format.name.empty()) {
    w.AnsiString(format.name);
  } else if (format.number != kFormatNone) {
    w.Number(kFormatNumber);
    w.Number(format.number);
  } else {
    w.Number(kFormatNone);
  }
  w.Number(0);  // program id
  w.Number(kCompObjUnicodeMarker);
  w.Number(0);  // user type
  w.Number(kFormatNone);
  w.Number(0);  // reserved
  const std::vector<std::byte>& bytes = w.Bytes();
  return stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
}

HRESULT ReadCompObj(IStream* stream, CompObj* contents) {
  Reader r(stream);
  if (const HRESULT hr = r.Start(); FAILED(hr)) return hr;
  std::array<std::byte, kCompObjHeaderSize> header{};
  if (const HRESULT hr = r.Bytes(header.data(), header.size()); FAILED(hr)) return hr;
  ClassIdBytes clsid;
  std::copy_n(header.begin() + kCompObjClassIdAt, clsid.size(), clsid.begin());
  contents->clsid = LoadClassId(clsid);
  std::u16string program_id;
  HRESULT hr = r.String(1, &contents->user_type);
  if (SUCCEEDED(hr)) hr = r.Format(1, &contents->format);
  // Read only to move past it to the Unicode part; the text is dropped.
  if (SUCCEEDED(hr)) hr = r.String(1, &program_id);
  if (FAILED(hr) || r.AtEnd()) return hr;

  // The Unicode fields go into locals first, so a failure halfway leaves the ANSI values in
  // contents untouched.
  std::uint32_t marker = 0;
  std::u16string user_type;
  StoredFormat format;
  std::u16string reserved;
  if (FAILED(r.Number(&marker)) || marker != kCompObjUnicodeMarker ||
      FAILED(r.String(2, &user_type)) || FAILED(r.Format(2, &format)) ||
      FAILED(r.String(2, &reserved))) {
    return S_OK;
  }
  // Empty fields, such as WriteCompObj's own, must not erase the ANSI ones.
  if (!user_type.empty()) contents->user_type = std::move(user_type);
  if (format.number != kFormatNone || !format.name.empty()) contents->format = std::move(format);
  return S_OK;
}

}  // namespace morvanite::stg
