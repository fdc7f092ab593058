/*
 * Opens a movie with FFmpeg, lists the presentation times of its first video track and decodes the
 * frame at a given place in that sorted list. Open fills times_ from a stored index, the sample
 * table or a read through the packets. DecodeFrame answers from the cache if it can; otherwise
 * CanDecodeOnTo chooses between walking on from position_ and SeekBefore, and DecodeThrough
 * matches the pictures that come out to times_. position_, packetWaiting_ and trustedFrom_
 * describe the decoder's state together, so a seek sets them along with flushing the codec.
 */
#include "engine/movie/movie_decoder.h"

#include <algorithm>

#include "core/base/log.h"

namespace {

constexpr size_t kCachedFrames = 9;  // the current frame and eight more
constexpr int kLongestWalk = 12;
constexpr int kLongestIntraWalk = 2;
constexpr int64_t kMostPixels = 1 << 28;

}  // namespace

bool MovieDecoder::Fail(std::string reason) {
  error_ = std::move(reason);
  return false;
}

bool MovieDecoder::Open(const std::string& path, bool writeIndex) {
  ffmpeg::Quieten();
  path_ = path;
  packet_.reset(av_packet_alloc());
  if (!packet_ || !OpenContainer() || !SetUpDecoder()) return false;
  // An index in another time scale doesn't fit this track's stamps, so the track is scanned
  // instead. With a stored index the decoder still stands at the start, hence -1; after a scan
  // position_ stays kNowhere and the first request has to seek.
  if (auto stored = ReadFrameTimeIndex(path); stored && stored->front().scale == Track().time_base.den) {
    times_ = std::move(*stored);
    position_ = -1;
    return true;
  }
  ScanFrameTimes();
  if (times_.empty()) return Fail("the video track has no frames");
  if (writeIndex && !counted_) WriteFrameTimeIndex(path, times_);
  return true;
}

bool MovieDecoder::OpenContainer() {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* opened = nullptr;
  int status = avformat_open_input(&opened, ffmpeg::FileUrl(path_).c_str(), nullptr, &options);
  av_dict_free(&options);
  ffmpeg::Ptr<AVFormatContext> input(opened);
  if (status >= 0) status = avformat_find_stream_info(opened, nullptr);
  if (status < 0) return Fail(ffmpeg::ErrorText(status));

  int first = -1, videoTracks = 0;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    AVStream& stream = *input->streams[i];
    const bool video =
        stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC);
    if (video && ++videoTracks == 1)
      first = int(i);
    else
      stream.discard = AVDISCARD_ALL;
  }
  if (first < 0) return Fail("it has no video track");
  if (videoTracks > 1 && !input_) LogQuietf("Found %d tracks in one movie, using first", videoTracks);
  // input_ is replaced once nothing can fail any more, so a failed Rewind leaves the former
  // container in place. References taken earlier from Track() or Container() die here.
  input_ = std::move(input);
  track_ = first;
  return true;
}

bool MovieDecoder::SetUpDecoder() {
  const AVCodecParameters& parameters = *Track().codecpar;
  const AVCodec* decoder = avcodec_find_decoder(parameters.codec_id);
  if (!decoder) return Fail("its codec is not supported");
  const AVCodecDescriptor* traits = avcodec_descriptor_get(parameters.codec_id);
  intraOnly_ = traits && (traits->props & AV_CODEC_PROP_INTRA_ONLY);

  codec_.reset(avcodec_alloc_context3(decoder));
  if (!codec_ || avcodec_parameters_to_context(codec_.get(), &parameters) < 0) return Fail("out of memory");
  codec_->pkt_timebase = Track().time_base;
  codec_->max_pixels = kMostPixels;
  codec_->thread_count = 0;
  // Frame threads would decode several pictures for each one that scrubbing asks for.
  if (intraOnly_ && (decoder->capabilities & AV_CODEC_CAP_SLICE_THREADS)) codec_->thread_type = FF_THREAD_SLICE;
  const int status = avcodec_open2(codec_.get(), decoder, nullptr);
  return status >= 0 || Fail(ffmpeg::ErrorText(status));
}

