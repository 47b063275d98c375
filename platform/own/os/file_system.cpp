#include <atomic>

#include "platform/own/os/file.h"

namespace morvanite::os {

namespace {

std::atomic<FileSystem*> g_file_system{nullptr};

}  // namespace

FileSystem& CurrentFileSystem() {
  FileSystem* file_system = g_file_system.load(std::memory_order_acquire);
  return file_system != nullptr ? *file_system : HostFileSystem();
}

FileSystem* SetFileSystem(FileSystem* file_system) {
  FileSystem* previous = g_file_system.exchange(file_system, std::memory_order_acq_rel);
  return previous != nullptr ? previous : &HostFileSystem();
}

}  // namespace morvanite::os
