// One-dimensional convolution of samples under four edge rules, and its use along the rows (x) or columns (y) of
// every channel of an image. A line of an image is a start address and a step in elements: along a row the step is
// the pixel's element count, along a column the stride in elements.
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "kyrrel/filter/filter.h"
#include "kyrrel/linalg/kyr_err.h"

namespace {

constexpr const char* kFile = "convolve1D";

// Brings an index outside 0..n-1 back to a sample: wrap moves it by one period, and every other
// rule takes the nearest end. With n = 5, index -2 gives 3 under wrap and 0 otherwise. A single
// period is added or taken away, so wrap needs q within -n..2n-1.
int64_t reflect_index(int64_t q, int64_t n, uint32_t edge) {
  if (q >= 0 && q < n) return q;
  if (edge == KYR_EDGE_WRAP) return q < 0 ? q + n : q - n;
  return q < 0 ? 0 : n - 1;
}

// Sample type S, mask coefficient type M, accumulation type A.
template <typename S, typename M, typename A, typename Store>
Kyr_Bool convolve(const char* name, const S* x, uint64_t xs, uint32_t edge, int zero_outside, S* y, uint64_t ys,
                  const Kyr_Mask1D* mask, uint64_t length, bool grow_supported, Store store) {
  // The coefficients are read as M without a look at mask->type, so the mask has to be stored in
  // the type the calling primitive uses.
  const M* c = static_cast<const M*>(mask->coefficients);
  int64_t size = mask->size, h = size / 2;
  auto n_out = static_cast<int64_t>(length);
  // The length passed in counts outputs, so the input length is worked back from it: 10 outputs
  // under 5 taps mean 14 inputs for shrink, 6 for grow and 10 for the other rules.
  int64_t n = edge == KYR_EDGE_SHRINK ? n_out + size - 1 : edge == KYR_EDGE_GROW ? n_out - 2 * h : n_out;
  bool ok_edge =
      edge <= KYR_EDGE_WRAP || (edge == KYR_EDGE_GROW && grow_supported && mask->format == KYR_MASK_SYMMETRIC);
  if (mask->format > KYR_MASK_GENERAL || !ok_edge) {
    KYR_ERR_NEW(name, KYR_ERR_ILLEGAL_TYPE, kFile, "", 0);
    return 0;
  }
  auto X = [&](int64_t q) -> A {
    if (edge == KYR_EDGE_GROW && zero_outside && (q < 0 || q >= n)) return A(0);
    return static_cast<A>(x[reflect_index(q, n, edge) * xs]);
  };
  // Samples whose whole mask lies inside the input read it directly; only those near the ends take the edge rule.
  auto inside = [&](int64_t q) -> A { return static_cast<A>(x[q * xs]); };
  // Each output is stored before the next is summed, and later sums still read samples behind
  // their centre, so y must not overlap x.
  for (int64_t k = 0; k < n_out; ++k) {
    // p is the input sample under the mask's centre. With 5 taps, output 0 sits at sample 2 for
    // shrink and at -2 for grow, where the mask just touches the first sample.
    int64_t p = edge == KYR_EDGE_SHRINK ? k + h : edge == KYR_EDGE_GROW ? k - h : k;
    // A general mask under shrink reads k to k + size - 1, not p - h to p + h, so this test
    // doesn't describe it. It goes through X, which finds that whole range inside the input.
    bool interior = p - h >= 0 && p + h < n && (mask->format != KYR_MASK_GENERAL || edge != KYR_EDGE_SHRINK);
    A sum = 0;
    auto accumulate = [&](auto&& sample) {
      switch (mask->format) {
        case KYR_MASK_SYMMETRIC:
          // Samples at equal distance are added before weighting: c = {2, 1} over 3, 4, 5 gives
          // 2·4 + 1·(5 + 3) = 16. columns_by_rows repeats this order, so a change here has to be
          // made there too, or float results may differ in the last bits.
          sum = static_cast<A>(c[0]) * sample(p);
          for (int64_t j = 1; j <= h; ++j) sum += static_cast<A>(c[j]) * (sample(p + j) + sample(p - j));
          break;
        case KYR_MASK_ANTISYMMETRIC:
          // The centre weight is zero and isn't stored, hence c[j - 1]: c = {1} over 3, 4, 5 gives
          // 5 - 3 = 2.
          for (int64_t j = 1; j <= h; ++j) sum += static_cast<A>(c[j - 1]) * (sample(p + j) - sample(p - j));
          break;
        default:
          if (edge == KYR_EDGE_SHRINK) {
            // Convolution runs the mask backwards: with 3 taps, c[0] meets sample k + 2 and c[2]
            // meets sample k.
            for (int64_t j = 0; j < size; ++j) sum += static_cast<A>(c[j]) * sample(k + size - 1 - j);
          } else {
            for (int64_t t = -h; t <= h; ++t) sum += static_cast<A>(c[h + t]) * sample(p - t);
          }
          break;
      }
    };
    if (interior)
      accumulate(inside);
    else
      accumulate(X);
    y[k * ys] = store(sum);
  }
  return 1;
}

}  // namespace

