/*
 * Converts between interleaved file rows and the row layouts of an image buffer, turning rows
 * upright on the way in. ImageAssembler checks the size, allocates the upright image, then takes
 * stored rows one by one: PutRow reorders the samples into a scratch row, which is put at its
 * turned position, colour first and then alpha. The scratch rows belong to the assembler, so one
 * assembler serves one thread at a time. GetInterleavedRow goes the other way and applies no
 * orientation.
 */
#include "engine/formats/image_rows.h"

#include <algorithm>
#include <type_traits>

#include "core/base/strings.h"
#include "engine/formats/stills/codec.h"

namespace {

// That is 131072 a side and 536870912 pixels in all. A 30000 x 20000 picture passes the side test
// but has 600000000 pixels and is refused.
constexpr int64_t kLongestSide = 1 << 17, kMostPixels = 1 << 29;

// The row format in which an image buffer trades each kind of sample.
template <class Sample>
constexpr int kLanes = std::is_same_v<Sample, uint16_t> ? 4 : 3;
// Only 8-bit rows are traded as B, G, R; PutRow and GetInterleavedRow both decide by this whether
// to swap red and blue.
template <class Sample>
constexpr bool kBlueFirst = std::is_same_v<Sample, uint8_t>;

void Put(ImgBuffer& image, int x, int y, int n, const uint8_t* row) { image.PutRow8(x, y, n, row); }
void Put(ImgBuffer& image, int x, int y, int n, const uint16_t* row) { image.PutRow16(x, y, n, row); }
void Put(ImgBuffer& image, int x, int y, int n, const float* row) { image.PutRowFloat(x, y, n, row); }
void Get(const ImgBuffer& image, int y, uint8_t* row) { image.GetRow8(0, y, image.Width(), row); }
void Get(const ImgBuffer& image, int y, uint16_t* row) { image.GetRow16(0, y, image.Width(), row); }
void Get(const ImgBuffer& image, int y, float* row) { image.GetRowFloat(0, y, image.Width(), row); }

uint8_t AlphaByte(uint8_t alpha) { return alpha; }
// Keeps the high byte, which exactly undoes AlphaSample's factor of 257: 128 becomes 32896, and
// 32896 >> 8 is 128 again.
uint8_t AlphaByte(uint16_t alpha) { return alpha >> 8; }
uint8_t AlphaByte(float alpha) { return stills::ToByte(alpha); }

/// Places a run of pixels of `lanes` samples by an orientation mode (see PutRow16Oriented) through `put`(x, y, n, run).
template <class Sample, class PutRun>
void PlaceRun(int width, int height, int x0, int r, int count, const Sample* pixels, int lanes, int mode, PutRun put) {
  if (mode == 0) {
    put(x0, r, count, pixels);
    return;
  }
  // A quarter turn makes a stored row into a column, so pixels go out singly. For 6 x 4 stored
  // pixels the image is 4 wide and 6 high; pixel 2 of row 0 lands at (3, 2) in mode 1 and at (0,
  // 3) in mode 3.
  for (int i = 0; i < count; ++i) {
    const int x = x0 + i;
    const Sample* pixel = pixels + size_t(i) * lanes;
    if (mode == 1)
      put(width - 1 - r, x, 1, pixel);
    else if (mode == 2)
      put(width - 1 - x, height - 1 - r, 1, pixel);
    else if (mode == 3)
      put(r, height - 1 - x, 1, pixel);  // any other mode stores nothing
  }
}

// Turned colour rows of 16 and 8 bits go through the placements that the readers share; false for any other row.
template <class Sample>
bool PutTurnedRow(ImgBuffer& image, int row, int count, const Sample* pixels, int lanes, int mode) {
  // A mono row has one lane and fails this test, since the shared placements step 3 or 4 samples a
  // pixel.
  if (mode == 0 || lanes != kLanes<Sample>) return false;
  if constexpr (std::is_same_v<Sample, uint16_t>) {
    PutRow16Oriented(image, 0, row, count, pixels, mode);
    return true;
  } else if constexpr (std::is_same_v<Sample, uint8_t>) {
    PutOrientedRow(image, 0, row, count, pixels, mode);
    return true;
  }
  return false;
}

template <class Sample>
Sample AlphaSample(uint8_t alpha) {
  if constexpr (std::is_floating_point_v<Sample>) return alpha / 255.0f;
  return Sample(sizeof(Sample) == 2 ? alpha * 257 : alpha);
}

}  // namespace

