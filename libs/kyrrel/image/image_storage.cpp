// The storage of every (format, pixel type) pair: one parameterised form, set, re-shape and free for all pairs,
// and the binary pair's variants that also keep one bit-array record per row. Pixel blocks and row-pointer arrays
// only grow; what the image did not allocate it never frees or grows.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "kyrrel/image/image.h"
#include "kyrrel/image/image_internal.h"
#include "kyrrel/linalg/kyr_err.h"
#include "kyrrel/linalg/numerics.h"

namespace {

constexpr const char* kFile = "kyrrel/image/image_common_noc";
constexpr const char* kGreyFile = "kyrrel/image/image_grey_noc";

// height × stride in bytes; the flag is set when the product does not fit in 64 bits.
uint64_t image_data_size(uint64_t height, uint64_t stride, int* overflow) {
  return kyr_pix_data_size_with_stride(height, stride, overflow);
}

void image_alloc_pix_data(Kyr_Image* image, uint64_t count) {
  if (image->allocator) {
    image->allocator->alloc(image->allocator, count, image);
    return;
  }
  image->pix_data_size = count;
  image->pix_data = count ? static_cast<unsigned char*>(std::malloc(count)) : nullptr;
}

void image_grow_pix_data(Kyr_Image* image, uint64_t count) {
  if (image->allocator) {
    image->allocator->grow(image->allocator, count, image);
    return;
  }
  // A block that cannot grow stays as it was, with its size: the image keeps its pixels and its owner.
  void* grown = std::realloc(image->pix_data, count);
  if (!grown) return;
  image->pix_data = static_cast<unsigned char*>(grown);
  image->pix_data_size = count;
}

void image_release_pix_data(Kyr_Image* image) {
  if (image->pix_data_owned) {
    if (image->allocator) {
      image->allocator->release(image->allocator, image);
    } else {
      std::free(image->pix_data);
      image->pix_data = nullptr;
      image->pix_data_size = 0;
    }
  } else if (image->pix_data_free && image->pix_data) {
    image->pix_data_free(image->pix_data);
  }
}

// The bit-array records of a binary image's rows: inside caller row storage when it has room past the row
// pointers, else an array of the image's own.
bool place_bit_rows(Kyr_Image* image) {
  uint64_t height = image->height;
  if (height == 0) {
    if (image->bit_rows_owned) std::free(image->bit_rows);
    image->bit_rows = nullptr;
    image->bit_rows_owned = 0;
    return true;
  }
  uint64_t need = height * sizeof(Kyr_BitArray);
  uint64_t pointers = height * sizeof(unsigned char*);
  if (!image->row_storage_owned && image->row_storage_size >= pointers + need) {
    if (image->bit_rows_owned) std::free(image->bit_rows);
    image->bit_rows = reinterpret_cast<Kyr_BitArray*>(static_cast<unsigned char*>(image->row_storage) + pointers);
    image->bit_rows_owned = 0;
  } else {
    void* block = image->bit_rows_owned ? std::realloc(image->bit_rows, need) : std::malloc(need);
    if (!block) {
      KYR_ERR_NEW("image_realloc", KYR_ERR_NO_MEMORY, kFile, "", static_cast<int>(need));
      return false;
    }
    image->bit_rows = static_cast<Kyr_BitArray*>(block);
    image->bit_rows_owned = 1;
  }
  auto words = static_cast<uint32_t>(image->stride / 4);
  // The last word that holds pixels, which forming clears; past it lie only the row's spare words.
  const uint64_t pixel_words = (image->width + 31) / 32;
  for (uint64_t i = height; i-- > 0;) {
    auto* row = reinterpret_cast<uint32_t*>(image->row_ptrs[i]);
    Kyr_BitArray* bits = &image->bit_rows[i];
    if (row) {
      // The row's words are viewed, not cleared: its last pixel word is put back after forming.
      const bool keep = pixel_words && pixel_words <= words;
      const uint32_t last = keep ? row[pixel_words - 1] : 0;
      // A stride below the binary minimum cannot hold the row's bits.
      if (!kyr_bit_array_form_data(bits, row, words, static_cast<uint32_t>(image->width))) {
        *bits = Kyr_BitArray{nullptr, 0, 0, 0, 0, nullptr, 0};
        return false;
      }
      if (keep) {
        // The pixels of the last word are kept; its padding past the width is cleared, since the word-wise scans
        // of a mask read the whole word.
        const uint32_t used = static_cast<uint32_t>(image->width % 32);
        row[pixel_words - 1] = used ? last & ((uint32_t{1} << used) - 1) : last;
      }
    } else {
      *bits = Kyr_BitArray{nullptr, 0, 0, 0, 0, nullptr, 0};
    }
  }
  return true;
}

}  // namespace

