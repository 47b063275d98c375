#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/element_copy.h"
#include "tools/element_path.h"
#include "tools/file_edit.h"
#include "tools/report.h"
#include "tools/storage_path.h"
#include "tools/tree_walk.h"

namespace morvanite::tools {
namespace {

using Names = std::span<const OleString>;

// Whether two names are the same element's. The format compares names without regard to case;
// ASCII's is folded here, and names that differ only in the case of other letters are taken for
// different ones: their storages are then opened twice, which the second open refuses.
bool SameName(const OleString& a, const OleString& b) {
  const auto fold = [](OLECHAR c) {
    return c >= 'a' && c <= 'z' ? static_cast<OLECHAR>(c - 'a' + 'A') : c;
  };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](OLECHAR x, OLECHAR y) { return fold(x) == fold(y); });
}

// Renames from to to, a name that differs from it only in case. The storage refuses a rename onto
// the element's own name in any case (as Windows' does), so the change goes through a name no
// element has.
HRESULT RenameCase(IStorage* parent, const OleString& from, const OleString& to) {
  constexpr int kNames = 1000;
  HRESULT hr = STG_E_FILEALREADYEXISTS;
  OleString temporary;
  for (int n = 0; n < kNames && hr == STG_E_FILEALREADYEXISTS; ++n) {
    const std::string text = "~morvanite-stg mv " + std::to_string(n);
    temporary.assign(text.begin(), text.end());
    hr = parent->RenameElement(from.c_str(), temporary.c_str());
  }
  if (FAILED(hr)) return hr;
  return parent->RenameElement(temporary.c_str(), to.c_str());
}

// How many storages from the root the two paths' parents share.
std::size_t SharedParents(Names from, Names to) {
  std::size_t shared = 0;
  while (shared + 1 < from.size() && shared + 1 < to.size() && SameName(from[shared], to[shared])) {
    ++shared;
  }
  return shared;
}

}  // namespace

int MvCommand(const FileArgument& file, const std::vector<OleString>& from,
              const std::vector<OleString>& to) {
  const std::string shown_from = DisplayPath(from) + " in " + file.shown;
  const std::string shown_to = DisplayPath(to) + " in " + file.shown;
  const bool into_itself = to.size() >= from.size() &&
                           std::equal(from.begin(), from.end(), to.begin(), SameName) &&
                           !(to.size() == from.size() && to.back() != from.back());
  if (into_itself) return Fail("cannot move " + shown_from + " to itself or into itself");
  return EditFile(file, false, [&](IStorage* root) {
    const Names from_names(from);
    const Names to_names(to);
    const std::size_t shared_count = SharedParents(from_names, to_names);
    std::size_t failed_at = 0;
    const auto cannot_open = [&](Names path, std::size_t at, HRESULT hr) {
      return Fail(
          "cannot open the storage " + DisplayPath(path.first(at + 1)) + " in " + file.shown, hr);
    };
    StoragePath shared(root);
    HRESULT hr = shared.Open(from_names.first(shared_count), StoragePath::Mode::kWrite, &failed_at);
    if (FAILED(hr)) return cannot_open(from_names, failed_at, hr);
    StoragePath from_parents(shared.Last());
    hr = from_parents.Open(from_names.subspan(shared_count, from.size() - 1 - shared_count),
                           StoragePath::Mode::kWrite, &failed_at);
    if (FAILED(hr)) return cannot_open(from_names, shared_count + failed_at, hr);
    ElementInfo info;
    hr = StatElement(from_parents.Last(), from.back(), &info);
    if (FAILED(hr)) return Fail("cannot move " + shown_from, hr);

    const bool renamed = from.size() == shared_count + 1 && to.size() == shared_count + 1;
    StoragePath to_parents(shared.Last());
    if (!renamed) {
      hr = to_parents.Open(to_names.subspan(shared_count, to.size() - 1 - shared_count),
                           StoragePath::Mode::kCreate, &failed_at);
      if (FAILED(hr)) {
        return Fail("cannot make the storage " +
                        DisplayPath(to_names.first(shared_count + failed_at + 1)) + " in " +
                        file.shown,
                    hr);
      }
    }
    // A rename only in case names the element itself.
    ElementInfo existing;
    if (!(renamed && SameName(from.back(), to.back())) &&
        SUCCEEDED(StatElement(to_parents.Last(), to.back(), &existing))) {
      return Fail("cannot move " + shown_from + " to " + DisplayPath(to) + ": it exists",
                  STG_E_FILEALREADYEXISTS);
    }
    if (renamed) {
      // Within one storage: a rename, the one change.
      hr = SameName(from.back(), to.back())
               ? RenameCase(shared.Last(), from.back(), to.back())
               : shared.Last()->RenameElement(from.back().c_str(), to.back().c_str());
      if (FAILED(hr)) return Fail("cannot move " + shown_from + " to " + DisplayPath(to), hr);
    } else {
      const int status =
          CopyElement(from_parents.Last(), info, to_parents.Last(), to.back(), "in " + file.shown);
      if (status != kExitOk) return status;
      hr = from_parents.Last()->DestroyElement(from.back().c_str());
      if (FAILED(hr)) return Fail("cannot remove " + shown_from + " once copied", hr);
    }
    hr = root->Commit(STGC_DEFAULT);
    if (FAILED(hr)) return Fail("cannot commit " + file.shown, hr);
    return kExitOk;
  });
}

}  // namespace morvanite::tools
