#include "tools/directory_chain.h"

#include <cassert>
#include <utility>

namespace morvanite::tools {
namespace {

namespace fs = std::filesystem;

// The directories below the top held open at most: enough that a walk back up seldom reopens
// many levels at once, few enough to leave the process's descriptors to the rest.
constexpr std::size_t kHeldLevels = 16;

}  // namespace

DirectoryChain::DirectoryChain(fs::path shown, std::unique_ptr<NewHostDirectory> top)
    : m_shown(std::move(shown)) {
  m_levels.push_back({{}, std::move(top)});
  m_held.push_back(0);
}

void DirectoryChain::Hold(std::size_t level, std::unique_ptr<NewHostDirectory> directory) {
  assert(level > m_held.back());
  m_levels[level].held = std::move(directory);
  m_held.push_back(level);
  if (m_held.size() <= kHeldLevels + 1) return;
  // One goes, neither the top nor the deepest: the one whose neighbours are nearest each other,
  // so that the held levels thin out upwards and a walk back up reopens few at a time.
  std::size_t gone = 1;
  for (std::size_t i = 2; i + 1 < m_held.size(); ++i) {
    if (m_held[i + 1] - m_held[i - 1] < m_held[gone + 1] - m_held[gone - 1]) gone = i;
  }
  m_levels[m_held[gone]].held.reset();
  m_held.erase(m_held.begin() + static_cast<std::ptrdiff_t>(gone));
}

std::error_code DirectoryChain::Deepest(NewHostDirectory** directory) {
  for (std::size_t level = m_held.back() + 1; level < m_levels.size(); ++level) {
    std::unique_ptr<NewHostDirectory> opened;
    if (const std::error_code error =
            m_levels[level - 1].held->OpenDirectory(m_levels[level].name, &opened)) {
      return error;
    }
    Hold(level, std::move(opened));
  }
  *directory = m_levels.back().held.get();
  return {};
}

std::error_code DirectoryChain::Push(const fs::path& name, bool make) {
  NewHostDirectory* deepest = nullptr;
  if (const std::error_code error = Deepest(&deepest)) return error;
  std::unique_ptr<NewHostDirectory> inner;
  if (const std::error_code error =
          make ? deepest->MakeDirectory(name, &inner) : deepest->OpenDirectory(name, &inner)) {
    return error;
  }
  m_levels.push_back({name, nullptr});
  Hold(m_levels.size() - 1, std::move(inner));
  return {};
}

fs::path DirectoryChain::Leave() {
  assert(Depth() > 0);
  if (m_held.back() == Depth()) m_held.pop_back();
  fs::path name = std::move(m_levels.back().name);
  m_levels.pop_back();
  return name;
}

fs::path DirectoryChain::Shown() const {
  fs::path shown = m_shown;
  for (std::size_t level = 1; level < m_levels.size(); ++level) shown /= m_levels[level].name;
  return shown;
}

std::error_code RemoveContents(DirectoryChain* chain) {
  assert(chain->Depth() == 0);
  // Per level of the chain, the directories in it still to empty and remove; files and links go
  // as soon as their directory is listed.
  std::vector<std::vector<fs::path>> pending;
  const auto list = [&]() -> std::error_code {
    NewHostDirectory* here = nullptr;
    std::vector<NewHostDirectory::Entry> entries;
    std::error_code error = chain->Deepest(&here);
    if (!error) error = here->Entries(&entries);
    pending.emplace_back();
    for (NewHostDirectory::Entry& entry : entries) {
      if (error) break;
      if (entry.directory) {
        pending.back().push_back(std::move(entry.name));
      } else {
        error = here->Remove(entry.name, false);
      }
    }
    return error;
  };
  std::error_code error = list();
  while (!error) {
    std::vector<fs::path>& todo = pending.back();
    if (!todo.empty()) {
      error = chain->Enter(todo.back());
      todo.pop_back();
      if (!error) error = list();
      continue;
    }
    pending.pop_back();
    if (pending.empty()) return {};
    const fs::path name = chain->Leave();
    NewHostDirectory* parent = nullptr;
    error = chain->Deepest(&parent);
    if (!error) error = parent->Remove(name, true);
  }
  while (chain->Depth() > 0) chain->Leave();
  return error;
}

}  // namespace morvanite::tools
