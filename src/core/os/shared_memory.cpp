/*
 * Creates or opens a named shared-memory object and maps it for reading and writing. Create and
 * Open first Close whatever was held, then acquire descriptor and mapping in turn; a failing step
 * goes to Fail, which undoes the earlier ones. The `owner_` flag decides whether the name is
 * unlinked.
 */
#include "core/os/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

SharedMemoryObject::~SharedMemoryObject() { Close(); }

bool SharedMemoryObject::Fail(const char* step, int code) {
  // The code arrives as an argument, so the clean-up calls below can't disturb it. Nothing needs
  // unmapping, since Fail is called only before `data_` is set.
  error_ = std::string(step) + ": " + std::strerror(code);
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  if (owner_) shm_unlink(name_.c_str());
  owner_ = false;
  return false;
}

bool SharedMemoryObject::Create(const std::string& name, size_t size) {
  Close();
  name_ = name;
  descriptor_ = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (descriptor_ < 0) return Fail("shm_open", errno);
  // Set only after O_EXCL has succeeded; otherwise a clash of names would unlink somebody else's
  // object.
  owner_ = true;
  // A size of 0 skips ftruncate and leaves errno unset, so EINVAL is given instead.
  if (size == 0 || ftruncate(descriptor_, off_t(size)) != 0) return Fail("ftruncate", size ? errno : EINVAL);
  void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor_, 0);
  if (mapping == MAP_FAILED) return Fail("mmap", errno);
  data_ = static_cast<uint8_t*>(mapping);
  size_ = size;
  return true;
}

bool SharedMemoryObject::Open(const std::string& name, size_t size) {
  Close();
  name_ = name;
  descriptor_ = shm_open(name.c_str(), O_RDWR, 0);
  if (descriptor_ < 0) return Fail("shm_open", errno);
  struct stat status {};
  if (fstat(descriptor_, &status) != 0) return Fail("fstat", errno);
  if (size == 0 || status.st_size < 0 || size_t(status.st_size) < size) return Fail("size", EINVAL);
  void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor_, 0);
  if (mapping == MAP_FAILED) return Fail("mmap", errno);
  data_ = static_cast<uint8_t*>(mapping);
  size_ = size;
  return true;
}

bool SharedMemoryObject::Write(size_t offset, const void* bytes, size_t size) const {
  // The offset is checked first so that the subtraction can't wrap. With 100 bytes mapped, 20
  // bytes at offset 90 are refused because only 10 remain.
  if (descriptor_ < 0 || offset > size_ || size > size_ - offset) return false;
  const auto* from = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t written = pwrite(descriptor_, from, size, off_t(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    from += written, offset += size_t(written), size -= size_t(written);
  }
  return true;
}

// Each member is reset after its release, so repeated calls do nothing more. The old name must
// still be in `name_` here, which is why Create and Open call this before assigning the new one.
void SharedMemoryObject::Close() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  if (owner_) shm_unlink(name_.c_str());
  owner_ = false;
}

bool SharedMemoryExists(const std::string& name) {
  const int descriptor = shm_open(name.c_str(), O_RDONLY, 0);
  if (descriptor < 0) return false;
  ::close(descriptor);
  return true;
}
