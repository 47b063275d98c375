/*
 * Builds a new compound file from a directory tree and its optional manifest. The manifest is read
 * into a map by path; the scan of the tree takes out each entry as it meets the element, so what
 * remains names something absent. Only then is the file built, from the flat list the scan made,
 * with storages begun and ended as the depth of the paths changes. The byte total of the scan sets
 * both the sector size and the scale of the progress.
 */
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/com.h"
#include "tools/commands.h"
#include "tools/element_path.h"
#include "tools/file_edit.h"
#include "tools/host_file_reader.h"
#include "tools/host_name.h"
#include "tools/import_version.h"
#include "tools/manifest.h"
#include "tools/progress.h"
#include "tools/report.h"
#include "tools/tree_builder.h"

namespace morvanite::tools {
namespace {

namespace fs = std::filesystem;

// The path in UTF-8 on every platform, for messages and for OpenRegularHostFile, which takes its
// path in that form.
std::string Shown(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// An element the host tree holds, in the order met: each storage before what is in it.
struct HostElement {
  // The names from the root down, so its size tells the depth: 1 for an element directly in the
  // root.
  std::vector<OleString> path;
  fs::path host;
  bool storage = false;
  // Stays at its defaults when the manifest does not list the element.
  Metadata metadata;
};

fs::path ManifestName() { return {std::u8string(kManifestName.begin(), kManifestName.end())}; }

using ManifestEntries = std::map<std::vector<OleString>, ManifestEntry>;

// The manifest's entries by path; none when there is no manifest.
int ReadManifest(const fs::path& directory, ManifestEntries* entries) {
  const fs::path path = directory / ManifestName();
  std::error_code error;
  // The link itself is looked at, not its target, so a link in the manifest's place is refused
  // below, even one that leads nowhere.
  const fs::file_status status = fs::symlink_status(path, error);
  if (!fs::exists(status)) return kExitOk;
  if (!fs::is_regular_file(status)) return Fail("cannot read " + Shown(path) + ": not a file");
  std::unique_ptr<ByteSource> source = OpenRegularHostFile(Shown(path), Shown(path));
  if (source == nullptr) return Fail("cannot open " + Shown(path));
  std::string text;
  std::string buffer(1 << 16, '\0');
  for (;;) {
    std::size_t got = 0;
    if (!source->Read(buffer, &got)) return Fail("cannot read " + Shown(path));
    if (got == 0) break;
    text.append(buffer, 0, got);
  }
  std::size_t number = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // The last line may lack its newline. When it has one, nothing is left after it, so no empty
    // line is parsed.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const std::string where = Shown(path) + " line " + std::to_string(++number) + ": ";
    if (number == 1) {
      if (line != kManifestHeader) {
        return Fail(where + "not \"" + std::string(kManifestHeader) + "\"");
      }
      continue;
    }
    std::string problem;
    std::optional<ManifestEntry> entry = ParseManifestLine(line, &problem);
    if (!entry) return Fail(where + problem);
    // The empty path stands for the root.
    if (entry->path.empty() && !entry->storage) return Fail(where + "the root must be a storage");
    // Copied before the call below, which moves the entry, path included, into the map.
    std::vector<OleString> key = entry->path;
    if (!entries->emplace(std::move(key), std::move(*entry)).second) {
      return Fail(where + "a second line for that path");
    }
  }
  // No line was counted, so not even the header is there.
  if (number == 0) return Fail(Shown(path) + " is empty");
  return kExitOk;
}

// Every element below directory, checked before anything is built: directories and regular
// files only (a link is not followed, so nothing outside directory is read), each name one that
// HostName writes, every element in the manifest there and of the kind it says.
int ScanTree(const fs::path& directory, ManifestEntries* manifest, std::vector<HostElement>* out,
             std::uint64_t* total) {
  std::error_code error;
  // The path of the storage that the elements met at each depth are in.
  std::vector<std::vector<OleString>> parents(1);
  fs::recursive_directory_iterator entries(directory, error);
  // A failed step ends the loop through error, and the check after it reports that, so a tree read
  // in part is never built.
  for (const fs::recursive_directory_iterator end; !error && entries != end;
       entries.increment(error)) {
    const fs::path& host = entries->path();
    const std::size_t depth = static_cast<std::size_t>(entries.depth());
    // Only at the top: deeper down, a file of this name is an element like any other.
    if (depth == 0 && host.filename() == ManifestName()) continue;
    const std::u8string name = host.filename().u8string();
    const std::optional<OleString> element =
        ElementName(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
    if (!element) {
      return Fail("cannot import " + Shown(host) +
                  ": its name is not UTF-8 or holds a % without four hex digits after it");
    }
    HostElement found;
    // Drops the storages the walk has left, so that parents[depth] is the one holding this entry.
    // After "a/b/x" (depth 2), meeting "c" (depth 0) cuts the list to the root's empty path; if
    // "c" is a directory, its own path then goes in at index 1 for what is inside it.
    parents.resize(depth + 1);
    found.path = parents[depth];
    found.path.push_back(*element);
    found.host = host;
    // Does not follow a link, which would otherwise show as the directory or file it leads to.
    const fs::file_status status = entries->symlink_status(error);
    if (error) break;
    if (fs::is_symlink(status)) {
      return Fail("cannot import " + Shown(host) +
                  ": it is a symbolic link, which is not followed");
    }
    found.storage = fs::is_directory(status);
    if (found.storage) parents.push_back(found.path);
    if (!found.storage && !fs::is_regular_file(status)) {
      return Fail("cannot import " + Shown(host) + ": neither a directory nor a regular file");
    }
    if (!found.storage) *total += fs::file_size(host, error);
    if (error) break;
    const auto listed = manifest->find(found.path);
    if (listed != manifest->end()) {
      // Checked before the metadata is taken, so a stream never gets a storage's entry or the
      // reverse.
      if (listed->second.storage != found.storage) {
        return Fail("cannot import " + Shown(host) + ": the manifest says it is a " +
                    (listed->second.storage ? "storage" : "stream"));
      }
      found.metadata = listed->second.metadata;
      // Taken out once matched: ImportCommand treats the entries left over as missing elements.
      manifest->erase(listed);
    }
    out->push_back(std::move(found));
  }
  if (error) return Fail("cannot read " + Shown(directory) + ": " + error.message());
  return kExitOk;
}

}  // namespace

int ImportCommand(std::string_view directory, const FileArgument& file) {
  const fs::path host(std::u8string(directory.begin(), directory.end()));
  const std::string shown(directory);
  std::error_code error;
  const fs::file_status status = fs::symlink_status(host, error);
  if (fs::is_symlink(status)) return Fail("cannot import " + shown + ": it is a symbolic link");
  if (!fs::is_directory(status)) return Fail("cannot import " + shown + ": not a directory");
  ManifestEntries manifest;
  if (const int failed = ReadManifest(host, &manifest); failed != kExitOk) return failed;
  Metadata root_metadata;
  // The scan meets only what is below the directory, never the directory itself, so the root's
  // entry would be left over and reported as missing.
  if (const auto root = manifest.find({}); root != manifest.end()) {
    root_metadata = root->second.metadata;
    manifest.erase(root);
  }
  std::vector<HostElement> elements;
  std::uint64_t total = 0;
  if (const int failed = ScanTree(host, &manifest, &elements, &total); failed != kExitOk) {
    return failed;
  }
  if (!manifest.empty()) {
    return Fail("cannot import " + shown + ": its manifest names " +
                DisplayPath(manifest.begin()->first) + ", which is not there");
  }

  const Edit build = [&](IStorage* root) {
    TreeBuilder builder(root, "in " + file.shown);
    // Points into elements, which no longer changes once the scan is done.
    std::vector<const HostElement*> open;  // the storages begun, for their metadata at the end
    // Ends the innermost storage. The back of open must be the storage the builder is in, so each
    // begin is paired with a push and each end with a pop.
    const auto end_storage = [&] {
      const int status = builder.EndStorage(open.back()->metadata);
      open.pop_back();
      return status;
    };
    Progress progress("import " + shown, total);
    for (const HostElement& element : elements) {
      // Ends storages until the element's own parent is the innermost. With "a" and "a/b" open,
      // "a/b/x" (size 3) ends none, since 2 + 1 is not above 3, while "c" (size 1) ends both.
      while (open.size() + 1 > element.path.size()) {
        if (const int status = end_storage(); status != kExitOk) return status;
      }
      const OleString& name = element.path.back();
      int status = kExitOk;
      if (element.storage) {
        status = builder.BeginStorage(name);
        // Pushed even when the begin failed; the return below then leaves before the entry is
        // used.
        open.push_back(&element);
      } else {
        status = builder.AddStream(
            name, element.metadata, [&](IStream* stream, const std::string& where) {
              // Opened only when its stream is filled, so files are held one at a time, and one
              // that is no longer a regular file since the scan is refused here.
              const std::unique_ptr<ByteSource> source =
                  OpenRegularHostFile(Shown(element.host), Shown(element.host));
              if (source == nullptr) return Fail("cannot open " + Shown(element.host));
              std::vector<char> buffer(1 << 16);
              for (;;) {
                std::size_t got = 0;
                if (!source->Read(buffer, &got)) return Fail("cannot read " + source->Shown());
                if (got == 0) return kExitOk;
                // At most 65536 bytes, so the cast to ULONG loses nothing.
                const HRESULT hr = stream->Write(buffer.data(), static_cast<ULONG>(got), nullptr);
                if (FAILED(hr)) return Fail("cannot write " + where, hr);
                progress.Advance(got);
              }
            });
      }
      if (status != kExitOk) return status;
    }
    // What the last element left open, innermost first.
    while (!open.empty()) {
      if (const int status = end_storage(); status != kExitOk) return status;
    }
    // The builder neither begins nor ends the root, so its metadata is set here, from the manifest
    // or else from the defaults.
    HRESULT hr = SetStorageMetadata(root, root_metadata);
    if (SUCCEEDED(hr)) {
      // A null name means the storage itself; the null access time leaves that one alone.
      hr = root->SetElementTimes(nullptr, &root_metadata.created, nullptr, &root_metadata.modified);
    }
    if (FAILED(hr)) return Fail("cannot set the metadata of the root of " + file.shown, hr);
    // The only commit: every failure above returns before it, so a half-built tree is not kept.
    hr = root->Commit(STGC_DEFAULT);
    if (FAILED(hr)) return Fail("cannot commit " + file.shown, hr);
    return kExitOk;
  };
  // The sector size has to be known before the file is created, which is why the scan adds up the
  // sizes first. The root is not among the elements; ImportSectorSize counts it.
  return BuildFile(file, build, ImportSectorSize(total, elements.size()));
}

}  // namespace morvanite::tools
