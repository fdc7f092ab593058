// The C runtime's path, text and aligned-memory helpers, and the movable-memory blocks of the clipboard. In paths both
// '/' and '\\' separate folders.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// The folder, then the file name, then the extension; an empty piece is left out and the drive is not used. A
/// separator goes between folder and name unless the folder ends in '/' (a final '\\' becomes '/'), and a '.' before
/// an extension that lacks one.
void _makepath(std::string* destination, std::string_view drive, std::string_view folder, std::string_view fileName,
               std::string_view extension);
/// A second character ':' makes the first two the drive. The folder runs to the last separator, with it; the
/// extension starts at the last '.' after that; the file name lies between. Each output may be null. No piece is
/// cut short.
void _splitpath(std::string_view path, std::string* drive, std::string* folder, std::string* fileName,
                std::string* extension);

/// -1, 0 or 1, comparing the upper-case forms of the bytes (taken as signed) up to the end of `a`.
int _stricmp(const char* a, const char* b);

/// A block of `size` bytes at a multiple of `alignment` (a power of two, 8 or more), out of size + alignment bytes:
/// the address moves up to the next multiple, by a whole alignment when the block is already aligned, and the block's
/// own address is kept in the 8 bytes below the result. A failed allocation retries through the out-of-memory handler,
/// then answers null.
void* _aligned_malloc(size_t size, size_t alignment);
/// Frees a block of `_aligned_malloc`; null is nothing.
void _aligned_free(void* block);

inline constexpr unsigned GMEM_MOVEABLE = 0x2, GMEM_ZEROINIT = 0x40;
/// A plain heap block of `size` bytes, zeroed when `flags` hold GMEM_ZEROINIT; null when it can't be had. The block
/// never moves, so its handle is its address.
void* GlobalAlloc(unsigned flags, size_t size);
/// The block's address: the handle itself.
void* GlobalLock(void* block);
/// 0: nothing stays locked.
int GlobalUnlock(void* block);
/// Frees the block (null is nothing) and answers null.
void* GlobalFree(void* block);
