// FFmpeg's headers and owning pointers for its objects. For this folder's sources only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace ffmpeg {

struct Deleter {
  void operator()(AVFormatContext* input) const { avformat_close_input(&input); }
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

template <class T>
using Ptr = std::unique_ptr<T, Deleter>;

/// Keeps the libraries from printing to the terminal.
void Quieten();

std::string ErrorText(int code);

/// The URL of a local file: a bare path with a colon in it would name a protocol.
inline std::string FileUrl(const std::string& path) { return "file:" + path; }

/// The matrix that untagged video of this size is conventionally coded with.
AVColorSpace ConventionalMatrix(int width, int height);

/// A frame over rows that the caller lends, `rowBytes` apart (negative for rows stored bottom-up), or null.
Ptr<AVFrame> WrapPixels(uint8_t* first, ptrdiff_t rowBytes, int width, int height, AVPixelFormat format);

/// A frame with its own padded pixels, or null.
Ptr<AVFrame> NewFrame(int width, int height, AVPixelFormat format);

class YuvToBgr;

/// Converts frames between pixel formats on several threads, honouring the frames' colour matrix and range. 8-bit
/// planar Y'CbCr to B, G, R takes a faster route to the same bytes, once a frame of noise of that size and kind has
/// come out of it in the scaler's bytes.
class PixelConverter {
 public:
  PixelConverter();
  ~PixelConverter();
  bool Convert(const AVFrame& from, AVFrame& to);

 private:
  struct Side {
    int width = 0, height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    bool fullRange = false;
    bool operator==(const Side&) const = default;
  };
  static Side Describe(const AVFrame& frame);
  static Ptr<SwsContext> MakeScaler(const Side& from, const Side& to);
  bool Prepare(const Side& from, const Side& to);
  /// Whether the faster route gives the scaler's bytes for frames of this kind, once its trial has ended.
  static std::shared_future<bool> FastRouteTrial(const Side& from, const Side& to);

  Ptr<SwsContext> scaler_;
  std::unique_ptr<YuvToBgr> fast_;
  std::shared_future<bool> fastAgrees_;
  Side from_, to_;
};

}  // namespace ffmpeg
