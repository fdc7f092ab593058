// TIFF files through libtiff, scanline by scanline. libtiff's messages go to a handler of each open file rather
// than to standard error; a damaged file fails the read.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "kyrrel/image/image_io.h"
#include "kyrrel/linalg/kyr_err.h"

namespace {

constexpr const char* kFile = "tiff_io";

int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* open_tiff(const char* path, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(1) << 32);
  TIFF* tiff = TIFFOpenExt(path, mode, options);
  TIFFOpenOptionsFree(options);
  return tiff;
}

void open_failed(const char* func, const char* path) {
  kyr_err_flush_trace();
  const std::wstring wide = kyr_err_widen(path);
  kyr_err_register_fileline_unicode(func, KYR_ERR_OPEN_FAILED, kFile, __LINE__, wide.c_str(), 0);
}

int64_t image_row(int64_t i, int64_t file_rows, int64_t image_rows, bool flip, bool field, bool upper, bool whole) {
  if (field && (i % 2 == 0) != upper) return -1;
  if (!field || whole) return flip ? file_rows - 1 - i : i;
  return flip ? image_rows - 1 - i / 2 : i / 2;
}

template <typename T, typename Wide>
void cmyk_to_rgb(const unsigned char* in, unsigned char* out, uint64_t width, Wide full) {
  auto* s = reinterpret_cast<const T*>(in);
  auto* d = reinterpret_cast<T*>(out);
  for (uint64_t j = 0; j < width; ++j) {
    Wide k = full - s[4 * j + 3];
    for (int c = 0; c < 3; ++c) d[3 * j + c] = static_cast<T>((full - s[4 * j + c]) * k / full);
  }
}

bool convert_cmyk(const unsigned char* in, unsigned char* out, uint64_t width, uint32_t type) {
  switch (type) {
    case KYR_UCHAR: cmyk_to_rgb<uint8_t, uint32_t>(in, out, width, 255); return true;
    case KYR_USHORT: cmyk_to_rgb<uint16_t, uint32_t>(in, out, width, 65535); return true;
    case KYR_FLOAT: {
      auto* s = reinterpret_cast<const float*>(in);
      auto* d = reinterpret_cast<float*>(out);
      for (uint64_t j = 0; j < width; ++j)
        for (int c = 0; c < 3; ++c) d[3 * j + c] = (1 - s[4 * j + c]) * (1 - s[4 * j + 3]);
      return true;
    }
    default: KYR_ERR_NEW("convertCMYKtoRGB", KYR_ERR_UNSUPPORTED, kFile, "", 0); return false;
  }
}

// One sample plane of a scanline into one component of every pixel of an image row.
Kyr_Bool fill_row_samples(Kyr_Image* image, uint64_t row, int sample, const unsigned char* buffer, bool cmyk) {
  if (image->format != KYR_FORMAT_RGB && image->format != KYR_FORMAT_RGBA) {
    KYR_ERR_NEW("fill_row_samples", KYR_ERR_BAD_IMAGE_FORMAT, kFile, "", 0);
    return 0;
  }
  int channels = image->format == KYR_FORMAT_RGB ? 3 : 4;
  int bytes = image->type == KYR_UCHAR ? 1 : image->type == KYR_USHORT ? 2 : image->type == KYR_FLOAT ? 4 : 0;
  if (!bytes) {
    KYR_ERR_NEW("fill_row_samples", KYR_ERR_BAD_IMAGE_TYPE, kFile, "", 0);
    return 0;
  }
  unsigned char* out = image->row_ptrs[row];
  if (sample < channels) {
    for (uint64_t j = 0; j < image->width; ++j)
      std::memcpy(out + (j * channels + sample) * bytes, buffer + j * bytes, bytes);
    return 1;
  }
  if (sample != 3 || !cmyk) {
    KYR_ERR_NEW("fill_row_samples", KYR_ERR_UNSUPPORTED, kFile, "", 0);
    return 0;
  }
  // The black plane: the stored c, m, y become the colour.
  for (uint64_t j = 0; j < image->width; ++j)
    for (int c = 0; c < 3; ++c) {
      unsigned char* p = out + (j * 3 + c) * bytes;
      if (bytes == 1) {
        uint32_t k = 255 - buffer[j];
        *p = static_cast<unsigned char>((255 - *p) * k / 255);
      } else if (bytes == 2) {
        uint16_t v, kv;
        std::memcpy(&v, p, 2);
        std::memcpy(&kv, buffer + 2 * j, 2);
        v = static_cast<uint16_t>(uint32_t(65535 - v) * uint32_t(65535 - kv) / 65535);
        std::memcpy(p, &v, 2);
      } else {
        float v, kv;
        std::memcpy(&v, p, 4);
        std::memcpy(&kv, buffer + 4 * j, 4);
        v = (1 - v) * (1 - kv);
        std::memcpy(p, &v, 4);
      }
    }
  return 1;
}

}  // namespace