Kyr_Bool kyr_convolve1D_f(const float* x, uint64_t xs, uint32_t edge, int zero, float* y, uint64_t ys,
                          const Kyr_Mask1D* mask, uint64_t n) {
  return convolve<float, float, float>("kyr_convolve1D_f", x, xs, edge, zero, y, ys, mask, n, true,
                                       [](float v) { return v; });
}
Kyr_Bool kyr_convolve1D_d(const double* x, uint64_t xs, uint32_t edge, int zero, double* y, uint64_t ys,
                          const Kyr_Mask1D* mask, uint64_t n) {
  return convolve<double, double, double>("kyr_convolve1D_d", x, xs, edge, zero, y, ys, mask, n, false,
                                          [](double v) { return v; });
}
// Negative values survive the unsigned sum: -3·2 is held as 2^32 - 6 and converts back to -6.
Kyr_Bool kyr_convolve1D_i(const int* x, uint64_t xs, uint32_t edge, int zero, int* y, uint64_t ys,
                          const Kyr_Mask1D* mask, uint64_t n) {
  // The sum wraps as unsigned arithmetic does.
  return convolve<int, int, uint32_t>("kyr_convolve1D_i", x, xs, edge, zero, y, ys, mask, n, false,
                                      [](uint32_t v) { return static_cast<int>(v); });
}
Kyr_Bool kyr_convolve1D_uc(const unsigned char* x, uint64_t xs, uint32_t edge, int zero, unsigned char* y, uint64_t ys,
                           const Kyr_Mask1D* mask, uint64_t n) {
  // Adding 0.5 and truncating rounds a non-negative sum to the nearest integer, 100.5 to 101. The
  // narrowing keeps the low eight bits, so 260 is stored as 4.
  return convolve<unsigned char, float, float>(
      "kyr_convolve1D_uc", x, xs, edge, zero, y, ys, mask, n, true,
      [](float v) { return static_cast<unsigned char>(static_cast<int32_t>(v + 0.5f)); });
}
Kyr_Bool kyr_convolve1D_us(const unsigned short* x, uint64_t xs, uint32_t edge, int zero, unsigned short* y,
                           uint64_t ys, const Kyr_Mask1D* mask, uint64_t n) {
  return convolve<unsigned short, float, float>(
      "kyr_convolve1D_us", x, xs, edge, zero, y, ys, mask, n, true,
      [](float v) { return static_cast<unsigned short>(static_cast<int32_t>(v + 0.5f)); });
}
Kyr_Bool kyr_convolve1D_ui(const unsigned* x, uint64_t xs, uint32_t edge, int zero, unsigned* y, uint64_t ys,
                           const Kyr_Mask1D* mask, uint64_t n) {
  // The sum is kept in double because float holds whole numbers exactly only up to 2^24, and the
  // result passes through int64_t because values above 2^31 - 1 don't fit a 32-bit int.
  return convolve<unsigned, float, double>("kyr_convolve1D_ui", x, xs, edge, zero, y, ys, mask, n, false, [](double v) {
    return static_cast<unsigned>(static_cast<int64_t>(v + 0.5));
  });
}

