// PNG and TIFF input and output of images. PNG holds grey, grey-alpha, RGB and RGBA images of 1, 8 and 16 bits;
// TIFF the same formats (grey, grey-alpha, RGB, RGBA) of 8 and 16 bits and 32-bit float. Readers form or re-form
// the destination; writers can write one field of an interlaced frame into a frame already on disk.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kyrrel/image/image.h"

enum Kyr_ImageFileFormat : int32_t {
  KYR_PNG_FORMAT = 0,
  KYR_TIFF_FORMAT = 4,
};

struct Kyr_TiffOutputOptions {
  int32_t tiff_option;  // carried into the inner write when a field is merged into a frame on disk; nothing reads it
};

struct Kyr_ImageOutputOptions {
  int32_t flip;          // rows are written bottom row first
  int32_t single_field;  // the image is one field of an interlaced frame
  int32_t upper_field;   // frame rows 0, 2, 4 ... (otherwise 1, 3, 5 ...)
  int32_t whole_image;   // the field image is as tall as the frame
  float png_gamma;
  int32_t png_compression_level;  // 1 to 9; 0 or less: Huffman only
  Kyr_TiffOutputOptions tiff;
};

struct Kyr_ImageReadControl {
  int32_t header_only;
  int32_t flip;
  int32_t single_field;
  int32_t upper_field;
  int32_t whole_image;
};

struct Kyr_ImageHeaderInfo {
  int32_t file_format;  // Kyr_ImageFileFormat
  int32_t width;
  int32_t height;
  int32_t format;  // Kyr_ImageFormat
  int32_t type;    // Kyr_Type
  float gamma;
};

/// What a reader returns with `header_only`: no image.
#define KYR_IMAGE_HEADER_ONLY (reinterpret_cast<Kyr_Image*>(~uintptr_t{0}))

using Kyr_ProgressFunc = int (*)(void* data);

Kyr_Bool kyr_image_init_output_options(Kyr_ImageOutputOptions* options, int32_t file_format, uint32_t format,
                                       uint32_t type);

Kyr_Image* kyr_read_png_image_stream(FILE* stream, Kyr_Image* image, const Kyr_ImageReadControl* control,
                                     Kyr_ImageHeaderInfo* header, Kyr_ProgressFunc progress, void* progress_data);
Kyr_Image* kyr_read_png_image(const char* path, Kyr_Image* image, const Kyr_ImageReadControl* control,
                              Kyr_ImageHeaderInfo* header, Kyr_ProgressFunc progress, void* progress_data);
Kyr_Bool kyr_write_png_image_stream(FILE* stream, const Kyr_Image* image, const Kyr_ImageOutputOptions* options);
Kyr_Bool kyr_write_png_image(const char* path, const Kyr_Image* image, const Kyr_ImageOutputOptions* options);

Kyr_Image* kyr_read_tiff_image(const char* path, Kyr_Image* image, const Kyr_ImageReadControl* control,
                               Kyr_ImageHeaderInfo* header, Kyr_ProgressFunc progress, void* progress_data);
Kyr_Bool kyr_write_tiff_image(const char* path, const Kyr_Image* image, const Kyr_ImageOutputOptions* options);
