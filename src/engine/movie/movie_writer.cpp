/*
 * Encodes frames with the FFmpeg libraries into a draft file and renames it over the target at the
 * end. Configure builds a State and opens the draft; the first WriteFrame runs Start, which opens
 * the encoder and writes the header, so layout and metadata have to be settled before it. Each
 * frame is then converted to the encoder's pixel format and goes through State::Encode to the
 * muxer. A failure in starting, converting or encoding is remembered in State and makes later
 * frames and Finish fail too. Destroying the State deletes the draft, so an abandoned movie leaves
 * an existing file untouched.
 */
#include "engine/movie/movie_writer.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/base/paths.h"
#include "engine/movie/movie_colors.h"
#include "engine/movie/movie_timing.h"

namespace {

constexpr int kSmallestSide = 4;

struct Encoding {
  const AVCodec* codec;
  AVPixelFormat format;
  int proResProfile = -1;
};

Encoding ChooseEncoding(const MovieOptions& options, bool quickTime, bool evenSize, bool alpha) {
  // The order matters: the position found here is handed to the encoder as its profile number, so
  // "prores422hq" becomes 3.
  constexpr std::string_view kProResProfiles[] = {"prores422proxy", "prores422lt", "prores422",
                                                  "prores422hq",    "prores4444",  "prores4444xq"};
  const std::string& key = options.codec;
  if (const auto profile = std::ranges::find(kProResProfiles, key); profile != std::end(kProResProfiles)) {
    // Only the 4444 profiles have room for an alpha plane; the others are coded as 4:2:2 whatever
    // the frames hold.
    const AVPixelFormat full = alpha ? AV_PIX_FMT_YUVA444P10 : AV_PIX_FMT_YUV444P10;
    return {avcodec_find_encoder_by_name("prores_ks"), options.IsProRes4444() ? full : AV_PIX_FMT_YUV422P10,
            int(profile - kProResProfiles)};
  }
  // Halved chroma needs even sides, and an MPEG-4 file has no place for uncompressed video.
  const AVPixelFormat video = evenSize ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P;
  const bool uncompressed = key.empty() || key == "none";
  if (uncompressed && quickTime) return {avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO), AV_PIX_FMT_RGB24};
  // In an MP4 file an empty key or "none" ends here as H.264.
  if (uncompressed || key == "h264") return {avcodec_find_encoder(AV_CODEC_ID_H264), video};
  if (key == "hevc" || key == "hevcalpha") return {avcodec_find_encoder(AV_CODEC_ID_HEVC), video};
  // Besides "jpeg", a key that matched nothing above also becomes Motion JPEG.
  return {avcodec_find_encoder(AV_CODEC_ID_MJPEG), AV_PIX_FMT_YUVJ422P};
}

// The encoders spend an average bit rate whether or not the picture needs it: 16 Mbit/s fills a small, calm shot
// twenty times over. So the picture is coded at a constant quality, near-transparent, and the bit rate (kbit/s) caps
// it over a two-second buffer: a calm shot stays small and the setting still bounds a busy one.
constexpr const char* kH264Quality = "18";
constexpr const char* kHevcQuality = "20";  // the same look as H.264's, in HEVC's scale

void SetRateControl(AVCodecContext& codec, const MovieOptions& options) {
  av_opt_set(codec.priv_data, "crf", codec.codec_id == AV_CODEC_ID_HEVC ? kHevcQuality : kH264Quality, 0);
  // A zero average leaves the constant quality in charge.
  codec.bit_rate = 0;
  // Also true for NaN; without a positive rate there is no ceiling.
  if (!(options.bitRate > 0)) return;
  // 16000 kbit/s gives a ceiling of 16,000,000 bits a second and a buffer of 32,000,000 bits. The
  // limit of 2e6 kbit/s bounds the ceiling at 2e9, and twice that is cut to the largest int
  // because the buffer field is one.
  const double ceiling = std::min(options.bitRate, 2e6) * 1000;
  codec.rc_max_rate = int64_t(ceiling);
  codec.rc_buffer_size = int(std::min(2 * ceiling, double(INT_MAX)));
}

