/*
 * Finds the gradient threshold and density code at which a region keeps enough strong pixels,
 * spread widely enough. bTrackComputePixelParameters cuts the window to the mask, fills a
 * window-sized image with squared central differences, then runs the selection over that same
 * image again and again, first lowering the threshold and then thinning the pattern. Both passes
 * work alike: a pattern job is copied once per worker, each copy gets its own stripe of interior
 * rows, and the pool runs and joins them. Gradient and selection images use window coordinates,
 * while the source and mask keep those of the whole image, so each job carries the window's
 * origin.
 */
#include "tevra/track/image_gradient.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "kyrrel/linalg/kyr_err.h"
#include "tevra/common/threaded_worker.h"
#include "tevra/track/image_track.h"

namespace {

constexpr const char* kUnit = "halden/track/image_gradient";
// Serves both as the ceiling of the integer gradients and as the divisor that brings 32-bit inputs
// to a share of their range; a double holds it exactly.
constexpr double kUint32Max = 4294967295.0;

// Row and column are those of the whole image, not of the window. Without a mask every pixel
// counts as inside.
bool maskBit(const Kyr_Image* mask, int64_t row, int64_t column) {
  return !mask || kyr_bit_array_get(&mask->bit_rows[row], static_cast<uint32_t>(column)) != 0;
}

/// The channels a gradient is taken of: 1 for grey, 3 for RGB and RGBA (alpha ignored); 0 for other formats.
int gradientChannels(uint32_t format) {
  switch (format) {
    case KYR_FORMAT_GREY: return 1;
    case KYR_FORMAT_RGB:
    case KYR_FORMAT_RGBA: return 3;
    default: return 0;
  }
}

int elementsPerPixel(uint32_t format) { return format == KYR_FORMAT_RGBA ? 4 : format == KYR_FORMAT_RGB ? 3 : 1; }

/// The gradient's pixel type for an input type; 0 for an input type the pixel parameters refuse.
uint32_t gradientType(uint32_t inputType) {
  // Small integer inputs get an integer square, the others a floating one. Double input has an
  // entry here, yet bTrackComputePixelParameters refuses it by a test of its own.
  switch (inputType) {
    case KYR_UCHAR:
    case KYR_USHORT: return KYR_UINT;
    case KYR_UINT:
    case KYR_DOUBLE: return KYR_DOUBLE;
    case KYR_FLOAT: return KYR_FLOAT;
    default: return 0;
  }
}

// `square` receives the neighbours in the order right, left, down, up. Only the centre pixel is
// tested against the mask, so a pixel on the mask's edge takes its difference from neighbours
// outside it. Pixels off the mask are not written at all, which is why the gradient image has to
// be zeroed before the jobs run.
template <typename In, typename Out, typename Square>
void gradientRows(const GradientRowsJob& job, int channels, Square square) {
  const Kyr_Image* source = job.source;
  const int elements = elementsPerPixel(source->format);
  const int64_t height = static_cast<int64_t>(job.gradient->height);
  for (int32_t row = job.firstRow; row < job.firstRow + job.rowCount; ++row) {
    // The first and last rows of the window lack a neighbour inside it and keep the value they
    // had. The columns have no such test: the job's column range must already leave out both
    // edges.
    if (row < 1 || row + 1 >= height) continue;
    const int64_t r = job.windowRow + row;
    const In* above = reinterpret_cast<const In*>(kyr_image_row(source, r - 1));
    const In* here = reinterpret_cast<const In*>(kyr_image_row(source, r));
    const In* below = reinterpret_cast<const In*>(kyr_image_row(source, r + 1));
    Out* out = reinterpret_cast<Out*>(kyr_image_row(job.gradient, row));
    for (int32_t column = job.firstColumn; column < job.firstColumn + job.columnCount; ++column) {
      const int64_t c = job.windowColumn + column;
      if (!maskBit(job.mask, r, c)) continue;
      for (int k = 0; k < channels; ++k)
        out[column * channels + k] = square(here[(c + 1) * elements + k], here[(c - 1) * elements + k],
                                            below[c * elements + k], above[c * elements + k]);
    }
  }
}

/// 8- and 16-bit inputs: integer arithmetic, held at the largest 32-bit value (two full-range 16-bit differences
/// would not fit).
template <typename In>
uint32_t integerSquare(In right, In left, In down, In up) {
  // The differences are signed and widened first, since unsigned ones would wrap. Two full 8-bit
  // differences give 2 * 255^2 = 130050, which fits; two full 16-bit ones give 8589672450, which
  // is held at 4294967295.
  const int64_t dx = static_cast<int64_t>(right) - left, dy = static_cast<int64_t>(down) - up;
  return static_cast<uint32_t>(std::min<int64_t>(dx * dx + dy * dy, static_cast<int64_t>(kUint32Max)));
}

// One specialisation per gradient type, each reading the job's threshold of the same type. One
// channel at or above the threshold is enough, and equality counts, so a threshold of 0 accepts
// every pixel.
template <typename G>
bool reaches(const SelectedPixelsJob& job, const G* values, int channels, int32_t column);
template <>
bool reaches(const SelectedPixelsJob& job, const uint32_t* values, int channels, int32_t column) {
  for (int k = 0; k < channels; ++k)
    if (values[column * channels + k] >= job.integerThreshold) return true;
  return false;
}
template <>
bool reaches(const SelectedPixelsJob& job, const float* values, int channels, int32_t column) {
  for (int k = 0; k < channels; ++k)
    if (values[column * channels + k] >= job.floatThreshold) return true;
  return false;
}
template <>
bool reaches(const SelectedPixelsJob& job, const double* values, int channels, int32_t column) {
  for (int k = 0; k < channels; ++k)
    if (values[column * channels + k] >= job.doubleThreshold) return true;
  return false;
}

template <typename G>
int32_t selectRows(SelectedPixelsJob& job, int channels) {
  int32_t count = 0;
  for (int32_t row = job.firstRow; row < job.firstRow + job.rowCount; ++row) {
    // On a grid, rows off the step hold no candidates and are passed over whole. The checkerboard
    // has candidates in every row.
    if (job.step > 1 && job.grid && row % job.step) continue;
    const G* values = reinterpret_cast<const G*>(kyr_image_row(job.gradient, row));
    for (int32_t column = job.firstColumn; column < job.firstColumn + job.columnCount; ++column) {
      // The pattern is anchored at the window's corner, not the image's, so moving the mask's
      // bounding box moves the pattern with it. Because the border is left out, a step of 3 in a
      // window 10 wide tries columns 3 and 6.
      if (job.grid ? column % job.step != 0 : (row + column) % 2 != 0) continue;
      if (!maskBit(job.mask, job.maskRow + row, job.maskColumn + column)) continue;
      if (!reaches(job, values, channels, column)) continue;
      // Jobs set bits in the shared selection image without a lock. This relies on each row
      // belonging to one stripe only.
      kyr_bit_array_fill_part(&job.selected->bit_rows[row], static_cast<uint32_t>(column), 1, 1);
      ++count;
    }
  }
  return count;
}

uint32_t workerCount(const HaldenCallbackStruct* callbacks) {
  // A missing callback means one worker, and a reported 0 is raised to 1 because stripe divides by
  // the count.
  const uint32_t n =
      callbacks && callbacks->processorCount ? callbacks->processorCount(callbacks->processorCountUserData) : 1;
  return std::max<uint32_t>(1, n);
}

/// Worker i's interior rows [first, first + count) of an image of `height` rows.
void stripe(uint32_t i, uint32_t workers, int64_t height, int32_t& first, int32_t& count) {
  // Each stripe ends where the next begins, so the interior rows are covered once with no gap.
  // Height 10 with 3 workers has 8 interior rows: the stripes are rows 1-2, 3-5 and 6-8. With more
  // workers than rows some stripes are empty, which the row loops accept.
  const int64_t interior = std::max<int64_t>(0, height - 2);
  const int64_t begin = static_cast<int64_t>(i) * interior / workers + 1,
                end = static_cast<int64_t>(i + 1) * interior / workers + 1;
  first = static_cast<int32_t>(begin), count = static_cast<int32_t>(end - begin);
}

/// Starts `work` on every job and joins them all. Stops starting at the first failed start.
template <typename Job>
bool runJobs(const char* name, Kyr_Bool (*work)(void*), std::vector<Job>& jobs, const HaldenCallbackStruct* callbacks) {
  std::vector<ThreadedWorkerHandle> handles;
  bool started = true;
  for (Job& job : jobs) {
    // The worker gets the address of the vector's element, so `jobs` must not be resized until
    // every handle has been waited for.
    ThreadedWorkerHandle handle = pThreadedWorkerPoolStart(work, &job, callbacks);
    if (!handle) {
      started = false;
      break;
    }
    handles.push_back(std::move(handle));
  }
  // All started workers are waited for even after a failure, since they still use jobs and images
  // that the caller releases on return.
  bool completed = true;
  for (ThreadedWorkerHandle& handle : handles)
    if (!gbThreadedWorkerPoolWaitUntilCompleted(handle)) completed = false;
  if (!started) {
    KYR_ERR(name, KYR_ERR_FAILED, kUnit, "Failed to start one or more thread workers", 0);
    return false;
  }
  if (!completed) {
    KYR_ERR(name, KYR_ERR_FAILED, kUnit, "Failed to complete one or more thread workers", 0);
    return false;
  }
  return true;
}

/// One job per worker, each a copy of `pattern`; a failed allocation is recorded under `name` as out of memory.
template <typename Job>
bool formJobs(const char* name, uint32_t workers, const Job& pattern, std::vector<Job>& jobs) {
  try {
    jobs.assign(workers, pattern);
  } catch (const std::bad_alloc&) {
    KYR_ERR_NEW(name, KYR_ERR_NO_MEMORY, kUnit, "", 0);
    return false;
  }
  return true;
}

/// The area of the selection's bounding box, or -1 on failure.
int64_t selectionArea(const Kyr_Image* selected) {
  Kyr_ImageWindow box{0, 0, 0, 0};
  if (!kyr_image_get_active_subwindow_b(selected, 2, &box)) return -1;
  // Widened before the multiplication, so that the area of a large box does not wrap at 32 bits.
  return static_cast<int64_t>(box.width) * box.height;
}

/// A window-sized working image: the scratch image re-shaped, reusing its storage, or a new one.
Kyr_Image* formWorking(Kyr_Image* scratch, uint32_t format, uint32_t type, const Kyr_ImageWindow& window) {
  // The result belongs to the caller's scratch image when one was given; otherwise it is a new
  // image that WorkingImages must free. Contents are not cleared here.
  const uint64_t stride = kyr_image_min_stride(format, type, window.width, 4);
  if (scratch) return kyr_image_set_format_type_dims(scratch, format, type, window.height, window.width, stride, 1);
  return kyr_image_form_gen(nullptr, format, type, window.height, window.width, stride, 1, nullptr, 0, nullptr, 0);
}

/// Releases the working images that are not the caller's scratch images.
struct WorkingImages {
  Kyr_Image* gradient = nullptr;
  Kyr_Image* selected = nullptr;
  // Set these before forming the images: the destructor tells borrowed from owned by comparing
  // pointers, and would otherwise free the caller's scratch image on an early return.
  const Kyr_Image* gradientScratch = nullptr;
  const Kyr_Image* selectedScratch = nullptr;
  ~WorkingImages() {
    if (gradient && gradient != gradientScratch) kyr_image_free_va(gradient, nullptr);
    if (selected && selected != selectedScratch) kyr_image_free_va(selected, nullptr);
  }
};

}  // namespace