namespace {

int channels_of(uint32_t format) {
  switch (format) {
    case KYR_FORMAT_GREY: return 1;
    case KYR_FORMAT_RGB:
    case KYR_FORMAT_BGR:
    case KYR_FORMAT_VFIELD3D: return 3;
    case KYR_FORMAT_RGBA:
    case KYR_FORMAT_BGRA: return 4;
    default: return 0;
  }
}

// Bytes per element. convolve_image divides strides by this, so the 0 for other types has to be
// stopped first, which member_handles does.
int element_size(uint32_t type) {
  switch (type) {
    case KYR_UCHAR: return 1;
    case KYR_USHORT: return 2;
    case KYR_INT:
    case KYR_UINT:
    case KYR_FLOAT: return 4;
    case KYR_DOUBLE: return 8;
    default: return 0;
  }
}

Kyr_Bool line(uint32_t type, const unsigned char* x, uint64_t xs, uint32_t edge, int zero, unsigned char* y,
              uint64_t ys, const Kyr_Mask1D* mask, uint64_t n) {
  // The mask must match the primitive: float coefficients for uchar, ushort, uint and float
  // images, int for int and double for double. Types outside the six would end in the double
  // branch, so member_handles has to run first.
  switch (type) {
    case KYR_UCHAR: return kyr_convolve1D_uc(x, xs, edge, zero, y, ys, mask, n);
    case KYR_USHORT:
      return kyr_convolve1D_us(reinterpret_cast<const unsigned short*>(x), xs, edge, zero,
                               reinterpret_cast<unsigned short*>(y), ys, mask, n);
    case KYR_INT:
      return kyr_convolve1D_i(reinterpret_cast<const int*>(x), xs, edge, zero, reinterpret_cast<int*>(y), ys, mask, n);
    case KYR_UINT:
      return kyr_convolve1D_ui(reinterpret_cast<const unsigned*>(x), xs, edge, zero, reinterpret_cast<unsigned*>(y), ys,
                               mask, n);
    case KYR_FLOAT:
      return kyr_convolve1D_f(reinterpret_cast<const float*>(x), xs, edge, zero, reinterpret_cast<float*>(y), ys, mask,
                              n);
    default:
      return kyr_convolve1D_d(reinterpret_cast<const double*>(x), xs, edge, zero, reinterpret_cast<double*>(y), ys,
                              mask, n);
  }
}

// Which elements go where: pairs (source element, output element), the output format and the zero-outside flag of
// each pair.
struct Route {
  uint32_t out_format;
  int count;
  int from[4], to[4], zero[4];
};

bool route_of(const Kyr_Image* image, uint32_t channel, Route* r, int* code) {
  uint32_t f = image->format;
  bool colour_alpha = f == KYR_FORMAT_RGBA || f == KYR_FORMAT_BGRA;
  *code = 0;
  auto one = [&](uint32_t out, int from, int to, int zero) {
    *r = Route{out, 1, {from}, {to}, {zero}};
    return true;
  };
  switch (f) {
    case KYR_FORMAT_GREY:
      if (channel == KYR_CHANNEL_INTENSITY || channel == KYR_CHANNEL_ALL) return one(KYR_FORMAT_GREY, 0, 0, 0);
      // A grey image can fill one component of a 3-D field. The other two components aren't
      // written, so three calls on one matching dest build up a whole field.
      if (channel >= KYR_CHANNEL_X && channel <= KYR_CHANNEL_Z) {
        return one(KYR_FORMAT_VFIELD3D, 0, static_cast<int>(channel - KYR_CHANNEL_X), 0);
      }
      break;
    case KYR_FORMAT_RGB:
    case KYR_FORMAT_BGR:
    case KYR_FORMAT_RGBA:
    case KYR_FORMAT_BGRA:
      if (channel >= KYR_CHANNEL_RED && channel <= KYR_CHANNEL_BLUE)
        return one(KYR_FORMAT_GREY, static_cast<int>(channel - 1), 0, 0);
      // Alpha counts as 0 outside the image, so under grow its border fades out, whereas colours
      // take the nearest end sample unless colour_zero below is set.
      if (colour_alpha && channel == KYR_CHANNEL_ALPHA) return one(KYR_FORMAT_GREY, 3, 0, 1);
      if (channel == KYR_CHANNEL_ALL || (colour_alpha && channel == KYR_CHANNEL_ALL_COLOUR)) {
        int colour_zero = f == KYR_FORMAT_RGBA && image->alpha_mode == 2;
        *r = Route{f, 3, {0, 1, 2}, {0, 1, 2}, {colour_zero, colour_zero, colour_zero}};
        // KYR_CHANNEL_ALL_COLOUR keeps count at 3: the output still has an alpha element, but it
        // isn't written here.
        if (colour_alpha && channel == KYR_CHANNEL_ALL) r->from[3] = r->to[3] = 3, r->zero[3] = 1, r->count = 4;
        return true;
      }
      break;
    case KYR_FORMAT_VFIELD3D:
      if (channel >= KYR_CHANNEL_X && channel <= KYR_CHANNEL_Z)
        return one(KYR_FORMAT_GREY, static_cast<int>(channel - KYR_CHANNEL_X), 0, 0);
      if (channel == KYR_CHANNEL_ALL) return *r = Route{f, 3, {0, 1, 2}, {0, 1, 2}, {0, 0, 0}}, true;
      break;
    default: *code = KYR_ERR_BAD_IMAGE_FORMAT; return false;
  }
  *code = KYR_ERR_CHANNEL;
  return false;
}

/// The name of the member routine that convolves `in` into `out` along rows (x) or columns (y). The names are kept
/// for the program's life: the error trace holds the pointer after the convolution has returned.
const char* member_name(bool along_columns, uint32_t in, uint32_t out) {
  static constexpr const char* kWords[] = {"gl", "rgb", "rgba", "bgr", "bgra", "v3D"};
  const auto word = [](uint32_t format) {
    switch (format) {
      case KYR_FORMAT_GREY: return 0;
      case KYR_FORMAT_RGB: return 1;
      case KYR_FORMAT_RGBA: return 2;
      case KYR_FORMAT_BGR: return 3;
      case KYR_FORMAT_BGRA: return 4;
      default: return 5;
    }
  };
  constexpr int kWordCount = std::size(kWords);
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const char* axis : {"x_", "y_"})
      for (const char* from : kWords)
        for (const char* to : kWords) all.push_back(std::string("image_convolve1D") + axis + from + "_" + to);
    return all;
  }();
  // The table holds 2·6·6 = 72 names ordered by axis, source and output, so word must follow the
  // order of kWords. Columns from rgb to gl land at (1·6 + 1)·6 + 0 = 42,
  // image_convolve1Dy_rgb_gl.
  return names[((along_columns ? 1 : 0) * kWordCount + word(in)) * kWordCount + word(out)].c_str();
}

