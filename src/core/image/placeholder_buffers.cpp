/*
 * Answers requests for pixel rows without holding pixels: the plain buffers repeat one colour, and
 * the views translate a span's coordinates and hand it to an inner buffer. In a view, colour rows
 * go through ReadSpan or WriteSpan, which ask the subclass's MapSpan what part the inner buffer
 * holds and then call the inner method of the same name. MapSpan runs only while there is an inner
 * buffer, and FieldBuffer's relies on that. Without one, colour reads give zeros and writes are
 * dropped.
 */
#include "core/image/placeholder_buffers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>

#include "core/os/assertion.h"

namespace {

// Null until a source is installed. It is shared by the whole process and atomic, so one thread
// may replace it while others create images.
std::atomic<uint32_t (*)()> themeColorSource;

uint8_t Red(uint32_t rgb) { return uint8_t(rgb >> 16); }
uint8_t Green(uint32_t rgb) { return uint8_t(rgb >> 8); }
uint8_t Blue(uint32_t rgb) { return uint8_t(rgb); }

// Sample is deduced from both the list and `out`, so the two must agree exactly; this is why
// GetRow16 casts its int products back.
template <typename Sample>
void Repeat(std::initializer_list<Sample> pixel, int n, Sample* out) {
  for (int i = 0; i < n; ++i) out = std::ranges::copy(pixel, out).out;
}

}  // namespace

ImgPtr EmptyImgBuffer::Create(int width, int height) {
  constexpr uint32_t kDarkGrey = 0x404040;
  // Loaded once, so that the null test and the call see the same pointer.
  const auto source = themeColorSource.load();
  const uint32_t bgr = source ? source() : kDarkGrey;
  // Swapping the bytes turns 0x00BBGGRR into 0xRRGGBB00 and the shift drops the low byte:
  // 0x00102030 becomes 0x30201000, then 0x00302010. The colour is fixed here, so a source
  // installed later does not change existing buffers.
  return std::make_shared<EmptyImgBuffer>(width, height, __builtin_bswap32(bgr) >> 8);
}

void EmptyImgBuffer::SetThemeColorSource(uint32_t (*source)()) { themeColorSource = source; }

ImgPtr EmptyImgBuffer::Clone() const { return FinishClone(std::make_shared<EmptyImgBuffer>(Width(), Height(), rgb_)); }

void EmptyImgBuffer::GetRow8(int, int, int n, uint8_t* out) const {
  // Bytes go out blue first, while the 16-bit and float rows start with red.
  Repeat({Blue(rgb_), Green(rgb_), Red(rgb_)}, n, out);
}

void EmptyImgBuffer::GetRow16(int, int, int n, uint16_t* out) const {
  // Multiplying by 257 stretches 8 bits over the full 16-bit range: 255 gives 65535. A pixel takes
  // four samples here, the last one 0.
  Repeat({uint16_t(Red(rgb_) * 257), uint16_t(Green(rgb_) * 257), uint16_t(Blue(rgb_) * 257), uint16_t(0)}, n, out);
}

void EmptyImgBuffer::GetRowFloat(int, int, int n, float* out) const {
  constexpr float kUnit = 1.0f / 255;
  Repeat({Red(rgb_) * kUnit, Green(rgb_) * kUnit, Blue(rgb_) * kUnit}, n, out);
}

bool EmptyImgBuffer::GetRowLuma(int, int, int n, float* out) const {
  // Green alone stands for the luminance, which is exact for greys such as the default colour.
  std::fill_n(out, n, Green(rgb_) / 255.0f);
  return true;
}

ImgPtr BlackImgBuffer::Clone() const { return FinishClone(std::make_shared<BlackImgBuffer>(Width(), Height())); }

// Zero whatever AllocateAlpha has set: that call changes the reported kind only.
void BlackImgBuffer::ReadAlphaSpan(int, int, int n, uint8_t* out) const { std::fill_n(out, n, 0); }