Kyr_Image* kyr_read_tiff_image(const char* path, Kyr_Image* image, const Kyr_ImageReadControl* control,
                               Kyr_ImageHeaderInfo* header, Kyr_ProgressFunc progress, void* progress_data) {
  TIFF* tiff = open_tiff(path, "r");
  if (!tiff) {
    open_failed("kyr_read_tiff_image", path);
    return nullptr;
  }
  struct Close {
    TIFF* t;
    ~Close() { TIFFClose(t); }
  } close{tiff};
  uint32_t width = 0, file_rows = 0;
  uint16_t bits = 0, samples = 0, planar = 0, photometric = 0;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &file_rows) ||
      !TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits) || !TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples) ||
      !TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &planar) || !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) {
    KYR_ERR_NEW("kyr_read_tiff_image_stream", KYR_ERR_EXTERNAL_LIB, kFile, "", 0);
    return nullptr;
  }
  tmsize_t scanline = TIFFScanlineSize(tiff);
  if (scanline <= 0) {
    KYR_ERR_NEW("kyr_read_tiff_image_stream", KYR_ERR_EXTERNAL_LIB, kFile, "", 0);
    return nullptr;
  }
  // The scanline buffer comes from libtiff's allocator before anything else is decided; a file whose rows cannot be
  // held fails here, before an image is formed for it.
  struct Buffer {
    void* p;
    ~Buffer() { _TIFFfree(p); }
  } held{_TIFFmalloc(scanline)};
  if (!held.p) {
    KYR_ERR_NEW("kyr_read_tiff_image_stream", KYR_ERR_NO_MEMORY, kFile, "", static_cast<int>(scanline));
    return nullptr;
  }
  auto* buffer = static_cast<unsigned char*>(held.p);
  uint32_t format = samples == 1   ? uint32_t{KYR_FORMAT_GREY}
                    : samples == 2 ? uint32_t{KYR_FORMAT_GREY_ALPHA}
                    : samples == 3 ? uint32_t{KYR_FORMAT_RGB}
                    : samples == 4
                        ? (photometric == PHOTOMETRIC_SEPARATED ? uint32_t{KYR_FORMAT_RGB} : uint32_t{KYR_FORMAT_RGBA})
                        : 99u;
  uint32_t type = bits == 8    ? uint32_t{KYR_UCHAR}
                  : bits == 16 ? uint32_t{KYR_USHORT}
                  : bits == 32 ? uint32_t{KYR_FLOAT}
                               : 0u;
  if (format == 99 || !type) {
    KYR_ERR_NEW("kyr_read_tiff_image", KYR_ERR_UNSUPPORTED, kFile, "", 0);
    return nullptr;
  }
  bool cmyk = samples == 4 && photometric == PHOTOMETRIC_SEPARATED;
  bool field = control && control->single_field, flip = control && control->flip;
  bool upper = control && control->upper_field, whole = field && control->whole_image;
  if (field && file_rows % 2) {
    KYR_ERR_NEW("kyr_read_tiff_image_stream", KYR_ERR_MISMATCH, kFile, "", 0);
    return nullptr;
  }
  uint64_t rows = field && !whole ? file_rows / 2 : file_rows;
  if (header) *header = {KYR_TIFF_FORMAT, int32_t(width), int32_t(rows), int32_t(format), int32_t(type), header->gamma};
  if (control && control->header_only) return KYR_IMAGE_HEADER_ONLY;
  uint64_t stride = kyr_image_min_stride(format, type, width, 0);
  // A contiguous scanline holds a whole row as the file stores it; it must hold the image's row.
  uint64_t file_row_bytes = uint64_t(width) * samples * (bits / 8);
  uint64_t plane_bytes = uint64_t(width) * (bits / 8);
  if (static_cast<uint64_t>(scanline) < (planar == PLANARCONFIG_CONTIG ? file_row_bytes : plane_bytes)) {
    KYR_ERR_NEW("kyr_read_tiff_image_stream", KYR_ERR_CORRUPTED_FILE, kFile, "", 0);
    return nullptr;
  }
  Kyr_Image* formed = nullptr;
  Kyr_Image* out =
      image ? kyr_image_set_format_type_dims(image, format, type, rows, width, stride, 1)
            : (formed = kyr_image_form_gen(nullptr, format, type, rows, width, stride, 1, nullptr, 0, nullptr, 0));
  if (!out) {
    KYR_ERR("kyr_read_tiff_image", KYR_ERR_FAILED, kFile, "", 0);
    return nullptr;
  }
  auto fail = [&](int code) -> Kyr_Image* {
    if (code == KYR_ERR_FAILED)
      KYR_ERR("kyr_read_tiff_image", code, kFile, "", 0);
    else
      KYR_ERR_NEW("kyr_read_tiff_image", code, kFile, "", 0);
    if (formed) formed->free_func(formed);
    return nullptr;
  };
  // The layout is refused only once the image is formed: a caller's image keeps its new format, type and size.
  if (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE) return fail(KYR_ERR_UNSUPPORTED);
  int planes = planar == PLANARCONFIG_CONTIG ? 1 : samples;
  for (int s = 0; s < planes; ++s)
    for (int64_t i = 0; i < int64_t(file_rows); ++i) {
      int64_t r = image_row(i, file_rows, int64_t(rows), flip, field, upper, whole);
      if (TIFFReadScanline(tiff, buffer, static_cast<uint32_t>(i), static_cast<uint16_t>(s)) < 0)
        return fail(KYR_ERR_CORRUPTED_FILE);
      if (r >= 0) {
        if (planar != PLANARCONFIG_CONTIG) {
          if (!fill_row_samples(out, r, s, buffer, cmyk)) return fail(KYR_ERR_FAILED);
        } else if (cmyk) {
          if (!convert_cmyk(buffer, out->row_ptrs[r], width, type)) return fail(KYR_ERR_FAILED);
        } else {
          std::memcpy(out->row_ptrs[r], buffer, stride);
        }
      }
      if (progress && i % 10 == 0 && progress(progress_data) == 1) break;
    }
  return out;
}

