#include "engine/movie/ffmpeg.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/movie/yuv_to_bgr.h"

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

PixelConverter::PixelConverter() = default;
PixelConverter::~PixelConverter() = default;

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

Ptr<SwsContext> PixelConverter::MakeScaler(const Side& from, const Side& to) {
  if (!av_pix_fmt_desc_get(from.format)) return nullptr;
  Ptr<SwsContext> scaler(sws_alloc_context());
  if (!scaler) return nullptr;
  // Every target takes the precise route, so that a frame comes out in the same bytes whatever layout it is written in.
  const int flags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
  const int threads = std::clamp<int>(std::thread::hardware_concurrency(), 1, std::clamp(from.height / 128, 1, 8));
  const std::pair<const char*, int> options[] = {
      {"srcw", from.width}, {"srch", from.height}, {"src_format", from.format}, {"src_range", from.fullRange},
      {"dstw", to.width},   {"dsth", to.height},   {"dst_format", to.format},   {"dst_range", to.fullRange},
      {"sws_flags", flags}, {"threads", threads}};
  for (const auto& [name, value] : options) av_opt_set_int(scaler.get(), name, value, 0);
  if (sws_init_context(scaler.get(), nullptr, nullptr) < 0) return nullptr;
  constexpr int kUnity = 1 << 16;
  // Left alone, 16-bit white would come out as 255 × 256.
  const int contrast = to.format == AV_PIX_FMT_RGBA64 ? kUnity + kUnity / 256 : kUnity;
  sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(from.matrix), from.fullRange,
                           sws_getCoefficients(to.matrix), to.fullRange, 0, contrast, kUnity);
  return scaler;
}

bool PixelConverter::Prepare(const Side& from, const Side& to) {
  if (scaler_ && from == from_ && to == to_) return true;
  scaler_ = MakeScaler(from, to);
  if (!scaler_) return false;
  from_ = from;
  to_ = to;
  fast_.reset();
  fastAgrees_ = {};
  if (to.format == AV_PIX_FMT_BGR24 && from.width == to.width && from.height == to.height) {
    fast_ = YuvToBgr::For(from.width, from.height, from.format, sws_getCoefficients(from.matrix), from.fullRange);
    if (fast_) fastAgrees_ = FastRouteTrial(from, to);
  }
  return true;
}

namespace {

/// Whether the fast route writes the scaler's bytes for a frame of noise of this kind: every sample of every plane
/// from a fixed sequence, so that neighbouring chroma differs widely and colours clip.
bool FastRouteGivesScalersBytes(SwsContext& scaler, YuvToBgr& fast, int width, int height, AVPixelFormat format,
                                bool fullRange, AVColorSpace matrix) {
  const Ptr<AVFrame> noise = NewFrame(width, height, format);
  const Ptr<AVFrame> scaled = NewFrame(width, height, AV_PIX_FMT_BGR24);
  if (!noise || !scaled) return false;
  noise->color_range = fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  noise->colorspace = matrix;
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? height : AV_CEIL_RSHIFT(height, av_pix_fmt_desc_get(format)->log2_chroma_h);
    uint8_t* samples = noise->data[plane];
    const size_t bytes = size_t(rows) * size_t(noise->linesize[plane]);
    for (size_t at = 0; at < bytes; at += 8) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      std::memcpy(samples + at, &state, std::min<size_t>(8, bytes - at));
    }
  }
  if (sws_scale_frame(&scaler, scaled.get(), noise.get()) < 0) return false;
  const ptrdiff_t rowBytes = ptrdiff_t(width) * 3;
  std::vector<uint8_t> rows(size_t(rowBytes) * size_t(height));
  fast.Convert(*noise, rows.data(), rowBytes);
  for (int y = 0; y < height; ++y)
    if (!std::equal(rows.begin() + rowBytes * y, rows.begin() + rowBytes * (y + 1),
                    scaled->data[0] + ptrdiff_t(y) * scaled->linesize[0]))
      return false;
  return true;
}

}  // namespace

std::shared_future<bool> PixelConverter::FastRouteTrial(const Side& from, const Side& to) {
  // One trial for each kind of frame in the program's life, on a thread of its own; until it has agreed, the scaler
  // converts, so the first frames cost no more than before.
  static std::mutex lock;
  static std::vector<std::pair<std::pair<Side, Side>, std::shared_future<bool>>> trials;
  const std::lock_guard held(lock);
  for (const auto& [sides, trial] : trials)
    if (sides.first == from && sides.second == to) return trial;
  std::shared_future<bool> trial;
  try {
    trial = std::async(std::launch::async, [from, to] {
      const Ptr<SwsContext> scaler = MakeScaler(from, to);
      const std::unique_ptr<YuvToBgr> fast =
          YuvToBgr::For(from.width, from.height, from.format, sws_getCoefficients(from.matrix), from.fullRange);
      return scaler && fast &&
             FastRouteGivesScalersBytes(*scaler, *fast, from.width, from.height, from.format, from.fullRange,
                                        from.matrix);
    });
  } catch (const std::system_error&) {
    // No thread for the trial: the scaler converts these frames.
    std::promise<bool> refused;
    refused.set_value(false);
    trial = refused.get_future();
  }
  trials.push_back({{from, to}, trial});
  return trial;
}

bool PixelConverter::Convert(const AVFrame& from, AVFrame& to) {
  if (!Prepare(Describe(from), Describe(to))) return false;
  if (fast_ && fastAgrees_.valid() && fastAgrees_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    if (fastAgrees_.get()) {
      fast_->Convert(from, to.data[0], to.linesize[0]);
      return true;
    }
    fast_.reset();
  }
  return sws_scale_frame(scaler_.get(), &to, &from) >= 0;
}

}  // namespace ffmpeg