namespace kyr_image_detail {

Kyr_Bool image_realloc(Kyr_Image* image, uint64_t height, uint64_t width, uint64_t stride, int allocate,
                       uint32_t format, uint32_t type) {
  if (image->format != format || image->type != type) {
    KYR_ERR_NEW("image_realloc", KYR_ERR_MISMATCH, kFile, "", 0);
    return 0;
  }
  image->height = height;
  image->width = width;
  image->stride = stride;
  if (allocate) {
    int overflow = 0;
    uint64_t size = image_data_size(height, stride, &overflow);
    if (overflow) {
      KYR_ERR_NEW("image_realloc", KYR_ERR_SIZE_OVERFLOW, kFile, "cannot compute image data size", 0);
      return 0;
    }
    if (size != 0 && (image->pix_data_size < size || !image->pix_data)) {
      if (!image->pix_data_owned) {
        KYR_ERR_NEW("image_realloc", KYR_ERR_MISMATCH, kFile, "cannot reallocate image data", 0);
        return 0;
      }
      unsigned char* before = image->pix_data;
      image_grow_pix_data(image, size);
      // An allocator hook's grow is judged by the block it leaves, and names the size it left; the heap's grow
      // keeps the old block when it fails and names the size asked for.
      if (image->allocator && !image->pix_data) {
        KYR_ERR_NEW("image_realloc", KYR_ERR_NO_MEMORY, kFile, "", static_cast<int>(image->pix_data_size));
        return 0;
      }
      if (!image->allocator && (!image->pix_data || (image->pix_data == before && image->pix_data_size < size))) {
        KYR_ERR_NEW("image_realloc", KYR_ERR_NO_MEMORY, kFile, "", static_cast<int>(size));
        return 0;
      }
    }
  }
  uint64_t need = height * sizeof(unsigned char*);
  if (image->row_storage_size < need) {
    if (!image->row_storage_owned) {
      KYR_ERR_NEW("image_realloc", KYR_ERR_MISMATCH, kFile, "cannot reallocate row data", 0);
      return 0;
    }
    void* block = std::realloc(image->row_storage, need);
    if (!block) {
      KYR_ERR_NEW("image_realloc", KYR_ERR_NO_MEMORY, kFile, "", static_cast<int>(need));
      return 0;
    }
    image->row_storage = block;
    image->row_storage_size = need;
  }
  image->row_ptrs = static_cast<unsigned char**>(image->row_storage);
  for (uint64_t i = height; i-- > 0;) image->row_ptrs[i] = image->pix_data ? image->pix_data + i * stride : nullptr;
  if (type == KYR_BOOL && !place_bit_rows(image)) return 0;
  image->offset_y = image->offset_x = 0;
  return 1;
}

Kyr_Image* image_set(Kyr_Image* image, uint32_t format, uint32_t type, uint64_t height, uint64_t width, uint64_t stride,
                     int allocate) {
  // Leaving the binary type forgets the bit rows (freeing an own array); the binary re-shape reuses them.
  if (image->type == KYR_BOOL && type != KYR_BOOL && image->bit_rows) {
    if (image->bit_rows_owned) std::free(image->bit_rows);
    image->bit_rows = nullptr;
    image->bit_rows_owned = 0;
  }
  image->format = format;
  image->type = type;
  if (!image_realloc(image, height, width, stride, allocate, format, type)) {
    KYR_ERR("kyr_image_set_gen_?", KYR_ERR_FAILED, kFile, "", 0);
    return nullptr;
  }
  install_members(image);
  return image;
}

Kyr_Image* image_form(Kyr_Image* image, uint32_t format, uint32_t type, uint64_t height, uint64_t width,
                      uint64_t stride, int allocate, void* pix_data, uint64_t pix_data_size, void* row_storage,
                      uint64_t row_storage_size) {
  bool allocated = false;
  if (!image) {
    image = static_cast<Kyr_Image*>(std::calloc(1, sizeof(Kyr_Image)));
    if (!image) {
      KYR_ERR_NEW("kyr_image_form_gen_?", KYR_ERR_NO_MEMORY, kFile, "", static_cast<int>(sizeof(Kyr_Image)));
      return nullptr;
    }
    allocated = true;
  }
  // What this call allocated goes again, from a caller's record too: the ownership flags are cleared below, so a flag
  // that is set names a block of this call.
  auto fail = [&]() -> Kyr_Image* {
    if (image->pix_data_owned) {
      image_release_pix_data(image);
      image->pix_data = nullptr, image->pix_data_size = 0, image->pix_data_owned = 0;
    }
    if (image->row_storage_owned) {
      std::free(image->row_storage);
      image->row_storage = nullptr, image->row_ptrs = nullptr, image->row_storage_size = 0;
      image->row_storage_owned = 0;
    }
    if (image->bit_rows_owned) {
      std::free(image->bit_rows);
      image->bit_rows = nullptr, image->bit_rows_owned = 0;
    }
    if (allocated) std::free(image);
    return nullptr;
  };
  image->struct_owned = allocated;
  image->format = format;
  image->type = type;
  image->tag = 0;
  image->alpha_mode = 0;
  image->pix_data_owned = 0;
  image->pix_data_free = nullptr;
  install_members(image);
  image->row_ptrs = nullptr;
  image->row_storage = nullptr;
  image->row_storage_size = 0;
  image->row_storage_owned = 0;
  image->height = height;
  image->width = width;
  image->stride = stride;
  image->offset_x = image->offset_y = 0;
  image->bit_rows = nullptr;
  image->bit_rows_owned = 0;
  if (allocate) {
    int overflow = 0;
    uint64_t size = image_data_size(height, stride, &overflow);
    if (overflow) {
      KYR_ERR_NEW("kyr_image_form_gen_?", KYR_ERR_SIZE_OVERFLOW, kFile, "cannot compute image data size", 0);
      return fail();
    }
    if (!allocated) image->pix_data = nullptr, image->pix_data_size = 0;
    uint64_t bytes = pix_data_size ? pix_data_size : size;
    image->pix_data_size = bytes;
    image_alloc_pix_data(image, bytes);
    if (bytes != 0 && !image->pix_data) {
      image->pix_data_size = 0;
      KYR_ERR_NEW("kyr_image_form_gen_?", KYR_ERR_NO_MEMORY, kFile, "", static_cast<int>(bytes));
      return fail();
    }
    image->pix_data_owned = 1;
  } else {
    image->pix_data = static_cast<unsigned char*>(pix_data);
    image->pix_data_size = pix_data ? pix_data_size : 0;
  }
  if (row_storage) {
    image->row_storage = row_storage;
    image->row_ptrs = static_cast<unsigned char**>(row_storage);
    image->row_storage_size = row_storage_size;
  } else {
    uint64_t bytes = row_storage_size ? row_storage_size : height * sizeof(unsigned char*);
    image->row_storage_size = bytes;
    image->row_storage = bytes ? std::malloc(bytes) : nullptr;
    if (bytes && !image->row_storage) {
      KYR_ERR_NEW("kyr_image_form_gen_?", KYR_ERR_NO_MEMORY, kFile, "", static_cast<int>(bytes));
      return fail();
    }
    image->row_ptrs = static_cast<unsigned char**>(image->row_storage);
    image->row_storage_owned = 1;
  }
  if (!image_set(image, format, type, height, width, stride, allocate)) {
    KYR_ERR("kyr_image_form_gen_?", KYR_ERR_FAILED, kFile, "", 0);
    return fail();
  }
  return image;
}

void image_free(Kyr_Image* image) {
  if (!image) return;
  if (image->type == KYR_BOOL && image->bit_rows_owned && image->height) std::free(image->bit_rows);
  if (image->row_storage_owned && image->row_storage) std::free(image->row_storage);
  image_release_pix_data(image);
  if (image->struct_owned) std::free(image);
}

void image_drop_pix_data(Kyr_Image* image) {
  image_release_pix_data(image);
  image->pix_data = nullptr;
  image->pix_data_size = 0;
  image->pix_data_owned = 0;
  image->pix_data_free = nullptr;
}

Kyr_Image* image_copy(const Kyr_Image* source, Kyr_Image* dest) {
  if (dest == source) return dest;
  uint32_t format = source->format, type = source->type;
  uint64_t stride = kyr_image_min_stride(format, type, source->width, 0);
  // The grey members (binary included) copy the tag last, and only with pixels; the colour members carry it with
  // the alpha mode even when the source is empty. Either way an empty copy keeps the offsets of 0 that shaping gave.
  const bool grey = format == KYR_FORMAT_GREY && type != KYR_UINT10 && type != KYR_UINT12;
  const char* file = grey ? kGreyFile : "kyrrel/image/image_colour_noc";
  // Each way of shaping the destination records its own failure, with its own line.
  if (!dest) {
    dest = image_form(nullptr, format, type, source->height, source->width, stride, 1, nullptr, 0, nullptr, 0);
    if (!dest) {
      KYR_ERR("image_copy", KYR_ERR_FAILED, file, "", 0);
      return nullptr;
    }
  } else if (dest->format == format && dest->type == type) {
    if (!image_realloc(dest, source->height, source->width, stride, 1, format, type)) {
      KYR_ERR("image_copy", KYR_ERR_FAILED, file, "", 0);
      return nullptr;
    }
  } else if (!(dest = image_set(dest, format, type, source->height, source->width, stride, 1))) {
    KYR_ERR("image_copy", KYR_ERR_FAILED, file, "", 0);
    return nullptr;
  }
  if (!grey) {
    dest->alpha_mode = source->alpha_mode;
    dest->tag = source->tag;
  }
  if (source->width == 0 || source->height == 0) return dest;
  dest->offset_x = source->offset_x;
  dest->offset_y = source->offset_y;
  if (grey) dest->tag = source->tag;
  // A source formed without pixels has null rows: they hold no set pixel, so their copies are cleared.
  if (type == KYR_BOOL) {
    for (uint64_t i = source->height; i-- > 0;) {
      if (!dest->row_ptrs[i]) continue;
      if (source->row_ptrs[i])
        kyr_bit_array_copy_q(&source->bit_rows[i], &dest->bit_rows[i]);
      else
        kyr_bit_array_fill(&dest->bit_rows[i], 0);
    }
  } else {
    uint64_t row_bytes = source->width * kyr_image_pixel_size(format, type);
    if (source->stride == row_bytes && dest->stride == row_bytes && source->row_ptrs[0] && dest->row_ptrs[0]) {
      std::memmove(dest->row_ptrs[0], source->row_ptrs[0], row_bytes * source->height);
    } else {
      for (uint64_t i = source->height; i-- > 0;) {
        if (!dest->row_ptrs[i]) continue;
        if (source->row_ptrs[i])
          std::memmove(dest->row_ptrs[i], source->row_ptrs[i], row_bytes);
        else
          std::memset(dest->row_ptrs[i], 0, row_bytes);
      }
    }
  }
  return dest;
}

namespace {

template <typename T>
T ValueAs(const void* value) {
  T v;
  std::memcpy(&v, value, sizeof(T));
  return v;
}

// False for the types whose pixels are not one element of a fill member (the 10- and 12-bit words are the colour
// family's, binary images are bit rows).
bool FillGreyBlock(uint32_t type, void* start, size_t count, const void* value) {
  switch (type) {
    case KYR_UCHAR:
      kyr_array_fill_uc(static_cast<unsigned char*>(start), count, 1, ValueAs<unsigned char>(value));
      break;
    case KYR_SHORT: kyr_array_fill_s(static_cast<short*>(start), count, 1, ValueAs<short>(value)); break;
    case KYR_USHORT:
      kyr_array_fill_us(static_cast<unsigned short*>(start), count, 1, ValueAs<unsigned short>(value));
      break;
    case KYR_INT: kyr_array_fill_i(static_cast<int*>(start), count, 1, ValueAs<int>(value)); break;
    case KYR_UINT: kyr_array_fill_ui(static_cast<unsigned*>(start), count, 1, int(ValueAs<unsigned>(value))); break;
    case KYR_FLOAT: kyr_array_fill_f(static_cast<float*>(start), count, 1, ValueAs<float>(value)); break;
    case KYR_DOUBLE: kyr_array_fill_d(static_cast<double*>(start), count, 1, ValueAs<double>(value)); break;
    case KYR_POINTER: kyr_array_fill_p(static_cast<void**>(start), count, 1, ValueAs<void*>(value)); break;
    default: return false;
  }
  return true;
}

Kyr_Bool FillWithPixel(Kyr_Image* image, const void* value) {
  static const unsigned char kZero[32] = {};
  if (!value) value = kZero;  // a null pixel is the zero pixel
  // An image without rows or without pixel data (a view formed before its pixels) has nothing to fill.
  if (image->height == 0 || !image->row_ptrs || !image->row_ptrs[0]) return 1;
  if (image->type == KYR_BOOL) {
    int on = *static_cast<const int*>(value);
    for (uint64_t i = image->height; i-- > 0;) kyr_bit_array_fill(&image->bit_rows[i], on);
    return 1;
  }
  uint64_t p = kyr_image_pixel_size(image->format, image->type);
  // Contiguous grey rows take one fill of the element type over the whole block.
  if (image->format == KYR_FORMAT_GREY && image->stride == image->width * p &&
      FillGreyBlock(image->type, image->row_ptrs[0], image->height * image->width, value))
    return 1;
  bool zero = true;
  for (uint64_t b = 0; b < p; ++b) zero = zero && static_cast<const unsigned char*>(value)[b] == 0;
  // Rows without extra bytes at their ends are one run of height x width pixels from row 0, last pixel first.
  if (image->stride == image->width * p) {
    unsigned char* run = image->row_ptrs[0];
    const uint64_t pixels = image->height * image->width;
    if (zero) {
      std::memset(run, 0, pixels * p);
      return 1;
    }
    for (uint64_t k = pixels; k-- > 0;) std::memcpy(run + k * p, value, p);
    return 1;
  }
  for (uint64_t i = image->height; i-- > 0;) {
    unsigned char* row = image->row_ptrs[i];
    if (zero) {
      std::memset(row, 0, p * image->width);
      continue;
    }
    for (uint64_t j = image->width; j-- > 0;) std::memcpy(row + j * p, value, p);
  }
  return 1;
}

}  // namespace

Kyr_Bool image_fill_const(Kyr_Image* image, ...) {
  // The grey element types and binary images are given the value itself (promoted as a variadic argument is);
  // every other pair a pointer to one pixel.
  union {
    unsigned char uc;
    short s;
    unsigned short us;
    int i;
    unsigned ui;
    float f;
    double d;
    void* p;
  } pixel{};
  const void* value = &pixel;
  va_list args;
  va_start(args, image);
  const uint32_t type = image->format == KYR_FORMAT_GREY ? image->type : ~0u;
  switch (type) {
    case KYR_UCHAR: pixel.uc = static_cast<unsigned char>(va_arg(args, int)); break;
    case KYR_SHORT: pixel.s = static_cast<short>(va_arg(args, int)); break;
    case KYR_USHORT: pixel.us = static_cast<unsigned short>(va_arg(args, int)); break;
    case KYR_INT:
    case KYR_BOOL: pixel.i = va_arg(args, int); break;
    case KYR_UINT: pixel.ui = va_arg(args, unsigned); break;
    case KYR_FLOAT: pixel.f = static_cast<float>(va_arg(args, double)); break;
    case KYR_DOUBLE: pixel.d = va_arg(args, double); break;
    case KYR_POINTER: pixel.p = va_arg(args, void*); break;
    default: value = va_arg(args, const void*); break;
  }
  va_end(args);
  return FillWithPixel(image, value);
}

void install_members(Kyr_Image* image) {
  image->free_func = image_free;
  image->copy_func = image_copy;
  image->fill_func = image_fill_const;
}

}  // namespace kyr_image_detail