uint32_t uiNextDensityCode(uint32_t code) {
  if (code <= 1) return 2;
  if (code == 2) return 4;
  // The 0.01 keeps the root of a square code from falling under its whole number, and is too small
  // to lift a code just below a square. Code 9 has step 3 and gives 16; code 8 has step 2 and
  // gives 9.
  const uint32_t step = static_cast<uint32_t>(std::floor(std::sqrt(code + 0.01))) + 1;
  return step * step;
}

Kyr_Bool gbComputeGradientSquares(void* argument) {
  const GradientRowsJob& job = *static_cast<const GradientRowsJob*>(argument);
  const int channels = gradientChannels(job.source->format);
  // Channel counts are compared rather than formats, so an RGBA source may fill an RGB gradient.
  if (channels == 0 || static_cast<int>(gradientChannels(job.gradient->format)) != channels) {
    KYR_ERR_NEW("gbComputeGradientSquares", KYR_ERR_BAD_TYPE, kUnit, "", 0);
    return 0;
  }
  // The gradient's type must be the one gradientType pairs with the source's, as the rows are
  // written through a pointer of that type.
  const uint32_t in = job.source->type, out = job.gradient->type;
  if (in == KYR_UCHAR && out == KYR_UINT) {
    gradientRows<uint8_t, uint32_t>(job, channels, integerSquare<uint8_t>);
  } else if (in == KYR_USHORT && out == KYR_UINT) {
    gradientRows<uint16_t, uint32_t>(job, channels, integerSquare<uint16_t>);
  } else if (in == KYR_UINT && out == KYR_DOUBLE) {
    // Dividing by the full range makes the differences shares of it, so the squared threshold
    // compares with them directly.
    gradientRows<uint32_t, double>(job, channels, [](uint32_t right, uint32_t left, uint32_t down, uint32_t up) {
      const double dx = (static_cast<double>(right) - left) / kUint32Max,
                   dy = (static_cast<double>(down) - up) / kUint32Max;
      return dx * dx + dy * dy;
    });
  } else if (in == KYR_FLOAT && out == KYR_FLOAT) {
    // Float values are used as they are, so for these images the threshold is in the image's own
    // units.
    gradientRows<float, float>(job, channels, [](float right, float left, float down, float up) {
      const float dx = right - left, dy = down - up;
      return dx * dx + dy * dy;
    });
  } else if (in == KYR_DOUBLE && out == KYR_DOUBLE) {
    gradientRows<double, double>(job, channels, [](double right, double left, double down, double up) {
      const double dx = right - left, dy = down - up;
      return dx * dx + dy * dy;
    });
  } else {
    KYR_ERR_NEW("gbComputeGradientSquares", KYR_ERR_BAD_TYPE, kUnit, "", 0);
    return 0;
  }
  return 1;
}