void SetCompression(AVCodecContext& codec, const Encoding& encoding, const MovieOptions& options) {
  switch (codec.codec_id) {
    case AV_CODEC_ID_HEVC:
      av_opt_set(codec.priv_data, "x265-params", "log-level=none", 0);
      // Apple's players expect this tag for HEVC whose parameter sets are in the file header,
      // where Start asks for them.
      codec.codec_tag = MKTAG('h', 'v', 'c', '1');
      [[fallthrough]];
    case AV_CODEC_ID_H264:
      av_opt_set(codec.priv_data, "preset", "faster", 0);
      // About one key frame a second, so the frame rate must be set before this runs: 29.97 gives
      // 30. Rates below 0.5 would round to 0, hence the minimum of 1.
      codec.gop_size = std::max(1, int(std::lround(av_q2d(codec.framerate))));
      SetRateControl(codec, options);
      break;
    case AV_CODEC_ID_MJPEG:
      codec.flags |= AV_CODEC_FLAG_QSCALE;
      codec.qmin = 1;
      // Maps quality to a quantiser, where lower is better: 100 gives 1, 75 gives 4 (25 / 7 is 3)
      // and 0 gives 15. The flag above makes the encoder follow this value, which WriteFrame
      // copies into each frame.
      codec.global_quality = FF_QP2LAMBDA * std::clamp(1 + (100 - std::clamp(options.quality, 0, 100)) / 7, 1, 31);
      break;
    case AV_CODEC_ID_PRORES: av_opt_set_int(codec.priv_data, "profile", encoding.proResProfile, 0); break;
    default: break;
  }
}

void SetColors(AVCodecContext& codec, int colorChoice) {
  codec.color_range = AVCOL_RANGE_MPEG;
  // The matrix is first taken from the picture size, so width and height must already be set. A
  // colour choice replaces it, while -1 leaves primaries and transfer unspecified. The codec's own
  // needs come last and override both.
  codec.colorspace = ffmpeg::ConventionalMatrix(codec.width, codec.height);
  if (colorChoice >= 0 && colorChoice < int(std::size(kMovieColorimetries))) {
    const MovieColorimetry& colors = kMovieColorimetries[colorChoice];
    codec.color_primaries = colors.primaries;
    codec.color_trc = colors.transfer;
    codec.colorspace = colors.matrix;
  }
  if (codec.codec_id == AV_CODEC_ID_MJPEG) codec.colorspace = AVCOL_SPC_BT470BG;  // JPEG knows no other
  if (codec.codec_id == AV_CODEC_ID_MJPEG || codec.codec_id == AV_CODEC_ID_RAWVIDEO)
    codec.color_range = AVCOL_RANGE_JPEG;
}

/// Big-endian A, R, G, B samples become R, G, B, A in the machine's order, in place; the converter takes 255 × 256
/// for white, so the colours are scaled to it.
void ArgbBigEndianToRgba(uint8_t* row, int width) {
  for (int x = 0; x < width; ++x, row += 8) {
    // The whole pixel is read before it is written back, since source and result share the same
    // eight bytes.
    uint16_t sample[4];
    for (int c = 0; c < 4; ++c) sample[c] = uint16_t(row[2 * c] << 8 | row[2 * c + 1]);
    // Taking off the upper byte maps 65535 to 65280, which is 255 × 256, and leaves 0 at 0. Alpha
    // keeps its full range.
    const uint16_t rgba[4] = {uint16_t(sample[1] - (sample[1] >> 8)), uint16_t(sample[2] - (sample[2] >> 8)),
                              uint16_t(sample[3] - (sample[3] >> 8)), sample[0]};
    std::memcpy(row, rgba, sizeof rgba);
  }
}

}  // namespace

struct AVMovieWriter::State {
  ~State() {
    // Without an output context no draft was opened. After a successful Finish the file is already
    // closed and renamed, so closing and removing find nothing left to do.
    if (!output) return;
    avio_closep(&output->pb);
    avformat_free_context(output);
    std::remove(draftPath.c_str());
  }

