/*
 * Provides the behaviour image buffers share unless a kind overrides it: refusals for sample
 * formats it doesn't store, the alpha plane and metadata access. Alpha changes pass through
 * SetAlphaData, which keeps pointer, owning block, ownership flag and kind in step; AdoptAlphaData
 * and AllocateAlpha then adjust what it set, so their order matters.
 */
#include "core/image/img_buffer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/image/easy_dib.h"
#include "core/os/assertion.h"

namespace {

// Outlives the calls, so the lookups below can return a reference to it.
const std::string kNoText;

}  // namespace

ImgBuffer::~ImgBuffer() = default;

// Alpha is not copied here, so that is left to the caller.
ImgPtr ImgBuffer::FinishClone(ImgPtr clone) const {
  clone->frame_ = frame_;
  clone->sourceDepth_ = sourceDepth_;
  clone->CopyMetaFrom(*this);
  return clone;
}

uint8_t ImgBuffer::GetChannel8(int channel, double x, double y) const {
  if (channel < 0 || channel > 2) return 0;
  uint8_t bgr[3];
  GetRow8(int(x), int(y), 1, bgr);
  // The row is stored blue first, so channel 0 (red) is byte 2.
  return bgr[2 - channel];
}

void ImgBuffer::GetRow48(int, int, int, uint16_t*) const { AssertFailed("0"); }
void ImgBuffer::PutRow48(int, int, int, const uint16_t*) { AssertFailed("0"); }
void ImgBuffer::GetRowHalf(int, int, int, Half*) const { AssertFailed("0"); }
void ImgBuffer::PutRowHalf(int, int, int, const Half*) { AssertFailed("0"); }

bool ImgBuffer::GetMonoRow8(int, int, int, uint8_t*) const { return false; }
bool ImgBuffer::PutMonoRow8(int, int, int, const uint8_t*) { return false; }
bool ImgBuffer::GetMonoRow16(int, int, int, uint16_t*) const { return false; }
bool ImgBuffer::PutMonoRow16(int, int, int, const uint16_t*) { return false; }
bool ImgBuffer::PutMonoRowFloat(int, int, int, const float*) { return false; }

bool ImgBuffer::GetDescriptor(ImgDescriptor*, void**, uint8_t**) const { return false; }

void ImgBuffer::AllocateAlpha(int kind) {
  const size_t size = size_t(width_) * height_;
  AdoptAlphaData(kind == kAlphaPresent ? std::make_unique_for_overwrite<uint8_t[]>(size) : nullptr);
  // Set last, because adopting a null plane has just marked the kind as kAlphaRemoved.
  alphaKind_ = kind;
}

void ImgBuffer::SetAlphaData(uint8_t* plane) {
  // Setting the current plane again must not reset the block, which may be what keeps it alive.
  if (plane && plane == alpha_) return;
  alphaBlock_.reset();
  alpha_ = plane;
  // No plane counts as owned, so MakeAlphaOwnCopy has nothing to do then.
  ownsAlpha_ = !plane;
  alphaKind_ = plane ? kAlphaPresent : kAlphaRemoved;
}

void ImgBuffer::AdoptAlphaData(std::unique_ptr<uint8_t[]> plane) {
  // SetAlphaData drops the old block and marks the plane as borrowed, so the new block and the
  // flag must be stored after it.
  SetAlphaData(plane.get());
  alphaBlock_ = std::move(plane);
  ownsAlpha_ = true;
}

void ImgBuffer::MakeAlphaOwnCopy() {
  if (ownsAlpha_) return;
  auto copy = std::make_unique_for_overwrite<uint8_t[]>(AlphaSize());
  std::copy_n(alpha_, AlphaSize(), copy.get());
  AdoptAlphaData(std::move(copy));
}

void ImgBuffer::ReadAlphaSpan(int x, int y, int n, uint8_t* out) const {
  alpha_ ? std::copy_n(alpha_ + ptrdiff_t(y) * width_ + x, n, out) : std::fill_n(out, n, 255);
}

void ImgBuffer::WriteAlphaSpan(int x, int y, int n, const uint8_t* in) {
  if (alpha_) std::copy_n(in, n, alpha_ + ptrdiff_t(y) * width_ + x);
}

void ImgBuffer::WriteAlphaRow32(int x, int y, int n, const uint32_t* in) {
  // The check keeps a negative count from forming an invalid range. Narrowing to bytes turns 0x1FF
  // into 0xFF.
  if (n > 0) WriteAlphaSpan(x, y, n, std::vector<uint8_t>(in, in + n).data());
}

double ImgBuffer::AlphaAt(double x, double y) const {
  x = std::nearbyint(x);
  y = std::nearbyint(y);
  // Tested before the conversion to int and written as a negation, so NaN and huge positions give
  // 0. At width 10, x = 9.4 reads column 9.
  if (!(x >= 0 && y >= 0 && x < width_ && y < height_)) return 0;
  uint8_t alpha;
  ReadAlphaSpan(int(x), int(y), 1, &alpha);
  return alpha / 255.0;
}

void ImgBuffer::AlphaToDib(EasyDIB& bitmap) const {
  bitmap.Create(width_, height_);
  std::vector<uint8_t> alpha;
  for (int y = 0; y < height_; ++y) {
    alpha.assign(width_, 0);
    ReadAlphaSpan(0, y, width_, alpha.data());
    uint8_t* out = bitmap.Row(y);
    // fill_n returns the position after the three bytes it wrote, which is where the next pixel
    // starts.
    for (uint8_t grey : alpha) out = std::fill_n(out, 3, grey);
  }
}

const std::string& ImgBuffer::MetaName(int index) const {
  return index >= 0 && index < MetaCount() ? meta_.NameAt(index) : kNoText;
}

const std::string& ImgBuffer::MetaValue(int index) const {
  return index >= 0 && index < MetaCount() ? meta_.ValueAt(index) : kNoText;
}
