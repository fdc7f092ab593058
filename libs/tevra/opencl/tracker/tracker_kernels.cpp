/*
 * Launches the device kernels that prepare image data for the tracker: choosing one channel of a
 * colour image, converting pixels to float, turning mattes into byte masks, splitting lens maps,
 * cutting patches and finding the window a mask covers. The methods check their input as far as
 * they need, launch a kernel over it and leave the result in a buffer or image. Automatic channel
 * choice is the longest path: sums per work group are reduced to six totals, read back to the host
 * and compared. Its result buffer is a member that each such call overwrites, and the reduction
 * helper is created on first need.
 */
#include "tevra/opencl/tracker/tracker_kernels.h"

#include "kyrrel/image/image_extract.h"
#include "tevra/base/translation.h"
#include "tevra/opencl/structure_buffers.h"
#include "tevra/opencl/tracker/level_conversions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace GPU {
namespace {
// The function name that three methods here give for their launches and errors.
constexpr const char* kSelectChannel =
    "void GPU::BufferKernelsF::selectChannelFromRGB(const CLBuffer &, CLBuffer &, Kyr_ImageChannelType)";
constexpr const char* kConvertKyrMask =
    "void GPU::BufferKernelsF::convertKyrMask(const CLBuffer2D &, CLBuffer2DMask &)";
constexpr auto kUnchecked = KernelFamily::LaunchCheck::Unchecked;
constexpr auto kChecked = KernelFamily::LaunchCheck::Checked;
}  // namespace

// The far edges are taken from the original window, not from the clipped corner. With a margin of
// 4 and bounds of 64 x 32 at 0, a 20 x 20 window at column 2, row 10 becomes columns 0 to 26 and
// rows 6 to 32, so 26 x 26. The window must reach the bounds within its margins; farther out the
// resulting size would be negative.
Window expandWindow(Window window, Window bounds, int marginX, int marginY) {
  const int c0 = std::max(window.c0 - marginX, bounds.c0), r0 = std::max(window.r0 - marginY, bounds.r0);
  const int right = std::min(window.c0 + window.width + marginX, bounds.c0 + bounds.width);
  const int bottom = std::min(window.r0 + window.height + marginY, bounds.r0 + bounds.height);
  return {c0, r0, right - c0, bottom - r0};
}

// `sums` holds for each channel its sum and then its sum of squares. The value compared is the
// variance times n, which ranks the channels alike: the pixels 1, 3, 1, 3 have the sums 8 and 20
// and give 20 - 64 / 4 = 4. All-zero sums yield channel 0, also when n is 0, because comparisons
// with the resulting NaN are false.
int largestVarianceChannel(const std::array<float, 6>& sums, size_t n) {
  const float count = static_cast<float>(n);
  const auto variance = [&](int c) { return sums[2 * c + 1] - sums[2 * c] * sums[2 * c] / count; };
  int channel = 0;
  // Rounding can push the variance of a flat channel slightly below zero; it counts as 0 then.
  float best = std::max(variance(0), 0.0f);
  // The strict comparison leaves a tie with the lower channel.
  for (int c : {1, 2})
    if (const float v = variance(c); v > best) channel = c, best = v;
  return channel;
}

BufferKernelsF::BufferKernelsF(DeviceKernelInfo deviceInfo, GPUContextPtr context, IBufferUtilsPtr bufferUtils)
    : KernelFamily(std::move(context), "BufferKernelsF"),
      deviceInfo_(deviceInfo),
      bufferUtils_(std::move(bufferUtils)) {
  // The channel selections keep the source's element type; a float level is converted afterwards by
  // "bufferToFloat". "bufferIntensityFrom16Bit" is built with the others but no operation launches it.
  addProgram(
      kTrackerKernelFolder, "buffer__kernelsF.cl",
      {"bufferKyrMaskToUcharLittleEndian", "getSubWindowMask", "fillBuffer_uc", "fillBuffer_float",
       "extractSTmapXYfromRGB", "bufferIntensityFrom16Bit", "selectChannelFromRGB8Bit", "selectChannelFromRGB16Bit",
       "selectChannelFromRGB32BitF", "computeVarianceFromRGBWG", "bufferToFloat", "imageGradientMaskFromBuffer_Unfixed",
       "imageGradientMaskFromBuffer", "transformFeatures", "computeReduceIndex", "convertMask"});
  // The parameter `context` was moved into the base class and is empty by now, so the base's
  // accessor has to be used.
  sums_ = std::make_shared<CLBuffer>(80, CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, this->context());
}

