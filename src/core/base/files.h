// Whole-file reading and safe writing. Single operations (delete, move, copy, list) are in core/os/file_system.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/os/file_system.h"

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
/// Null on failure.
FilePtr OpenFile(const std::string& path, const char* mode);
/// Closes a file that was written; false when any write or the close failed.
bool CloseFile(FilePtr file);

/// Bytes; 0 when the file cannot be opened for reading, -1 when it was opened but its status could not be read.
int64_t FileLength(const std::string& path);
/// Whether the path is a file that opens for reading; false for a folder.
bool CanOpenForReading(const std::string& path);
/// True when the path can be opened for reading, as a folder can.
bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);
/// The last-write time; false and 0 on failure.
bool GetFileModTime(const std::string& path, FILETIME* out);
/// Nothing when the file cannot be read whole or is larger than 2 GiB.
std::optional<std::string> ReadWholeFile(const std::string& path);

/// Creates a folder with its missing parents. Throws when that fails or the path is something else.
void EnsureDirectory(const std::string& path);
/// EnsureDirectory, answering false in place of throwing.
bool CreateDirectories(const std::string& path);

/// Replaces `path` without ever leaving it half written. `write` makes (and may check) the file at the temporary path
/// it is given, beside the target; only when it answers true does that file take the target's place and permissions.
/// The temporary file is `path` + `suffix`, or has a unique name when the suffix is empty, and is removed on failure.
bool WriteFileSafely(const std::string& path, const std::function<bool(const std::string& temporaryPath)>& write,
                     std::string_view suffix = {});
/// WriteFileSafely for bytes that are in memory.
bool WriteWholeFile(const std::string& path, std::string_view bytes);
