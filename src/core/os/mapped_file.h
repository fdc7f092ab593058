#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

/// A whole file mapped into memory; writes to the bytes reach the file.
class MappedFile {
 public:
  enum class Access { Read, ReadWrite };

  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  /// Either is called once. An empty file can't be mapped.
  bool Open(const std::string& path, Access access);
  /// Makes a file of zeros, which must not exist yet, and reserves its disk space: a write to a mapping can't fail
  /// gracefully. Nothing is left behind on failure.
  bool Create(const std::string& path, size_t size, unsigned permissions);

  std::span<uint8_t> Bytes() const { return bytes_; }

  /// After a failure: "open" or "mmap", and the system's reason.
  const char* FailedStep() const { return failedStep_; }
  const std::string& Error() const { return error_; }

 private:
  bool Map(int descriptor, size_t size, Access access);
  bool Fail(const char* step, int code);

  std::span<uint8_t> bytes_;
  const char* failedStep_ = "";
  std::string error_;
};
