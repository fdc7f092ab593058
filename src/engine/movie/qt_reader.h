#pragma once

#include <mutex>

#include "engine/formats/reader.h"
#include "engine/movie/movie_fetcher.h"

/// A movie file as a shot's frame source, turned upright. Frames carry "timestamp", "orientation" and, when the movie
/// has one, "timecode". Calls from several threads take turns; decoding itself uses every core, and is fastest when
/// frames are asked for in order, give or take a few.
class QTReader : public Reader {
 public:
  void SetWriteIndex(bool allowed) override { fetcher_.SetWriteIndex(allowed); }
  bool Open(const std::string& path) override;

  int Width() const override;
  int Height() const override;
  double FrameRate() const override { return fetcher_.Info().frameRate; }
  double ImageAspect() const override;
  int FrameCount() const override { return fetcher_.Info().frameCount; }
  char FormatCode() const override { return kReaderMovie; }
  ImgPtr GetFrame(int frame, const FetchOptions& options) override;

 private:
  ImgPtr Decode(int frame, const FetchOptions& options);

  std::mutex mutex_;
  BVfetch fetcher_;
  std::string path_;
  int orientation_ = 1;
};

/// The "-decode_modes" command-line value, which overrides the "prDecodeIntel" preference; negative for none.
void SetMovieDecodeModes(int modes);
