#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tools/commands.h"
#include "tools/directory_chain.h"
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

// Each storage becomes a directory and each stream a file, every one of them new, made in the
// directory that stands for its storage, held or reopened without following a link (so that a
// directory renamed or swapped for a link meanwhile takes nothing outside the top one); the
// manifest gathers their metadata.
class ExtractVisitor : public TreeVisitor {
 public:
  ExtractVisitor(DirectoryChain* chain, const FileArgument& file, Progress* progress)
      : m_chain(chain), m_file(file), m_progress(progress) {}

  int Stream(IStorage* parent, const ElementInfo& stream,
             std::span<const OleString> path) override {
    m_manifest += ManifestLine({false, {path.begin(), path.end()}, stream.metadata});
    const fs::path name = HostPath(HostName(stream.name));
    const std::string where = DisplayPath(path) + " in " + m_file.shown;
    InterfaceRef<IStream> source;
    const HRESULT hr =
        parent->OpenStream(stream.name.c_str(), nullptr, kReadElement, 0, source.Address());
    if (FAILED(hr)) return Fail("cannot open " + where, hr);
    NewHostDirectory* directory = nullptr;
    std::unique_ptr<NewHostFile> out;
    std::error_code created = m_chain->Deepest(&directory);
    if (!created) created = directory->CreateFile(name, &out);
    if (created) {
      return Fail("cannot create " + Shown(m_chain->Shown() / name) + ": " + created.message());
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
      ULONG read = 0;
      const HRESULT got = source->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read);
      if (FAILED(got)) return Fail("cannot read " + where, got);
      if (read == 0) break;
      if (const std::error_code error = out->Write({buffer.data(), read})) {
        return Fail("cannot write " + Shown(m_chain->Shown() / name) + ": " + error.message());
      }
      m_progress->Advance(read);
    }
    if (const std::error_code error = out->Close()) {
      return Fail("cannot write " + Shown(m_chain->Shown() / name) + ": " + error.message());
    }
    return kExitOk;
  }
  int Enter(IStorage* /*storage*/, const ElementInfo& info,
            std::span<const OleString> path) override {
    m_manifest += ManifestLine({true, {path.begin(), path.end()}, info.metadata});
    if (path.empty()) return kExitOk;  // the directory given, checked empty
    const fs::path name = HostPath(HostName(info.name));
    if (const std::error_code error = m_chain->MakeDirectory(name)) {
      return Fail("cannot create the directory " + Shown(m_chain->Shown() / name) + ": " +
                  error.message());
    }
    return kExitOk;
  }
  int Leave(IStorage* /*storage*/, const ElementInfo& /*info*/,
            std::span<const OleString> path) override {
    if (!path.empty()) m_chain->Leave();  // the top directory stays, for the manifest
    return kExitOk;
  }

  // The manifest, as a file in the top directory.
  int WriteManifest() {
    const fs::path name = HostPath(kManifestName);
    std::unique_ptr<NewHostFile> out;
    std::error_code error = m_chain->Top().CreateFile(name, &out);
    if (!error) error = out->Write(m_manifest);
    if (!error) error = out->Close();
    return error ? Fail("cannot write " + Shown(m_chain->Shown() / name) + ": " + error.message())
                 : kExitOk;
  }

 private:
  DirectoryChain* m_chain;
  const FileArgument& m_file;
  Progress* m_progress;
  std::string m_manifest = std::string(kManifestHeader) + "\n";
};

// The directory a path names, as its last component: "d/", "d/." and "d/./" all name d, so that
// a link at d is refused however it is written.
fs::path Named(const fs::path& directory) {
  fs::path named = directory;
  while ((named.filename().empty() || named.filename() == ".") && named.has_parent_path() &&
         named.parent_path() != named) {
    named = named.parent_path();
  }
  return named;
}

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

// The tree below root as files and directories in the prepared directory, then its manifest; a
// failure takes away what the extract put in the directory, at any depth.
int WriteTree(IStorage* root, const ElementInfo& top, const FileArgument& file,
              const fs::path& directory, const std::string& shown) {
  // Opened without following a link: one swapped in since the directory was prepared is
  // refused here.
  std::unique_ptr<NewHostDirectory> opened;
  if (const std::error_code error = OpenNewHostDirectory(directory, &opened)) {
    return Fail("cannot extract into " + shown + ": " + error.message());
  }
  DirectoryChain chain(HostPath(shown), std::move(opened));
  // The streams' total is known only once every storage is read: the bytes done are shown.
  Progress progress("extract " + file.shown, std::nullopt);
  ExtractVisitor visitor(&chain, file, &progress);
  int status = WalkTree(root, top, visitor, "in " + file.shown);
  if (status == kExitOk) status = visitor.WriteManifest();
  if (status != kExitOk) {
    // Everything in the directory is the extract's own, which a failed one takes away again,
    // through the held directory: a link someone put there meanwhile goes as a link, what it
    // leads to stays.
    while (chain.Depth() > 0) chain.Leave();
    RemoveContents(&chain);
  }
  return status;
}

}  // namespace

int ExtractCommand(const FileArgument& file, std::string_view directory) {
  const fs::path host = Named(HostPath(directory));
  const std::string shown(directory);
  InterfaceRef<IStorage> root;
  ElementInfo top;
  if (const int status = OpenRootToRead(file, &root, &top); status != kExitOk) return status;
  bool made = false;
  if (const int status = PrepareDirectory(host, shown, &made); status != kExitOk) return status;
  const int status = WriteTree(root.Get(), top, file, host, shown);
  if (status != kExitOk && made) {
    std::error_code ignored;
    fs::remove(host, ignored);  // emptied above, unless someone filled it meanwhile
  }
  return status;
}

}  // namespace morvanite::tools