// Multiplying by the numerator leaves a whole number over the denominator: with a time base of
// 1001/24000, stamp 3 becomes 3003 at scale 24000, and StampOf divides it back to 3.
MediaTime MovieDecoder::TimeOf(int64_t stamp) {
  const AVRational base = Track().time_base;
  return {av_rescale(stamp, base.num, 1), base.den};
}

int64_t MovieDecoder::StampOf(int index) { return times_[index].value / std::max(1, Track().time_base.num); }

bool MovieDecoder::ReadPacket() {
  for (;;) {
    av_packet_unref(packet_.get());
    if (av_read_frame(input_.get(), packet_.get()) < 0) return false;
    if (packet_->stream_index != track_ || packet_->size == 0) continue;
    // Without reordering, pictures are shown in decoding order, so the decoding time can stand in
    // for a missing presentation time.
    if (packet_->pts == AV_NOPTS_VALUE && Track().codecpar->video_delay == 0) packet_->pts = packet_->dts;
    return true;
  }
}

// Intra-only masters run to many gigabytes, and their sample table already holds every time.
bool MovieDecoder::TakeTimesFromSampleTable() {
  AVStream& track = Track();
  const int samples = avformat_index_get_entries_count(&track);
  // The table is believed if it has as many entries as the container states frames and begins at
  // the track's start time; otherwise the packets are read.
  if (!intraOnly_ || samples == 0 || samples != track.nb_frames) return false;
  if (avformat_index_get_entry(&track, 0)->timestamp != track.start_time) return false;
  const int64_t fileSize = avio_size(input_->pb);
  for (int i = 0; i < samples; ++i) {
    const AVIndexEntry& sample = *avformat_index_get_entry(&track, i);
    if (!(sample.flags & AVINDEX_DISCARD_FRAME) && sample.size > 0 && sample.pos < fileSize)
      times_.push_back(TimeOf(sample.timestamp));
  }
  return true;
}

void MovieDecoder::ScanFrameTimes() {
  if (!TakeTimesFromSampleTable()) {
    for (bool decodable = false; ReadPacket();) {
      decodable |= bool(packet_->flags & AV_PKT_FLAG_KEY);
      const bool editedOut = packet_->flags & AV_PKT_FLAG_DISCARD;
      if (!decodable || editedOut) continue;
      counted_ |= packet_->pts == AV_NOPTS_VALUE;
      times_.push_back(TimeOf(packet_->pts == AV_NOPTS_VALUE ? 0 : packet_->pts));
    }
  }
  if (counted_) {
    AVRational rate = av_guess_frame_rate(input_.get(), &Track(), nullptr);
    if (rate.num <= 0 || rate.den <= 0) rate = {24, 1};
    for (size_t i = 0; i < times_.size(); ++i) times_[i] = {int64_t(i) * rate.den, rate.num};
  }
  // Packets arrive in decoding order. DecodeThrough uses a binary search and takes the place in
  // the list as the frame number, so the times must be sorted and distinct.
  std::ranges::sort(times_, {}, &MediaTime::value);
  times_.erase(std::unique(times_.begin(), times_.end()), times_.end());
}

bool MovieDecoder::CanDecodeOnTo(int index) {
  if (position_ == kNowhere || index <= position_) return false;
  if (counted_ || index - position_ <= (intraOnly_ ? kLongestIntraWalk : kLongestWalk)) return true;
  // Farther off, walking still wins if the nearest key frame before the target isn't past
  // position_, as a seek would land no later than where the decoder already is. With position_ 20
  // and a key frame at 0, frame 40 is walked to; with one at 30 it is sought.
  const AVIndexEntry* key = avformat_index_get_entry_from_timestamp(&Track(), StampOf(index), AVSEEK_FLAG_BACKWARD);
  return key && !intraOnly_ && position_ >= 0 && key->timestamp <= StampOf(position_) &&
         avformat_index_get_entries_count(&Track()) >= int(times_.size());
}

// Reopening is the one way back to the first sample that every kind of container honours.
bool MovieDecoder::Rewind() {
  if (!OpenContainer()) return false;
  avcodec_flush_buffers(codec_.get());
  position_ = -1;
  packetWaiting_ = false;
  trustedFrom_ = INT64_MIN;
  return true;
}