// Returns the sum and the sum of squares of the first three channels. With no pixels, fewer than
// three channels or a source too short for the pixel count, the sums stay zero, which leads the
// caller to channel 0. The call waits for the device, since the totals are read back.
std::array<float, 6> BufferKernelsF::channelSums(const CLBuffer& source, CL_Type type, int channels,
                                                 size_t pixels) const {
  static constexpr const char* kFunction = kSelectChannel;
  std::array<float, 6> sums{};
  if (pixels == 0 || channels < 3 || source.count() < pixels * size_t(channels)) return sums;
  const Kernel& k = kernel("computeVarianceFromRGBWG");
  // A power-of-two group: above the pixel count, within the kernel's limit and within local memory at 28 bytes an
  // item.
  size_t above = 1;
  while (above <= pixels) above *= 2;
  // With 1000 pixels `above` is 1024; if the kernel allows 256 items a group and local memory
  // allows more, the group has 256.
  const size_t local = std::min({above, floorPow2Items(static_cast<size_t>(k.workGroupSize()), 1),
                                 floorPow2Items(static_cast<size_t>(deviceInfo_.localMemSize), 28)});
  // A group of no items would also divide by zero in the next step.
  if (local == 0)
    throw Exception(kFunction, __LINE__, Translation::translated("Tracker", "Calculation error"),
                    "No work group fits the device", kTrackingError);
  // Rounded up so that the last, partly filled group counts: 1000 pixels in groups of 256 make 4
  // groups and 1024 work items. The items beyond the last pixel are why the true pixel count goes
  // to the kernel as well.
  const size_t groups = (pixels + local - 1) / local;
  // Six partial sums for each work group.
  CLBuffer2D partial(6, groups, CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, context());
  launchAs(kFunction, kUnchecked, "computeVarianceFromRGBWG", {groups * local, 0}, {local, 0}, source,
           LocalMemory{28 * local}, partial, static_cast<cl_uint>(pixels), static_cast<cl_int>(channels),
           static_cast<cl_int>(clTypeSizeBytes(type)));
  // Created on the first call that needs it when the constructor was given none; later calls reuse
  // it.
  if (!bufferUtils_) bufferUtils_ = std::make_shared<BufferUtils>(context(), kCommonKernelFolder);
  bufferUtils_->sumBuffer2DRow(&partial, sums_.get());
  // The six sums are read back by a download of the small device buffer: the same blocking transfer that a map
  // would be, without a host-allocated buffer to keep mapped state for.
  std::vector<float> row(sums_->count());
  // The download fills the whole buffer, so the host row has the buffer's full length although
  // only its first six values are used.
  if (const int status = sums_->download(row.data()); status != CL_SUCCESS)
    throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to read buffer object");
  std::copy_n(row.begin(), sums.size(), sums.begin());
  return sums;
}

// A named colour is answered at once, without a look at the pixels or at the channel count. Any
// other choice measures the variances on the device and waits for them; an image of fewer than
// three channels then gets channel 0.
int BufferKernelsF::chosenChannel(const CLBuffer& source, CL_Type type, int channels, int choice) const {
  switch (choice) {
    case KYR_CHANNEL_RED: return 0;
    case KYR_CHANNEL_GREEN: return 1;
    case KYR_CHANNEL_BLUE: return 2;
    default: {
      // Guards the division against a channel count of zero; no pixels lead to channel 0.
      const size_t pixels = channels > 0 ? source.count() / size_t(channels) : 0;
      return largestVarianceChannel(channelSums(source, type, channels, pixels), pixels);
    }
  }
}

void BufferKernelsF::selectChannelFromRGB(const CLBuffer& source, CL_Type type, int channels, int choice,
                                          CLBuffer& destination) const {
  const int channel = chosenChannel(source, type, channels, choice);
  selectChannel(source, type, channels, channel, destination);
  // The hash passes on only here: the two methods below that take a channel index leave the
  // destination's hash alone.
  destination.takeImageHash(source);
}

