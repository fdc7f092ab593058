#include "core/base/files.h"
#include "core/base/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/os/file_system.h"
#include "core/os/process.h"

namespace {

std::optional<struct stat> StatusOfReadable(const std::string& path) {
  struct stat status;
  if (access(path.c_str(), R_OK) != 0 || stat(path.c_str(), &status) != 0) return std::nullopt;
  return status;
}

constexpr char kUniquePrefix[] = ".part-";

/// Keeps the target's extension last, since some writers choose their format by it. The name holds the process id,
/// so that a later save can tell the files of a process that was killed from those of one still writing.
std::string UniqueNameBeside(const std::string& path) {
  static std::atomic<unsigned> counter;
  return MakePath(FolderOf(path), StringPrintf("%s%d-%u", kUniquePrefix, CurrentProcessId(), counter++),
                  GetExtension(path));
}

/// Removes what writers killed before they were done left beside `target`: the unique files of processes that have
/// ended, and the fixed-name temporary, which only a write of the same target makes and which this write remakes.
void ClearStaleTemporaries(const std::string& target, std::string_view suffix) {
  if (!suffix.empty()) DeleteFile(target + std::string(suffix));
  const std::string folder = FolderOf(target);
  for (const FolderEntry& entry : ListFolder(folder.empty() ? "." : folder)) {
    int process = 0;
    if (entry.isFolder || !entry.name.starts_with(kUniquePrefix) ||
        std::sscanf(entry.name.c_str() + std::strlen(kUniquePrefix), "%d-", &process) != 1)
      continue;
    if (process != CurrentProcessId() && !ProcessExists(process)) DeleteFile(MakePath(folder, entry.name));
  }
}

}  // namespace

FilePtr OpenFile(const std::string& path, const char* mode) { return FilePtr(std::fopen(path.c_str(), mode)); }

bool CloseFile(FilePtr file) {
  if (!file) return false;
  const bool failed = std::ferror(file.get());
  return std::fclose(file.release()) == 0 && !failed;
}

int64_t FileLength(const std::string& path) {
  // Not blocking: opening a named pipe for reading would otherwise wait for a writer.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return 0;
  struct stat status;
  const bool known = fstat(descriptor, &status) == 0;
  close(descriptor);
  return known ? int64_t(status.st_size) : -1;
}

bool CanOpenForReading(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat status;
  const bool file = fstat(descriptor, &status) == 0 && !S_ISDIR(status.st_mode);
  close(descriptor);
  return file;
}

bool FileExists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

bool IsDirectory(const std::string& path) {
  const uint32_t attributes = GetFileAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool GetFileModTime(const std::string& path, FILETIME* out) {
  *out = {};
  // Opened for reading with others' reading allowed, as every source file is looked at.
  return GetFileTimes(path, nullptr, out);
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

  ClearStaleTemporaries(target, suffix);
  struct Temporary {
    // Taking away a temporary that was never made must not hide why the write failed.
    ~Temporary() {
      const int reason = errno;
      DeleteFile(name);
      errno = reason;
    }
    std::string name;
  } temporary{suffix.empty() ? UniqueNameBeside(target) : target + std::string(suffix)};
  // The data is on the disk before the rename, and the rename before the answer: a crash then leaves the old file
  // or the new one, never a new name over data that was never written.
  if (!write(temporary.name) || !SyncToDisk(temporary.name)) return false;
  if (replacing) chmod(temporary.name.c_str(), old.st_mode & ACCESSPERMS);
  if (!MoveFile(temporary.name, target)) return false;
  const std::string folder = FolderOf(target);
  SyncToDisk(folder.empty() ? "." : folder);
  return true;
}

bool CanReplaceFile(const std::string& path) {
  if (path.empty()) return false;
  const std::string folder = FolderOf(path);
  const std::string within = folder.empty() ? "." : folder;
  if (!IsDirectory(within) || access(within.c_str(), W_OK | X_OK) != 0) return false;
  struct stat old;
  // The same rule as WriteFileSafely's for a file that is there.
  return stat(path.c_str(), &old) != 0 || (!S_ISDIR(old.st_mode) && access(path.c_str(), W_OK) == 0);
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  return WriteFileSafely(path, [bytes](const std::string& temporaryPath) {
    FilePtr file = OpenFile(temporaryPath, "wb");
    if (file && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    return CloseFile(std::move(file));
  });
}