  /// Null ends the stream.
  bool Encode(const AVFrame* frame) {
    const ffmpeg::Ptr<AVPacket> packet(av_packet_alloc());
    int status = packet ? avcodec_send_frame(codec.get(), frame) : AVERROR(ENOMEM);
    // One frame may yield no packet or several, as encoders hold frames back. The loop ends well
    // when the encoder wants more input (EAGAIN) or has been drained (EOF); any other status is a
    // failure.
    while (status >= 0 && (status = avcodec_receive_packet(codec.get(), packet.get())) >= 0) {
      // One unit of the encoder's time base is one frame. It must be set before the rescaling,
      // because the muxer may have chosen another time base for the stream.
      packet->duration = 1;
      av_packet_rescale_ts(packet.get(), codec->time_base, output->streams[0]->time_base);
      // The muxer takes over the packet's data and leaves it blank, so the same packet can be
      // filled again.
      status = av_interleaved_write_frame(output, packet.get());
    }
    return status == AVERROR(EAGAIN) || status == AVERROR_EOF;
  }

  std::string path, draftPath;
  MovieOptions options;
  bool quickTime = false, started = false, failed = false;
  int width = 0, height = 0;
  int channels = 0, bits = 0, bytesPerRow = 0;  // no layout while channels is 0
  MediaTime frameDuration;
  PixelSpacing spacing;
  int64_t frames = 0;
  AVFormatContext* output = nullptr;
  ffmpeg::Ptr<AVCodecContext> codec;
  ffmpeg::Ptr<AVFrame> source;  // borrows each frame's pixels
  ffmpeg::PixelConverter converter;
};

AVMovieWriter::AVMovieWriter() = default;
AVMovieWriter::~AVMovieWriter() = default;

bool AVMovieWriter::Configure(const std::string& path, int width, int height, double pixelAspect, double frameRate,
                              const MovieOptions& options) {
  ffmpeg::Quieten();
  // An unfinished movie is dropped first, so that its draft is deleted before a new one, perhaps
  // of the same name, is opened.
  state_.reset();
  auto state = std::make_unique<State>();
  state->quickTime = HasExtension(path, "mov");
  // The rate test is negated so that NaN is refused as well.
  if (width < kSmallestSide || height < kSmallestSide || !(frameRate >= 0.001 && frameRate <= 1e5)) return false;
  if (options.IsProRes() && !state->quickTime) return false;
  state->path = path;
  state->draftPath = path + ".savetmp";
  state->options = options;
  state->frameDuration = MovieFrameDuration(frameRate);
  state->spacing = MoviePixelSpacing(pixelAspect, width, height);
  state->width = width;
  state->height = height;
  state->source.reset(av_frame_alloc());
  if (!state->source ||
      avformat_alloc_output_context2(&state->output, nullptr, state->quickTime ? "mov" : "mp4", nullptr) < 0 ||
      avio_open(&state->output->pb, ffmpeg::FileUrl(state->draftPath).c_str(), AVIO_FLAG_WRITE) < 0)
    return false;
  // Kept only once all has succeeded. After a failure the writer stays unconfigured, and the local
  // State has cleaned up.
  state_ = std::move(state);
  return true;
}

bool AVMovieWriter::SetPixelLayout(int channels, int bits, int bytesPerRow) {
  if (!state_) return false;
  State& s = *state_;
  // Later calls succeed without comparing their arguments, and the first layout stays in force.
  if (s.channels) return true;
  // Four samples of bits / 8 bytes each: 4 bytes a pixel for 8 bits, 8 for 16.
  const int pixelBytes = bits / 2;
  if ((channels != 3 && channels != 4) || (bits != 8 && bits != 16) || bytesPerRow < pixelBytes * s.width) return false;
  s.channels = channels;
  s.bits = bits;
  s.bytesPerRow = bytesPerRow;
  return true;
}

void AVMovieWriter::AddMetadata(const std::string& key, const std::string& value) {
  // A repeated key takes the later value.
  if (state_ && !state_->started) av_dict_set(&state_->output->metadata, key.c_str(), value.c_str(), 0);
}

bool AVMovieWriter::IsStarted() const { return state_ && state_->started; }

