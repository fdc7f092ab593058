/*
 * Puts open files and folder searches behind kernel handles, using descriptors and directory
 * streams. FindFirstFile splits its path, opens the folder and takes the first match through
 * FindNextFile, so both share one filter. A successful search stays open until FindClose drops its
 * handle, and the last handle to go deletes the object behind it.
 */
#include "core/os/kernel_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/os/file_system.h"

namespace {

constexpr size_t kLongestSearchedFolder = 1022;
// A folder and an entry's name that together reach this are passed over.
constexpr size_t kLongestEntryPath = 8188;

int OpenFlags(uint32_t access, uint32_t creationDisposition) {
  // Without GENERIC_WRITE the file is opened for reading, even if `access` asks for neither.
  int flags = !(access & GENERIC_WRITE) ? O_RDONLY : (access & GENERIC_READ) ? O_RDWR : O_WRONLY;
  switch (creationDisposition) {
    case CREATE_NEW: flags |= O_CREAT; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: break;
  }
  // Opening never waits, as the system's own open doesn't: a named pipe without a writer opens at once.
  if (!(access & GENERIC_WRITE)) flags |= O_NONBLOCK;
  // O_CLOEXEC keeps the descriptor from programs that this process starts.
  return flags | O_CLOEXEC;
}

FILETIME ToFileTime(const timespec& time) { return FILETIME::FromUnix(time.tv_sec, time.tv_nsec); }

void Describe(const dirent& entry, const struct stat& status, WIN32_FIND_DATA* data) {
  // A folder is the one attribute told here; unlike GetFileAttributes, a search doesn't mark
  // read-only files.
  data->dwFileAttributes = S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
  data->ftCreationTime = ToFileTime(status.st_ctim);
  data->ftLastAccessTime = ToFileTime(status.st_atim);
  data->ftLastWriteTime = ToFileTime(status.st_mtim);
  const uint64_t size = status.st_size;
  // The size is split into two halves that ListFolder joins again: 5,368,709,120 bytes become high
  // 1 and low 1,073,741,824.
  data->nFileSizeHigh = uint32_t(size >> 32);
  data->nFileSizeLow = uint32_t(size);
  // Copies at most 259 bytes and may add no zero itself; the text ends because FindNextFile
  // cleared `data` beforehand.
  std::strncpy(data->cFileName, entry.d_name, sizeof data->cFileName - 1);
}

}  // namespace

int MacFile::Close() {
  if (descriptor < 0) return 0;
  const bool closed = close(descriptor) == 0;
  // Forgotten even when closing failed, since the system may give the same number to another file,
  // which a second close would then hit.
  descriptor = -1;
  return closed;
}

int MacFindFile::Close() {
  // The destructor comes through here too, so a stream already closed must be null by then.
  if (stream) closedir(stream);
  stream = nullptr;
  folder.clear();
  pattern.clear();
  return 1;
}

HANDLE CreateFile(const std::string& path, uint32_t access, uint32_t, SECURITY_ATTRIBUTES*,
                  uint32_t creationDisposition, uint32_t) {
  const int descriptor = open(path.c_str(), OpenFlags(access, creationDisposition), 0666);
  if (descriptor < 0) return INVALID_HANDLE_VALUE;
  return NewHandle(new MacFile(descriptor));
}

bool GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  if (!file || file == INVALID_HANDLE_VALUE) return false;
  // The cast gives null for a handle to another kind of object, such as a search, which then
  // answers false.
  const auto* opened = dynamic_cast<const MacFile*>(file->object);
  struct stat status;
  if (!opened || fstat(opened->descriptor, &status) != 0) return false;
  if (creation) *creation = ToFileTime(status.st_ctim);
  if (lastAccess) *lastAccess = ToFileTime(status.st_atim);
  if (lastWrite) *lastWrite = ToFileTime(status.st_mtim);
  return true;
}

HANDLE FindFirstFile(const std::string& path, WIN32_FIND_DATA* data) {
  const size_t slash = path.rfind('/');
  if (slash == path.npos || slash > kLongestSearchedFolder) return INVALID_HANDLE_VALUE;
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  DIR* stream = opendir(folder.c_str());
  if (!stream) return INVALID_HANDLE_VALUE;
  const HANDLE search = NewHandle(new MacFindFile(stream, folder, path.substr(slash + 1)));
  if (FindNextFile(search, data)) return search;
  // The caller gets no handle when nothing matches, so the search has to be closed here.
  FindClose(search);
  return INVALID_HANDLE_VALUE;
}

bool FindNextFile(HANDLE search, WIN32_FIND_DATA* data) {
  *data = {};
  if (!search || search == INVALID_HANDLE_VALUE) return false;
  auto* found = dynamic_cast<MacFindFile*>(search->object);
  if (!found || !found->stream) return false;
  // `readdir` answers null at the end and on an error alike; either ends the search.
  while (const dirent* entry = readdir(found->stream)) {
    const std::string_view name = entry->d_name;
    if (!MatchesNamePattern(name, found->pattern) || found->folder.size() + name.size() >= kLongestEntryPath) continue;
    struct stat status;
    // `stat` follows links, so a link whose target is gone is passed over, as is an entry deleted
    // since it was read.
    if (stat((found->folder + '/').append(name).c_str(), &status) != 0) continue;
    Describe(*entry, status, data);
    return true;
  }
  return false;
}

bool FindClose(HANDLE search) {
  if (!search || search == INVALID_HANDLE_VALUE) return false;
  // Taken out before the handle is deleted, as it can't be reached afterwards.
  MacObject* object = search->object;
  delete search;
  // Other handles may still share the object. When the last one goes, the destructor of
  // MacFindFile closes the folder stream.
  if (object && --object->handleCount <= 0) delete object;
  return true;
}
