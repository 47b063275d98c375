#include "platform/own/objects/element_enumerator.h"

#include <utility>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/objects/element_stat.h"
#include "platform/own/objects/guarded.h"
#include "platform/own/objects/reverted.h"

namespace morvanite::stg {

namespace {

// The element after last that an enumerator hands out. An element of an empty name (the format
// holds one, the API creates none) is not listed, as Windows lists none, though looking up ""
// opens it; being the first in the name order, it is at most the first step's.
std::optional<cfb::Element> NextListed(const cfb::CompoundFile& file, std::uint32_t storage,
                                       const std::optional<cfb::Name>& last) {
  std::optional<cfb::Element> element = file.NextElement(storage, last);
  if (element && element->name.empty()) element = file.NextElement(storage, cfb::Name());
  return element;
}

}  // namespace

HRESULT CElementEnumerator::Create(std::shared_ptr<cfb::CompoundFile> file, std::uint32_t storage,
                                   std::shared_ptr<const cfb::StorageState> state,
                                   std::optional<cfb::Name> last, IEnumSTATSTG** out) {
  *out = new CElementEnumerator(std::move(file), storage, std::move(state), std::move(last));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CElementEnumerator::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IEnumSTATSTG) {
    *ppvObject = static_cast<IEnumSTATSTG*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CElementEnumerator::AddRef() { return ++m_refs; }

ULONG STDMETHODCALLTYPE CElementEnumerator::Release() {
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE CElementEnumerator::Next(ULONG celt, STATSTG* rgelt,
                                                   ULONG* pceltFetched) {
  if (pceltFetched != nullptr) *pceltFetched = 0;
  if (const HRESULT hr = CheckReverted(m_state.get()); FAILED(hr)) return hr;
  // Windows answers E_INVALIDARG for a missing array, and for a missing count of more than one.
  if (rgelt == nullptr || (pceltFetched == nullptr && celt != 1)) return E_INVALIDARG;
  std::optional<cfb::Name> start;
  ULONG fetched = 0;
  const HRESULT hr = Guarded([&] {
    start = m_last;
    while (fetched < celt) {
      std::optional<cfb::Element> element = NextListed(*m_file, m_storage, m_last);
      if (!element) break;
      if (const HRESULT filled =
              FillStat(*element, element->name, 0, STATFLAG_DEFAULT, &rgelt[fetched]);
          FAILED(filled)) {
        return filled;
      }
      ++fetched;
      m_last = std::move(element->name);
    }
    return fetched == celt ? S_OK : S_FALSE;
  });
  if (FAILED(hr)) {
    // Nothing is handed out from a failed call, and the place stays where it was (it moved only
    // once start holds where it was).
    for (ULONG i = 0; i < fetched; ++i) {
      CoTaskMemFree(rgelt[i].pwcsName);
      rgelt[i].pwcsName = nullptr;
    }
    if (fetched > 0) m_last = std::move(start);
    return hr;
  }
  if (pceltFetched != nullptr) *pceltFetched = fetched;
  return hr;
}

HRESULT STDMETHODCALLTYPE CElementEnumerator::Skip(ULONG celt) {
  if (const HRESULT hr = CheckReverted(m_state.get()); FAILED(hr)) return hr;
  return Guarded([&] {
    ULONG skipped = 0;
    for (; skipped < celt; ++skipped) {
      std::optional<cfb::Element> element = NextListed(*m_file, m_storage, m_last);
      if (!element) break;
      m_last = std::move(element->name);
    }
    return skipped == celt ? S_OK : S_FALSE;
  });
}

HRESULT STDMETHODCALLTYPE CElementEnumerator::Reset() {
  if (const HRESULT hr = CheckReverted(m_state.get()); FAILED(hr)) return hr;
  m_last.reset();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CElementEnumerator::Clone(IEnumSTATSTG** ppenum) {
  if (ppenum == nullptr) return E_INVALIDARG;  // Windows' answer, as for Next
  *ppenum = nullptr;
  if (const HRESULT hr = CheckReverted(m_state.get()); FAILED(hr)) return hr;
  return Guarded([&] { return Create(m_file, m_storage, m_state, m_last, ppenum); });
}

}  // namespace morvanite::stg