bool AVMovieWriter::Start() {
  State& s = *state_;
  if (s.started) return !s.failed;
  // Failure is assumed until the header is written, so each early return below leaves the movie
  // failed and a later call doesn't try again.
  s.started = s.failed = true;

  const int width = s.width, height = s.height;
  const bool alpha = s.channels == 4;
  const Encoding encoding = ChooseEncoding(s.options, s.quickTime, width % 2 == 0 && height % 2 == 0, alpha);
  if (encoding.codec) s.codec.reset(avcodec_alloc_context3(encoding.codec));
  AVStream* track = s.codec ? avformat_new_stream(s.output, nullptr) : nullptr;
  if (!track) return false;
  AVCodecContext& codec = *s.codec;
  codec.width = width;
  codec.height = height;
  codec.pix_fmt = encoding.format;
  // One tick is one frame: 24/600 becomes 1/25, and 1001/30000 stays as it is. SetCompression
  // reads the frame rate derived from it.
  av_reduce(&codec.time_base.num, &codec.time_base.den, s.frameDuration.value, s.frameDuration.scale, INT32_MAX);
  codec.framerate = av_inv_q(codec.time_base);
  codec.sample_aspect_ratio = {s.spacing.horizontal, s.spacing.vertical};
  // The container keeps the codec's parameter sets in its header, not in the stream.
  codec.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  codec.thread_count = 0;
  SetCompression(codec, encoding, s.options);
  SetColors(codec, s.options.colorChoice);
  // The parameters are copied after opening, since the encoder produces its header data only then.
  if (avcodec_open2(&codec, encoding.codec, nullptr) < 0 ||
      avcodec_parameters_from_context(track->codecpar, &codec) < 0)
    return false;
  track->time_base = codec.time_base;
  track->avg_frame_rate = codec.framerate;
  track->sample_aspect_ratio = codec.sample_aspect_ratio;

  av_opt_set(s.output->priv_data, "movflags", "+use_metadata_tags", 0);
  // Keeps the scale that MovieFrameDuration chose, where the muxer would otherwise pick its own:
  // at 25 frames a second a frame lasts 24 units of 600.
  av_opt_set_int(s.output->priv_data, "video_track_timescale", s.frameDuration.scale, 0);
  av_opt_set_int(s.output->priv_data, "movie_timescale", s.frameDuration.scale, 0);
  s.failed = avformat_write_header(s.output, nullptr) < 0;
  return !s.failed;
}

bool AVMovieWriter::WriteFrame(std::vector<uint8_t> pixels) {
  if (!state_ || !state_->channels) return false;
  State& s = *state_;
  // The size is checked before Start, so a block that is too short doesn't begin the movie.
  if (pixels.size() < size_t(s.bytesPerRow) * s.height || !Start() || s.failed) return false;
  AVFrame& source = *s.source;
  source.width = s.width;
  source.height = s.height;
  source.format = s.bits == 8 ? AV_PIX_FMT_ARGB : AV_PIX_FMT_RGBA64;
  source.data[0] = pixels.data();
  source.linesize[0] = s.bytesPerRow;
  if (s.bits == 16)
    for (int y = 0; y < s.height; ++y) ArgbBigEndianToRgba(pixels.data() + size_t(y) * s.bytesPerRow, s.width);

  // A new frame each time, because the encoder may still hold earlier ones for reordering or
  // look-ahead.
  const ffmpeg::Ptr<AVFrame> coded = ffmpeg::NewFrame(s.codec->width, s.codec->height, s.codec->pix_fmt);
  if (!coded) return false;
  coded->colorspace = s.codec->colorspace;
  coded->color_range = s.codec->color_range;
  coded->color_primaries = s.codec->color_primaries;
  coded->color_trc = s.codec->color_trc;
  coded->quality = s.codec->global_quality;
  // Times count frames, in keeping with the encoder's time base.
  coded->pts = s.frames++;
  s.failed = !s.converter.Convert(source, *coded) || !s.Encode(coded.get());
  // The pixels are freed on return, so the reused source frame must not keep pointing at them.
  source.data[0] = nullptr;
  return !s.failed;
}

bool AVMovieWriter::Finish() {
  // Taking the State out leaves the writer unconfigured whatever the result, so a second call
  // returns false.
  const std::unique_ptr<State> state = std::move(state_);
  if (!state) return false;
  if (!state->started) return true;
  // The order is fixed: drain the encoder, write the trailer, close the file so that its data is
  // written out, then rename. The first failure stops the chain, and the draft is deleted as the
  // State goes.
  return !state->failed && state->Encode(nullptr) && av_write_trailer(state->output) >= 0 &&
         avio_closep(&state->output->pb) >= 0 && std::rename(state->draftPath.c_str(), state->path.c_str()) == 0;
}
