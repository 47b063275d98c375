/*
 * Makes one storage, creating missing parents on the way, then commits the root. EditFile supplies
 * the root and StoragePath walks every name but the last, so path must hold at least one name.
 */
#include <span>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/element_path.h"
#include "tools/file_edit.h"
#include "tools/report.h"
#include "tools/storage_path.h"

namespace morvanite::tools {

int MkdirCommand(const FileArgument& file, const std::vector<OleString>& path) {
  return EditFile(file, true, [&](IStorage* root) {
    StoragePath parents(root);
    // Starts at the last name, so that a failed CreateStorage, which sets no index, shows the
    // whole path: for a/b/c it is 2 and first(3) is shown.
    std::size_t failed_at = path.size() - 1;
    HRESULT hr = parents.Open(std::span<const OleString>(path).first(path.size() - 1),
                              StoragePath::Mode::kCreate, &failed_at);
    if (SUCCEEDED(hr)) {
      // Without STGM_CREATE: an element of the name, stream or storage, is refused, not replaced.
      InterfaceRef<IStorage> made;
      hr = parents.Last()->CreateStorage(path.back().c_str(), kWriteElement, 0, 0, made.Address());
    }
    if (FAILED(hr)) {
      const auto reached = std::span<const OleString>(path).first(failed_at + 1);
      return Fail("cannot make the storage " + DisplayPath(reached) + " in " + file.shown, hr);
    }
    hr = root->Commit(STGC_DEFAULT);
    if (FAILED(hr)) return Fail("cannot commit " + file.shown, hr);
    return kExitOk;
  });
}

}  // namespace morvanite::tools
