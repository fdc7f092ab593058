/*
 * Provides path joining and splitting, case-blind comparison, aligned blocks and heap blocks under
 * Windows-style names. The two allocators must not be mixed: _aligned_free reads a pointer stored
 * below the block, while GlobalFree hands the address straight to free.
 */
#include "core/os/runtime_helpers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/os/allocation_retry.h"

void _makepath(std::string* destination, std::string_view, std::string_view folder, std::string_view fileName,
               std::string_view extension) {
  std::string& path = *destination;
  // Written first, so `fileName` and `extension` must not be views into *destination. Folder "a\",
  // name "b" and extension "txt" give "a/b.txt".
  path = folder;
  if (!fileName.empty()) {
    if (!path.empty() && path.back() != '/') {
      if (path.back() == '\\')
        path.back() = '/';
      else
        path += '/';
    }
    path += fileName;
  }
  if (!extension.empty()) {
    if (extension.front() != '.') path += '.';
    path += extension;
  }
}

void _splitpath(std::string_view path, std::string* drive, std::string* folder, std::string* fileName,
                std::string* extension) {
  std::string_view driveText;
  if (path.size() >= 2 && path[1] == ':') {
    driveText = path.substr(0, 2);
    path.remove_prefix(2);
  }
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0: an empty folder.
  // "C:\d\a.tar.gz" splits into "C:", "\d\", "a.tar" and ".gz".
  const std::string_view folderText = path.substr(0, path.find_last_of("/\\") + 1);
  path.remove_prefix(folderText.size());
  const std::string_view nameText = path.substr(0, path.rfind('.'));
  if (drive) *drive = driveText;
  if (folder) *folder = folderText;
  if (fileName) *fileName = nameText;
  if (extension) *extension = path.substr(nameText.size());
}

int _stricmp(const char* a, const char* b) {
  // Only a to z change. '_' (95) therefore sorts after letters, and bytes from 0x80 up are
  // negative and sort before ASCII.
  const auto upper = [](char c) { return static_cast<signed char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); };
  for (;; ++a, ++b) {
    const signed char x = upper(*a), y = upper(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

void* _aligned_malloc(size_t size, size_t alignment) {
  // Through operator new, so that a failure runs the out-of-memory handler before it gives up.
  auto* raw = static_cast<unsigned char*>(::operator new(size + alignment, std::nothrow));
  if (!raw) return nullptr;
  const auto address = reinterpret_cast<uintptr_t>(raw);
  // Moves up by 1 to `alignment` bytes, never 0, which leaves room for the pointer below. With
  // alignment 16, 0x1008 becomes 0x1010 and 0x1010 becomes 0x1020.
  unsigned char* aligned = raw + (alignment - address % alignment);
  std::memcpy(aligned - sizeof(void*), &raw, sizeof(void*));
  return aligned;
}

void _aligned_free(void* block) {
  if (!block) return;
  void* raw = nullptr;
  std::memcpy(&raw, static_cast<unsigned char*>(block) - sizeof(void*), sizeof(void*));
  ::operator delete(raw);
}

void* GlobalAlloc(unsigned flags, size_t size) {
  // malloc(0) may answer null, which could be taken for a failure, so at least one byte is
  // requested.
  const size_t bytes = std::max<size_t>(size, 1);
  return AllocateWithRetry([&] { return flags & GMEM_ZEROINIT ? std::calloc(bytes, 1) : std::malloc(bytes); });
}

void* GlobalLock(void* block) { return block; }

int GlobalUnlock(void*) { return 0; }

void* GlobalFree(void* block) {
  std::free(block);
  return nullptr;
}
