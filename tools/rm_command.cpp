/*
 * Removes one element and commits the root. The parents are opened, not created, and the element
 * is looked up in the last of them before anything changes. path must hold at least one name.
 */
#include <span>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/element_path.h"
#include "tools/file_edit.h"
#include "tools/report.h"
#include "tools/storage_path.h"
#include "tools/tree_walk.h"

namespace morvanite::tools {

int RmCommand(const FileArgument& file, const std::vector<OleString>& path, bool recursive) {
  const std::string where = DisplayPath(path) + " in " + file.shown;
  return EditFile(file, false, [&](IStorage* root) {
    StoragePath parents(root);
    std::size_t failed_at = 0;
    HRESULT hr = parents.Open(std::span<const OleString>(path).first(path.size() - 1),
                              StoragePath::Mode::kWrite, &failed_at);
    if (FAILED(hr)) {
      // For a/b/c with b failing, failed_at is 1 and the message names a/b.
      const auto reached = std::span<const OleString>(path).first(failed_at + 1);
      return Fail("cannot open the storage " + DisplayPath(reached) + " in " + file.shown, hr);
    }
    ElementInfo info;
    // The type has to be known before DestroyElement, which takes a storage with everything in it
    // and does not ask.
    hr = StatElement(parents.Last(), path.back(), &info);
    if (FAILED(hr)) return Fail("cannot remove " + where, hr);
    if (info.type == STGTY_STORAGE && !recursive) {
      return Fail("cannot remove " + where + ": it is a storage (rm -r removes it and all in it)");
    }
    // The one change: nothing is left to take out when it fails.
    hr = parents.Last()->DestroyElement(path.back().c_str());
    if (FAILED(hr)) return Fail("cannot remove " + where, hr);
    // Reached only after the removal succeeded; every earlier return leaves the root uncommitted.
    hr = root->Commit(STGC_DEFAULT);
    if (FAILED(hr)) return Fail("cannot commit " + file.shown, hr);
    return kExitOk;
  });
}

}  // namespace morvanite::tools
