/*
 * Serves movie frames as RGB pixels, with their times, time codes and metadata, on top of
 * MovieDecoder. BVfetch::Open creates the shared State, decodes frame 0 to learn the size and
 * pixel format, and gathers colour names, transform and time codes with the helpers before it.
 * Fetch decodes under decoderLock, then converts either into rows that the caller lent, after
 * giving the lock up, or into a frame that the response owns. Flush uses outputLock to stop a
 * decode under way. Where both locks are held, decoderLock is taken first.
 */
#include "engine/movie/movie_fetcher.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/base/log.h"
#include "engine/movie/movie_colors.h"
#include "engine/movie/movie_decoder.h"

namespace {

constexpr uint32_t Tag(const char (&name)[5]) { return MKTAG(name[0], name[1], name[2], name[3]); }

struct ProResKind {
  uint32_t tag;
  int kind;
  const char* name;
};

constexpr ProResKind kProResKinds[] = {
    {Tag("apch"), ABfetch::kProRes422, "Apple ProRes 422 HQ"},
    {Tag("apcn"), ABfetch::kProRes422, "Apple ProRes 422"},
    {Tag("apcs"), ABfetch::kProRes422, "Apple ProRes 422 LT"},
    {Tag("apco"), ABfetch::kProRes422, "Apple ProRes 422 PROXY"},
    {Tag("ap4h"), ABfetch::kProRes4444, "Apple ProRes 4444"},
    {Tag("ap4x"), ABfetch::kProRes4444, "Apple ProRes 4444 HQ"},
};

const char* PrimariesName(AVColorPrimaries primaries) {
  switch (primaries) {
    case AVCOL_PRI_BT709: return "ITU_R_709_2";
    case AVCOL_PRI_BT470BG: return "EBU_3213";
    case AVCOL_PRI_SMPTE170M: return "SMPTE_C";
    case AVCOL_PRI_BT2020: return "ITU_R_2020";
    case AVCOL_PRI_SMPTE431: return "DCI_P3";
    case AVCOL_PRI_SMPTE432: return "P3_D65";
    default: return nullptr;
  }
}

const char* TransferName(AVColorTransferCharacteristic transfer) {
  switch (transfer) {
    case AVCOL_TRC_BT709: return "ITU_R_709_2";
    case AVCOL_TRC_SMPTE2084: return "SMPTE_ST_2084_PQ";
    case AVCOL_TRC_ARIB_STD_B67: return "ITU_R_2100_HLG";
    default: return nullptr;
  }
}

const char* MatrixName(AVColorSpace matrix) {
  switch (matrix) {
    case AVCOL_SPC_BT709: return "ITU_R_709_2";
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return "ITU_R_601_4";
    case AVCOL_SPC_BT2020_NCL: return "ITU_R_2020";
    default: return nullptr;
  }
}

using MetadataPairs = std::vector<std::pair<std::string, std::string>>;

void DescribeColors(const AVCodecParameters& video, MetadataPairs& metadata) {
  const char* matrix = MatrixName(video.color_space);
  if (const char* name = PrimariesName(video.color_primaries)) metadata.emplace_back("ColorPrimaries", name);
  if (const char* name = TransferName(video.color_trc)) metadata.emplace_back("TransferFunction", name);
  if (!matrix) return;
  metadata.emplace_back("YCbCrMatrix", matrix);
  // The matrices are compared by name because two of them share ITU_R_601_4: a BT470BG track also
  // matches a row listed with SMPTE170M. A row whose primaries and transfer match must have a
  // matrix that MatrixName knows, since strcmp takes no null.
  for (const MovieColorimetry& row : kMovieColorimetries)
    if (row.primaries == video.color_primaries && row.transfer == video.color_trc &&
        std::strcmp(MatrixName(row.matrix), matrix) == 0)
      metadata.emplace_back("colorimetry", row.label);
}

void AppendItems(const AVDictionary* items, MetadataPairs& metadata) {
  // The file's own bookkeeping, and names that each frame answers for itself.
  constexpr std::string_view kSkipped[] = {"major_brand", "minor_version", "compatible_brands", "handler_name",
                                           "vendor_id",   "timecode",      "timestamp",         "orientation"};
  // An empty key with AV_DICT_IGNORE_SUFFIX matches each entry, so passing the last one back walks
  // the whole dictionary. Entries with an empty value are left out.
  for (const AVDictionaryEntry* item = nullptr; (item = av_dict_get(items, "", item, AV_DICT_IGNORE_SUFFIX));)
    if (*item->key && *item->value && std::ranges::find(kSkipped, item->key) == std::end(kSkipped))
      metadata.emplace_back(item->key, item->value);
}

struct ProResTraits {
  int kind = ABfetch::kNotProRes;
  bool hasAlpha = false;
  int depth = ABfetch::kDepth8;
  MetadataPairs metadata;
};

// Other codecs get the defaults, 8 bits without alpha, and no metadata at all, not even the
// container's. For ProRes the order is codec name, colours, container items, track items; a name
// found in both dictionaries is listed twice.
ProResTraits DescribeProRes(MovieDecoder& decoder, const AVFrame& first, int decodeModes) {
  const AVCodecParameters& video = *decoder.Track().codecpar;
  const ProResKind* kind = std::ranges::find(kProResKinds, video.codec_tag, &ProResKind::tag);
  ProResTraits traits;
  if (kind == std::end(kProResKinds)) return traits;
  traits.kind = kind->kind;
  traits.hasAlpha = kind->kind == ABfetch::kProRes4444 &&
                    (av_pix_fmt_desc_get(AVPixelFormat(first.format))->flags & AV_PIX_FMT_FLAG_ALPHA);
  // The tens digit asks for hardware decoding, which this decoder lacks, so that attempt always fails over to the
  // units digit; a units digit of 0 or 1 leaves the 8-bit default.
  if (decodeModes % 10 == 2) traits.depth = ABfetch::kDepth16LittleEndian;
  // The constructor's default of 23 gives 23 % 10 = 3 and so big-endian samples; 22 gives
  // little-endian ones.
  if (decodeModes % 10 == 3) traits.depth = ABfetch::kDepth16BigEndian;
  traits.metadata.emplace_back("compression", kind->name);
  DescribeColors(video, traits.metadata);
  AppendItems(decoder.Container().metadata, traits.metadata);
  AppendItems(decoder.Track().metadata, traits.metadata);
  return traits;
}

std::array<double, 6> DisplayTransform(const AVStream& track) {
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(&track, AV_PKT_DATA_DISPLAYMATRIX, &size);
  int32_t matrix[9];
  if (!data || size < sizeof matrix) return {1, 0, 0, 1, 0, 0};
  std::memcpy(matrix, data, sizeof matrix);
  std::array<double, 6> transform;
  // The nine numbers are rows of three, of which the last column is skipped: i - i / 3 takes 0, 1,
  // 3, 4, 6, 7 to 0 through 5. They are 16.16 fixed point, so 65536 becomes 1.0.
  for (int i : {0, 1, 3, 4, 6, 7}) transform[i - i / 3] = matrix[i] / 65536.0;
  return transform;
}

struct Timecodes {
  std::vector<int64_t> frames;
  unsigned flags = 0;
  int quanta = 0;

