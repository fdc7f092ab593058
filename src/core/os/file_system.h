// File operations by path. They report failure by their answer only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/os/clock.h"

inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

/// Follows links. 0 for an ordinary writable file.
uint32_t GetFileAttributes(const std::string& path);
bool DeleteFile(const std::string& path);
/// One level only; false when it exists already.
bool CreateDirectory(const std::string& path);
/// Replaces an existing target.
bool MoveFile(const std::string& from, const std::string& to);
/// Asks that a file's data, or a folder's entries, be on the disk before this returns, so that a rename after it
/// can't outlive the data in a crash. False when the file can't be opened or the disk refuses.
bool SyncToDisk(const std::string& path);
/// Never overwrites a folder, a read-only file or the source itself. Permissions and times are not copied.
bool CopyFile(const std::string& from, const std::string& to, bool failIfExists);

struct FolderEntry {
  std::string name;
  bool isFolder = false;
  int64_t size = 0;
  FILETIME changed, accessed, modified;
};

/// The entries whose names match `pattern`, sorted by name, without "." and "..". Empty for an unreadable folder.
std::vector<FolderEntry> ListFolder(const std::string& folder, std::string_view pattern = "*");

/// Whether the folder can be opened for listing.
bool CanListFolder(const std::string& folder);
/// The status-change and last-write times of a file that can be opened for reading; false when it can't.
bool GetFileTimes(const std::string& path, FILETIME* changed, FILETIME* modified);

/// The process's current folder; empty when it can't be read or is longer than 4,095 bytes.
std::string GetCurrentFolder();
bool SetCurrentFolder(const std::string& path);

/// Ignores ASCII case. Base name and extension match separately, each with its last '*' as the only wildcard; a
/// pattern without an extension matches any extension.
bool MatchesNamePattern(std::string_view name, std::string_view pattern);