void BufferKernelsF::selectChannel(const CLBuffer& source, CL_Type type, int channels, int channel,
                                   CLBuffer& destination) const {
  const size_t element = clTypeSizeBytes(type);
  // The kernel is picked by element size alone, so a 4-byte source is read as float whatever its
  // type says.
  const char* name = element == 4   ? "selectChannelFromRGB32BitF"
                     : element == 2 ? "selectChannelFromRGB16Bit"
                     : element == 1 ? "selectChannelFromRGB8Bit"
                                    : nullptr;
  // Another element size has no kernel to launch.
  if (!name)
    throw CLException(kSelectChannel, __LINE__, CL_INVALID_KERNEL,
                      Translation::translated("Tracker", "Calculation error"),
                      "Enqueue kernel onto command queue failed");
  // The destination's length sets the number of work items, one for each pixel to be written, so
  // it must not exceed the pixels of the source.
  const cl_int count = static_cast<cl_int>(destination.count());
  launchAs(kSelectChannel, kUnchecked, name, {destination.count(), 0}, {0, 0}, source, cl_int(channels),
           cl_int(channel), destination, count);
}

// Treats the source as bytes without being told a type; the caller must know that its elements are
// one byte wide.
void BufferKernelsF::selectChannelBytes(const CLBuffer& source, int channels, int channel,
                                        CLBuffer& destination) const {
  const cl_int count = static_cast<cl_int>(destination.count());
  launchAs(kSelectChannel, kUnchecked, "selectChannelFromRGB8Bit", {destination.count(), 0}, {0, 0}, source,
           cl_int(channels), cl_int(channel), destination, count);
}

// One work item for each mask byte. The lengths of matte and mask are not compared here, so they
// must agree beforehand.
void BufferKernelsF::convertMask(const CLBuffer& matte, CLBuffer& mask) const {
  launch("convertMask", {mask.count(), 0}, {0, 0}, matte, mask, static_cast<cl_int>(mask.count()));
}

void requireTrackMatteType(const Kyr_Image& matte) {
  // The tracker refuses a matte it cannot read with these texts rather than tracking with an unfilled mask.
  if (matte.type != KYR_BOOL && matte.type != KYR_UCHAR)
    throw Exception("void GPU::BufferKernelsF::convertKyrMask(const Kyr_Image &, CLBuffer2DMask *)", __LINE__,
                    Translation::translated("Tracker", "Track matte is not supported"),
                    "Track matte must be KYR_UCHAR/KYR_BOOL", kTrackingError);
}

// Fills the mask from a matte in host memory, either of one byte or of one bit a pixel. The type
// is checked before the size, so an unsupported matte is reported as such even when its size
// differs too.
void BufferKernelsF::convertKyrMask(const Kyr_Image& matte, CLBuffer& mask) const {
  const size_t width = matte.width, height = matte.height;
  requireTrackMatteType(matte);
  if (width * height != mask.count())
    throw Exception("void GPU::BufferKernelsF::convertKyrMask(const Kyr_Image &, CLBuffer2DMask *)", __LINE__,
                    Translation::translated("Tracker", "Calculation error"), "Matte and mask differ in size",
                    kTrackingError);
  // Neither a buffer nor a launch of size zero is possible in OpenCL.
  if (width * height == 0) return;
  const cl_int count = static_cast<cl_int>(mask.count());
  if (matte.type == KYR_UCHAR) {
    CLBuffer bytes(width * height, CL_TYPE_UCHAR, CLBuffer::BUF_READ_ONLY, context());
    const size_t origin[3] = {0, 0, 0}, region[3] = {width, height, 1};
    // The rectangle write drops the padding of the rows: with width 100 and stride 128, the rows
    // start at 0, 128, 256 in host memory and at 0, 100, 200 on the device. It blocks, so the
    // matte's memory is no longer needed by the write afterwards.
    const cl_int status = clEnqueueWriteBufferRect(context()->queue(), bytes.memory(), CL_TRUE, origin, origin, region,
                                                   width, 0, matte.stride, 0, matte.pix_data, 0, nullptr, nullptr);
    if (status != CL_SUCCESS)
      throw CLException("GPU::BufferKernelsF::convertKyrMask", __LINE__, status,
                        Translation::translated("CLException", "OpenCL error"), "Failed to write buffer object");
    launchAs(kConvertKyrMask, kUnchecked, "convertMask", {mask.count(), 0}, {0, 0}, bytes, mask, count);
    return;
  }
  // Each row's bits are their own run of words, the row's stride in bytes; the rows go to the device side by side
  // as they lie in memory.
  const size_t wordsPerRow = (width + 31) / 32;
  std::vector<uint32_t> words(wordsPerRow * height);
  // Rows are reached through their own pointers, so they need not be contiguous in the matte.
  for (size_t y = 0; y < height; ++y) std::copy_n(matte.bit_rows[y].data, wordsPerRow, words.data() + y * wordsPerRow);
  // The buffer is counted in bytes, hence four for each word.
  CLBuffer packed(words.size() * 4, CL_TYPE_UCHAR, CLBuffer::BUF_READ_ONLY, context());
  if (const int status = packed.upload(words.data()); status != CL_SUCCESS)
    throw CLException("GPU::BufferKernelsF::convertKyrMask", __LINE__, status,
                      Translation::translated("CLException", "OpenCL error"), "Failed to write buffer object");
  // One work item for each word, not for each pixel: 100 x 50 pixels make 200 items that fill 5000
  // mask bytes. The width goes along because the last word of a row can hold bits beyond it.
  launchAs(kConvertKyrMask, kUnchecked, "bufferKyrMaskToUcharLittleEndian", {wordsPerRow * height, 0}, {0, 0}, packed,
           mask, static_cast<cl_uint>(width), static_cast<cl_int>(wordsPerRow));
}