  std::string At(int index) const {
    if (frames.empty() || quanta <= 0) return {};
    const int last = int(frames.size()) - 1;
    // Past the last number the label counts on by one a frame. A movie that states just its start,
    // say 86400, gives frame 5 the number 86400 + 5 - 0 = 86405.
    return FormatTimecode(index <= last ? frames[index] : frames[last] + index - last, flags, quanta);
  }
};

Timecodes ReadTimecodeTrack(AVFormatContext& movie, AVStream& track) {
  constexpr int kFlagsLowByte = 7, kQuantaByte = 16;
  Timecodes codes;
  // Byte 16 is read below, so at least 17 bytes are needed; with fewer the caller goes on to the
  // text labels.
  if (track.codecpar->extradata_size <= kQuantaByte) return codes;
  codes.flags = track.codecpar->extradata[kFlagsLowByte];
  codes.quanta = track.codecpar->extradata[kQuantaByte];
  // The decoder reads through the same I/O context, so its position is put back afterwards;
  // otherwise the next packet could be read from the wrong place.
  const int64_t resume = avio_tell(movie.pb);
  for (int i = 0; i < avformat_index_get_entries_count(&track); ++i) {
    const AVIndexEntry& sample = *avformat_index_get_entry(&track, i);
    if (avio_seek(movie.pb, sample.pos, SEEK_SET) < 0) break;
    // The samples are read as big-endian 32-bit frame numbers, so one of 8 bytes adds two; a
    // remainder under 4 bytes is ignored.
    for (int left = sample.size; left >= 4 && !avio_feof(movie.pb); left -= 4)
      codes.frames.push_back(int32_t(avio_rb32(movie.pb)));
  }
  avio_seek(movie.pb, resume, SEEK_SET);
  return codes;
}

// Containers without a time-code track state only the first frame's label.
Timecodes ReadTimecodeLabel(const AVDictionary* items, double frameRate) {
  const AVDictionaryEntry* label = av_dict_get(items, "timecode", nullptr, 0);
  int hours, minutes, seconds, frames;
  char separator;
  if (!label || std::sscanf(label->value, "%4d:%2d:%2d%c%3d", &hours, &minutes, &seconds, &separator, &frames) != 5)
    return {};
  const bool drop = separator != ':';
  // 29.97 rounds to 30 and 23.976 to 24. A rate of 0 gives 0, for which At answers an empty label.
  const int quanta = int(std::lround(std::clamp(frameRate, 0.0, 1000.0)));
  const int64_t allMinutes = hours * 60 + minutes;
  // Drop-frame labels skip two numbers a minute except in every tenth. For 01:00:00;00 at 29.97,
  // allMinutes is 60, dropped is 2 * (60 - 6) = 108 and the frame number is 3600 * 30 - 108 =
  // 107892.
  const int64_t dropped = drop ? 2 * (allMinutes - allMinutes / 10) : 0;
  return {{(allMinutes * 60 + seconds) * quanta + frames - dropped},
          kTimecode24HourMax | (drop ? kTimecodeDropFrame : 0),
          quanta};
}

Timecodes ReadTimecodes(MovieDecoder& decoder, double frameRate) {
  AVFormatContext& movie = decoder.Container();
  std::vector<AVStream*> tracks;
  for (AVStream* stream : std::span(movie.streams, movie.nb_streams))
    if (stream->codecpar->codec_tag == Tag("tmcd")) tracks.push_back(stream);
  if (tracks.size() > 1) LogQuietf("Found %d timecode tracks in one movie, using first", int(tracks.size()));
  Timecodes codes = tracks.empty() ? Timecodes{} : ReadTimecodeTrack(movie, *tracks.front());
  // A time-code track that yields no numbers counts as absent. The video track's own label goes
  // before the container's.
  if (codes.frames.empty()) codes = ReadTimecodeLabel(decoder.Track().metadata, frameRate);
  if (codes.frames.empty()) codes = ReadTimecodeLabel(movie.metadata, frameRate);
  return codes;
}

// 'b64a' is big-endian with alpha first. The converter's big-endian output is the less exact one, so the frame is
// converted to little-endian R, G, B, A and rearranged here.
void ToBigEndianArgb(AVFrame& frame) {
  // Swapping the two bytes puts the high one first in a little-endian machine's memory: 0x1234
  // becomes 0x3412, stored as 12 34.
  const auto big = [](uint16_t sample) { return uint16_t(sample << 8 | sample >> 8); };
  for (int y = 0; y < frame.height; ++y) {
    auto* pixel = reinterpret_cast<uint16_t*>(frame.data[0] + ptrdiff_t(y) * frame.linesize[0]);
    for (int x = 0; x < frame.width; ++x, pixel += 4) {
      // The four samples are read before the first is overwritten, as the pixel is rearranged in
      // place.
      const uint16_t red = pixel[0], green = pixel[1], blue = pixel[2], alpha = pixel[3];
      pixel[0] = big(alpha);
      pixel[1] = big(red);
      pixel[2] = big(green);
      pixel[3] = big(blue);
    }
  }
}

}  // namespace

