/*
 * Shared helpers that keep no state: file and library paths, JSON and NumPy output, image checks,
 * clearing and slice copies, and 4×4 matrices. The image helpers build on one another: format and
 * rectangle queries feed the row and plane sizes, with which the clearing and copying code steps
 * through memory. Checks report through fail; the validate functions also pass Exception::HOST,
 * the others just a message. Matrices are column-major, so a translation sits in elements 12 to
 * 14.
 */
#include "neural/kit/util.h"

#include "neural/backend/api/model_files.h"
#include "neural/backend/api/text_pieces.h"

#include <dlfcn.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace ML::Util {

std::string readFile(const std::filesystem::path& path, std::ios::openmode mode) { return readWholeFile(path, mode); }
std::string readTextFile(const std::filesystem::path& path) { return readFile(path, std::ios::in); }
std::string readBinaryFile(const std::filesystem::path& path) { return readFile(path, std::ios::binary); }

void writeBinaryFile(const std::filesystem::path& path, const void* data, uint64_t size) {
  writeWholeFile(path, data, size);
}
void writeTextFile(const std::filesystem::path& path, const std::string& text) {
  writeBinaryFile(path, text.data(), text.size());
}

// The name foo in /opt gives /opt/libfoo.so; an empty folder gives the bare file name without a
// slash.
std::string getLibraryPath(const std::string& name, const std::filesystem::path& folder) {
  const std::string file = "lib" + name + ".so";
  std::string text = folder.string();
  if (!text.empty() && !text.ends_with("/")) text += "/";
  return text + file;
}
std::string getLibraryPathCwd(const std::string& name) { return getLibraryPath(name, std::filesystem::current_path()); }

bool convertibleToNarrowWithACP(const std::filesystem::path&) { return true; }

std::string getCurrentLibDir(const void* address) {
  Dl_info info{};
  // dladdr looks up the loaded library that contains the address. If there is none, or its
  // recorded name has no folder part, the result is the current folder. The result ends in a slash
  // either way, so a file name can be appended directly.
  if (!dladdr(address, &info) || !info.dli_fname) return "./";
  std::string folder = std::filesystem::path(info.dli_fname).parent_path().string();
  return folder.empty() ? "./" : folder + "/";
}

std::vector<std::string> splitString(const std::string& text, char delimiter) {
  return ML::Util::splitText(text, std::string_view(&delimiter, 1));
}

void writeResultsJsonToBuffer(Ptr<Buffer> buffer, const nlohmann::json& value) {
  // The strict handler throws on strings that are not valid UTF-8. This happens before resize, so
  // the buffer is then left as it was.
  const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  // One byte more for the closing zero: an empty object, {}, takes 3 bytes.
  buffer->resize(text.size() + 1);
  std::memcpy(buffer->getData(), text.c_str(), text.size() + 1);
}

void writeNumpyFile(const std::filesystem::path& path, const void* data, const std::vector<int64_t>& shape,
                    DataType type) {
  // The code is joined below with <, NumPy's mark for little-endian, and the data is written just
  // as it lies in memory.
  const char* code = nullptr;
  switch (type) {
    case DataType::U8: code = "u1"; break;
    case DataType::I32: code = "i4"; break;
    case DataType::I64: code = "i8"; break;
    case DataType::F16: code = "f2"; break;
    case DataType::F32: code = "f4"; break;
    default: fail("Numpy export not implemented for dtype yet! (add to dtToNp map above)");
  }
  std::string header = std::string("{'descr': '<") + code + "', 'fortran_order': False, 'shape': (";
  // Starts at the size of one element, so an empty shape writes a single value, while an extent of
  // 0 writes a header with no data.
  uint64_t bytes = dataTypeSize(type);
  for (int64_t extent : shape) {
    // The comma after each extent matters for one dimension: Python reads (5, ) as a tuple but (5)
    // as a number.
    header += std::to_string(extent) + ", ";
    bytes *= static_cast<uint64_t>(extent);
  }
  header += ")}";
  const auto length = static_cast<int64_t>(header.size());
  // Pads so that the data starts at a multiple of 64 bytes; the 11 counts the 10 bytes before the
  // header and the newline after it. An F32 array of shape 2, 3 has 59 characters here and gets 58
  // spaces: 10 + 59 + 58 + 1 = 128. Adding 64 is needed because % of a negative number is not
  // positive in C++.
  header.append(static_cast<size_t>(((-length - 11) % 64 + 64) % 64), ' ');
  header += '\n';
  std::string file = "\x93NUMPY";
  file += '\x01';
  // Appended as a single character, because a zero inside a C string literal would end the text
  // there.
  file += '\x00';
  // The length goes low byte first and includes padding and newline: 118 becomes the bytes 118 and
  // 0. Two bytes hold at most 65535.
  file += static_cast<char>(header.size() & 0xff);
  file += static_cast<char>(header.size() >> 8);
  file += header;
  file.append(static_cast<const char*>(data), bytes);
  writeBinaryFile(path, file.data(), file.size());
}