void PutRow16Oriented(ImgBuffer& image, int x0, int row, int count, const uint16_t* pixels, int mode) {
  PlaceRun(image.Width(), image.Height(), x0, row, count, pixels, 4, mode,
           [&](int x, int y, int n, const uint16_t* run) { image.PutRow16(x, y, n, run); });
}

void PutOrientedRow(ImgBuffer& image, int x0, int row, int count, const uint8_t* pixels, int mode) {
  PlaceRun(image.Width(), image.Height(), x0, row, count, pixels, 3, mode,
           [&](int x, int y, int n, const uint8_t* run) { image.PutRow8(x, y, n, run); });
}

void CheckImageSize(int64_t width, int64_t height) {
  // The sides are tested before the product, which therefore stays within 2^34 and can't overflow.
  if (width < 1 || height < 1 || width > kLongestSide || height > kLongestSide || width * height > kMostPixels)
    throw ImageFileError(StringPrintf("Impossible image size %lld x %lld", (long long)width, (long long)height));
}

ImageAssembler::ImageAssembler(int64_t storedWidth, int64_t storedHeight, int sourceDepth, bool hasAlpha,
                               const FetchOptions& options, int orientation, bool mono)
    : width_(int(storedWidth)), height_(int(storedHeight)), orientation_(orientation) {
  CheckImageSize(storedWidth, storedHeight);
  const bool swapped = OrientationSwapsSides(orientation);
  // The buffer has the upright size: 6000 x 4000 stored with orientation 6 makes an image 4000
  // wide and 6000 high.
  const int width = swapped ? height_ : width_, height = swapped ? width_ : height_;
  image_ = mono ? ImgBuffer::CreateMono(width, height, sourceDepth)
                : ImgBuffer::Create(width, height, options.depth, sourceDepth);
  if (!image_->RowData(0)) throw ImageFileError("Not enough memory for the image");
  image_->SetSourceDepth(sourceDepth);
  if (options.wantAlpha) image_->AllocateAlpha(hasAlpha ? kAlphaPresent : kAlphaMissing);
}

std::optional<ImageAssembler::ByteRows> ImageAssembler::StoredByteRows() const {
  if (OrientationMode(orientation_) != 0 || orientation_ == kOrientationMirrored || orientation_ == kOrientationFlipped)
    return std::nullopt;
  ImgDescriptor stored;
  if (image_->IsMono() || !image_->GetDescriptor(&stored) || stored.depth != kDepth8 || stored.channels != 3 ||
      stored.width != width_ || stored.height != height_)
    return std::nullopt;
  auto* first = static_cast<uint8_t*>(image_->RowData(0));
  // Measured between two rows, so a buffer that keeps its rows in descending order gives a
  // negative step. A one-row image has no row 1 and takes rowBytes.
  const ptrdiff_t step = height_ > 1 ? static_cast<uint8_t*>(image_->RowData(1)) - first : stored.rowBytes;
  return ByteRows{first, step};
}