Kyr_Bool gbComputeSelectedPixels(void* argument) {
  SelectedPixelsJob& job = *static_cast<SelectedPixelsJob*>(argument);
  // Reset first, so that a refused job reports no pixels from an earlier run.
  job.selectedCount = 0;
  const int channels = gradientChannels(job.gradient->format);
  // The step is a divisor in the pattern test and must be at least 1. The checkerboard takes no
  // other step than 1.
  if (job.step < 1 || (!job.grid && job.step != 1) || channels == 0) {
    KYR_ERR_NEW("gbComputeSelectedPixels", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return 0;
  }
  switch (job.gradient->type) {
    case KYR_UINT: job.selectedCount = selectRows<uint32_t>(job, channels); break;
    case KYR_FLOAT: job.selectedCount = selectRows<float>(job, channels); break;
    case KYR_DOUBLE: job.selectedCount = selectRows<double>(job, channels); break;
    default: KYR_ERR_NEW("gbComputeSelectedPixels", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0); return 0;
  }
  return 1;
}

Kyr_Bool bComputeSelectedPixel(const Kyr_Image* gradient, const Kyr_Image* mask, const Kyr_ImageWindow& window,
                               Kyr_Image* selected, uint32_t densityCode, uint32_t integerThreshold, int32_t* count,
                               double doubleThreshold, const HaldenCallbackStruct* callbacks) {
  if (!gradient || !selected || selected->type != KYR_BOOL || selected->height != gradient->height ||
      selected->width != gradient->width) {
    KYR_ERR_NEW("bComputeSelectedPixel", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return 0;
  }
  // The workers only set bits, so without this the pixels of a previous, looser selection would
  // stay and spoil the bounding box.
  if (!kyr_image_fill_zero(selected)) {
    KYR_ERR("bComputeSelectedPixel", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  SelectedPixelsJob pattern;
  pattern.gradient = gradient, pattern.mask = mask, pattern.selected = selected;
  pattern.maskColumn = window.c0, pattern.maskRow = window.r0;
  // Code 2 alone is the checkerboard; every other code is a grid, with step 1 selecting each
  // pixel.
  pattern.grid = densityCode == 2 ? 0 : 1;
  // The checkerboard's step is the code's rule too: floor(sqrt(2 + 0.01)) = 1.
  pattern.step =
      densityCode <= 1 ? 1 : static_cast<int32_t>(std::floor(std::sqrt(static_cast<double>(densityCode) + 0.01)));
  // All three forms of the threshold are filled in, and the gradient's type decides which one the
  // workers read.
  pattern.integerThreshold = integerThreshold;
  pattern.doubleThreshold = doubleThreshold;
  pattern.floatThreshold = static_cast<float>(doubleThreshold);
  // Leaves out the two border columns; a gradient narrower than 3 gives 0 columns and selects
  // nothing.
  pattern.columnCount = std::max<int32_t>(0, static_cast<int32_t>(gradient->width) - 2);
  const uint32_t workers = workerCount(callbacks);
  std::vector<SelectedPixelsJob> jobs;
  if (!formJobs("bComputeSelectedPixel", workers, pattern, jobs)) return 0;
  for (uint32_t i = 0; i < workers; ++i)
    stripe(i, workers, static_cast<int64_t>(gradient->height), jobs[i].firstRow, jobs[i].rowCount);
  if (!runJobs("bComputeSelectedPixel", gbComputeSelectedPixels, jobs, callbacks)) return 0;
  // The workers count separately and the sum is taken after the join, so no counter is shared
  // between threads.
  int32_t total = 0;
  for (const SelectedPixelsJob& job : jobs) total += job.selectedCount;
  if (count) *count = total;
  return 1;
}

// The threshold returned is the plain share t, not its square. Both results are written only when
// the function succeeds; after a failure they hold what the caller put there.
Kyr_Bool bTrackComputePixelParameters(const Kyr_Image* image, const Kyr_Image* mask, int initialDensityCode,
                                      double* gradientThreshold, int* densityCode, Kyr_Image* gradientScratch,
                                      double initialThreshold, double thresholdStep, double pixelFraction,
                                      double coverageFraction, Kyr_Image* selectedScratch,
                                      const HaldenCallbackStruct* callbacks) {
  constexpr const char* kName = "bTrackComputePixelParameters";
  if (!image || !gradientThreshold || !densityCode ||
      (mask && (mask->type != KYR_BOOL || mask->width != image->width || mask->height != image->height))) {
    KYR_ERR_NEW(kName, KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return 0;
  }
  Kyr_ImageWindow window{0, 0, static_cast<uint32_t>(image->width), static_cast<uint32_t>(image->height)};
  double pixels = static_cast<double>(image->width) * image->height;
  if (mask) {
    // The mask narrows two quantities differently: the window becomes its bounding box, on which
    // the coverage goal is based, while `pixels` becomes the number of its pixels, on which the
    // count goal is based.
    if (!kyr_image_get_active_subwindow_b(mask, 2, &window)) {
      KYR_ERR(kName, KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    if (window.width == 0 || window.height == 0) {
      *gradientThreshold = 0;
      *densityCode = 2;
      return 1;
    }
    pixels = kyr_image_get_pixel_count(mask, 1, nullptr);
  }
  const uint32_t type = gradientType(image->type);
  if (type == 0 || image->type == KYR_DOUBLE) {
    KYR_ERR_NEW(kName, KYR_ERR_BAD_TYPE, kUnit, "", 0);
    return 0;
  }
  WorkingImages working;
  working.gradientScratch = gradientScratch, working.selectedScratch = selectedScratch;
  // A format the gradient rows can't read is refused by their worker, once the window is large enough to run it.
  const uint32_t format = gradientChannels(image->format) == 3 ? KYR_FORMAT_RGB : KYR_FORMAT_GREY;
  working.selected = formWorking(selectedScratch, KYR_FORMAT_GREY, KYR_BOOL, window);
  working.gradient = formWorking(gradientScratch, format, type, window);
  // Reused scratch storage may hold old values, and the gradient workers leave the border and the
  // pixels off the mask untouched.
  if (!working.selected || !working.gradient || !kyr_image_fill_zero(working.gradient)) {
    KYR_ERR(kName, KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  // A window too small for a central difference keeps the empty region's answer.
  if (window.width < 3 || window.height < 3) {
    *gradientThreshold = 0;
    *densityCode = 2;
    return 1;
  }
  const uint32_t workers = workerCount(callbacks);
  GradientRowsJob pattern;
  pattern.source = image, pattern.mask = mask, pattern.gradient = working.gradient;
  pattern.windowColumn = window.c0, pattern.windowRow = window.r0;
  pattern.columnCount = static_cast<int32_t>(window.width) - 2;
  std::vector<GradientRowsJob> jobs;
  if (!formJobs(kName, workers, pattern, jobs)) return 0;
  for (uint32_t i = 0; i < workers; ++i) stripe(i, workers, window.height, jobs[i].firstRow, jobs[i].rowCount);
  if (!runJobs(kName, gbComputeGradientSquares, jobs, callbacks)) return 0;

  // The goal must be exceeded, not just met: 10000 pixels at a fraction of 0.05 give 500, so at
  // least 501 must be selected.
  const int64_t target = static_cast<int64_t>(std::floor(pixels * pixelFraction));
  const int64_t coverage =
      static_cast<int64_t>(std::floor(static_cast<double>(window.width) * window.height * coverageFraction));
  // Selects at threshold t (a share of the input's full range) with a density code; the count, or -1 on failure.
  auto select = [&](double t, uint32_t code) -> int64_t {
    // The gradients are squared, so the threshold is squared too, and for integer gradients first
    // scaled to the input's range. At t = 0.1 an 8-bit image uses floor(25.5^2) = 650.
    uint32_t integer = 0;
    double squared = t * t;
    if (image->type == KYR_UCHAR) integer = static_cast<uint32_t>(std::floor((255 * t) * (255 * t)));
    // The cap comes before the conversion, because a t above 1 can pass the 32-bit range and
    // converting such a double is undefined.
    if (image->type == KYR_USHORT)
      integer = static_cast<uint32_t>(std::floor(std::min((65535 * t) * (65535 * t), kUint32Max)));
    int32_t count = 0;
    // Each call overwrites the one selection image, so its area has to be measured before the next
    // call.
    if (!bComputeSelectedPixel(working.gradient, mask, window, working.selected, code, integer, &count, squared,
                               callbacks))
      return -1;
    return count;
  };

  // Lower the threshold until enough strong pixels are found, spread over most of the window.
  uint32_t code = static_cast<uint32_t>(std::max(1, initialDensityCode));
  double t = initialThreshold;
  // Only positive thresholds are tried: a start of 0.5 with a step of 0.25 tries 0.5 and 0.25,
  // then ends at 0. A start that is not positive tries none.
  for (; t > 0; t -= thresholdStep) {
    const int64_t count = select(t, code);
    const int64_t area = count < 0 ? -1 : selectionArea(working.selected);
    if (count < 0 || area < 0) {
      KYR_ERR(kName, KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    // Both goals must hold together: many pixels crowded into one corner fail on area, a few
    // scattered ones on count.
    if (area > coverage && count > target) break;
    // Written as a negation so that a NaN step stops here as well.
    if (!(thresholdStep > 0)) {
      t = 0;  // a step that does not lower the threshold gives up after the first attempt
      break;
    }
  }
  // No threshold met both goals. The density code handed back is the caller's own, not the one
  // raised to at least 1.
  if (!(t > 0)) {
    *gradientThreshold = 0;
    *densityCode = initialDensityCode;
    return 1;
  }
  // Then thin the selection as far as it still keeps enough pixels over enough of the window.
  for (uint32_t next = uiNextDensityCode(code);; next = uiNextDensityCode(next)) {
    // The threshold stays fixed while the pattern grows sparser, and `code` always holds the last
    // density that passed. Starting from 1, if 2 and 4 pass and 9 fails, the answer is 4.
    const int64_t count = select(t, next);
    if (count < 0) {
      KYR_ERR(kName, KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    // Tested before the area, so that a selection with too few pixels is dropped without measuring
    // its box.
    if (count <= target) break;
    const int64_t area = selectionArea(working.selected);
    if (area < 0) {
      KYR_ERR(kName, KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    if (area <= coverage) break;
    // Reached only when both goals still hold, so leaving the loop by either break keeps the
    // previous density.
    code = next;
  }
  *gradientThreshold = t;
  *densityCode = static_cast<int>(code);
  return 1;
}
