// Curve tracking: moves curves' control points, frame by frame, onto the nearest strong colour edge across the curve.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class MrvI;

/// A frame's pixels as three 16-bit colour channels, top row first, red, green and blue interleaved.
struct CurveImage {
  int width = 0, height = 0;
  std::vector<uint16_t> rgb;

  const uint16_t* At(int x, int y) const { return rgb.data() + (size_t(y) * width + x) * 3; }
};

/// Where the tracker gets a shot's frames. The default reads the shot cache.
class CurveImageSource {
 public:
  virtual ~CurveImageSource() = default;
  /// False when the frame can't be had.
  virtual bool GetFrame(int shot, int frame, CurveImage& out) = 0;
};

struct CurveTuneOptions {
  int curve = -1;  ///< -1: every curve.
  /// 0 or more: that frame only. -1: the range first..last, or the filter shot's frame range when last < first.
  int frame = -1;
  int first = 0, last = -1;
  int shot = -1;  ///< Only curves of this shot; -1 any.
  /// -1 skips a curve on a frame where it has a key; 1 processes it only on such frames; anything else ignores keys.
  int keyMode = 0;
  /// Re-interpolates the curves' unkeyed frames after every frame; off, once at the end (also when cancelled).
  bool refreshEachFrame = false;
  std::atomic<int>* progress = nullptr;  ///< Percent.
  const std::atomic<bool>* cancel = nullptr;
  /// Called on the tuning thread once a frame's curves are written, before the next frame is read: a caller that shows
  /// the run as it goes redraws there, while nothing else writes the scene.
  std::function<void(int frame)> frameDone;
};

struct CurveTuneResult {
  int tuned = 0;  ///< (curve, frame) steps whose points were moved onto edges and written.
  int skipped = 0;
  bool cancelled = false;
};

/// In the caller's transaction.
CurveTuneResult TuneCurves(MrvI& scene, const CurveTuneOptions& options, CurveImageSource* images = nullptr);