template <class Sample, class Put>
void ImageAssembler::Place(int y, Sample* row, int lanes, Put put) {
  if (const int mode = OrientationMode(orientation_); mode != 0) {
    PlaceRun(image_->Width(), image_->Height(), 0, y, width_, row, lanes, mode, put);
    return;
  }
  // Swaps pixels from both ends within the row it was given, so callers pass a scratch copy. In a
  // row of 5, pixels 0 and 4, then 1 and 3 change places, and 2 stays.
  if (orientation_ == kOrientationMirrored)
    for (int x = 0; x < width_ / 2; ++x)
      std::swap_ranges(row + x * lanes, row + (x + 1) * lanes, row + (width_ - 1 - x) * lanes);
  put(0, orientation_ == kOrientationFlipped ? height_ - 1 - y : y, width_, row);
}

template <class Sample>
void ImageAssembler::PutRow(int y, const Sample* samples, int channels, Order order) {
  const int lanes = image_->IsMono() ? 1 : kLanes<Sample>;
  std::vector<Sample>& row = std::get<std::vector<Sample>>(rows_);
  row.resize(size_t(width_) * lanes);
  const bool sameOrder = (order == Order::Bgr) == kBlueFirst<Sample>;
  if (channels == lanes && (sameOrder || lanes == 1)) {
    std::copy_n(samples, row.size(), row.data());
  } else {
    // For grey input all three indices are 0, so the one sample goes to each colour. Three
    // channels in the other order give first 2, middle 1, last 0.
    const int middle = channels == 1 ? 0 : 1, first = sameOrder ? 0 : 2 * middle, last = 2 * middle - first;
    const Sample* in = samples;
    for (Sample *out = row.data(), *end = out + row.size(); out != end; out += lanes, in += channels) {
      out[0] = in[first];
      out[1] = in[middle];
      out[2] = in[last];
    }
  }
  if (!PutTurnedRow(*image_, y, width_, row.data(), lanes, OrientationMode(orientation_)))
    Place(y, row.data(), lanes, [&](int x, int line, int n, const Sample* run) { Put(*image_, x, line, n, run); });

  if (channels != 4 || !image_->HasAlpha()) return;
  alpha_.resize(width_);
  for (int x = 0; x < width_; ++x) alpha_[x] = AlphaByte(samples[x * 4 + 3]);
  // Alpha takes the same turn as the colours, as runs of one lane, or it would no longer line up
  // with them.
  Place(y, alpha_.data(), 1,
        [&](int x, int line, int n, const uint8_t* run) { image_->WriteAlphaSpan(x, line, n, run); });
}

template <class Sample>
void GetInterleavedRow(const ImgBuffer& image, int y, int channels, std::vector<Sample>& out) {
  const int width = image.Width();
  std::vector<Sample> row(size_t(width) * kLanes<Sample>);
  // Bytes that ReadAlphaSpan leaves alone stay 255, which is opaque.
  std::vector<uint8_t> alpha(channels == 4 ? width : 0, 255);
  Get(image, y, row.data());
  if (channels == 4) image.ReadAlphaSpan(0, y, width, alpha.data());
  out.resize(size_t(width) * channels);
  Sample* to = out.data();
  const Sample* from = row.data();
  for (int x = 0; x < width; ++x, to += channels, from += kLanes<Sample>) {
    to[0] = from[kBlueFirst<Sample> ? 2 : 0];
    to[1] = from[1];
    to[2] = from[kBlueFirst<Sample> ? 0 : 2];
    if (channels == 4) to[3] = AlphaSample<Sample>(alpha[x]);
  }
}

// The header only declares these templates, so a sample type needs its instantiation here or its
// callers won't link.
template void ImageAssembler::PutRow(int, const uint8_t*, int, Order);
template void ImageAssembler::PutRow(int, const uint16_t*, int, Order);
template void ImageAssembler::PutRow(int, const float*, int, Order);
template void GetInterleavedRow(const ImgBuffer&, int, int, std::vector<uint8_t>&);
template void GetInterleavedRow(const ImgBuffer&, int, int, std::vector<uint16_t>&);
template void GetInterleavedRow(const ImgBuffer&, int, int, std::vector<float>&);
