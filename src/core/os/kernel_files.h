// Files opened by path and folder searches, reached through kernel handles. Each reports failure by its answer
// only: nothing is logged and no error code is kept.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <string>

#include "core/os/clock.h"
#include "core/os/mac_object.h"

inline constexpr uint32_t GENERIC_READ = 0x80000000;
inline constexpr uint32_t GENERIC_WRITE = 0x40000000;
inline constexpr uint32_t FILE_SHARE_READ = 0x1;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

// Creation dispositions of CreateFile.
inline constexpr uint32_t CREATE_NEW = 1;  // opens a file that exists rather than refusing it
inline constexpr uint32_t CREATE_ALWAYS = 2;
inline constexpr uint32_t OPEN_EXISTING = 3;
inline constexpr uint32_t OPEN_ALWAYS = 4;  // creates nothing
inline constexpr uint32_t TRUNCATE_EXISTING = 5;

/// One open file descriptor. The destructor leaves it open; closing the handle closes it.
class MacFile : public MacKernelObject {
 public:
  explicit MacFile(int descriptor) : descriptor(descriptor) {}
  int Kind() const override { return kFile; }
  /// 1 when the descriptor closed cleanly.
  int Close() override;

  int descriptor;
};

/// A folder search: the open folder stream, the folder searched and the name pattern.
class MacFindFile : public MacKernelObject {
 public:
  MacFindFile(DIR* stream, std::string folder, std::string pattern)
      : stream(stream), folder(std::move(folder)), pattern(std::move(pattern)) {}
  ~MacFindFile() override { Close(); }
  int Kind() const override { return kFindFile; }
  /// Closes the stream; a second close finds nothing left. Answers 1.
  int Close() override;

  DIR* stream;
  std::string folder, pattern;
};

/// What a folder search tells of one entry. Members that it doesn't list stay zero.
struct WIN32_FIND_DATA {
  uint32_t dwFileAttributes;
  FILETIME ftCreationTime;  // the status-change time
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  uint32_t nFileSizeHigh;
  uint32_t nFileSizeLow;
  uint32_t dwReserved0;
  uint32_t dwReserved1;
  char cFileName[260];
  char cAlternateFileName[14];
};

/// Opens `path` for reading, or with GENERIC_WRITE for writing (and reading as well with GENERIC_READ). Sharing,
/// security and flags are not used. A file created gets the permission bits 0666 less the umask.
HANDLE CreateFile(const std::string& path, uint32_t access, uint32_t shareMode, SECURITY_ATTRIBUTES* security,
                  uint32_t creationDisposition, uint32_t flagsAndAttributes);
/// Creation is the status-change time. Each output may be null. False for no handle or when the status is unknown.
bool GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);

/// `path` is a folder, a '/' and a name pattern such as "*.dpx" (see MatchesNamePattern); an empty folder is the
/// root. Answers the search with its first matching entry in `data`, or INVALID_HANDLE_VALUE when the path has no
/// '/', the folder part is longer than 1,022 characters, the folder can't be opened or nothing in it matches.
HANDLE FindFirstFile(const std::string& path, WIN32_FIND_DATA* data);
/// The next matching entry, in the folder's own order; "." and ".." included when they match. `data` is cleared
/// first, also when none is left.
bool FindNextFile(HANDLE search, WIN32_FIND_DATA* data);
/// Drops the handle and with it the search. False for no handle.
bool FindClose(HANDLE search);