// Makes a new byte mask of the matte's size and fills it; the errors of the conversion pass
// through to the caller.
CLBufferPtr BufferKernelsF::createMaskBuffer(const Kyr_Image& matte) const {
  // An empty matte still makes a mask of one (unset) pixel: OpenCL makes no buffer of no bytes.
  const bool empty = size_t(matte.width) * matte.height == 0;
  auto mask = std::make_shared<CLBuffer2DMask>(empty ? 1 : size_t(matte.height), empty ? 1 : size_t(matte.width),
                                               CLBuffer::BUF_READ_WRITE, context());
  // An empty matte returns before the conversion and so before its type check: it gives the
  // one-pixel mask whatever its type.
  if (size_t(matte.width) * matte.height == 0) {
    fillBuffer(*mask, 0);
    return mask;
  }
  convertKyrMask(matte, *mask);
  return mask;
}

// The destination must be a float buffer and may be longer than the source; only as many elements
// as the source has are launched. An empty source returns before these checks and leaves the
// destination's hash as it was.
void BufferKernelsF::convertToFloat(const CLBuffer& source, CLBuffer& destination) const {
  if (source.count() == 0) return;
  if (destination.count() < source.count() || destination.type() != CL_TYPE_FLOAT)
    throw Exception("void GPU::BufferKernelsF::convertToFloat(const CLBuffer &, CLBuffer2D &)", __LINE__,
                    Translation::translated("Tracker", "Calculation error"), "Buffer sizes unequal", kTrackingError);
  // The kernel learns the source's type only through its element size.
  launchAs("void GPU::BufferKernelsF::convertToFloat(const CLBuffer &, CLBuffer2D &)", kUnchecked, "bufferToFloat",
           {source.count(), 0}, {0, 0}, source, destination, static_cast<cl_int>(clTypeSizeBytes(source.type())));
  destination.takeImageHash(source);
}

// Counts bytes, not elements, whatever the buffer's type: 0 clears a float buffer, but 1 would set
// each of its bytes to 1 and not its floats to 1.0.
void BufferKernelsF::fillBuffer(CLBuffer& buffer, uint8_t value) const {
  if (buffer.bytes() == 0) return;
  const cl_uchar v = value;
  launchAs("void GPU::BufferKernelsF::fillBuffer(CLBuffer *, uchar)", kUnchecked, "fillBuffer_uc", {buffer.bytes(), 0},
           {0, 0}, buffer, v);
}

// Works on whole floats of the buffer's bytes: a buffer of 10 bytes gets two floats and keeps its
// last two bytes. Under four bytes there is nothing to launch.
void BufferKernelsF::fillBufferF(CLBuffer& buffer, float value) const {
  if (buffer.bytes() < sizeof(float)) return;
  launchAs("void GPU::BufferKernelsF::fillBufferF(CLBuffer *, float)", kUnchecked, "fillBuffer_float",
           {buffer.bytes() / sizeof(float), 0}, {0, 0}, buffer, value);
}

