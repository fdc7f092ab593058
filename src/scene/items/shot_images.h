#pragma once

#include <memory>
#include <optional>
#include <string>
#include "scene/items/shot_access.h"

class ImgBuffer;

/// What the scene asks of a shot's image cache (ShotCache, in engine/frames).
class ShotImages {
 public:
  /// The footage as its reader gives it.
  struct Source {
    int width = 1920, height = 1080, frameCount = 10;
    int firstFrameNumber = 0;
    std::string name;
    /// The file of the first frame when each frame has one (an image sequence); empty for a movie.
    std::string firstFrameFile = {};
  };

  virtual ~ShotImages() = default;
  /// Nothing without a reader.
  virtual std::optional<Source> DescribeSource() const = 0;
  /// The files that hold a frame of the source (not a field) and its separate alpha; empty when there is none.
  virtual std::string SourceFileName(int sourceFrame) const = 0;
  virtual std::string SourceAlphaFileName(int sourceFrame) const = 0;
  /// After preprocessing.
  virtual ShotImageSize ProcessedSize() const = 0;
  virtual std::shared_ptr<const ImgBuffer> ProcessedImage(int frame) = 0;
};