Image::Rect makeOriginRect(int width, int height) { return {0, 0, width, height}; }
int getImageWidth(const Ptr<Image>& image) { return getRectWidth(image->getRect()); }
int getImageHeight(const Ptr<Image>& image) { return getRectHeight(image->getRect()); }
bool rectsMatch(const Image::Rect& a, const Image::Rect& b) { return a == b; }
// Shared edges count as covered, so a rectangle covers itself.
bool rectACoversRectB(const Image::Rect& a, const Image::Rect& b) {
  return b.left >= a.left && b.right <= a.right && b.top >= a.top && b.bottom <= a.bottom;
}

int getNumChannels(Image::ChannelFormat format) {
  // Indexed by the enum value, in the same order as the names in channelFormatString. A new format
  // has to extend both tables and both limits of 5.
  static constexpr int kChannels[] = {3, 4, 1, 2, 4, 3};
  // As an unsigned number a negative value becomes huge, so one comparison rejects both ends of
  // the range.
  if (static_cast<uint32_t>(format) > 5) fail("Unexpected channel format!");
  return kChannels[format];
}
bool isColorFormat(Image::ChannelFormat format) {
  return format == Image::RGB || format == Image::RGBA || format == Image::ARGB || format == Image::BGR;
}
std::string typeFormatString(DataType type) {
  if (static_cast<uint32_t>(type) > static_cast<uint32_t>(DataType::SIZE64)) fail("Unknown data type");
  return dataTypeName(type);
}
std::string pixelTypeFormatString(DataType type) {
  if (type != DataType::U8 && type != DataType::F16 && type != DataType::F32) fail("Unknown pixel type");
  return dataTypeName(type);
}
std::string channelFormatString(Image::ChannelFormat format) {
  static constexpr const char* kNames[] = {"RGB", "RGBA", "R", "RG", "ARGB", "BGR"};
  if (static_cast<uint32_t>(format) > 5) fail("Unknown channel format type");
  return kNames[format];
}
std::string memoryLayoutFormatString(Image::MemoryLayout layout) {
  if (layout == Image::HWC) return "HWC";
  if (layout == Image::CHW) return "CHW";
  fail("Unknown layout type");
}
int getPackedRowBytes(const Ptr<Image>& image) {
  // The channel format is checked whatever the layout; a planar image's row holds one channel.
  const int interleaved = getNumChannels(image->getChannelFormat());
  const int channels = image->getMemoryLayout() == Image::HWC ? interleaved : 1;
  // A row of 100 RGBA pixels in U8 takes 400 bytes interleaved and 100 bytes planar. Padding at
  // the row's end is not counted; getRowBytes gives the real step.
  return getImageWidth(image) * channels * static_cast<int>(dataTypeSize(image->getDataType()));
}
size_t getPlaneBytes(const Ptr<Image>& image) {
  int32_t given = 0;
  try {
    given = image->getChannelBytes();
  } catch (const std::runtime_error&) {
    // The plug-in's own image refuses the question when it was wrapped without a plane stride.
  }
  // A stride of 0 or less counts as not given, like the refusal above. The planes are then taken
  // to follow each other directly: 10 rows of 64 bytes make 640.
  if (given > 0) return static_cast<size_t>(given);
  return static_cast<size_t>(getImageHeight(image)) * static_cast<size_t>(image->getRowBytes());
}
std::string getImageFormatString(const Ptr<Image>& image) {
  return memoryLayoutFormatString(image->getMemoryLayout()) + "-" + pixelTypeFormatString(image->getDataType()) + "-" +
         channelFormatString(image->getChannelFormat()) + "-" + std::to_string(getImageWidth(image)) + "x" +
         std::to_string(getImageHeight(image));
}

