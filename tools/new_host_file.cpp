// The C library's exclusive create, by the path's bytes; directories through the host layer's
// descriptors.
#include "tools/new_host_file.h"

#include <utility>

#include "platform/own/os/directory_writer.h"

namespace morvanite::tools {
namespace {

// Owns the writer it was moved and passes calls straight through, so the host layer's type stays
// out of the shared header.
class PosixFile final : public NewHostFile {
 public:
  explicit PosixFile(os::NewFileWriter writer) : m_writer(std::move(writer)) {}
  std::error_code Write(std::span<const char> bytes) override { return m_writer.Write(bytes); }
  std::error_code Close() override { return m_writer.Close(); }

 private:
  os::NewFileWriter m_writer;
};

class PosixDirectory final : public NewHostDirectory {
 public:
  explicit PosixDirectory(os::HostDirectory directory) : m_directory(std::move(directory)) {}
  std::error_code MakeDirectory(const std::filesystem::path& name,
                                std::unique_ptr<NewHostDirectory>* made) override {
    os::HostDirectory directory;
    // An error_code tests true when its value is not zero, so success falls through. On failure
    // made keeps what it held, since it is assigned only once the new directory is complete.
    if (const std::error_code error = m_directory.MakeDirectory(name.native(), &directory)) {
      return error;
    }
    *made = std::make_unique<PosixDirectory>(std::move(directory));
    return {};
  }
  std::error_code CreateFile(const std::filesystem::path& name,
                             std::unique_ptr<NewHostFile>* file) override {
    os::NewFileWriter writer;
    if (const std::error_code error = m_directory.CreateFile(name.native(), &writer)) return error;
    *file = std::make_unique<PosixFile>(std::move(writer));
    return {};
  }
  // Same pattern as MakeDirectory: the local directory is filled first, then moved into a new
  // PosixDirectory that owns it.
  std::error_code OpenDirectory(const std::filesystem::path& name,
                                std::unique_ptr<NewHostDirectory>* opened) override {
    os::HostDirectory directory;
    if (const std::error_code error = m_directory.OpenDirectory(name.native(), &directory)) {
      return error;
    }
    *opened = std::make_unique<PosixDirectory>(std::move(directory));
    return {};
  }
  std::error_code Entries(std::vector<Entry>* entries) override {
    std::vector<os::HostEntry> found;
    if (const std::error_code error = m_directory.Entries(&found)) return error;
    // Appends to entries without clearing it, so a caller that reuses a vector keeps its earlier
    // names. An error above returns before entries is touched.
    for (os::HostEntry& entry : found) entries->push_back({std::move(entry.name), entry.directory});
    return {};
  }
  // The directory flag is passed on, for the host layer to tell the two kinds of removal apart.
  std::error_code Remove(const std::filesystem::path& name, bool directory) override {
    return m_directory.Remove(name.native(), directory);
  }

 private:
  os::HostDirectory m_directory;
};

}  // namespace

// The x in the mode makes fopen fail when the name exists. On failure the handle is null and its
// deleter does not run, so errno still holds fopen's reason when the caller reads it.
HostFileHandle CreateNewHostFile(const std::filesystem::path& path) {
  return HostFileHandle(std::fopen(path.c_str(), "wbx"));
}

std::error_code OpenNewHostDirectory(const std::filesystem::path& path,
                                     std::unique_ptr<NewHostDirectory>* directory) {
  os::HostDirectory opened;
  // As in the methods above, directory is left alone unless the open succeeds.
  if (const std::error_code error = os::HostDirectory::Open(path.native(), &opened)) return error;
  *directory = std::make_unique<PosixDirectory>(std::move(opened));
  return {};
}

}  // namespace morvanite::tools
