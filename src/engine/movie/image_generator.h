// Whole frames of a movie as 8-bit images at exact times, made on a thread of their own, and a reader that decodes
// every sample of the track once. For this folder's sources only.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/movie/movie_decoder.h"

/// Bytes A, R, G, B a pixel, rows from the top.
struct GeneratedImage {
  int width = 0, height = 0;
  int bitsPerComponent = 8, bitsPerPixel = 32;
  ptrdiff_t rowBytes = 0;
  std::vector<uint8_t> pixels;
};

enum class GenerationResult { Succeeded, Failed, Cancelled };

/// A sample as the track reader meets it; `duration` is empty when the track doesn't tell.
struct SampleTiming {
  MediaTime time;
  std::optional<MediaTime> duration;
};

constexpr uint32_t FourCC(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
         uint8_t(code[3]);
}
/// The output formats of the track reader: 4:2:0 in two planes, video range, and packed 4:2:2.
constexpr uint32_t kPixels420v = FourCC("420v"), kPixels2vuy = FourCC("2vuy");

/// The output format that the track reader is asked for when it scans a movie: '420v' for an ".mp4" file (the
/// extension compared without case), '2vuy' for any other.
uint32_t TrackReaderPixelFormat(const std::string& moviePath);

/// Gives the image of the frame shown at exactly the time asked for, never a neighbour: there is no tolerance before
/// or after the time.
class MovieImageGenerator {
 public:
  using Handler = std::function<void(MediaTime requested, std::shared_ptr<const GeneratedImage>, GenerationResult)>;

  ~MovieImageGenerator();

  bool Open(const std::string& path);
  const std::string& Error() const { return decoder_.Error(); }

  /// Frames a second as the track states it; 0 when it states none.
  double NominalFrameRate();
  /// Width over height of the picture as shown, with the shape of its pixels; 1 when the height is 0.
  double NaturalAspect();
  int NaturalWidth() { return decoder_.Track().codecpar->width; }
  int NaturalHeight() { return decoder_.Track().codecpar->height; }

  /// False when the track's samples carry no presentation times.
  bool HasSampleCursors() const { return decoder_.HasPresentationTimes(); }
  /// The presentation times of the track's samples, in presentation order, as its sample table tells them.
  const std::vector<MediaTime>& SampleTimes() const { return decoder_.Times(); }

  /// Decodes every sample of the track in presentation order into `pixelFormat` (`kPixels420v` or `kPixels2vuy`) and
  /// tells each one's time and duration; nothing when the reading can't be started. Only before the first request.
  std::optional<std::vector<SampleTiming>> ReadSamples(uint32_t pixelFormat);

  /// `handler` answers each time once, in the order asked, on the generator's thread and with no lock of its own held,
  /// so that it may ask for more.
  void GenerateAsync(const std::vector<MediaTime>& times, Handler handler);
  /// Every request not answered yet is answered as cancelled, an image in the making too.
  void CancelAll();

 private:
  struct Request {
    MediaTime time;
    Handler handler;
    uint64_t stamp;
  };

  void Serve();
  std::shared_ptr<const GeneratedImage> Make(const MediaTime& time);

  MovieDecoder decoder_;
  ffmpeg::PixelConverter converter_;
  ffmpeg::Ptr<AVFrame> scratch_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Request> queue_;
  uint64_t stamps_ = 0, cancelledBelow_ = 0;
  bool busy_ = false, stopping_ = false;
  std::thread worker_;
};