/// Whether the member for (in, out) handles the pixel type: the colour and grey members the six numeric types, those
/// with a 3-D vector field int, float and double (int and double only from grey along rows).
bool member_handles(bool along_columns, uint32_t in, uint32_t out, uint32_t type) {
  if (in == KYR_FORMAT_VFIELD3D || out == KYR_FORMAT_VFIELD3D) {
    if (type == KYR_FLOAT) return along_columns || in == KYR_FORMAT_VFIELD3D;
    return type == KYR_INT || type == KYR_DOUBLE;
  }
  return type == KYR_UCHAR || type == KYR_USHORT || type == KYR_INT || type == KYR_UINT || type == KYR_FLOAT ||
         type == KYR_DOUBLE;
}

// Columns of float or double images under a symmetric mask, a whole row of sums at a time: the same sums in the
// same order as the primitive, but reading the rows of the image in turn instead of striding down each column.
template <typename T>
bool columns_by_rows(const Kyr_Image* image, Kyr_Image* dest, const Route& route, uint32_t edge, const Kyr_Mask1D* mask,
                     int64_t out_length) {
  // The double primitive has no grow rule: it refuses it.
  if (mask->format != KYR_MASK_SYMMETRIC || edge > KYR_EDGE_GROW) return false;
  if (edge == KYR_EDGE_GROW && std::is_same_v<T, double>) return false;
  // row_of can only repeat or wrap, so a zero-outside channel is left to the per-line path. These
  // refusals come before any output is written, which lets the caller fall back.
  for (int k = 0; k < route.count; ++k)
    if (route.zero[k] && edge == KYR_EDGE_GROW) return false;
  const T* c = static_cast<const T*>(mask->coefficients);
  auto n = static_cast<int64_t>(image->height);
  int64_t h = mask->size / 2;
  int in_epp = channels_of(image->format), out_epp = channels_of(route.out_format);
  uint64_t width = image->width;
  // One row of sums, packed by routed channel, so it doesn't depend on the layout of either pixel
  // format.
  std::vector<T> sum(width * route.count);
  // The same rule as reflect_index; the two must agree for both paths to give equal results at the
  // edges.
  auto row_of = [&](int64_t q) {
    if (q >= 0 && q < n) return q;
    if (edge == KYR_EDGE_WRAP) return q < 0 ? q + n : q - n;
    return q < 0 ? int64_t{0} : n - 1;
  };
  auto row = [&](int64_t q) { return reinterpret_cast<const T*>(image->row_ptrs[row_of(q)]); };
  uint64_t count = static_cast<uint64_t>(route.count);
  for (int64_t o = 0; o < out_length; ++o) {
    int64_t p = edge == KYR_EDGE_SHRINK ? o + h : edge == KYR_EDGE_GROW ? o - h : o;
    const T* centre = row(p);
    for (uint64_t col = 0; col < width; ++col)
      for (uint64_t k = 0; k < count; ++k) sum[col * count + k] = c[0] * centre[col * in_epp + route.from[k]];
    for (int64_t j = 1; j <= h; ++j) {
      const T* after = row(p + j);
      const T* before = row(p - j);
      T weight = c[j];
      for (uint64_t col = 0; col < width; ++col)
        for (uint64_t k = 0; k < count; ++k) {
          uint64_t e = col * in_epp + route.from[k];
          sum[col * count + k] += weight * (after[e] + before[e]);
        }
    }
    T* out = reinterpret_cast<T*>(dest->row_ptrs[o]);
    for (uint64_t col = 0; col < width; ++col)
      for (uint64_t k = 0; k < count; ++k) out[col * out_epp + route.to[k]] = sum[col * count + k];
  }
  return true;
}

