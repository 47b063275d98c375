// IEnumSTATSTG over the elements of one storage as they are at each call: it keeps only the name
// it handed out last, and each step asks the engine for the element after that name in the
// storage's name order. Elements created or renamed ahead of it are met, those destroyed are
// not, and a clone starts from the same name.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/own/api/interfaces.h"
#include "platform/own/api/types.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/cfb/element.h"

namespace morvanite::stg {

class CElementEnumerator final : public IEnumSTATSTG {
 public:
  // A new object holding one reference over the elements of storage that follow last (all of
  // them without last). state is the open storage's (null for the root): the enumerator holds
  // it open, and is reverted with it.
  static HRESULT Create(std::shared_ptr<cfb::CompoundFile> file, std::uint32_t storage,
                        std::shared_ptr<const cfb::StorageState> state,
                        std::optional<cfb::Name> last, IEnumSTATSTG** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Next(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumSTATSTG** ppenum) override;

 private:
  CElementEnumerator(std::shared_ptr<cfb::CompoundFile> file, std::uint32_t storage,
                     std::shared_ptr<const cfb::StorageState> state, std::optional<cfb::Name> last)
      : m_file(std::move(file)),
        m_storage(storage),
        m_state(std::move(state)),
        m_last(std::move(last)) {}
  ~CElementEnumerator() = default;

  std::atomic<ULONG> m_refs{1};
  std::shared_ptr<cfb::CompoundFile> m_file;  // keeps the file open as long as the enumerator
  std::uint32_t m_storage;
  std::shared_ptr<const cfb::StorageState> m_state;
  std::optional<cfb::Name> m_last;  // the name Next handed out or Skip passed last
};

}  // namespace morvanite::stg
