#include "platform/own/objects/transacted_copy.h"

#include <memory>

#include "platform/own/api/errors.h"

namespace morvanite::stg {

namespace {

HRESULT CopyStreamData(cfb::CompoundFile& from, std::uint32_t from_id, cfb::CompoundFile& to,
                       std::uint32_t to_id) {
  std::shared_ptr<cfb::StreamState> source;
  if (const HRESULT hr = from.ShareStream(from_id, &source); FAILED(hr)) return hr;
  std::shared_ptr<cfb::StreamState> target;
  HRESULT hr = to.OpenStream(to_id, &target);
  if (SUCCEEDED(hr)) {
    std::uint64_t offset = 0;
    const cfb::CopySink sink = [&](std::span<const std::byte> bytes, std::size_t* taken) {
      const HRESULT written = to.WriteStream(*target, offset, bytes);
      if (FAILED(written)) return written;
      offset += bytes.size();
      *taken = bytes.size();
      return S_OK;
    };
    cfb::CopyProgress progress;
    hr = from.CopyStream(*source, 0, from.StreamSize(*source), sink, &progress);
    target.reset();
    to.CloseStream(to_id);
  }
  source.reset();
  from.CloseStream(from_id);
  return hr;
}

}  // namespace

HRESULT CopyStorageContent(cfb::CompoundFile& from, std::uint32_t from_id, cfb::CompoundFile& to,
                           std::uint32_t to_id) {
  const cfb::Element storage = from.GetElement(from_id);
  HRESULT hr = to.SetClass(to_id, storage.clsid);
  if (SUCCEEDED(hr)) hr = to.SetStateBits(to_id, storage.state_bits, 0xFFFFFFFF);
  for (const cfb::Element& element : from.Enumerate(from_id)) {
    if (FAILED(hr)) break;
    std::uint32_t id = 0;
    hr = to.CreateElement(to_id, element.name, element.type, false, &id);
    if (FAILED(hr)) break;
    hr = element.IsStream() ? CopyStreamData(from, element.id, to, id)
                            : CopyStorageContent(from, element.id, to, id);
  }
  // Last: each element created above stamped the storage modified.
  if (SUCCEEDED(hr)) hr = to.SetTimes(to_id, &storage.created, &storage.modified);
  return hr;
}

}  // namespace morvanite::stg