// The records of the column convolution carry the lines below, which a trace of it has always shown; those of the
// row convolution carry this file's own.
constexpr int kShortMaskFormingLine = 9469, kShortMaskKindLine = 9480, kOtherFormatLine = 9637,
              kMemberFailedLine = 9643;

int column_channel_line(uint32_t format) {
  switch (format) {
    case KYR_FORMAT_GREY: return 9507;
    case KYR_FORMAT_VFIELD3D: return 9530;
    case KYR_FORMAT_RGB: return 9553;
    case KYR_FORMAT_RGBA: return 9580;
    case KYR_FORMAT_BGR: return 9603;
    case KYR_FORMAT_BGRA: return 9630;
    default: return kOtherFormatLine;
  }
}

// Line numbers reported when a column member fails: forming for an output image that can't be
// made, type for a refused pixel type, calls for a failed primitive.
struct ColumnMemberLines {
  const char* name;
  int forming, type;
  /// By pixel type, in the order of `pixel_type_index`; 0 where the member does not handle the type. For a member of
  /// one channel these are its channel checks, and its calls lie just before them, one per channel.
  int calls[6];
  int channels;  ///< 0 for a member that convolves every channel
};

// One entry for each source and output pair that route_of can produce. The zeros stand for types
// that member_handles refuses, so no call line is asked of them.
constexpr ColumnMemberLines kColumnMemberLines[] = {
    {"image_convolve1Dy_gl_gl", 5438, 5568, {5466, 5486, 5506, 5524, 5542, 5560}, 0},
    {"image_convolve1Dy_v3D_gl", 5611, 5816, {5683, 5746, 5809, 0, 0, 0}, 3},
    {"image_convolve1Dy_rgb_gl", 5866, 6266, {5938, 6001, 6064, 6127, 6193, 6259}, 3},
    {"image_convolve1Dy_rgba_gl", 6317, 6819, {6405, 6484, 6646, 6567, 6729, 6812}, 4},
    {"image_convolve1Dy_bgr_gl", 6869, 7269, {6941, 7004, 7067, 7130, 7196, 7262}, 3},
    {"image_convolve1Dy_bgra_gl", 7320, 7822, {7408, 7487, 7649, 7570, 7732, 7815}, 4},
    {"image_convolve1Dy_gl_v3D", 7873, 8078, {7945, 8008, 8071, 0, 0, 0}, 3},
    {"image_convolve1Dy_v3D_v3D", 8129, 8241, {8169, 8201, 8233, 0, 0, 0}, 0},
    {"image_convolve1Dy_rgb_rgb", 8292, 8532, {8333, 8380, 8412, 8444, 8477, 8524}, 0},
    {"image_convolve1Dy_rgba_rgba", 8588, 8832, {8634, 8672, 8710, 8748, 8786, 8824}, 0},
    {"image_convolve1Dy_bgr_bgr", 8883, 9123, {8924, 8971, 9003, 9035, 9068, 9115}, 0},
    {"image_convolve1Dy_bgra_bgra", 9176, 9420, {9222, 9260, 9298, 9336, 9374, 9412}, 0},
};