Kyr_Bool kyr_write_tiff_image(const char* path, const Kyr_Image* image, const Kyr_ImageOutputOptions* options) {
  uint16_t photometric = 0, samples = 0;
  switch (image->format) {
    case KYR_FORMAT_GREY: photometric = PHOTOMETRIC_MINISBLACK, samples = 1; break;
    case KYR_FORMAT_GREY_ALPHA: photometric = PHOTOMETRIC_MINISBLACK, samples = 2; break;
    case KYR_FORMAT_RGB: photometric = PHOTOMETRIC_RGB, samples = 3; break;
    case KYR_FORMAT_RGBA: photometric = PHOTOMETRIC_RGB, samples = 4; break;
    default: break;
  }
  uint16_t bits = image->type == KYR_UCHAR ? 8 : image->type == KYR_USHORT ? 16 : image->type == KYR_FLOAT ? 32 : 0;
  if (!path) return samples && bits;
  bool field = options && options->single_field, flip = options && options->flip;
  bool upper = options && options->upper_field, whole = field && options->whole_image;
  auto file_rows = static_cast<int64_t>(field && !whole ? 2 * image->height : image->height);
  if (field && samples && bits) {
    if (FILE* probe = kyr_fopen(path, "r")) {
      std::fclose(probe);
      Kyr_ImageHeaderInfo header{};
      Kyr_Image* frame = kyr_read_tiff_image(path, nullptr, nullptr, &header, nullptr, nullptr);
      if (frame) {
        Kyr_Bool result = 0;
        if (frame->width == image->width && frame->format == image->format && frame->type == image->type &&
            int64_t(frame->height) == file_rows &&
            kyr_merge_field_into_image(image, options->flip, options->upper_field, options->whole_image, frame)) {
          Kyr_ImageOutputOptions fresh;
          kyr_image_init_output_options(&fresh, KYR_TIFF_FORMAT, frame->format, frame->type);
          fresh.tiff = options->tiff;
          result = kyr_write_tiff_image(path, frame, &fresh);
        }
        frame->free_func(frame);
        // A frame that cannot take the field, or whose write fails, gives way to a new file of the field.
        if (result == 1) return 1;
      }
    }
  }
  // An image that cannot be written is refused before the file is opened, so that a file already at the path is not
  // truncated for nothing.
  if (!samples || !bits) {
    KYR_ERR_NEW("kyr_write_tiff_image", samples ? KYR_ERR_BAD_IMAGE_TYPE : KYR_ERR_BAD_IMAGE_FORMAT, kFile, "", 0);
    return 0;
  }
  TIFF* tiff = open_tiff(path, "w");
  if (!tiff) {
    open_failed("kyr_write_tiff_image", path);
    return 0;
  }
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image->width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image->height));
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  if (samples == 2 || samples == 4) {
    uint16_t unassociated = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &unassociated);
  }
  if (bits == 32) {
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tiff, TIFFTAG_MINSAMPLEVALUE, 0);
    TIFFSetField(tiff, TIFFTAG_MAXSAMPLEVALUE, 1);
  } else {
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  }
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  // The strip height is worked out in 32 bits; the zero row must hold a whole row, so it is sized in 64.
  auto strip_row_bytes = static_cast<uint32_t>(image->width * samples * (bits / 8));
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, strip_row_bytes ? (131072 + strip_row_bytes - 1) / strip_row_bytes : 2);
  std::unique_ptr<unsigned char[]> blank;
  if (field) {
    const uint64_t row_bytes = image->width * kyr_image_pixel_size(image->format, image->type);
    blank.reset(new (std::nothrow) unsigned char[static_cast<size_t>(row_bytes ? row_bytes : 1)]());
    if (!blank) {
      TIFFClose(tiff);
      KYR_ERR_NEW("kyr_write_tiff_image_stream", KYR_ERR_NO_MEMORY, kFile, "", static_cast<int>(row_bytes));
      return 0;
    }
  }
  bool ok = true;
  for (int64_t i = 0; i < file_rows && ok; ++i) {
    int64_t r = image_row(i, file_rows, static_cast<int64_t>(image->height), flip, field, upper, whole);
    ok = TIFFWriteScanline(tiff, r < 0 ? blank.get() : image->row_ptrs[r], static_cast<uint32_t>(i), 0) == 1;
  }
  TIFFClose(tiff);
  if (!ok) {
    KYR_ERR_NEW("kyr_write_tiff_image", KYR_ERR_EXTERNAL_LIB, kFile, "", 0);
    return 0;
  }
  return 1;
}
