// PNG files through libpng. libpng reports an error by its own long jump back into the function that made the
// structures: each such function sets its return point with setjmp before any libpng call that can fail, makes every
// C++ object it needs before that point, and keeps what it changes afterwards and reads after a jump volatile.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kyrrel/image/image_io.h"
#include "kyrrel/linalg/kyr_err.h"

namespace {

constexpr const char* kFile = "png_io";

// libpng's own error and warning handlers: an error prints and jumps back, a warning prints.
struct Reader {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
};
struct Writer {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  ~Writer() { png_destroy_write_struct(&png, &info); }
};

bool decode_header_info(int colour_type, int bit_depth, uint32_t* format, uint32_t* type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY: *format = KYR_FORMAT_GREY; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: *format = KYR_FORMAT_GREY_ALPHA; break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_PALETTE: *format = KYR_FORMAT_RGB; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: *format = KYR_FORMAT_RGBA; break;
    default: *format = 99; break;
  }
  *type = bit_depth == 1    ? uint32_t{KYR_BOOL}
          : bit_depth == 8  ? uint32_t{KYR_UCHAR}
          : bit_depth == 16 ? uint32_t{KYR_USHORT}
                            : 0u;
  if (*format == 99 || !*type) {
    KYR_ERR_NEW("decode_header_info", KYR_ERR_UNSUPPORTED, kFile, "", 0);
    return false;
  }
  return true;
}

// The image row that file row i (of `file_rows`) goes to, or -1 for a row of the other field.
int64_t image_row(int64_t i, int64_t file_rows, int64_t image_rows, bool flip, bool field, bool upper, bool whole) {
  if (field && (i % 2 == 0) != upper) return -1;
  if (!field || whole) return flip ? file_rows - 1 - i : i;
  return flip ? image_rows - 1 - i / 2 : i / 2;
}

void register_open_failure(const char* function, const char* path, int line) {
  kyr_err_flush_trace();
  const std::wstring wide = kyr_err_widen(path);
  kyr_err_register_fileline_unicode(function, KYR_ERR_OPEN_FAILED, kFile, line, wide.c_str(), 0);
}

}  // namespace

