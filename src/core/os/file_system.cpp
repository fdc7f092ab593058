/*
 * Carries out path operations through POSIX calls and turns their results into plain answers.
 * ListFolder runs a whole search with FindFirstFile, FindNextFile and FindClose, and that search
 * in turn calls MatchesNamePattern here to choose names. CopyFile leans on GetFileAttributes to
 * decide whether a target may be overwritten.
 */
#include "core/os/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "core/os/kernel_files.h"

namespace {

// The sizes are compared first because the views need not end in a zero byte and strncasecmp takes
// one length for both.
bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || strncasecmp(a.data(), b.data(), a.size()) == 0);
}

bool MatchesPiece(std::string_view text, std::string_view piece) {
  // Only the last '*' is a wildcard; an earlier one must appear in the text itself.
  const size_t star = piece.rfind('*');
  if (star == piece.npos) return SameLetters(text, piece);
  const std::string_view tail = piece.substr(star + 1);
  // The text must be at least as long as the piece without its star, so that head and tail can't
  // share letters: "a*a" doesn't match "a". This also keeps both `substr` calls within the text.
  return text.size() + 1 >= piece.size() && SameLetters(text.substr(0, star), piece.substr(0, star)) &&
         SameLetters(text.substr(text.size() - tail.size()), tail);
}

bool CopyBytes(int from, int to) {
  std::vector<char> block(8192);
  for (;;) {
    const ssize_t count = read(from, block.data(), block.size());
    // A count of 0 is the end of the file, a negative one a read error. A write that takes fewer
    // bytes than asked fails the copy.
    if (count <= 0) return count == 0;
    if (write(to, block.data(), count) != count) return false;
  }
}

}  // namespace

uint32_t GetFileAttributes(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return INVALID_FILE_ATTRIBUTES;
  // Judged by the owner's permission bits, not by what this process may do: mode 0444 is
  // read-only, while 0644 and 0000 are not.
  return (S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0) |
         ((status.st_mode & (S_IRUSR | S_IWUSR)) == S_IRUSR ? FILE_ATTRIBUTE_READONLY : 0);
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool CreateDirectory(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

bool MoveFile(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

bool SyncToDisk(const std::string& path) {
  // Opening for reading is enough for fsync, and is the only way a folder can be opened.
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool synced = fsync(descriptor) == 0;
  // `close` stands first so that the descriptor is released even when the sync failed.
  return close(descriptor) == 0 && synced;
}

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
  struct stat source, target;
  if (stat(from.c_str(), &source) != 0 || S_ISDIR(source.st_mode)) return false;
  if (stat(to.c_str(), &target) == 0) {
    // Device and inode also recognize the source behind a link or another spelling of its path.
    // Opening it as the target would empty it before a byte was read.
    const bool sameFile = source.st_dev == target.st_dev && source.st_ino == target.st_ino;
    // Anything but 0 rules the target out: a folder, a read-only file, or one whose status can't
    // be read.
    if (failIfExists || sameFile || GetFileAttributes(to) != 0) return false;
  }
  // The source is opened first, so one that can't be read leaves an existing target untouched.
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const bool copied = out >= 0 && CopyBytes(in, out);
  close(in);
  // Closing counts towards success because a write error may show only then. A copy that fails
  // midway leaves its partial target in place.
  return out >= 0 && close(out) == 0 && copied;
}

std::vector<FolderEntry> ListFolder(const std::string& folder, std::string_view pattern) {
  std::vector<FolderEntry> entries;
  // A '/' in the pattern would search another folder.
  if (folder.empty() || pattern.find('/') != pattern.npos) return entries;
  WIN32_FIND_DATA found;
  const HANDLE search = FindFirstFile(folder + '/' + std::string(pattern), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::string_view name = found.cFileName;
    // In a do-while loop `continue` goes on to the condition, so the next entry is still fetched.
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       int64_t(uint64_t(found.nFileSizeHigh) << 32 | found.nFileSizeLow), found.ftCreationTime,
                       found.ftLastAccessTime, found.ftLastWriteTime});
  } while (FindNextFile(search, &found));
  FindClose(search);
  // The search delivers the folder's own order, which can differ between file systems.
  std::ranges::sort(entries, {}, &FolderEntry::name);
  return entries;
}

bool CanListFolder(const std::string& folder) {
  DIR* stream = opendir(folder.c_str());
  if (!stream) return false;
  closedir(stream);
  return true;
}

bool GetFileTimes(const std::string& path, FILETIME* changed, FILETIME* modified) {
  const UniqueHandle file(
      CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  return file.get() != INVALID_HANDLE_VALUE && GetFileTime(file.get(), changed, nullptr, modified);
}

std::string GetCurrentFolder() {
  char buffer[4096] = {};
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

bool SetCurrentFolder(const std::string& path) { return chdir(path.c_str()) == 0; }

bool MatchesNamePattern(std::string_view name, std::string_view pattern) {
  const size_t nameDot = name.rfind('.'), patternDot = pattern.rfind('.');
  // An extension of "*" skips the test, so "*.*" also matches a name without a dot, such as
  // "readme".
  if (patternDot != pattern.npos && pattern.substr(patternDot + 1) != "*") {
    if (nameDot == name.npos || !MatchesPiece(name.substr(nameDot + 1), pattern.substr(patternDot + 1))) return false;
  }
  // Without a dot, `substr` takes the whole text. The pattern "read*" is thus compared with just
  // "readme" of "readme.txt", and "*.dpx" with "shot.0001" of "shot.0001.DPX".
  return MatchesPiece(name.substr(0, nameDot), pattern.substr(0, patternDot));
}