int pixel_type_index(uint32_t type) {
  switch (type) {
    case KYR_FLOAT: return 0;
    case KYR_DOUBLE: return 1;
    case KYR_INT: return 2;
    case KYR_UINT: return 3;
    case KYR_UCHAR: return 4;
    default: return 5;  // KYR_USHORT
  }
}

// Row members aren't in the table and get the first entry; its values go unused, as convolve_image
// reports its own lines for rows.
const ColumnMemberLines& column_member_lines(const std::string& member) {
  for (const ColumnMemberLines& lines : kColumnMemberLines) {
    if (member == lines.name) return lines;
  }
  return kColumnMemberLines[0];
}

/// The line of a member's primitive call for one element of a pixel type; `element` is the channel's place among
/// the member's channels.
int column_call_line(const ColumnMemberLines& lines, uint32_t type, int element) {
  // Counts back from the check line: the last channel's call is 9 before it and each earlier one
  // 16 more. For v3D to gl in float, 5683 gives 5674 for element 2 and 5683 - 9 - 32 = 5642 for
  // element 0.
  constexpr int kCallSpacing = 16, kLastCallBeforeCheck = 9;
  const int at = lines.calls[pixel_type_index(type)];
  if (lines.channels == 0) return at;
  return at - kLastCallBeforeCheck - kCallSpacing * (lines.channels - 1 - element);
}

/// A record of a failure: `fresh` clears the trace first, for a failure found here rather than in a callee.
void record(const char* func, int code, int line, bool fresh) {
  if (fresh) kyr_err_flush_trace();
  kyr_err_register_fileline(func, code, kFile, line, "", 0);
}