void validateImageRectCoversROI(const Ptr<Image>& image, const std::string& name, const Image::Rect& roi) {
  if (!rectACoversRectB(image->getRect(), roi))
    fail(
        name + " image rect (" + getRectString(image->getRect()) + ") must cover ROI rect (" + getRectString(roi) + ")",
        Exception::HOST);
}
void validateIsColorImage(const Ptr<Image>& image, const std::string& name) {
  if (!isColorFormat(image->getChannelFormat()))
    fail(name + " image must be color image (provided image is " + channelFormatString(image->getChannelFormat()) +
             " format)",
         Exception::HOST);
}
void validateIsSingleChannelImage(const Ptr<Image>& image, const std::string& name) {
  if (image->getChannelFormat() != Image::R)
    fail(name + " image must be single-channel image (provided image is " +
             channelFormatString(image->getChannelFormat()) + " format)",
         Exception::HOST);
}

void clearImage(const Ptr<Image>& image) {
  if (image->getMemoryLayout() != Image::HWC) fail("clearImage only supports HWC images for now");
  const int packed = getPackedRowBytes(image), stride = image->getRowBytes(), height = getImageHeight(image);
  auto* bytes = static_cast<uint8_t*>(image->getData());
  // Without padding the image is one block and a single memset clears it. Otherwise only the
  // pixels of each row are cleared: with 400 packed bytes in a stride of 512, the last 112 bytes
  // of each row stay untouched.
  if (packed == stride) {
    std::memset(bytes, 0, static_cast<size_t>(stride) * height);
    return;
  }
  for (int row = 0; row < height; ++row) std::memset(bytes + static_cast<size_t>(row) * stride, 0, packed);
}

// The checks come before the first byte is written, so a call they reject leaves dst unchanged.
// Rows are moved with memcpy, so the two areas must not overlap in memory.
void copyImageSlice(const Ptr<Image>& src, const Ptr<Image>& dst, const Image::Rect& srcRect,
                    const Image::Rect& dstRect) {
  if (src->getDataType() != dst->getDataType() || src->getChannelFormat() != dst->getChannelFormat() ||
      src->getMemoryLayout() != dst->getMemoryLayout()) {
    auto format = [](const Ptr<Image>& image) {
      return pixelTypeFormatString(image->getDataType()) + "-" + channelFormatString(image->getChannelFormat()) + "-" +
             memoryLayoutFormatString(image->getMemoryLayout());
    };
    fail("copySlice output image does not match input image format: (" + format(src) + " vs " + format(dst) + ")");
  }
  // An inverted rectangle has no pixels to copy and would turn into huge row counts below.
  if (srcRect.width() != dstRect.width() || srcRect.height() != dstRect.height() || srcRect.width() < 0 ||
      srcRect.height() < 0)
    fail("copySlice input and output rectangles must have same shape: " + getRectString(srcRect) + " vs " +
         getRectString(dstRect));
  const Image::Rect srcImage = src->getRect(), dstImage = dst->getRect();
  if (!rectACoversRectB(srcImage, srcRect))
    fail("copySlice slice out of bounds in input image. input rect: " + getRectString(srcImage) +
         ", slice rect: " + getRectString(srcRect));
  if (!rectACoversRectB(dstImage, dstRect))
    fail("copySlice slice out of bounds in output image. output rect: " + getRectString(dstImage) +
         ", slice rect: " + getRectString(dstRect));
  const auto layout = src->getMemoryLayout();
  if (layout != Image::HWC && layout != Image::CHW)
    fail("copySlice not implemented for unknown memoty layout! (not CHW or HWC)");
  // Placed after the checks, so even an empty slice has to lie within both images.
  if (srcRect.height() == 0 || srcRect.width() == 0) return;
  const size_t element = dataTypeSize(src->getDataType());
  // An interleaved pixel holds all its channels, so one pass copies everything; a planar image
  // needs a pass per channel with single elements. RGB in F32 is 12 bytes in one plane or 4 bytes
  // in each of three.
  const size_t pixelBytes = layout == Image::HWC ? element * getNumChannels(src->getChannelFormat()) : element;
  const int planes = layout == Image::HWC ? 1 : std::min(4, getNumChannels(src->getChannelFormat()));
  const size_t srcStride = static_cast<size_t>(src->getRowBytes()), dstStride = static_cast<size_t>(dst->getRowBytes());
  const auto* from = static_cast<const uint8_t*>(static_cast<const Image&>(*src).getData());
  auto* to = static_cast<uint8_t*>(dst->getData());
  // Planes follow each other at height x row bytes, unless the image was wrapped with a plane stride of its own
  // (a model's planar buffer padded between planes): stepping such an image by height x row bytes would read and
  // write the wrong pixels from the second plane on, so its own stride is used.
  for (int plane = 0; plane < planes; ++plane) {
    const uint8_t* fromPlane = layout == Image::CHW ? from + plane * getPlaneBytes(src) : from;
    uint8_t* toPlane = layout == Image::CHW ? to + plane * getPlaneBytes(dst) : to;
    // The data pointer stands for the top-left corner of the image's rectangle, not for coordinate
    // 0. In an image whose left edge is 100, a slice starting at 130 begins 30 pixels into the
    // row.
    for (int row = 0; row < srcRect.height(); ++row)
      std::memcpy(
          toPlane + (dstRect.top - dstImage.top + row) * dstStride + (dstRect.left - dstImage.left) * pixelBytes,
          fromPlane + (srcRect.top - srcImage.top + row) * srcStride + (srcRect.left - srcImage.left) * pixelBytes,
          srcRect.width() * pixelBytes);
  }
}