// Splits the direction map of an STmap camera into one buffer for x and one for y. False means
// that there is no usable map (another camera type, not RGB float, empty, or a size other than
// that of the two buffers), and the buffers are then untouched. A failed upload throws instead.
bool BufferKernelsF::readSTmap(const Kyr_Camera& camera, CLBuffer& mapX, CLBuffer& mapY) const {
  const Kyr_Image* map = camera.type == KYR_STMAP_CAMERA ? camera.nonlinear.stmap.dir_map : nullptr;
  if (!map || map->format != KYR_FORMAT_RGB || map->type != KYR_FLOAT) return false;
  const size_t width = map->width, height = map->height;
  if (width * height == 0 || mapX.count() != width * height || mapY.count() != width * height) return false;
  CLBuffer rgb(width * height * 3, CL_TYPE_FLOAT, CLBuffer::BUF_READ_ONLY, context());
  // Three floats of 4 bytes a pixel: a width of 100 gives 1200 bytes.
  const size_t rowBytes = width * 12;
  cl_int status = CL_SUCCESS;
  if (map->pix_data) {
    const size_t origin[3] = {0, 0, 0}, region[3] = {rowBytes, height, 1};
    // The map's stride may exceed the row's bytes; on the device the rows lie without gaps.
    status = clEnqueueWriteBufferRect(context()->queue(), rgb.memory(), CL_TRUE, origin, origin, region, rowBytes, 0,
                                      map->stride, 0, map->pix_data, 0, nullptr, nullptr);
  } else {
    // A map reached only through its row pointers: its rows are packed back to back on the host first.
    std::vector<unsigned char> packed;
    if (map->row_ptrs) {
      packed.resize(rowBytes * height);
      for (size_t y = 0; y < height; ++y) {
        if (!map->row_ptrs[y]) {
          // One missing row discards the whole map, and the empty vector then turns into the error
          // status below.
          packed.clear();
          break;
        }
        std::memcpy(packed.data() + y * rowBytes, map->row_ptrs[y], rowBytes);
      }
    }
    // A map with neither pixels nor complete rows gets an error status here, so it ends in the
    // same exception as a failed write.
    status = packed.empty() ? CL_INVALID_HOST_PTR
                            : clEnqueueWriteBuffer(context()->queue(), rgb.memory(), CL_TRUE, 0, packed.size(),
                                                   packed.data(), 0, nullptr, nullptr);
  }
  if (status != CL_SUCCESS)
    throw CLException("bool GPU::BufferKernelsF::readSTmap(const Kyr_Camera &, CLBuffer2D &, CLBuffer2D &)", __LINE__,
                      status, Translation::translated("CLException", "OpenCL error"), "Failed to write buffer object");
  launchAs("bool GPU::BufferKernelsF::readSTmap(const Kyr_Camera &, CLBuffer2D &, CLBuffer2D &)", kUnchecked,
           "extractSTmapXYfromRGB", {width, height}, {0, 0}, rgb, mapX, mapY);
  return true;
}

/// The gradient-mask test of image patches, chosen once a process: the older single-pixel test only when
/// TEVRA_GRAD_MASK_FIX is "0".
bool useFixedGradientMask() {
  static const bool fixed = [] {
    const char* value = std::getenv("TEVRA_GRAD_MASK_FIX");
    // Only the exact text "0" selects the older test; an unset variable or a value such as "false"
    // keeps the newer one.
    return !(value && std::string_view(value) == "0");
  }();
  return fixed;
}

// Cuts the window out of a float level into a new float4 image of the window's size and returns
// it. `windowBuffer` is replaced by a device record of the same window, but only once the image
// exists; if an earlier check throws, it keeps its former value.
IImage2DPtr BufferKernelsF::createImagePatch(const Kyr_ImageWindow& window, const CLBuffer& level, LevelSize size,
                                             CL::CLWindowBuf::Ptr& windowBuffer, IImageUtils& imageUtils) const {
  static constexpr const char* kFunction =
      "IImage2DPtr GPU::BufferKernelsF::createImagePatch(const Kyr_ImageWindow &, CLBuffer2D &, "
      "CL::CLWindowBuf::Ptr &)";
  // The sums are made in 64 bits, since in 32 unsigned bits a huge width could wrap round and
  // pass. In a level 640 wide, a window at column 600 may be 40 wide but not 41.
  if (window.c0 < 0 || window.r0 < 0 || window.width == 0 || window.height == 0 ||
      window.c0 + int64_t(window.width) > size.width || window.r0 + int64_t(window.height) > size.height)
    throw Exception(kFunction, __LINE__, Translation::translated("Tracker", "Calculation error"),
                    "The patch window is outside the level", kTrackingError);
  IImage2DPtr patch =
      imageUtils.createImageForType({int32_t(window.width), int32_t(window.height)}, CL_TYPE_FLOAT4, true);
  if (!patch)
    throw Exception(kFunction, __LINE__, Translation::translated("Tracker", "Calculation error"),
                    "Cannot create the patch image", kTrackingError);
  windowBuffer = CL::clWindowBuffer(&window, context());
  const cl_mem image = patch->handle();
  // One work item for each patch pixel; the kernel gets the window to find its place in the level,
  // and the level's size.
  launchAs(kFunction, kChecked,
           useFixedGradientMask() ? "imageGradientMaskFromBuffer" : "imageGradientMaskFromBuffer_Unfixed",
           {window.width, window.height}, {0, 0}, level, image, *windowBuffer, int2Of(size));
  return patch;
}

