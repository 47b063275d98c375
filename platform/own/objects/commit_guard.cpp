/*
 * Keeps one process-wide list of the engines being committed. A guard's constructor enters its
 * engines, its destructor takes them out again, and CheckNotCommitting looks an engine up in
 * between.
 */
#include "platform/own/objects/commit_guard.h"

#include <algorithm>
#include <cassert>
#include <mutex>
#include <vector>

#include "platform/own/api/errors.h"

namespace morvanite::stg {

namespace {

// The engines inside a commit now, across threads. The lock is held only to read or change the
// list, never while a commit works.
struct Committing {
  std::mutex mutex;
  std::vector<const cfb::CompoundFile*> engines;
};

Committing& Registry() {
  static Committing registry;
  return registry;
}

bool Contains(const std::vector<const cfb::CompoundFile*>& list, const cfb::CompoundFile* engine) {
  return std::find(list.begin(), list.end(), engine) != list.end();
}

}  // namespace

CCommitGuard::CCommitGuard(std::initializer_list<const cfb::CompoundFile*> engines) {
  assert(engines.size() <= std::size(m_engines));
  const std::lock_guard lock(Registry().mutex);
  std::vector<const cfb::CompoundFile*>& list = Registry().engines;
  // All engines are checked before the first is listed, so a refusal leaves the list untouched and
  // m_engines all null.
  for (const cfb::CompoundFile* engine : engines) {
    if (engine != nullptr && Contains(list, engine)) {
      m_result = STG_E_INUSE;
      return;
    }
  }
  std::size_t at = 0;
  for (const cfb::CompoundFile* engine : engines) {
    if (engine == nullptr) continue;
    list.push_back(engine);
    m_engines[at++] = engine;
  }
}

CCommitGuard::~CCommitGuard() {
  const std::lock_guard lock(Registry().mutex);
  std::vector<const cfb::CompoundFile*>& list = Registry().engines;
  for (const cfb::CompoundFile* engine : m_engines) {
    // After a refusal every slot is null, so this guard removes nothing and the mark of the guard
    // already at work stays.
    if (engine == nullptr) continue;
    // Removes a single entry, matching the one push_back made for this slot; the constructor
    // listed it, so find succeeds.
    list.erase(std::find(list.begin(), list.end(), engine));
  }
}

HRESULT CheckNotCommitting(const cfb::CompoundFile& engine) {
  const std::lock_guard lock(Registry().mutex);
  return Contains(Registry().engines, &engine) ? STG_E_INUSE : S_OK;
}

}  // namespace morvanite::stg
