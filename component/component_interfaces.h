// The interfaces of the component server's writer and reader classes, shared by the server and
// its callers. SetStream sits at index 7 of each method table; callers in other libraries rely on
// that slot, so the declaration order here is fixed.
#pragma once

#include "platform/com.h"

inline constexpr CLSID CLSID_ComponentWriter = {
    0xF9EA22E3, 0xD21F, 0x498B, {0x91, 0x01, 0xFA, 0x20, 0x00, 0x8C, 0x35, 0x68}};
inline constexpr CLSID CLSID_ComponentReader = {
    0xE941264F, 0xC103, 0x4CC6, {0x97, 0xBA, 0xE3, 0x73, 0x43, 0x43, 0x59, 0xE1}};
inline constexpr IID IID_IComponentWriter = {
    0x8C5A6DD2, 0xF111, 0x451D, {0xA8, 0x24, 0xC7, 0x37, 0x8A, 0xAD, 0x86, 0xDB}};
inline constexpr IID IID_IComponentReader = {
    0xD4F27C6E, 0x7927, 0x4F60, {0x81, 0x23, 0xF1, 0x01, 0x4D, 0x1B, 0x88, 0x80}};

// Compresses what is written to it through ISequentialStream (queried from the object) into the
// stream given by SetStream, in the format of the in-process writer. The last Release finishes
// the compressed stream and releases the stream.
class IComponentWriter : public IUnknown {
 public:
  // Finishes the compressed stream now, sets the stream's length and commits it, and releases
  // the stream; later writes fail. S_OK; S_FALSE when no stream is attached or it is already
  // closed; E_FAIL when the compressed data could not all be passed on or the compressor did not
  // end cleanly.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Compressed bytes passed on to the stream so far; after Close, the stream's whole length.
  virtual HRESULT STDMETHODCALLTYPE GetCompressedSize(ULONG* size) = 0;
  // Uncompressed bytes accepted so far.
  virtual HRESULT STDMETHODCALLTYPE GetBytesWritten(ULONG* count) = 0;
  // The attached stream with a reference for the caller: S_OK; S_FALSE and null when none is
  // attached (before SetStream, or after Close).
  virtual HRESULT STDMETHODCALLTYPE GetStream(IStream** stream) = 0;
  // Attaches the stream: a VT_UNKNOWN variant whose object answers for IStream; the object keeps
  // its own reference. Once per object: E_UNEXPECTED after a stream has been attached,
  // E_INVALIDARG for another variant type, E_POINTER for a null object, E_NOINTERFACE for an
  // object that is not a stream.
  virtual HRESULT STDMETHODCALLTYPE SetStream(VARIANT stream) = 0;

 protected:
  ~IComponentWriter() = default;
};

// Decompresses the stream given by SetStream and delivers the text through ISequentialStream Read
// (queried from the object): at most the bytes asked for, S_OK while more may follow, S_FALSE
// with the last.
class IComponentReader : public IUnknown {
 public:
  // Ends decompression and releases the stream; later reads fail. S_OK; S_FALSE when no stream
  // is attached or it is already closed; E_FAIL when the decompressor did not end cleanly.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Decompressed bytes delivered so far.
  virtual HRESULT STDMETHODCALLTYPE GetBytesRead(ULONG* count) = 0;
  // *ended is TRUE once a Read has reported the end of the data (S_FALSE), else FALSE.
  virtual HRESULT STDMETHODCALLTYPE IsEndOfData(BOOL* ended) = 0;
  // As IComponentWriter::GetStream.
  virtual HRESULT STDMETHODCALLTYPE GetStream(IStream** stream) = 0;
  // As IComponentWriter::SetStream.
  virtual HRESULT STDMETHODCALLTYPE SetStream(VARIANT stream) = 0;

 protected:
  ~IComponentReader() = default;
};