Kyr_Image* kyr_read_png_image_stream(FILE* stream, Kyr_Image* image, const Kyr_ImageReadControl* control,
                                     Kyr_ImageHeaderInfo* header, Kyr_ProgressFunc progress, void* progress_data) {
  unsigned char signature[8];
  if (!stream || std::fread(signature, 1, 8, stream) != 8 || png_sig_cmp(signature, 0, 8)) {
    KYR_ERR_NEW("read_header", KYR_ERR_CORRUPTED_FILE, kFile, "", 0);
    KYR_ERR("kyr_read_png_image_stream", KYR_ERR_FAILED, kFile, "", 0);
    return nullptr;
  }
  Reader reader;
  if (!reader.info) {
    KYR_ERR_NEW("read_header", KYR_ERR_EXTERNAL_LIB, kFile, "", 0);
    KYR_ERR("kyr_read_png_image_stream", KYR_ERR_FAILED, kFile, "", 0);
    return nullptr;
  }
  png_structp png = reader.png;
  png_infop info = reader.info;
  Kyr_Image* volatile formed = nullptr;
  Kyr_Image* volatile scratch = nullptr;
  volatile bool in_header = true;
  if (setjmp(png_jmpbuf(png))) {
    if (scratch) scratch->free_func(scratch);
    if (formed) formed->free_func(formed);
    if (in_header) {
      KYR_ERR_NEW("read_header", KYR_ERR_FAILED, kFile, "", 0);
      KYR_ERR("kyr_read_png_image_stream", KYR_ERR_FAILED, kFile, "", 0);
    } else {
      KYR_ERR_NEW("kyr_read_png_image_stream", KYR_ERR_FAILED, kFile, "", 0);
    }
    return nullptr;
  }
  {
    png_init_io(png, stream);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_uint_32 width = 0, file_rows = 0;
    int depth = 0, colour = 0;
    png_get_IHDR(png, info, &width, &file_rows, &depth, &colour, nullptr, nullptr, nullptr);
    in_header = false;
    if (colour == PNG_COLOR_TYPE_PALETTE || (colour == PNG_COLOR_TYPE_GRAY && depth > 1 && depth < 8) ||
        png_get_valid(png, info, PNG_INFO_tRNS))
      png_set_expand(png);
    double gamma = 0;
    if (header && png_get_gAMA(png, info, &gamma)) header->gamma = static_cast<float>(gamma);
    if (depth == 16) png_set_swap(png);
    if (depth == 1) png_set_packswap(png);
    // An interlaced file's rows come whole, each pass combined into the row of the passes before it.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_get_IHDR(png, info, &width, &file_rows, &depth, &colour, nullptr, nullptr, nullptr);
    uint32_t format = 0, type = 0;
    if (!decode_header_info(colour, depth, &format, &type)) {
      KYR_ERR("kyr_read_png_image_stream", KYR_ERR_FAILED, kFile, "", 0);
      return nullptr;
    }
    bool field = control && control->single_field, flip = control && control->flip;
    bool upper = control && control->upper_field, whole = field && control->whole_image;
    if (field && file_rows % 2) {
      KYR_ERR_NEW("kyr_read_png_image_stream", KYR_ERR_MISMATCH, kFile, "", 0);
      return nullptr;
    }
    uint64_t rows = field && !whole ? file_rows / 2 : file_rows;
    if (header)
      *header = {KYR_PNG_FORMAT, int32_t(width), int32_t(rows), int32_t(format), int32_t(type), header->gamma};
    if (control && control->header_only) return KYR_IMAGE_HEADER_ONLY;
    uint64_t stride = kyr_image_min_stride(format, type, width, 0);
    Kyr_Image* out = image ? kyr_image_set_format_type_dims(image, format, type, rows, width, stride, 1)
                           : kyr_image_form_gen(nullptr, format, type, rows, width, stride, 1, nullptr, 0, nullptr, 0);
    if (!image) formed = out;
    if (!out) {
      KYR_ERR("kyr_read_png_image_stream", KYR_ERR_FAILED, kFile, "", 0);
      return nullptr;
    }
    if (type == KYR_BOOL) out->fill_func(out, 0);
    if (!field && !flip && !progress) {
      // Nothing to map or report: libpng reads the whole image into the rows (a binary image's rows are its words).
      png_read_image(png, out->row_ptrs);
    } else {
      // The rows of the other field are read into one scratch row and dropped.
      if (field) {
        scratch = kyr_image_form_gen(nullptr, format, type, 1, width, stride, 1, nullptr, 0, nullptr, 0);
        if (!scratch) {
          KYR_ERR("kyr_read_png_image_stream", KYR_ERR_FAILED, kFile, "", 0);
          if (formed) formed->free_func(formed);
          return nullptr;
        }
      }
      // Each file row is decoded straight into its destination; progress is asked after every tenth file row of a
      // field read, every tenth image row otherwise, in the last pass, and a 1 stops the decoding there.
      bool stopped = false;
      for (int pass = 0; pass < passes && !stopped; ++pass)
        for (int64_t i = 0; i < int64_t(file_rows); ++i) {
          const int64_t r = image_row(i, file_rows, int64_t(rows), flip, field, upper, whole);
          png_read_row(png, r >= 0 ? out->row_ptrs[r] : scratch->row_ptrs[0], nullptr);
          const int64_t counted = field ? i : r;
          if (pass + 1 == passes && progress && counted % 10 == 0 && progress(progress_data) == 1) {
            stopped = true;
            break;
          }
        }
      if (scratch) scratch->free_func(scratch);
      scratch = nullptr;
    }
    // After a stop libpng passes over the rest of the image data unused; an error in it fails the read.
    png_read_end(png, info);
    return out;
  }
}

Kyr_Image* kyr_read_png_image(const char* path, Kyr_Image* image, const Kyr_ImageReadControl* control,
                              Kyr_ImageHeaderInfo* header, Kyr_ProgressFunc progress, void* progress_data) {
  FILE* stream = kyr_fopen(path, "rb");
  if (!stream) {
    register_open_failure("kyr_read_png_image", path, __LINE__);
    return nullptr;
  }
  Kyr_Image* result = kyr_read_png_image_stream(stream, image, control, header, progress, progress_data);
  std::fclose(stream);
  return result;
}

