/*
 * Creates compound files under random temporary names next to a target, and sweeps up the ones
 * left behind. Both halves depend on one name shape: TemporaryBeside writes it and IsTemporaryOf
 * recognises it, so the two must change together. A sweep finds only files made with the same
 * target and suffix it is given.
 */
#include "tools/file_beside.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "tools/ole_text.h"
#include "tools/storage_path.h"

namespace morvanite::tools {
namespace {

namespace fs = std::filesystem;

OleString ApiForm(const fs::path& path) { return path.string<OLECHAR>(); }

// Must equal the width that TemporaryBeside prints.
constexpr std::size_t kTemporaryDigits = 8;

// For target "a.stg" and suffix ".put-" the prefix has 10 characters, so "a.stg.put-0012ab3f" with
// 18 matches and "a.stg.put-12" does not.
bool IsTemporaryOf(const fs::path& target, std::string_view suffix, const fs::path& candidate) {
  const std::string prefix = target.filename().string() + std::string(suffix);
  const std::string name = candidate.filename().string();
  return name.size() == prefix.size() + kTemporaryDigits && name.starts_with(prefix) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

void RemoveAbandonedTemporaries(const fs::path& target, std::string_view suffix) {
  // A bare file name has an empty parent path, which cannot be iterated; "." stands for the
  // current directory.
  const fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::error_code error;
  std::vector<fs::path> found;
  for (fs::directory_iterator entries(directory, error), end; !error && entries != end;
       entries.increment(error)) {
    if (IsTemporaryOf(target, suffix, entries->path())) found.push_back(entries->path());
  }
  // Removal waits until the iteration is over, since whether an iterator notices entries deleted
  // under it is unspecified.
  for (const fs::path& temporary : found) {
    InterfaceRef<IStorage> abandoned;
    if (FAILED(StgOpenStorage(ApiForm(temporary).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                              nullptr, 0, abandoned.Address()))) {
      continue;  // a live command's, or no compound file of ours
    }
    fs::remove(temporary, error);
  }
}

fs::path TemporaryBeside(const fs::path& target, std::string_view suffix) {
  static std::random_device random;
  char digits[16];
  // Zero padding keeps the length fixed: 0x12ab gives "000012ab".
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
  fs::path created = target;
  created += std::string(suffix) + digits;
  return created;
}

HRESULT CreateBeside(const fs::path& target, std::string_view suffix, fs::path* created,
                     InterfaceRef<IStorage>* root, ULONG sector_size) {
  STGOPTIONS options{1, 0, sector_size, nullptr};
  // Starting from the collision code lets the first pass run. Success or another failure ends the
  // loop; if every name collides, this code is what the caller gets.
  HRESULT hr = STG_E_FILEALREADYEXISTS;
  for (int n = 0; n < kTemporaryNames && hr == STG_E_FILEALREADYEXISTS; ++n) {
    *created = TemporaryBeside(target, suffix);
    hr = StgCreateStorageEx(ApiForm(*created).c_str(), kWriteElement, STGFMT_DOCFILE, 0, &options,
                            nullptr, IID_IStorage, reinterpret_cast<void**>(root->Address()));
  }
  return hr;
}

}  // namespace morvanite::tools
