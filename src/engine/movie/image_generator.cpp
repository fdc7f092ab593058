/*
 * Decodes movie frames by their index in the decoder's time table and converts them, either in one
 * pass on the caller's thread or for queued requests on a worker thread. The first request starts
 * the worker, which answers one request at a time. `mutex_` guards the queue, the stamps and the
 * flags, but not the decoding or the conversion, so the pass over all samples has to come before
 * any request.
 */
#include "engine/movie/image_generator.h"

#include <algorithm>
#include <cstring>

#include "core/base/paths.h"

namespace {

AVPixelFormat FormatOf(uint32_t pixelFormat) {
  return pixelFormat == kPixels420v   ? AV_PIX_FMT_NV12
         : pixelFormat == kPixels2vuy ? AV_PIX_FMT_UYVY422
                                      : AV_PIX_FMT_NONE;
}

}  // namespace

uint32_t TrackReaderPixelFormat(const std::string& moviePath) {
  return HasExtension(moviePath, "mp4") ? kPixels420v : kPixels2vuy;
}

MovieImageGenerator::~MovieImageGenerator() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    // Requests still queued are answered as cancelled before the worker ends, so their handlers
    // run during destruction.
    cancelledBelow_ = stamps_;
    if (busy_) decoder_.Abandon();
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool MovieImageGenerator::Open(const std::string& path) { return decoder_.Open(path, false); }

double MovieImageGenerator::NominalFrameRate() {
  const AVRational rate = av_guess_frame_rate(&decoder_.Container(), &decoder_.Track(), nullptr);
  return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
}

double MovieImageGenerator::NaturalAspect() {
  const AVRational pixel = av_guess_sample_aspect_ratio(&decoder_.Container(), &decoder_.Track(), nullptr);
  const int height = NaturalHeight();
  // 720 × 576 with 16:15 pixels gives 768 / 576, about 1.33; an unknown pixel shape counts as
  // square.
  return height == 0 ? 1.0 : NaturalWidth() * (pixel.num > 0 && pixel.den > 0 ? av_q2d(pixel) : 1.0) / height;
}

std::optional<std::vector<SampleTiming>> MovieImageGenerator::ReadSamples(uint32_t pixelFormat) {
  const AVPixelFormat format = FormatOf(pixelFormat);
  // Once the worker exists it uses `decoder_` and `converter_` without the lock, so reading here
  // is refused.
  if (format == AV_PIX_FMT_NONE || worker_.joinable()) return std::nullopt;
  const std::vector<MediaTime>& times = decoder_.Times();
  std::vector<SampleTiming> samples;
  ffmpeg::Ptr<AVFrame> output;
  for (size_t i = 0; i < times.size(); ++i) {
    const AVFrame* frame = decoder_.DecodeFrame(int(i));
    if (!frame) continue;  // a damaged sample costs only its own frame
    if (!output || output->width != frame->width || output->height != frame->height)
      output = ffmpeg::NewFrame(frame->width, frame->height, format);
    // The converted pixels are not kept, but a failed conversion gives up the whole reading,
    // unlike a frame that can't be decoded.
    if (!output || !converter_.Convert(*frame, *output)) return std::nullopt;
    std::optional<MediaTime> duration;
    // Times 0 and 20 at scale 600 give a duration of 20/600; the last sample, or one before a
    // change of scale, gets none.
    if (i + 1 < times.size() && times[i + 1].scale == times[i].scale)
      duration = MediaTime{times[i + 1].value - times[i].value, times[i].scale};
    samples.push_back({times[i], duration});
  }
  return samples;
}

void MovieImageGenerator::GenerateAsync(const std::vector<MediaTime>& times, Handler handler) {
  {
    const std::lock_guard lock(mutex_);
    for (const MediaTime& time : times) queue_.push_back({time, handler, stamps_++});
    // Checked under the lock, so that simultaneous calls start only one worker.
    if (!worker_.joinable()) worker_ = std::thread([this] { Serve(); });
  }
  wake_.notify_all();
}

void MovieImageGenerator::CancelAll() {
  const std::lock_guard lock(mutex_);
  // Three requests get stamps 0 to 2 and the limit becomes 3; a request made afterwards gets stamp
  // 3 and is not cancelled.
  cancelledBelow_ = stamps_;
  if (busy_) decoder_.Abandon();
}

void MovieImageGenerator::Serve() {
  for (;;) {
    Request request;
    bool cancelled;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // The wait ends with an empty queue only when stopping, so nothing queued is left
      // unanswered.
      if (queue_.empty()) return;
      request = std::move(queue_.front());
      queue_.pop_front();
      cancelled = request.stamp < cancelledBelow_;
      busy_ = !cancelled;
      // Resumed under the same lock that sets `busy_`, so a cancellation can't fall between the
      // two and have its `Abandon` followed by this `Resume`.
      decoder_.Resume();
    }
    std::shared_ptr<const GeneratedImage> image = cancelled ? nullptr : Make(request.time);
    {
      const std::lock_guard lock(mutex_);
      busy_ = false;
      // Compared again because a cancellation may have arrived during `Make`; even a finished
      // image is then withheld.
      cancelled = request.stamp < cancelledBelow_;
    }
    const GenerationResult result = cancelled ? GenerationResult::Cancelled
                                    : image   ? GenerationResult::Succeeded
                                              : GenerationResult::Failed;
    request.handler(request.time, cancelled ? nullptr : std::move(image), result);
  }
}

std::shared_ptr<const GeneratedImage> MovieImageGenerator::Make(const MediaTime& time) {
  const std::vector<MediaTime>& times = decoder_.Times();
  const auto found = std::ranges::lower_bound(
      times, time, [](const MediaTime& a, const MediaTime& b) { return CompareTimes(a, b) < 0; });
  // The search gives the first time not earlier than the request, which may be a later frame, so
  // equality is checked.
  if (found == times.end() || CompareTimes(*found, time) != 0) return nullptr;
  const AVFrame* frame = decoder_.DecodeFrame(int(found - times.begin()));
  if (!frame) return nullptr;
  if (!scratch_ || scratch_->width != frame->width || scratch_->height != frame->height)
    scratch_ = ffmpeg::NewFrame(frame->width, frame->height, AV_PIX_FMT_ARGB);
  if (!scratch_ || !converter_.Convert(*frame, *scratch_)) return nullptr;
  auto image = std::make_shared<GeneratedImage>();
  image->width = frame->width;
  image->height = frame->height;
  image->rowBytes = ptrdiff_t(4) * frame->width;
  image->pixels.resize(size_t(image->rowBytes) * frame->height);
  // Copied row by row because the rows of `scratch_` may be padded while the image's are tight;
  // the copy also leaves `scratch_` free for the next request.
  for (int y = 0; y < frame->height; ++y)
    std::memcpy(&image->pixels[size_t(y) * image->rowBytes], scratch_->data[0] + ptrdiff_t(y) * scratch_->linesize[0],
                size_t(image->rowBytes));
  return image;
}