// One work item for each position, writing to both output buffers. The homography goes to the
// device as a record made for this call. Without positions nothing is launched and the outputs
// keep what they held.
void BufferKernelsF::transformFeatures(const CLBuffer& positions, LevelSize size, float zh, const Kyr_Matrix33_f& h,
                                       CLBuffer& transformed, CLBuffer& points) const {
  if (positions.count() == 0) return;
  const CL::CLMat33Buf::Ptr homography = CL::clHomographyBuffer(h, context());
  launchAs(
      "void GPU::BufferKernelsF::transformFeatures(CLBuffer &, const QSize &, const float, BufferHomography &, "
      "CLBuffer &, CLBuffer &)",
      kChecked, "transformFeatures", {positions.count(), 0}, {0, 0}, positions, int2Of(size), zh, *homography,
      transformed, points);
}

// The caller gives the number of entries, which is not checked against the lengths of the three
// buffers. With n of 0 the indices stay as they were.
void BufferKernelsF::computeReduceIndex(const CLBuffer& flags, const CLBuffer& prefix, CLBuffer& indices,
                                        size_t n) const {
  if (n == 0) return;
  launchAs("void GPU::BufferKernelsF::computeReduceIndex(CLBuffer &, CLBuffer &, CLBuffer &, int)", kChecked,
           "computeReduceIndex", {n, 0}, {0, 0}, flags, prefix, indices);
}

// Finds the smallest window that holds all set mask pixels and returns how many are set. When none
// is, it returns 0 and leaves `window` unchanged, so callers must test the count before they use
// the window.
int BufferKernelsF::getSubWindowFromMask(const CLBuffer& mask, LevelSize size, Kyr_ImageWindow& window) const {
  static constexpr const char* kFunction =
      "int GPU::BufferKernelsF::getSubWindowFromMask(const CLBuffer2DMask &, Kyr_ImageWindow &)";
  // The mask may be longer than the level but not shorter, as the launch covers each pixel of
  // `size`.
  if (size.pixels() == 0 || mask.count() < size.pixels())
    throw Exception(kFunction, __LINE__, Translation::translated("Tracker", "Calculation error"),
                    "Mask and window differ in size", kTrackingError);
  // Count, largest and smallest column, largest and smallest row.
  const cl_int start[5] = {0, INT_MIN, INT_MAX, INT_MIN, INT_MAX};
  // The limits start at the opposite extremes, so the first set pixel replaces them all. They have
  // to be uploaded before the launch, because the kernel updates them in place.
  CLBuffer result(5, CL_TYPE_INT, CLBuffer::BUF_READ_WRITE, context());
  if (const int status = result.upload(start); status != CL_SUCCESS)
    throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to write buffer object");
  launchAs(kFunction, kUnchecked, "getSubWindowMask", {size_t(size.width), size_t(size.height)}, {0, 0}, mask, result);
  cl_int found[5] = {};
  if (const int status = result.download(found); status != CL_SUCCESS)
    throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to read buffer object");
  // The limits are inclusive, hence the + 1: columns 3 to 7 and rows 2 to 4 give a 5 x 3 window at
  // column 3, row 2. With a count of 0 the limits are still the starting extremes, and their
  // difference would overflow.
  if (found[0] > 0)
    window = {found[2], found[4], static_cast<uint32_t>(found[1] - found[2] + 1),
              static_cast<uint32_t>(found[3] - found[4] + 1)};
  return found[0];
}

}  // namespace GPU
