#include "platform/own/objects/element_enumerator.h"

#include <algorithm>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/objects/element_stat.h"
#include "platform/own/objects/guarded.h"
#include "platform/own/objects/reverted.h"

namespace morvanite::stg {

HRESULT CElementEnumerator::Create(std::shared_ptr<cfb::CompoundFile> file,
                                   std::shared_ptr<const cfb::StorageState> storage,
                                   std::shared_ptr<const Elements> elements, std::size_t position,
                                   IEnumSTATSTG** out) {
  *out = new CElementEnumerator(std::move(file), std::move(storage), std::move(elements), position);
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
  if (const HRESULT hr = CheckReverted(m_storage.get()); FAILED(hr)) return hr;
  if (rgelt == nullptr) return STG_E_INVALIDPOINTER;
  if (pceltFetched == nullptr && celt != 1) return STG_E_INVALIDPARAMETER;
  ULONG fetched = 0;
  while (fetched < celt && m_position < m_elements->size()) {
    const cfb::Element& element = (*m_elements)[m_position];
    if (const HRESULT hr = FillStat(element, element.name, 0, STATFLAG_DEFAULT, &rgelt[fetched]);
        FAILED(hr)) {
      // Nothing is handed out from a failed call.
      for (ULONG i = 0; i < fetched; ++i) {
        CoTaskMemFree(rgelt[i].pwcsName);
        rgelt[i].pwcsName = nullptr;
      }
      m_position -= fetched;
      return hr;
    }
    ++fetched;
    ++m_position;
  }
  if (pceltFetched != nullptr) *pceltFetched = fetched;
  return fetched == celt ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CElementEnumerator::Skip(ULONG celt) {
  if (const HRESULT hr = CheckReverted(m_storage.get()); FAILED(hr)) return hr;
  const std::size_t left = m_elements->size() - m_position;
  const std::size_t skipped = std::min<std::size_t>(celt, left);
  m_position += skipped;
  return skipped == celt ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CElementEnumerator::Reset() {
  if (const HRESULT hr = CheckReverted(m_storage.get()); FAILED(hr)) return hr;
  m_position = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CElementEnumerator::Clone(IEnumSTATSTG** ppenum) {
  if (ppenum == nullptr) return STG_E_INVALIDPOINTER;
  *ppenum = nullptr;
  if (const HRESULT hr = CheckReverted(m_storage.get()); FAILED(hr)) return hr;
  return Guarded([&] { return Create(m_file, m_storage, m_elements, m_position, ppenum); });
}

}  // namespace morvanite::stg
