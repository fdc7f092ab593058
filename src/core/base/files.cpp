#include "core/base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/os/process.h"

namespace {

std::optional<struct stat> StatusOfReadable(const std::string& path) {
  struct stat status;
  if (access(path.c_str(), R_OK) != 0 || stat(path.c_str(), &status) != 0) return std::nullopt;
  return status;
}

/// Keeps the target's extension last, since some writers choose their format by it.
std::string UniqueNameBeside(const std::string& path) {
  static std::atomic<unsigned> counter;
  return MakePath(FolderOf(path), StringPrintf(".part-%d-%u", CurrentProcessId(), counter++), GetExtension(path));
}

}  // namespace

FilePtr OpenFile(const std::string& path, const char* mode) { return FilePtr(std::fopen(path.c_str(), mode)); }

bool CloseFile(FilePtr file) {
  if (!file) return false;
  const bool failed = std::ferror(file.get());
  return std::fclose(file.release()) == 0 && !failed;
}

int64_t FileLength(const std::string& path) {
  const auto status = StatusOfReadable(path);
  return status ? status->st_size : 0;
}

bool FileExists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

bool IsDirectory(const std::string& path) {
  const uint32_t attributes = GetFileAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool GetFileModTime(const std::string& path, FILETIME* out) {
  const auto status = StatusOfReadable(path);
  *out = status ? FILETIME::FromUnix(status->st_mtim.tv_sec, status->st_mtim.tv_nsec) : FILETIME{};
  return status.has_value();
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const auto status = StatusOfReadable(path);
  if (!status || !S_ISREG(status->st_mode) || status->st_size > std::numeric_limits<int32_t>::max()) return {};
  const FilePtr file = OpenFile(path, "rb");
  if (!file) return {};
  std::string bytes(status->st_size, '\0');
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return {};
  return bytes;
}

void EnsureDirectory(const std::string& path) {
  if (IsDirectory(path)) return;
  if (GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES) {
    throw std::runtime_error("Path exists but is not a directory: " + path);
  }
  std::filesystem::create_directories(path);
}

bool CreateDirectories(const std::string& path) {
  try {
    EnsureDirectory(path);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool WriteFileSafely(const std::string& path, const std::function<bool(const std::string& temporaryPath)>& write,
                     std::string_view suffix) {
  std::string target = path;
  struct stat old;
  const bool replacing = stat(path.c_str(), &old) == 0;
  if (replacing) {
    // A rename would get round a file's write protection, and would put a plain file in the place of a device or link.
    if (S_ISDIR(old.st_mode) || access(path.c_str(), W_OK) != 0) return false;
    if (!S_ISREG(old.st_mode)) return write(path);
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) target = std::filesystem::canonical(path, error).string();
  }
  if (target.empty()) return false;

  struct Temporary {
    ~Temporary() { DeleteFile(name); }
    std::string name;
  } temporary{suffix.empty() ? UniqueNameBeside(target) : target + std::string(suffix)};
  if (!write(temporary.name)) return false;
  if (replacing) chmod(temporary.name.c_str(), old.st_mode & ACCESSPERMS);
  return MoveFile(temporary.name, target);
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  return WriteFileSafely(path, [bytes](const std::string& temporaryPath) {
    FilePtr file = OpenFile(temporaryPath, "wb");
    if (file && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    return CloseFile(std::move(file));
  });
}