Mat4 translation_mat_4x4(float x, float y, float z) {
  Mat4 m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}
Mat4 translation_mat_4x4(const float* t) { return translation_mat_4x4(t[0], t[1], t[2]); }
// at throws on a vector with fewer than three values; the pointer form above has no length to
// check and needs three readable floats.
Mat4 translation_mat_4x4(const std::vector<float>& t) { return translation_mat_4x4(t.at(0), t.at(1), t.at(2)); }
Mat4 scale_mat_4x4(float s) { return Mat4{s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1}; }

namespace {
using Vec3 = std::array<float, 3>;
Vec3 normalized(Vec3 v) {
  const float squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  // Returns a zero vector as it is instead of dividing by 0. The negated comparison sends NaN this
  // way too.
  if (!(squared > 0)) return v;
  const float length = std::sqrt(squared);
  return {v[0] / length, v[1] / length, v[2] / length};
}
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
}  // namespace

// Column-major: element 4·column + row.
Mat4 rotation_mat_4x4_from_6dof(const float* r) {
  if (!r) fail("null rotation pointer!");
  const Vec3 a = normalized({r[0], r[1], r[2]});
  const Vec3 b = normalized({r[3], r[4], r[5]});
  const Vec3 c = normalized(cross(a, b));
  // The second column is derived again from the other two, so the axes are perpendicular even when
  // the inputs are not. With a = (1, 0, 0) and b along (1, 1, 0), c is (0, 0, 1) and this gives
  // (0, 1, 0). c and a are perpendicular unit vectors, so no further normalizing is needed.
  const Vec3 middle = cross(c, a);
  // Zeroed, so the bottom row and the translation need no code of their own; only element 15 must
  // be set to 1.
  Mat4 m{};
  for (int row = 0; row < 3; ++row) {
    m[row] = a[row];
    m[4 + row] = middle[row];
    m[8 + row] = c[row];
  }
  m[15] = 1;
  return m;
}

// Takes three angles in radians and forms Rx · Ry · Rz. Applied to a column vector, the z turn
// therefore acts first and the x turn last; changing the order of the products changes the result
// as soon as two angles are nonzero.
Mat4 rotation_mat_4x4_from_xyz(const float* e) {
  const float cx = std::cos(e[0]), sx = std::sin(e[0]), cy = std::cos(e[1]), sy = std::sin(e[1]), cz = std::cos(e[2]),
              sz = std::sin(e[2]);
  const float rx[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
  const float ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
  const float rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
  // Both must start at zero because the loops add into them.
  float xy[3][3] = {}, r[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) xy[i][j] += rx[i][k] * ry[k][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += xy[i][k] * rz[k][j];
  Mat4 m{};
  // r is indexed row first while the result is stored column by column. For a quarter turn about
  // z, r[1][0] is 1 and lands in m[1], so the x axis maps to the y axis.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) m[4 * column + row] = r[row][column];
  m[15] = 1;
  return m;
}

}  // namespace ML::Util