ImgView::ImgView(ImgPtr inner, int width, int height) : ImgBuffer(width, height), inner_(std::move(inner)) {
  if (inner_) CopyMetaFrom(*inner_);
}

// This and the next two calls change the inner buffer itself, so whoever else holds it sees the
// change. Without an inner buffer they do nothing.
void ImgView::SetFloatScale(float scale) {
  if (inner_) inner_->SetFloatScale(scale);
}

void ImgView::MakeOwnCopy() {
  if (inner_) inner_->MakeOwnCopy();
}

void ImgView::AllocateAlpha(int kind) {
  if (inner_) inner_->AllocateAlpha(kind);
}

template <typename Sample, typename Read>
bool ImgView::ReadSpan(int x, int y, int n, Sample* out, int lanes, Read read) const {
  const InnerSpan span = inner_ ? MapSpan(x, y, n) : InnerSpan{};
  // Clears the whole output, not just the margins, before the inner buffer fills its part. An
  // inner image 4 wide at x0 = 10, read from x = 8 for 8 pixels, gives 2 black pixels, 4 inner
  // ones and 2 black.
  if (span.n < n) std::fill_n(out, n * lanes, Sample{});
  // The count is negative, not just 0, when a span misses the inner buffer sideways.
  if (span.n <= 0) return false;
  const auto call = [&] { return (*inner_.*read)(span.x, span.y, span.n, out + span.skipped * lanes); };
  // Void readers count as successful once called, while the others pass on the inner buffer's own
  // answer.
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    return true;
  } else {
    return call();
  }
}

// Input pixels that fall outside the inner buffer are skipped. The result tells whether any pixel
// was mapped, not what the inner writer returned.
template <typename Sample, typename Write>
bool ImgView::WriteSpan(int x, int y, int n, const Sample* in, int lanes, Write write) {
  const InnerSpan span = inner_ ? MapSpan(x, y, n) : InnerSpan{};
  if (span.n > 0) (*inner_.*write)(span.x, span.y, span.n, in + span.skipped * lanes);
  return span.n > 0;
}

void ImgView::GetRow8(int x, int y, int n, uint8_t* out) const { ReadSpan(x, y, n, out, 3, &ImgBuffer::GetRow8); }

void ImgView::PutRow8(int x, int y, int n, const uint8_t* in) {
  // The lane count sets how far `in` advances over skipped pixels, so it must match the input
  // layout: one byte a pixel for an 8-bit mono buffer, otherwise three.
  WriteSpan(x, y, n, in, IsMono() && Depth() == kDepth8 ? 1 : 3, &ImgBuffer::PutRow8);
}

void ImgView::GetRow16(int x, int y, int n, uint16_t* out) const { ReadSpan(x, y, n, out, 4, &ImgBuffer::GetRow16); }

void ImgView::PutRow16(int x, int y, int n, const uint16_t* in) { WriteSpan(x, y, n, in, 4, &ImgBuffer::PutRow16); }

void ImgView::GetRowFloat(int x, int y, int n, float* out) const { ReadSpan(x, y, n, out, 3, &ImgBuffer::GetRowFloat); }

void ImgView::PutRowFloat(int x, int y, int n, const float* in) { WriteSpan(x, y, n, in, 3, &ImgBuffer::PutRowFloat); }

bool ImgView::GetRowLuma(int x, int y, int n, float* out) const {
  return ReadSpan(x, y, n, out, 1, &ImgBuffer::GetRowLuma);
}

bool ImgView::GetMonoRow8(int x, int y, int n, uint8_t* out) const {
  return ReadSpan(x, y, n, out, 1, &ImgBuffer::GetMonoRow8);
}

bool ImgView::PutMonoRow8(int x, int y, int n, const uint8_t* in) {
  // A colour inner buffer refuses mono rows: nothing is written and the result is false.
  return IsMono() && WriteSpan(x, y, n, in, 1, &ImgBuffer::PutMonoRow8);
}

bool ImgView::GetMonoRow16(int x, int y, int n, uint16_t* out) const {
  return ReadSpan(x, y, n, out, 1, &ImgBuffer::GetMonoRow16);
}