struct BVfetch::State {
  MovieDecoder decoder;
  Timecodes timecodes;
  ffmpeg::PixelConverter converter;
  // The decoder lock keeps one request at a time; the output lock guards the flags that a flush waits on.
  std::recursive_mutex decoderLock, outputLock;
  std::condition_variable_any abandoned;
  bool decoding = false, abandoning = false;

  /// A converter for a conversion outside the decoder's lock: each one under way has its own.
  std::unique_ptr<ffmpeg::PixelConverter> TakeConverter() {
    {
      const std::lock_guard lock(convertersLock);
      if (!spareConverters.empty()) {
        std::unique_ptr<ffmpeg::PixelConverter> converter = std::move(spareConverters.back());
        spareConverters.pop_back();
        return converter;
      }
    }
    return std::make_unique<ffmpeg::PixelConverter>();
  }
  void GiveBack(std::unique_ptr<ffmpeg::PixelConverter> converter) {
    const std::lock_guard lock(convertersLock);
    spareConverters.push_back(std::move(converter));
  }

  std::mutex convertersLock;
  std::vector<std::unique_ptr<ffmpeg::PixelConverter>> spareConverters;
};

BVfetch::BVfetch(int decodeModes) : decodeModes_(decodeModes) {}

BVfetch::~BVfetch() { Flush(); }

