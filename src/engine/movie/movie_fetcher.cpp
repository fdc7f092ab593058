#include "engine/movie/movie_fetcher.h"

#include <cstdio>
#include <cstring>

#include "core/base/log.h"
#include "engine/movie/movie_colors.h"
#include "engine/movie/movie_decoder.h"

namespace {

constexpr uint32_t Tag(const char (&name)[5]) { return MKTAG(name[0], name[1], name[2], name[3]); }

struct ProResKind {
  uint32_t tag;
  ProResFamily family;
  const char* name;
};

constexpr ProResKind kProResKinds[] = {
    {Tag("apch"), ProResFamily::ProRes422, "Apple ProRes 422 HQ"},
    {Tag("apcn"), ProResFamily::ProRes422, "Apple ProRes 422"},
    {Tag("apcs"), ProResFamily::ProRes422, "Apple ProRes 422 LT"},
    {Tag("apco"), ProResFamily::ProRes422, "Apple ProRes 422 PROXY"},
    {Tag("ap4h"), ProResFamily::ProRes4444, "Apple ProRes 4444"},
    {Tag("ap4x"), ProResFamily::ProRes4444, "Apple ProRes 4444 HQ"},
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

void DescribeColors(const AVCodecParameters& video, MovieInfo& info) {
  const char* matrix = MatrixName(video.color_space);
  if (const char* name = PrimariesName(video.color_primaries)) info.metadata.emplace_back("ColorPrimaries", name);
  if (const char* name = TransferName(video.color_trc)) info.metadata.emplace_back("TransferFunction", name);
  if (!matrix) return;
  info.metadata.emplace_back("YCbCrMatrix", matrix);
  for (const MovieColorimetry& row : kMovieColorimetries)
    if (row.primaries == video.color_primaries && row.transfer == video.color_trc &&
        std::strcmp(MatrixName(row.matrix), matrix) == 0)
      info.metadata.emplace_back("colorimetry", row.label);
}

void AppendItems(const AVDictionary* items, MovieInfo& info) {
  // The file's own bookkeeping, and names that each frame answers for itself.
  constexpr std::string_view kSkipped[] = {"major_brand", "minor_version", "compatible_brands", "handler_name",
                                           "vendor_id",   "timecode",      "timestamp",         "orientation"};
  for (const AVDictionaryEntry* item = nullptr; (item = av_dict_get(items, "", item, AV_DICT_IGNORE_SUFFIX));)
    if (*item->key && *item->value && std::ranges::find(kSkipped, item->key) == std::end(kSkipped))
      info.metadata.emplace_back(item->key, item->value);
}

void DescribeProRes(MovieDecoder& decoder, const AVFrame& first, int decodeModes, MovieInfo& info) {
  const AVCodecParameters& video = *decoder.Track().codecpar;
  const ProResKind* kind = std::ranges::find(kProResKinds, video.codec_tag, &ProResKind::tag);
  if (kind == std::end(kProResKinds)) return;
  info.proRes = kind->family;
  info.hasAlpha = kind->family == ProResFamily::ProRes4444 &&
                  (av_pix_fmt_desc_get(AVPixelFormat(first.format))->flags & AV_PIX_FMT_FLAG_ALPHA);
  // The tens digit speaks of hardware decoding, which isn't used.
  if (decodeModes % 10 == 2) info.depth = MovieDepth::Bits16LittleEndian;
  if (decodeModes % 10 == 3) info.depth = MovieDepth::Bits16BigEndian;
  info.metadata.emplace_back("compression", kind->name);
  DescribeColors(video, info);
  AppendItems(decoder.Container().metadata, info);
  AppendItems(decoder.Track().metadata, info);
}

std::array<double, 4> DisplayTransform(const AVStream& track) {
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(&track, AV_PKT_DATA_DISPLAYMATRIX, &size);
  int32_t matrix[9];
  if (!data || size < sizeof matrix) return {1, 0, 0, 1};
  std::memcpy(matrix, data, sizeof matrix);
  return {matrix[0] / 65536.0, matrix[1] / 65536.0, matrix[3] / 65536.0, matrix[4] / 65536.0};
}

struct Timecodes {
  std::vector<int64_t> frames;
  unsigned flags = 0;
  int quanta = 0;

  std::string At(int index) const {
    if (frames.empty() || quanta <= 0) return {};
    const int last = int(frames.size()) - 1;
    return FormatTimecode(index <= last ? frames[index] : frames[last] + index - last, flags, quanta);
  }
};

Timecodes ReadTimecodeTrack(AVFormatContext& movie, AVStream& track) {
  constexpr int kFlagsLowByte = 7, kQuantaByte = 16;
  Timecodes codes;
  if (track.codecpar->extradata_size <= kQuantaByte) return codes;
  codes.flags = track.codecpar->extradata[kFlagsLowByte];
  codes.quanta = track.codecpar->extradata[kQuantaByte];
  const int64_t resume = avio_tell(movie.pb);
  for (int i = 0; i < avformat_index_get_entries_count(&track); ++i) {
    const AVIndexEntry& sample = *avformat_index_get_entry(&track, i);
    if (avio_seek(movie.pb, sample.pos, SEEK_SET) < 0) break;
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
  const int quanta = int(std::lround(std::clamp(frameRate, 0.0, 1000.0)));
  const int64_t allMinutes = hours * 60 + minutes;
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
  if (codes.frames.empty()) codes = ReadTimecodeLabel(decoder.Track().metadata, frameRate);
  if (codes.frames.empty()) codes = ReadTimecodeLabel(movie.metadata, frameRate);
  return codes;
}

// The vectorised converters work in blocks of 16 pixels and would spill from an unpadded row into its neighbour.
ffmpeg::Ptr<AVFrame> WrapRows(MovieRows rows, int width, int height, AVPixelFormat format) {
  if (!rows.top || width % 16 || height % 2 || rows.rowBytes % 16 || uintptr_t(rows.top) % 16) return nullptr;
  ffmpeg::Ptr<AVFrame> frame(av_frame_alloc());
  if (!frame) return nullptr;
  frame->width = width;
  frame->height = height;
  frame->format = format;
  frame->data[0] = rows.top;
  frame->linesize[0] = int(rows.rowBytes);
  frame->buf[0] = av_buffer_create(
      rows.top, 1, [](void*, uint8_t*) {}, nullptr, 0);
  return frame->buf[0] ? std::move(frame) : nullptr;
}

}  // namespace

struct BVfetch::State {
  MovieDecoder decoder;
  Timecodes timecodes;
  ffmpeg::PixelConverter converter;
  ffmpeg::Ptr<AVFrame> scratch;
};

BVfetch::BVfetch() = default;
BVfetch::~BVfetch() = default;

bool BVfetch::Open(const std::string& path, int decodeModes) {
  state_ = std::make_unique<State>();
  info_ = {};
  MovieDecoder& decoder = state_->decoder;
  const AVFrame* first = decoder.Open(path, writeIndex_) ? decoder.DecodeFrame(0) : nullptr;
  if (!first) {
    error_ = decoder.Error();
    state_.reset();
    return false;
  }
  AVFormatContext* movie = &decoder.Container();
  AVStream* track = &decoder.Track();
  const AVRational pixel = av_guess_sample_aspect_ratio(movie, track, const_cast<AVFrame*>(first));
  const AVRational nominalRate = av_guess_frame_rate(movie, track, nullptr);
  info_.width = first->width;
  info_.height = first->height;
  info_.frameCount = int(decoder.Times().size());
  info_.aspect = first->width * (pixel.num > 0 ? av_q2d(pixel) : 1.0) / first->height;
  info_.frameRate = EstimateFrameRate(decoder.Times(), nominalRate.den > 0 ? av_q2d(nominalRate) : 0);
  info_.transform = DisplayTransform(*track);
  DescribeProRes(decoder, *first, decodeModes, info_);
  state_->timecodes = ReadTimecodes(decoder, info_.frameRate);
  return true;
}

std::optional<ABResp> BVfetch::GetFrame(int index, MoviePixels pixels, MovieRows direct) {
  const auto fail = [this](std::string reason) {
    error_ = std::move(reason);
    return std::nullopt;
  };
  if (!state_) return fail("the movie is not open");
  const AVFrame* decoded = state_->decoder.DecodeFrame(index);
  if (!decoded) return fail(state_->decoder.Error());
  if (decoded->width != info_.width || decoded->height != info_.height)
    return fail("frame " + std::to_string(index) + " has another size than the first");

  const AVPixelFormat format = pixels == MoviePixels::Bgr8 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_RGBA64;
  const ffmpeg::Ptr<AVFrame> wrapped = WrapRows(direct, info_.width, info_.height, format);
  ffmpeg::Ptr<AVFrame>& scratch = state_->scratch;
  if (!wrapped && (!scratch || scratch->format != format))
    scratch = ffmpeg::NewFrame(info_.width, info_.height, format);
  AVFrame* target = wrapped ? wrapped.get() : scratch.get();
  if (!target || !state_->converter.Convert(*decoded, *target)) return fail("its pixels can't be converted to RGB");
  return ABResp{
      {target->data[0], target->linesize[0]}, state_->decoder.Times()[index].Seconds(), state_->timecodes.At(index)};
}
