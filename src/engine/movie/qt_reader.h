#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include "engine/formats/reader.h"
#include "engine/movie/movie_fetcher.h"

/// Lets threads that want frames of one decoder use it one at a time, the earliest frame first. A movie decodes
/// forwards: a thread that took the decoder again while others waited would run ahead of them and send each of them
/// back to a key frame, so that more readers would read ever slower.
class FrameTurns {
 public:
  /// Waits for the turn of `frame`, and ends it on leaving scope.
  class Turn {
   public:
    Turn(FrameTurns& turns, int frame);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    FrameTurns& turns_;
  };

  /// How many threads wait for a turn.
  size_t Waiting();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::multiset<int> waiting_;
  bool busy_ = false;
};

/// A movie file as a shot's frame source, turned upright. Frames carry "timestamp", "orientation" and, when the movie
/// has one, "timecode". Calls from several threads take turns; decoding itself uses every core, and is fastest when
/// frames are asked for in order, give or take a few.
///
/// The movie is read by a `BVfetch`; a movie that it can't open is given to an `AVfetch`.
class QTReader : public Reader {
 public:
  void SetWriteIndex(bool allowed) override { writeIndex_ = allowed; }
  bool Open(const std::string& path) override;

  int Width() const override;
  int Height() const override;
  double FrameRate() const override { return fetcher_ ? fetcher_->FrameRate() : 0; }
  double ImageAspect() const override;
  int FrameCount() const override { return fetcher_ ? fetcher_->FrameCount() : 0; }
  char FormatCode() const override { return kReaderMovie; }
  ImgPtr GetFrame(int frame, const FetchOptions& options) override;

  /// The fetcher that serves the open movie, or null.
  const ABfetch* Fetcher() const { return fetcher_.get(); }

 private:
  ImgPtr Decode(int frame, const FetchOptions& options);

  FrameTurns turns_;
  std::unique_ptr<ABfetch> fetcher_;
  bool writeIndex_ = true;
  std::string path_;
  int orientation_ = 1;
};
