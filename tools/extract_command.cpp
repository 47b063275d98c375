#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tools/commands.h"
#include "tools/element_path.h"
#include "tools/host_name.h"
#include "tools/manifest.h"
#include "tools/new_host_file.h"
#include "tools/progress.h"
#include "tools/report.h"
#include "tools/storage_path.h"
#include "tools/tree_walk.h"

namespace morvanite::tools {
namespace {

namespace fs = std::filesystem;

fs::path HostPath(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Shown(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// Each storage becomes a directory and each stream a file, every one of them new, below the
// directory that stands for the walk's storage; the manifest gathers their metadata.
class ExtractVisitor : public TreeVisitor {
 public:
  ExtractVisitor(const fs::path& directory, const FileArgument& file, Progress* progress)
      : m_directories{directory}, m_file(file), m_progress(progress) {}

  int Stream(IStorage* parent, const ElementInfo& stream,
             std::span<const OleString> path) override {
    m_manifest += ManifestLine({false, {path.begin(), path.end()}, stream.metadata});
    const fs::path host = m_directories.back() / HostPath(HostName(stream.name));
    const std::string where = DisplayPath(path) + " in " + m_file.shown;
    InterfaceRef<IStream> source;
    const HRESULT hr =
        parent->OpenStream(stream.name.c_str(), nullptr, kReadElement, 0, source.Address());
    if (FAILED(hr)) return Fail("cannot open " + where, hr);
    const HostFileHandle out = CreateNewHostFile(host);
    if (out == nullptr) return Fail("cannot create " + Shown(host));
    std::vector<char> buffer(1 << 16);
    for (;;) {
      ULONG read = 0;
      const HRESULT got = source->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read);
      if (FAILED(got)) return Fail("cannot read " + where, got);
      if (read == 0) break;
      if (std::fwrite(buffer.data(), 1, read, out.get()) != read) {
        return Fail("cannot write " + Shown(host));
      }
      m_progress->Advance(read);
    }
    if (std::fflush(out.get()) != 0) return Fail("cannot write " + Shown(host));
    return kExitOk;
  }
  int Enter(IStorage* /*storage*/, const ElementInfo& info,
            std::span<const OleString> path) override {
    m_manifest += ManifestLine({true, {path.begin(), path.end()}, info.metadata});
    if (path.empty()) return kExitOk;  // the directory given, checked empty
    const fs::path host = m_directories.back() / HostPath(HostName(info.name));
    std::error_code error;
    if (!fs::create_directory(host, error)) {
      return Fail("cannot create the directory " + Shown(host) + ": " +
                  (error ? error.message() : "something is there"));
    }
    m_directories.push_back(host);
    return kExitOk;
  }
  int Leave(IStorage* /*storage*/, const ElementInfo& /*info*/,
            std::span<const OleString> /*path*/) override {
    m_directories.pop_back();
    return kExitOk;
  }

  const std::string& Manifest() const { return m_manifest; }

 private:
  std::vector<fs::path> m_directories;
  const FileArgument& m_file;
  Progress* m_progress;
  std::string m_manifest = std::string(kManifestHeader) + "\n";
};

// The directory to extract into: made when missing (its parent must exist), and then *made;
// else it must be an empty directory, and not a link to one, so that nothing is written outside
// it.
int PrepareDirectory(const fs::path& directory, const std::string& shown, bool* made) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(directory, error);
  if (fs::is_symlink(status)) {
    return Fail("cannot extract into " + shown + ": it is a symbolic link");
  }
  if (!fs::exists(status)) {
    if (!fs::create_directory(directory, error)) {
      return Fail("cannot create the directory " + shown + ": " +
                  (error ? error.message() : "something is there"));
    }
    *made = true;
    return kExitOk;
  }
  if (!fs::is_directory(status)) return Fail("cannot extract into " + shown + ": not a directory");
  if (!fs::is_empty(directory, error) || error) {
    return Fail("cannot extract into " + shown + ": " +
                (error ? error.message() : "it is not empty"));
  }
  return kExitOk;
}

// The tree below root as files and directories in the prepared directory, then its manifest.
int WriteTree(IStorage* root, const ElementInfo& top, const FileArgument& file,
              const fs::path& directory) {
  // The streams' total is known only once every storage is read: the bytes done are shown.
  Progress progress("extract " + file.shown, std::nullopt);
  ExtractVisitor visitor(directory, file, &progress);
  if (const int status = WalkTree(root, top, visitor, "in " + file.shown); status != kExitOk) {
    return status;
  }
  const fs::path manifest = directory / HostPath(kManifestName);
  const HostFileHandle out = CreateNewHostFile(manifest);
  const std::string& text = visitor.Manifest();
  if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out.get()) != text.size() ||
      std::fflush(out.get()) != 0) {
    return Fail("cannot write " + Shown(manifest));
  }
  return kExitOk;
}

}  // namespace

int ExtractCommand(const FileArgument& file, std::string_view directory) {
  const fs::path host = HostPath(directory);
  const std::string shown(directory);
  InterfaceRef<IStorage> root;
  ElementInfo top;
  if (const int status = OpenRootToRead(file, &root, &top); status != kExitOk) return status;
  bool made = false;
  if (const int status = PrepareDirectory(host, shown, &made); status != kExitOk) return status;
  const int status = WriteTree(root.Get(), top, file, host);
  if (status != kExitOk) {
    // Everything in the directory is the extract's own, which a failed one takes away again: a
    // link someone put there meanwhile goes as a link, what it leads to stays.
    std::error_code ignored;
    if (made) {
      fs::remove_all(host, ignored);
    } else {
      std::vector<fs::path> written;
      for (fs::directory_iterator entries(host, ignored), end; !ignored && entries != end;
           entries.increment(ignored)) {
        written.push_back(entries->path());
      }
      for (const fs::path& path : written) fs::remove_all(path, ignored);
    }
  }
  return status;
}

}  // namespace morvanite::tools
