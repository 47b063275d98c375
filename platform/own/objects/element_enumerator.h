// IEnumSTATSTG over the elements of one storage, as they were when the enumerator was made.
// Clones share that list and keep their own place in it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/own/api/interfaces.h"
#include "platform/own/api/types.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/cfb/element.h"

namespace morvanite::stg {

class CElementEnumerator final : public IEnumSTATSTG {
 public:
  using Elements = std::vector<cfb::Element>;

  // A new object holding one reference, at place position in elements. storage is the state of
  // the storage enumerated (null for the root): the enumerator holds it open, and is reverted
  // with it.
  static HRESULT Create(std::shared_ptr<cfb::CompoundFile> file,
                        std::shared_ptr<const cfb::StorageState> storage,
                        std::shared_ptr<const Elements> elements, std::size_t position,
                        IEnumSTATSTG** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Next(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumSTATSTG** ppenum) override;

 private:
  CElementEnumerator(std::shared_ptr<cfb::CompoundFile> file,
                     std::shared_ptr<const cfb::StorageState> storage,
                     std::shared_ptr<const Elements> elements, std::size_t position)
      : m_file(std::move(file)),
        m_storage(std::move(storage)),
        m_elements(std::move(elements)),
        m_position(position) {}
  ~CElementEnumerator() = default;

  std::atomic<ULONG> m_refs{1};
  std::shared_ptr<cfb::CompoundFile> m_file;  // keeps the file open as long as the enumerator
  std::shared_ptr<const cfb::StorageState> m_storage;
  std::shared_ptr<const Elements> m_elements;
  std::size_t m_position;
};

}  // namespace morvanite::stg