bool BVfetch::Open(const std::string& path) {
  state_ = std::make_unique<State>();
  MovieDecoder& decoder = state_->decoder;
  // The reason is taken by value because it can come from the decoder's own error string, which
  // state_.reset() destroys. Without a state, Fetch reports that the movie is not open and Flush
  // has nothing to do.
  const auto fail = [this](std::string reason) {
    state_.reset();
    return Fail(std::move(reason));
  };
  if (!decoder.Open(path, writeIndex_)) return fail(decoder.Error());
  if (!decoder.HasPresentationTimes()) return fail("its video track's samples carry no presentation times");
  const AVFrame* first = decoder.DecodeFrame(0);
  if (!first) return fail(decoder.Error());
  // These pointers are taken after the first decode, since decoding may reopen the container and
  // leave earlier ones dangling.
  AVFormatContext* movie = &decoder.Container();
  AVStream* track = &decoder.Track();
  const AVRational pixel = av_guess_sample_aspect_ratio(movie, track, const_cast<AVFrame*>(first));
  const AVRational nominalRate = av_guess_frame_rate(movie, track, nullptr);
  width_ = first->width;
  height_ = first->height;
  frameCount_ = int(decoder.Times().size());
  // For 1440 by 1080 with 4:3 pixels this is 1440 * 1.333 / 1080 = 1.78. Pixels of unknown shape
  // count as square.
  aspect_ = height_ == 0 ? 1.0 : width_ * (pixel.num > 0 ? av_q2d(pixel) : 1.0) / height_;
  frameRate_ = EstimateFrameRate(decoder.Times(), nominalRate.den > 0 ? av_q2d(nominalRate) : 0);
  transform_ = DisplayTransform(*track);
  ProResTraits traits = DescribeProRes(decoder, *first, decodeModes_);
  proRes_ = traits.kind;
  hasAlpha_ = traits.hasAlpha;
  depth_ = traits.depth;
  metadata_ = std::move(traits.metadata);
  state_->timecodes = ReadTimecodes(decoder, frameRate_);
  return true;
}

std::string BVfetch::MetaName(int index) const {
  return index >= 0 && index < MetaCount() ? metadata_[index].first : std::string();
}

std::string BVfetch::MetaValue(int index) const {
  return index >= 0 && index < MetaCount() ? metadata_[index].second : std::string();
}

bool BVfetch::Flush() {
  if (!state_) return true;
  {
    std::unique_lock lock(state_->outputLock);
    // The decoder is told to stop only while a request is decoding, since that request is what
    // calls Resume; with none, the next decode would give up at its start.
    if (state_->decoding) {
      state_->abandoning = true;
      state_->decoder.Abandon();
      state_->abandoned.wait(lock, [&] { return !state_->abandoning; });
    }
  }
  // The abandoned request still converts nothing, but it holds the decoder until it has returned.
  const std::lock_guard decoding(state_->decoderLock);
  state_->decoder.DropCache();
  return true;
}

bool BVfetch::GetFrame(int index, bool, std::unique_ptr<ABResp>& response) {
  return Fetch(index, nullptr, response, nullptr);
}

bool BVfetch::GetFrameInto(int index, const ABRows& rows, std::unique_ptr<ABResp>& response,
                           const std::function<void()>& decoded) {
  return Fetch(index, &rows, response, &decoded);
}