// Shared body of both entries, null on failure. The order matters: the mask is fitted to the line
// first because the output size depends on it, the route then gives the output format, the output
// is formed or reshaped, and only then is the pixel type checked.
Kyr_Image* convolve_image(const Kyr_Image* image, uint32_t channel, uint32_t edge, const Kyr_Mask1D* given,
                          Kyr_Image* dest, bool along_columns, const char* func) {
  const auto at = [along_columns](int column_line, int row_line) { return along_columns ? column_line : row_line; };
  uint64_t length = along_columns ? image->height : image->width;
  Kyr_Mask1D shortened{};
  const Kyr_Mask1D* mask = given;
  // Frees the shortened mask on every return; shortened starts zeroed, so nothing is freed when it
  // was never formed.
  struct Release {
    Kyr_Mask1D* m;
    ~Release() {
      if (m->coefficients) kyr_mask1D_free(m);
    }
  } release{&shortened};
  if (static_cast<uint32_t>(given->size) >= length && length > 0) {
    if (!kyr_mask1D_form_gen(&shortened, given->format, given->type, nullptr, given->size)) {
      record(func, KYR_ERR_FAILED, at(kShortMaskFormingLine, __LINE__), false);
      return nullptr;
    }
    kyr_mask1D_copy_q(given, &shortened);
    // The largest odd size not above the line: length 4 gives 3, length 5 gives 5. This keeps edge
    // indices within one period. Symmetric masks store weights from the centre outwards, so a
    // smaller size drops the outer taps; the remaining weights aren't rescaled.
    shortened.size = static_cast<int32_t>((length - 1) | 1);
    // Only symmetric float masks may be cut; another kind is refused here even when its size
    // equals the line's length.
    if (given->format != KYR_MASK_SYMMETRIC || given->type != KYR_FLOAT) {
      record(func, KYR_ERR_CHANNEL, at(kShortMaskKindLine, __LINE__), true);
      return nullptr;
    }
    mask = &shortened;
  }

  Route route{};
  int code = 0;
  if (!route_of(image, channel, &route, &code)) {
    record(func, code, at(code == KYR_ERR_CHANNEL ? column_channel_line(image->format) : kOtherFormatLine, __LINE__),
           true);
    return nullptr;
  }
  const char* member = member_name(along_columns, image->format, route.out_format);
  const ColumnMemberLines& lines = column_member_lines(member);
  // A member's failure is its own record, with the entry's above it.
  const auto member_failed = [&](int code, int line) -> Kyr_Image* {
    // A code of 0 means the failure came from a callee, so the trace is kept; another code is a
    // failure found here and starts a fresh trace.
    record(member, code ? code : KYR_ERR_FAILED, line, code != 0);
    record(func, KYR_ERR_FAILED, at(kMemberFailedLine, __LINE__), false);
    return nullptr;
  };
  int esize = element_size(image->type);
  int64_t s = mask->size, h = s / 2;
  // A line of 10 under 5 taps gives 6 outputs for shrink, 14 for grow and 10 otherwise. Shrink on
  // an empty line goes negative, 0 - 5 + 1 = -4, hence the clamp that follows.
  int64_t out_length = edge == KYR_EDGE_SHRINK ? static_cast<int64_t>(length) - s + 1
                       : edge == KYR_EDGE_GROW ? static_cast<int64_t>(length) + s - 1
                                               : static_cast<int64_t>(length);
  if (out_length < 0) out_length = 0;
  uint64_t out_height = along_columns ? out_length : image->height;
  uint64_t out_width = along_columns ? image->width : out_length;
  uint32_t type = image->type;
  uint64_t stride = kyr_image_min_stride(route.out_format, type, out_width, 0);
  // An image formed here is released on failure; a caller's dest is left to the caller, though it
  // may already have been reshaped.
  bool formed = !dest;
  if (!dest) {
    dest =
        kyr_image_form_gen(nullptr, route.out_format, type, out_height, out_width, stride, 1, nullptr, 0, nullptr, 0);
  } else if (dest->format != route.out_format || dest->type != type || dest->width != out_width ||
             dest->height != out_height) {
    dest = kyr_image_set_format_type_dims(dest, route.out_format, type, out_height, out_width, stride, 1);
  }
  if (!dest) return member_failed(0, at(lines.forming, __LINE__));
  if (!member_handles(along_columns, image->format, route.out_format, type)) {
    if (formed) dest->free_func(dest);
    return member_failed(KYR_ERR_BAD_IMAGE_TYPE, at(lines.type, __LINE__));
  }
  // Keeps output pixels aligned with the source: with 5 taps and a source offset of 100, the first
  // output lies at 102 for shrink and 98 for grow.
  int64_t shift = edge == KYR_EDGE_SHRINK ? h : edge == KYR_EDGE_GROW ? -h : 0;
  dest->offset_x = image->offset_x + static_cast<int32_t>(along_columns ? 0 : shift);
  dest->offset_y = image->offset_y + static_cast<int32_t>(along_columns ? shift : 0);
  // An image without samples returns here with its offsets set, before row_ptrs[0] is used.
  if (out_length == 0 || image->width == 0 || image->height == 0) return dest;
  int in_epp = channels_of(image->format), out_epp = channels_of(route.out_format);
  // The template type covers both pixels and coefficients, so both must match it; otherwise, or
  // when the routine declines, the per-line loop below does the work.
  if (along_columns && ((type == KYR_FLOAT && mask->type == KYR_FLOAT &&
                         columns_by_rows<float>(image, dest, route, edge, mask, out_length)) ||
                        (type == KYR_DOUBLE && mask->type == KYR_DOUBLE &&
                         columns_by_rows<double>(image, dest, route, edge, mask, out_length))))
    return dest;
  // Columns from the last to the first.
  const uint64_t count = along_columns ? image->width : image->height;
  for (uint64_t i = 0; i < count; ++i)
    for (int k = 0; k < route.count; ++k) {
      const uint64_t l = along_columns ? count - 1 - i : i;
      const unsigned char* x;
      unsigned char* y;
      uint64_t xs, ys;
      if (along_columns) {
        // Columns are walked from the first row by the stride alone, so rows must be evenly spaced
        // and the stride a whole number of elements: 128 bytes of float give a step of 32. In an
        // rgb float image, green in column 2 starts at (2·3 + 1)·4 = 28 bytes.
        x = image->row_ptrs[0] + (l * in_epp + route.from[k]) * esize;
        y = dest->row_ptrs[0] + (l * out_epp + route.to[k]) * esize;
        xs = image->stride / esize;
        ys = dest->stride / esize;
      } else {
        x = image->row_ptrs[l] + route.from[k] * esize;
        y = dest->row_ptrs[l] + route.to[k] * esize;
        xs = in_epp;
        ys = out_epp;
      }
      if (!line(type, x, xs, edge, route.zero[k], y, ys, mask, static_cast<uint64_t>(out_length))) {
        if (formed) dest->free_func(dest);
        // The channel that varies is the output component for a grey source and the source element
        // otherwise: grey to Y and green to grey both give 1.
        const int element = image->format == KYR_FORMAT_GREY ? route.to[k] : route.from[k];
        return member_failed(0, at(column_call_line(lines, type, element), __LINE__));
      }
    }
  return dest;
}

}  // namespace

Kyr_Image* kyr_image_convolve1Dx_q(const Kyr_Image* image, uint32_t channel, uint32_t edge, const Kyr_Mask1D* mask,
                                   Kyr_Image* dest) {
  return convolve_image(image, channel, edge, mask, dest, false, "kyr_image_convolve1Dx_q");
}

// Failures here report the fixed numbers of the tables above, where the row entry reports this
// file's own lines; float and double images may also take the row-wise shortcut.
Kyr_Image* kyr_image_convolve1Dy_q(const Kyr_Image* image, uint32_t channel, uint32_t edge, const Kyr_Mask1D* mask,
                                   Kyr_Image* dest) {
  return convolve_image(image, channel, edge, mask, dest, true, "kyr_image_convolve1Dy_q");
}
