// Frame-exact decoding of a movie's video track. For this folder's sources only.
#pragma once

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "engine/movie/ffmpeg.h"
#include "engine/movie/movie_timing.h"

/// Numbers the visible frames of the first video track in presentation order and decodes any of them.
///
/// Every decoded picture is identified by its time stamp, never by where a seek was meant to land. Reordered streams
/// that carry no presentation times are instead counted from their start, which makes going backwards slow.
class MovieDecoder {
 public:
  bool Open(const std::string& path, bool writeIndex);

  /// Valid until the next call; null, with `Error` set, when the frame can't be decoded.
  const AVFrame* DecodeFrame(int index);

  /// Makes a decode that runs on another thread give up at its next picture, and every later one until `Resume`.
  void Abandon() { abandoned_ = true; }
  void Resume() { abandoned_ = false; }
  /// Drops the decoded pictures kept for later requests; the one answered last stays.
  void DropCache();

  /// False when the track's samples carry no presentation times, so that its frames are counted from the start.
  bool HasPresentationTimes() const { return !counted_; }
  const std::vector<MediaTime>& Times() const { return times_; }
  AVFormatContext& Container() { return *input_; }
  AVStream& Track() { return *input_->streams[track_]; }
  const std::string& Error() const { return error_; }

 private:
  static constexpr int kNowhere = -2;

  struct CachedFrame {
    int index;
    ffmpeg::Ptr<AVFrame> frame;
  };

  bool Fail(std::string reason);
  bool OpenContainer();
  bool SetUpDecoder();
  void ScanFrameTimes();
  bool TakeTimesFromSampleTable();
  bool ReadPacket();
  MediaTime TimeOf(int64_t stamp);
  int64_t StampOf(int index);

  bool CanDecodeOnTo(int index);
  bool Rewind();
  bool SeekBefore(int index);
  ffmpeg::Ptr<AVFrame> NextPicture();
  void DecodeThrough(int index);
  const AVFrame* Cached(int index) const;

  std::string path_, error_;
  ffmpeg::Ptr<AVFormatContext> input_;
  ffmpeg::Ptr<AVCodecContext> codec_;
  ffmpeg::Ptr<AVPacket> packet_;
  int track_ = -1;
  bool intraOnly_ = false;
  bool counted_ = false;
  std::vector<MediaTime> times_;

  int position_ = kNowhere;  // the last frame that left the decoder; -1 at the start of the track
  bool packetWaiting_ = false;
  int64_t trustedFrom_ = INT64_MIN;  // earlier pictures lean on ones from before the last seek
  std::deque<CachedFrame> cache_;
  int answered_ = -1;
  std::atomic<bool> abandoned_ = false;
};