// Containers seek by decoding time or by guesswork, so aim ever earlier until a key frame is met that is shown no
// later than the wanted frame.
bool MovieDecoder::SeekBefore(int index) {
  const int64_t wanted = StampOf(index);
  // For frame 10 the aims are 10, 8, 4 and 0. Counted tracks skip the loop, as their pictures can
  // be numbered only from the start.
  for (int64_t back = 0; !counted_; back = back * 2 + 2) {
    const int aim = int(std::max<int64_t>(0, index - back));
    if (av_seek_frame(input_.get(), track_, StampOf(aim), AVSEEK_FLAG_BACKWARD) < 0) break;
    bool key = false;
    while (!key && ReadPacket()) key = packet_->flags & AV_PKT_FLAG_KEY;
    if (key && packet_->pts != AV_NOPTS_VALUE && packet_->pts <= wanted) {
      avcodec_flush_buffers(codec_.get());
      position_ = -1;
      // The key packet has been read already and sits in packet_; NextPicture must send it before
      // reading on.
      packetWaiting_ = true;
      trustedFrom_ = packet_->pts;
      return true;
    }
    if (aim == 0) break;
  }
  return Rewind();
}

ffmpeg::Ptr<AVFrame> MovieDecoder::NextPicture() {
  ffmpeg::Ptr<AVFrame> picture(av_frame_alloc());
  // The limit ends the loop when the codec keeps answering with errors instead of asking for data.
  for (int refusals = 0; picture && refusals < 64;) {
    const int status = avcodec_receive_frame(codec_.get(), picture.get());
    if (status >= 0) return picture;
    if (status == AVERROR_EOF) break;
    if (status != AVERROR(EAGAIN)) {
      ++refusals;
      continue;
    }
    // A damaged packet costs only its own picture.
    const bool more = std::exchange(packetWaiting_, false) || ReadPacket();
    if (avcodec_send_packet(codec_.get(), more ? packet_.get() : nullptr) < 0 && !more) ++refusals;
  }
  return nullptr;
}

void MovieDecoder::DecodeThrough(int index) {
  while (position_ < index && !abandoned_) {
    ffmpeg::Ptr<AVFrame> picture = NextPicture();
    if (!picture) {
      // A drained codec takes no more packets until it is flushed, so the next decode is made to
      // seek.
      position_ = kNowhere;
      return;
    }
    if (counted_) {
      ++position_;
    } else {
      if (picture->pts == AV_NOPTS_VALUE || picture->pts < trustedFrom_) continue;
      const MediaTime time = TimeOf(picture->pts);
      const auto found = std::ranges::lower_bound(times_, time.value, {}, &MediaTime::value);
      // A picture without a matching time is not a numbered frame and is passed over. If the
      // wanted time never comes, position_ passes index and the loop ends with that frame not
      // cached.
      if (found == times_.end() || *found != time) continue;
      position_ = int(found - times_.begin());
    }
    if (Cached(position_)) continue;
    if (cache_.size() == kCachedFrames) cache_.pop_front();
    cache_.push_back({position_, std::move(picture)});
  }
}

void MovieDecoder::DropCache() {
  std::erase_if(cache_, [&](const CachedFrame& cached) { return cached.index != answered_; });
}

const AVFrame* MovieDecoder::Cached(int index) const {
  const auto found = std::ranges::find(cache_, index, &CachedFrame::index);
  return found == cache_.end() ? nullptr : found->frame.get();
}

const AVFrame* MovieDecoder::DecodeFrame(int index) {
  if (index < 0 || index >= int(times_.size())) {
    Fail("no such frame");
    return nullptr;
  }
  if (!Cached(index)) {
    if (!CanDecodeOnTo(index) && !SeekBefore(index)) {
      position_ = kNowhere;
      return nullptr;
    }
    DecodeThrough(index);
  }
  const AVFrame* frame = Cached(index);
  if (!frame && abandoned_) {
    Fail("decoding was abandoned");
    return nullptr;
  }
  answered_ = index;
  // A damaged picture stays cached, so asking for it again at once fails without another decode.
  if (frame && !frame->decode_error_flags && !(frame->flags & AV_FRAME_FLAG_CORRUPT)) return frame;
  Fail("frame " + std::to_string(index) + " is damaged");
  return nullptr;
}
