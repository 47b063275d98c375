// The host directories from a held top down to the one being written, of any depth, with a
// bounded number of them open: nesting deeper than the process may hold descriptors still works.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "tools/new_host_file.h"

namespace morvanite::tools {

class DirectoryChain {
 public:
  // The top, held for as long as the chain is; shown is how messages name it.
  DirectoryChain(std::filesystem::path shown, std::unique_ptr<NewHostDirectory> top);

  // The directories below the top.
  std::size_t Depth() const { return m_levels.size() - 1; }
  NewHostDirectory& Top() { return *m_levels.front().held; }
  // The deepest directory, opened again by name from the nearest held one above when it was let
  // go, each step refusing a symbolic link, so that a link swapped in meanwhile leads nowhere.
  std::error_code Deepest(NewHostDirectory** directory);
  // A new directory name in the deepest one, which becomes the deepest.
  std::error_code MakeDirectory(const std::filesystem::path& name) { return Push(name, true); }
  // The directory name that is in the deepest one becomes the deepest.
  std::error_code Enter(const std::filesystem::path& name) { return Push(name, false); }
  // The deepest directory's parent becomes the deepest again; the name it had there.
  std::filesystem::path Leave();
  // The path of the deepest directory as messages show it.
  std::filesystem::path Shown() const;

 private:
  struct Level {
    std::filesystem::path name;  // in the level above
    std::unique_ptr<NewHostDirectory> held;
  };
  // The directory name in the deepest one, made or opened, as the new deepest.
  std::error_code Push(const std::filesystem::path& name, bool make);
  void Hold(std::size_t level, std::unique_ptr<NewHostDirectory> directory);

  std::filesystem::path m_shown;
  std::vector<Level> m_levels;
  std::vector<std::size_t> m_held;  // the levels held open, the top first, in order
};

// Removes everything in the top of chain, which is at its top, at any depth and with the chain's
// bounded number of descriptors; the chain ends at its top again. The first failure ends it.
std::error_code RemoveContents(DirectoryChain* chain);

}  // namespace morvanite::tools
