// The C runtime's exclusive create, by the path's UTF-16 form (the narrow one would go through
// the code page and lose what it does not hold); directories by their paths.
#include <cerrno>
#include <utility>

#include "tools/new_host_file.h"

namespace morvanite::tools {
namespace {

namespace fs = std::filesystem;

// Falls back to EIO because an error_code of value 0 would read as success. Callers clear errno
// before the call they check, so that an older error is not reported.
std::error_code LastError() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

class RuntimeFile final : public NewHostFile {
 public:
  explicit RuntimeFile(HostFileHandle file) : m_file(std::move(file)) {}
  std::error_code Write(std::span<const char> bytes) override {
    // A short count is the sign of failure; errno only explains it.
    errno = 0;
    return std::fwrite(bytes.data(), 1, bytes.size(), m_file.get()) == bytes.size()
               ? std::error_code()
               : LastError();
  }
  std::error_code Close() override {
    errno = 0;
    // Releases the handle first, so the deleter cannot close the same FILE again. m_file is null
    // afterwards, so Close is called once and no Write may follow. Buffered bytes can be written
    // here, so a full disk may show only now.
    return std::fclose(m_file.release()) == 0 ? std::error_code() : LastError();
  }

 private:
  HostFileHandle m_file;
};

class PathDirectory final : public NewHostDirectory {
 public:
  // Names given to the methods must be relative: joining an absolute one with / would replace
  // m_path.
  explicit PathDirectory(fs::path path) : m_path(std::move(path)) {}
  std::error_code MakeDirectory(const fs::path& name,
                                std::unique_ptr<NewHostDirectory>* made) override {
    std::error_code error;
    // create_directory returns false with no error when the directory is already there, so that
    // case is turned into file_exists.
    if (!fs::create_directory(m_path / name, error)) {
      return error ? error : std::make_error_code(std::errc::file_exists);
    }
    *made = std::make_unique<PathDirectory>(m_path / name);
    return {};
  }
  std::error_code CreateFile(const fs::path& name, std::unique_ptr<NewHostFile>* file) override {
    errno = 0;
    HostFileHandle created = CreateNewHostFile(m_path / name);
    if (created == nullptr) return LastError();
    *file = std::make_unique<RuntimeFile>(std::move(created));
    return {};
  }
  std::error_code OpenDirectory(const fs::path& name,
                                std::unique_ptr<NewHostDirectory>* opened) override {
    // Goes through the function below, so its link and type checks apply to name too.
    return OpenNewHostDirectory(m_path / name, opened);
  }
  std::error_code Entries(std::vector<Entry>* entries) override {
    std::error_code error;
    // A failed open or increment sets error and ends the loop; names added before it stay in
    // entries. is_directory follows links, hence the second test.
    for (fs::directory_iterator it(m_path, error), end; !error && it != end; it.increment(error)) {
      entries->push_back({it->path().filename(), it->is_directory() && !it->is_symlink()});
    }
    return error;
  }
  // The flag is not needed: fs::remove takes a file or an empty directory. A name that is not
  // there counts as success.
  std::error_code Remove(const fs::path& name, bool /*directory*/) override {
    std::error_code error;
    fs::remove(m_path / name, error);
    return error;
  }

 private:
  fs::path m_path;
};

}  // namespace

HostFileHandle CreateNewHostFile(const fs::path& path) {
  return HostFileHandle(_wfopen(path.c_str(), L"wbx"));
}

std::error_code OpenNewHostDirectory(const fs::path& path,
                                     std::unique_ptr<NewHostDirectory>* directory) {
  std::error_code error;
  // symlink_status looks at the link itself, where status would report its target.
  const fs::file_status status = fs::symlink_status(path, error);
  if (error) return error;
  if (fs::is_symlink(status)) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
  if (!fs::is_directory(status)) return std::make_error_code(std::errc::not_a_directory);
  *directory = std::make_unique<PathDirectory>(path);
  return {};
}

}  // namespace morvanite::tools