Kyr_Bool kyr_write_png_image_stream(FILE* stream, const Kyr_Image* image, const Kyr_ImageOutputOptions* options) {
  // Read again after the writer's return point is set.
  volatile int colour = -1, depth = 0;
  switch (image->format) {
    case KYR_FORMAT_GREY: colour = PNG_COLOR_TYPE_GRAY; break;
    case KYR_FORMAT_GREY_ALPHA: colour = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case KYR_FORMAT_RGB: colour = PNG_COLOR_TYPE_RGB; break;
    case KYR_FORMAT_RGBA: colour = PNG_COLOR_TYPE_RGB_ALPHA; break;
    default: break;
  }
  depth = image->type == KYR_UCHAR ? 8 : image->type == KYR_USHORT ? 16 : image->type == KYR_BOOL ? 1 : 0;
  if (image->type == KYR_BOOL && image->format != KYR_FORMAT_GREY) depth = 0;
  if (colour < 0 || !depth) {
    if (stream)
      KYR_ERR("kyr_write_png_image", colour < 0 ? KYR_ERR_BAD_IMAGE_FORMAT : KYR_ERR_BAD_IMAGE_TYPE, kFile, "", 0);
    return 0;
  }
  if (!stream) return 1;
  bool field = options && options->single_field, flip = options && options->flip;
  bool upper = options && options->upper_field, whole = field && options->whole_image;
  auto file_rows = static_cast<int64_t>(field && !whole ? 2 * image->height : image->height);
  Writer writer;
  if (!writer.info) {
    KYR_ERR_NEW("kyr_write_png_image", KYR_ERR_EXTERNAL_LIB, kFile, "", 0);
    return 0;
  }
  unsigned char* volatile blank = nullptr;
  if (setjmp(png_jmpbuf(writer.png))) {
    std::free(blank);
    KYR_ERR_NEW("kyr_write_png_image", KYR_ERR_EXTERNAL_LIB, kFile, "", 0);
    return 0;
  }
  {
    png_init_io(writer.png, stream);
    png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(image->width), static_cast<png_uint_32>(file_rows),
                 depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (options) png_set_gAMA(writer.png, writer.info, options->png_gamma);
    png_write_info(writer.png, writer.info);
    if (depth == 16) png_set_swap(writer.png);
    if (depth == 1) png_set_packswap(writer.png);
    png_set_compression_mem_level(writer.png, 9);
    if (options && options->png_compression_level > 0)
      png_set_compression_level(writer.png, std::min(options->png_compression_level, 9));
    else
      png_set_compression_strategy(writer.png, 2);
    // A binary image has no pixel size: its rows are bits, and asking for one registers an error.
    const bool binary = image->type == KYR_BOOL;
    const uint64_t pixel_bytes = binary ? 0 : kyr_image_pixel_size(image->format, image->type);
    if (!flip && !field && !binary && image->stride == pixel_bytes * image->width) {
      png_write_image(writer.png, image->row_ptrs);
    } else {
      size_t row_bytes = binary ? (image->width + 31) / 32 * 4 : image->width * pixel_bytes;
      if (field) {
        blank = static_cast<unsigned char*>(std::calloc(row_bytes ? row_bytes : 1, 1));
        if (!blank) {
          KYR_ERR_NEW("kyr_write_png_image_stream", KYR_ERR_NO_MEMORY, kFile, "", static_cast<int>(row_bytes));
          return 0;
        }
      }
      for (int64_t i = 0; i < file_rows; ++i) {
        int64_t r = image_row(i, file_rows, static_cast<int64_t>(image->height), flip, field, upper, whole);
        png_write_row(writer.png, r < 0 ? blank : static_cast<png_bytep>(kyr_image_get_pixptr(image, uint32_t(r), 0)));
      }
      std::free(blank);
      blank = nullptr;
    }
    png_write_end(writer.png, nullptr);
  }
  return 1;
}

Kyr_Bool kyr_write_png_image(const char* path, const Kyr_Image* image, const Kyr_ImageOutputOptions* options) {
  if (!path) return kyr_write_png_image_stream(nullptr, image, options);
  if (options && options->single_field) {
    if (FILE* in = kyr_fopen(path, "rb")) {
      Kyr_ImageHeaderInfo header{};
      Kyr_Image* frame = kyr_read_png_image_stream(in, nullptr, nullptr, &header, nullptr, nullptr);
      std::fclose(in);
      if (frame) {
        uint64_t rows = options->whole_image ? image->height : 2 * image->height;
        Kyr_Bool result = -1;
        if (frame->width == image->width && frame->format == image->format && frame->type == image->type &&
            frame->height == rows &&
            kyr_merge_field_into_image(image, options->flip, options->upper_field, options->whole_image, frame)) {
          Kyr_ImageOutputOptions fresh;
          kyr_image_init_output_options(&fresh, KYR_PNG_FORMAT, frame->format, frame->type);
          fresh.png_gamma = options->png_gamma;
          fresh.png_compression_level = options->png_compression_level;
          FILE* out = kyr_fopen(path, "wb");
          if (out) {
            result = kyr_write_png_image_stream(out, frame, &fresh);
            // The frame is buffered: it reaches the file only as the stream closes.
            if (std::fclose(out) != 0) result = 0;
          } else {
            register_open_failure("kyr_write_png_image", path, __LINE__);
            result = 0;
          }
        }
        frame->free_func(frame);
        if (result >= 0) return result;
      }
    }
  }
  FILE* out = kyr_fopen(path, "wb");
  if (!out) {
    register_open_failure("kyr_write_png_image", path, __LINE__);
    return 0;
  }
  Kyr_Bool result = kyr_write_png_image_stream(out, image, options);
  if (std::fclose(out) != 0) result = 0;
  return result;
}
