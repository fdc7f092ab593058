#include "engine/movie/ffmpeg.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace ffmpeg {

void Quieten() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

AVColorSpace ConventionalMatrix(int width, int height) {
  return width >= 1280 || height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

Ptr<AVFrame> WrapPixels(uint8_t* first, ptrdiff_t rowBytes, int width, int height, AVPixelFormat format) {
  Ptr<AVFrame> frame(av_frame_alloc());
  if (!frame || !first || rowBytes == 0) return nullptr;
  frame->width = width;
  frame->height = height;
  frame->format = format;
  frame->data[0] = first;
  frame->linesize[0] = int(rowBytes);
  // The scaler gives a frame without a buffer pixels of its own: this one holds the lent rows and frees nothing.
  const uint8_t* low = rowBytes < 0 ? first + rowBytes * (height - 1) : first;
  const size_t size = size_t(std::abs(rowBytes)) * size_t(height);
  frame->buf[0] = av_buffer_create(
      const_cast<uint8_t*>(low), size, [](void*, uint8_t*) {}, nullptr, 0);
  if (!frame->buf[0]) return nullptr;
  return frame;
}

Ptr<AVFrame> NewFrame(int width, int height, AVPixelFormat format) {
  Ptr<AVFrame> frame(av_frame_alloc());
  if (!frame) return nullptr;
  frame->width = width;
  frame->height = height;
  frame->format = format;
  if (av_frame_get_buffer(frame.get(), 64) < 0) return nullptr;
  return frame;
}

PixelConverter::Side PixelConverter::Describe(const AVFrame& frame) {
  Side side{frame.width, frame.height, AVPixelFormat(frame.format), frame.colorspace,
            frame.color_range == AVCOL_RANGE_JPEG};
  // RGB has neither range nor matrix, but between two RGB formats the scaler would act on a difference in them.
  const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(side.format);
  const bool rgb = layout && (layout->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
  side.fullRange &= !rgb;
  if (rgb || side.matrix == AVCOL_SPC_UNSPECIFIED || side.matrix == AVCOL_SPC_RESERVED || side.matrix == AVCOL_SPC_RGB)
    side.matrix = ConventionalMatrix(side.width, side.height);
  return side;
}

bool PixelConverter::Prepare(const Side& from, const Side& to) {
  if (scaler_ && from == from_ && to == to_) return true;
  const AVPixFmtDescriptor* source = av_pix_fmt_desc_get(from.format);
  if (!source) return false;
  scaler_.reset(sws_alloc_context());
  if (!scaler_) return false;

  // Every target takes the precise route, so that a frame comes out in the same bytes whatever layout it is written in.
  const int flags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
  const int threads = std::clamp<int>(std::thread::hardware_concurrency(), 1, std::clamp(from.height / 128, 1, 8));
  const std::pair<const char*, int> options[] = {
      {"srcw", from.width}, {"srch", from.height}, {"src_format", from.format}, {"src_range", from.fullRange},
      {"dstw", to.width},   {"dsth", to.height},   {"dst_format", to.format},   {"dst_range", to.fullRange},
      {"sws_flags", flags}, {"threads", threads}};
  for (const auto& [name, value] : options) av_opt_set_int(scaler_.get(), name, value, 0);
  if (sws_init_context(scaler_.get(), nullptr, nullptr) < 0) {
    scaler_.reset();
    return false;
  }
  constexpr int kUnity = 1 << 16;
  // Left alone, 16-bit white would come out as 255 × 256.
  const int contrast = to.format == AV_PIX_FMT_RGBA64 ? kUnity + kUnity / 256 : kUnity;
  sws_setColorspaceDetails(scaler_.get(), sws_getCoefficients(from.matrix), from.fullRange,
                           sws_getCoefficients(to.matrix), to.fullRange, 0, contrast, kUnity);
  from_ = from;
  to_ = to;
  return true;
}

bool PixelConverter::Convert(const AVFrame& from, AVFrame& to) {
  return Prepare(Describe(from), Describe(to)) && sws_scale_frame(scaler_.get(), &to, &from) >= 0;
}

}  // namespace ffmpeg
