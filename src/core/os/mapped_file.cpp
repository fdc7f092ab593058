/*
 * Maps a file as shared memory, either one that exists or one newly made at a fixed size. Open and
 * Create both get a descriptor, pass it to Map and close it at once, since a mapping outlives its
 * descriptor. Failures go through Fail, which records step and reason and answers false.
 */
#include "core/os/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

MappedFile::~MappedFile() {
  if (!bytes_.empty()) munmap(bytes_.data(), bytes_.size());
}

bool MappedFile::Fail(const char* step, int code) {
  failedStep_ = step;
  error_ = std::generic_category().message(code);
  return false;
}

bool MappedFile::Map(int descriptor, size_t size, Access access) {
  void* start =
      mmap(nullptr, size, PROT_READ | (access == Access::ReadWrite ? PROT_WRITE : 0), MAP_SHARED, descriptor, 0);
  if (start == MAP_FAILED) return Fail("mmap", errno);
  // Set only on success, so the destructor unmaps exactly what was mapped.
  bytes_ = {static_cast<uint8_t*>(start), size};
  return true;
}

bool MappedFile::Open(const std::string& path, Access access) {
  const int descriptor = open(path.c_str(), (access == Access::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (descriptor < 0) return Fail("open", errno);
  struct stat status;
  const bool mapped = fstat(descriptor, &status) == 0 ? Map(descriptor, status.st_size, access) : Fail("open", errno);
  close(descriptor);
  return mapped;
}

bool MappedFile::Create(const std::string& path, size_t size, unsigned permissions) {
  const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (descriptor < 0) return Fail("open", errno);
  // The mode given to open is narrowed by the umask; fchmod sets `permissions` exactly.
  fchmod(descriptor, permissions);
  // posix_fallocate returns its error number instead of setting errno, hence `code`.
  const int code = posix_fallocate(descriptor, 0, off_t(size));
  const bool mapped = code == 0 ? Map(descriptor, size, Access::ReadWrite) : Fail("mmap", code);
  close(descriptor);
  // O_EXCL ensures that the file removed is the one made here; a path that already existed has
  // returned above.
  if (!mapped) unlink(path.c_str());
  return mapped;
}
