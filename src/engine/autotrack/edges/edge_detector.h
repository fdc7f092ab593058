// Traces the edges of a frame, and finds the corners at which they meet. Positions are pixels, rows from the top; an
// angle is a code of 256 steps to the turn.
#pragma once

#include <vector>

#include "core/image/easy_dib.h"
#include "core/math/ipoint.h"
#include "core/math/vector.h"
#include "engine/frames/shot_cache.h"
#include "scene/db/values.h"

/// Finds the corners of the frame's grey image and appends them to the frame's blip list, after its spot blips.
/// Writes only that frame's list, so frames may be done on several threads at once.
void FindCornerBlips(MrvI& scene, int shot, int frame, const BWImage& image);
/// A picture of the traced edges and corners, or else of each pixel's edge strength and direction.
EasyDIB EdgeImageRequest(MrvI& scene, int shot, int frame, bool contours);

/// The odd width and height in pixels of the shot's edge filter: the height is the width over the shot's image
/// aspect.
IPoint EdgeFilterSize(const MrvI& scene, int shot);
/// The filter of EdgeImageRequest's pictures, which covers the same extent both ways on non-square pixels: the
/// height is the width over the pixel aspect (the image aspect times the image's height over its width).
IPoint EdgeImageFilterSize(const MrvI& scene, int shot);
/// A Gaussian, or its derivative, for an odd filter width. The magnitudes add up to about 32767.
std::vector<int16_t> MakeEdgeKernel(int width, bool deepImage, bool derivative);

/// A position in pixels, kept in single precision; the arithmetic on it is done in double.
struct EdgePoint {
  float x = 0, y = 0;

  EdgePoint() = default;
  explicit EdgePoint(const MvPoint& p) : x(float(p.x)), y(float(p.y)) {}
  operator MvPoint() const { return {x, y}; }
};

struct EdgeChain {
  /// The inner point lies one pixel inward from the end's point on the line fitted to the chain's end.
  struct End {
    EdgePoint point, inner;
    int code = 0;
    float strength = 0;

    MvPoint Outward() const { return MvPoint(point) - MvPoint(inner); }
  };
  std::vector<EdgePoint> points;
  End ends[2];
};

struct EdgeCorner {
  std::pair<int, int> chains, codes;
  EdgePoint position;
  float strength = 0;
};

class EdgeDetector {
 public:
  /// Computes the gradient, with the shot's settings. An image smaller than the kernels has no edges.
  EdgeDetector(const MrvI& scene, int shot, const BWImage& image, IPoint filterSize);

  /// Follows the ridges of the gradient, and fits a line to each end of each chain.
  void TraceChains();
  /// After TraceChains.
  void FindCorners();
  const std::vector<EdgeChain>& Chains() const { return chains_; }
  const std::vector<EdgeCorner>& Corners() const { return corners_; }
  /// After FindCorners: the frame's blip list becomes its blips so far followed by one corner blip for each corner
  /// (no tracker, no object, unlinked), also when there are none.
  void AddCornerBlips(MrvI& scene, int shot, int frame) const;

  EasyDIB RenderGradient() const;
  EasyDIB RenderEdges() const;

 private:
  size_t Index(IPoint p) const { return size_t(p.y) * width_ + p.x; }
  bool Contains(IPoint p) const { return p.x >= 0 && p.y >= 0 && p.x < width_ && p.y < height_; }
  int Magnitude(IPoint p) const { return Contains(p) ? magnitude_[Index(p)] : 0; }
  void ComputeGradient(const BWImage& image, bool deepImage);
  IPoint Across(int code, double reach) const;
  bool IsRidge(IPoint p, IPoint across) const;
  int VisitedNeighbours(IPoint p) const;
  bool IsSeed(IPoint p) const;
  void FollowEdge(IPoint seed, int direction, std::vector<EdgePoint>& points);
  EdgeChain::End FitChainEnd(const EdgeChain& chain, int first, int last, const MvPoint& anchor) const;
  EdgeChain::End MeetingPart(const EdgeChain& other, const EdgeChain::End& end) const;
  void MatchEnd(int chain, const EdgeChain::End& end, const std::vector<int>& cell);

  int width_, height_;
  IPoint filter_, half_;
  double threshold_, contrast_, saturation_;
  int minLength_, intersect_, reach_, endSkip_, fitSpan_, curvature_, sharpness_;
  std::vector<uint16_t> magnitude_;
  std::vector<uint8_t> orientation_, visited_;
  std::vector<EdgeChain> chains_;
  std::vector<EdgeCorner> corners_;
};