bool BVfetch::Fetch(int index, const ABRows* rows, std::unique_ptr<ABResp>& response,
                    const std::function<void()>* onDecoded) {
  if (!state_) return Fail("the movie is not open");
  std::unique_lock decoding(state_->decoderLock);
  {
    const std::lock_guard lock(state_->outputLock);
    state_->decoding = true;
  }
  const AVFrame* decoded = state_->decoder.DecodeFrame(index);
  {
    const std::lock_guard lock(state_->outputLock);
    state_->decoding = false;
    // Resume comes before the waiters wake, so the next decode starts unhindered. A frame that was
    // finished before the decoder noticed the flush is still served.
    if (std::exchange(state_->abandoning, false)) {
      state_->decoder.Resume();
      state_->abandoned.notify_all();
    }
  }
  if (!decoded) return Fail(state_->decoder.Error());
  // Width() and Height() hold for the whole movie, and lent rows have room for that size.
  if (decoded->width != width_ || decoded->height != height_)
    return Fail("frame " + std::to_string(index) + " has another size than the first");

  if (rows && rows->first && depth_ == kDepth8) {
    // Straight into the caller's image, in the same bytes as the conversion to A, R, G, B, and beside the decoding of
    // the next frame: the decoder's own frame is only referenced, and the decoder's lock goes before the conversion.
    const ffmpeg::Ptr<AVFrame> picture(av_frame_clone(decoded));
    if (!picture) return Fail("its pixels can't be converted to RGB");
    // The answer is built aside and handed over after the conversion, so a failure leaves the
    // caller's response untouched.
    auto answer = std::make_unique<ABResp>();
    answer->bitsPerSample = ABResp::kSamples8;
    answer->bitsPerPixel = 24;
    answer->rowBytes = rows->rowBytes;
    answer->channels = 3;
    answer->seconds = state_->decoder.Times()[index].Seconds();
    answer->timecode = state_->timecodes.At(index);
    answer->inLentRows = true;
    State& state = *state_;
    decoding.unlock();
    // Called with the lock released, so another thread can start the next request from here on. An
    // empty std::function would throw.
    if (onDecoded) (*onDecoded)();
    const ffmpeg::Ptr<AVFrame> lent =
        ffmpeg::WrapPixels(rows->first, rows->rowBytes, width_, height_, AV_PIX_FMT_BGR24);
    std::unique_ptr<ffmpeg::PixelConverter> converter = state.TakeConverter();
    const bool converted = lent && converter->Convert(*picture, *lent);
    state.GiveBack(std::move(converter));
    if (!converted) {
      // error_ is shared with whichever request now holds the decoder, so the lock is taken again
      // to write it.
      const std::lock_guard failing(state.decoderLock);
      return Fail("its pixels can't be converted to RGB");
    }
    response = std::move(answer);
    return true;
  }

  // Both 16-bit depths start as little-endian RGBA; ToBigEndianArgb rearranges that for the
  // big-endian one.
  const AVPixelFormat format = depth_ == kDepth8 ? AV_PIX_FMT_ARGB : AV_PIX_FMT_RGBA64LE;
  // An AVFrame must be freed by FFmpeg, hence the deleter; it goes along into the response's
  // owner, which knows the frame just as a const void pointer.
  std::shared_ptr<AVFrame> pixels(ffmpeg::NewFrame(width_, height_, format).release(),
                                  [](AVFrame* frame) { av_frame_free(&frame); });
  if (!pixels || !state_->converter.Convert(*decoded, *pixels)) return Fail("its pixels can't be converted to RGB");
  if (depth_ == kDepth16BigEndian) ToBigEndianArgb(*pixels);

  response = std::make_unique<ABResp>();
  response->pixels = pixels->data[0];
  response->rowBytes = pixels->linesize[0];
  response->bitsPerSample = depth_ == kDepth16LittleEndian ? ABResp::kSamples16LittleEndian
                            : depth_ == kDepth16BigEndian  ? ABResp::kSamples16BigEndian
                                                           : ABResp::kSamples8;
  response->bitsPerPixel = depth_ == kDepth8 ? 32 : 64;
  // An 8-bit response says 3 although its pixels have four bytes, which tells the caller not to
  // use the alpha byte.
  response->channels = depth_ != kDepth8 && hasAlpha_ ? 4 : 3;
  response->seconds = state_->decoder.Times()[index].Seconds();
  response->timecode = state_->timecodes.At(index);
  response->owner = std::move(pixels);
  return true;
}
