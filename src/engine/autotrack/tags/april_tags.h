// Finds AprilTag fiducials in an image. Positions are pixels.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/math/transform.h"

class ImgBuffer;

struct AprilTagResult {
  int id = 0, correctedBits = 0;
  double quality = 0;  ///< 0 to 1.
  MvPoint center;
  std::array<MvPoint, 4> corners;
  std::array<double, 9> homography{};  ///< By rows.
  int imageWidth = 0, imageHeight = 0;
  double fov = 0, tagSize = 0;  ///< For the caller to set before asking for the pose: radians, and scene units.

  /// From the tag's own coordinates, which span -1 to 1.
  MvPoint Map(const MvPoint& point) const;
  /// From the tag to a camera that looks along -z.
  Transform Pose() const;
};

class AprilDetector {
 public:
  /// Families count from 1: tag16h5, tag25h9, tag36h11, tagCircle21h7, tagCircle49h12, tagCustom48h12,
  /// tagStandard41h12, which any unknown number means too, and tagStandard52h13.
  explicit AprilDetector(int family);
  ~AprilDetector();

  std::vector<AprilTagResult> Analyze(const ImgBuffer& image);

  /// As it was given.
  int Family() const { return family_; }
  std::string FamilyName() const;
  /// In cells.
  int TotalWidth() const;
  int WidthAtBorder() const;
  /// The times of the last run, a line for each stage.
  std::string ProfileText() const;

  int threads = 1;
  float decimate = 2, blur = 0;
  double sharpen = 0.25;

 private:
  struct Library;
  int family_;
  std::unique_ptr<Library> library_;
};
