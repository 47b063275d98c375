// The objects of one class alive now, so that a call handed an interface pointer can tell one of
// its own from a caller's object of the same interface without calling into the stranger.
#pragma once

#include <mutex>
#include <set>

namespace morvanite::stg {

class LiveObjects {
 public:
  void Add(const void* object) {
    const std::lock_guard lock(m_mutex);
    m_objects.insert(object);
  }
  void Remove(const void* object) {
    const std::lock_guard lock(m_mutex);
    m_objects.erase(object);
  }
  bool Contains(const void* object) {
    const std::lock_guard lock(m_mutex);
    return m_objects.contains(object);
  }

 private:
  std::mutex m_mutex;
  std::set<const void*> m_objects;
};

}  // namespace morvanite::stg
