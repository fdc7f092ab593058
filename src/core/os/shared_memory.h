// Named POSIX shared-memory objects, mapped shared for reading and writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class SharedMemoryObject {
 public:
  SharedMemoryObject() = default;
  SharedMemoryObject(const SharedMemoryObject&) = delete;
  SharedMemoryObject& operator=(const SharedMemoryObject&) = delete;
  /// Unmaps and closes; the name is unlinked only by `Unlink` or when this side created it.
  ~SharedMemoryObject();

  /// Makes a new object that only this user may open (it must not exist yet), sizes it and maps it. The creator
  /// unlinks the name when it is destroyed.
  bool Create(const std::string& name, size_t size);
  /// Maps `size` bytes of an existing object. An object shorter than that is refused before it is mapped, since
  /// touching a page past its end would end the process.
  bool Open(const std::string& name, size_t size);
  void Close();
  /// Writes through the object's descriptor at `offset` within the mapped size: a write that the mapping would make
  /// past a shrunk object's end fails or extends it instead of ending the process.
  bool Write(size_t offset, const void* bytes, size_t size) const;

  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  const std::string& Name() const { return name_; }
  /// After a failure: what went wrong, in words.
  const std::string& Error() const { return error_; }

 private:
  bool Fail(const char* step, int code);

  std::string name_;
  bool owner_ = false;
  int descriptor_ = -1;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::string error_;
};

/// Whether an object of that name exists now.
bool SharedMemoryExists(const std::string& name);