bool ImgView::PutMonoRow16(int x, int y, int n, const uint16_t* in) {
  return IsMono() && WriteSpan(x, y, n, in, 1, &ImgBuffer::PutMonoRow16);
}

bool ImgView::PutMonoRowFloat(int x, int y, int n, const float* in) {
  return IsMono() && WriteSpan(x, y, n, in, 1, &ImgBuffer::PutMonoRowFloat);
}

void ImgView::ReadAlphaSpan(int x, int y, int n, uint8_t* out) const {
  // Not done through ReadSpan, which would zero the output whenever part of the span lies outside.
  const InnerSpan span = inner_ ? MapSpan(x, y, n) : InnerSpan{};
  if (span.n > 0) inner_->ReadAlphaSpan(span.x, span.y, span.n, out + span.skipped);
}

void ImgView::WriteAlphaSpan(int x, int y, int n, const uint8_t* in) {
  WriteSpan(x, y, n, in, 1, &ImgBuffer::WriteAlphaSpan);
}

ImgCapsule::ImgCapsule(ImgPtr inner, int width, int height, int x0, int y0) : ImgView(std::move(inner), width, height) {
  // Right and bottom are exclusive, as MapSpan's tests assume.
  if (inner_) roi = {x0, y0, x0 + inner_->Width(), y0 + inner_->Height()};
  if (!(x0 >= 0 && y0 >= 0 && roi.right <= Width() && roi.bottom <= Height()))
    AssertFailed("x0 >= 0 && y0 >= 0 && roi.right <= Wid() && roi.bottom <= Hei()");
}

ImgPtr ImgCapsule::Clone() const {
  return FinishClone(
      std::make_shared<ImgCapsule>(inner_ ? inner_->Clone() : nullptr, Width(), Height(), roi.left, roi.top));
}

double ImgCapsule::AlphaAt(double x, double y) const { return inner_ ? inner_->AlphaAt(x - roi.left, y - roi.top) : 0; }

ImgView::InnerSpan ImgCapsule::MapSpan(int x, int y, int n) const {
  if (y < roi.top || y >= roi.bottom) return {};
  // With the inner image at columns 10 to 13, a span from 8 of 8 pixels starts at 10: inner x 0,
  // count min(16, 14) - 10 = 4, skipped 2.
  const int start = std::max(x, roi.left);
  return {start - roi.left, y - roi.top, std::min(x + n, roi.right) - start, start - x};
}

FieldBuffer::FieldBuffer(ImgPtr inner, int parity, int width, int height)
    : ImgView(std::move(inner), width, height), parity_(parity) {
  if (!inner_) return;
  roi = inner_->GetRect();
  roi.top = parity + 2 * roi.top;
  // One past the field's last own line. For 240 inner lines, parity 0 gives rows 0 to 479
  // exclusive and parity 1 gives 1 to 480.
  roi.bottom = parity + 2 * roi.bottom - 1;
  if (!(roi.bottom <= Height())) AssertFailed("roi.bottom <= Hei()");
}

// Unlike the capsule's, a field buffer's clone keeps the metadata its constructor took from the inner clone only.
ImgPtr FieldBuffer::Clone() const {
  auto clone = std::make_shared<FieldBuffer>(inner_ ? inner_->Clone() : nullptr, parity_, Width(), Height());
  clone->SetFrame(Frame());
  clone->SetSourceDepth(SourceDepth());
  return clone;
}

double FieldBuffer::AlphaAt(double x, double y) const {
  return inner_ ? inner_->AlphaAt(x, std::max(std::floor((std::nearbyint(y) - parity_) / 2), 0.0)) : 0;
}

ImgView::InnerSpan FieldBuffer::MapSpan(int x, int y, int n) const {
  // A frame of odd height has one more row than its shorter field can fill.
  return {x, std::min(std::max(y - parity_, 0) / 2, inner_->Height() - 1), inner_->Height() > 0 ? n : 0, 0};
}
