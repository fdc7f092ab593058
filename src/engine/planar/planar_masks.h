// Masks of planar tracking: one-channel planar images of coverage 0 .. 1 that say where a tracked plane is seen.
// Shapes are rasterised by scan-line coverage with 4 x 4 sub-samples a pixel, each addition clamped to 0 .. 1 at once
// (so the order of overlapping shapes matters), in three forms: a shape in the mask's own unit square (a tracker's
// in-plane shapes over its canonical image), a shape in a planar's unit square carried through its corners into a
// frame window (a planar that hides others), and a roto spline in frame coordinates.
//
// A frame window covers columns x0 .. x1 - 1 and rows y0 .. y1 - 1 of a frame of `frameWidth` x `frameHeight`. A mask
// made over a window carries the window's first column and row as its `xoff`, `yoff` and the frame's size as its
// `fwid`, `fhei`; a mask of a plane's own image has none.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "core/math/vector.h"
#include "engine/planar/planar_image.h"

class ImgBuffer;
class MrvI;
struct PlanarQuad;

namespace scene {
class IRotoLayer;
class Spline;
}  // namespace scene

struct FrameWindow {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int frameWidth = 0, frameHeight = 0;

  int Width() const { return x1 - x0; }
  int Height() const { return y1 - y0; }
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

/// Touched mask pixels, bounds inclusive.
struct MaskBox {
  static constexpr int kFar = 1 << 30;
  int x0 = kFar, y0 = kFar, x1 = -kFar, y1 = -kFar;
  bool Empty() const { return x1 < x0 || y1 < y0; }
};

enum class MaskMode { Clear = 0, Add = 1, Subtract = -1 };

/// A shape in the mask's unit square (x across its width, y down its height); the curve is fitted with y divided by
/// `aspect`, the plane's width over height. Clear empties the mask and the box first and then adds. The box takes in
/// every pixel an addition touched.
void RenderMaskShape(std::span<const MvPoint> points, std::span<const uint8_t> corners, MaskMode mode,
                     PlanarImage& mask, double aspect, MaskBox* box = nullptr);
/// A shape in a planar's unit square, carried through the quad (homogeneous when `perspective`) into the window.
void RenderPlanarMaskShape(std::span<const MvPoint> points, std::span<const uint8_t> corners, MaskMode mode,
                           const PlanarQuad& quad, bool perspective, double aspect, PlanarImage& mask,
                           const FrameWindow& window);
/// Takes the spline's coverage out; spline x runs over -imageAspect .. imageAspect.
void SubtractRotoSpline(const scene::Spline& spline, PlanarImage& mask, const FrameWindow& window, double imageAspect);
/// Takes 1 out wherever a pixel's test point (its top-left corner) lies inside the layer.
void SubtractRotoLayer(const scene::IRotoLayer& layer, PlanarImage& mask, const FrameWindow& window,
                       double imageAspect);
/// The frame's alpha over the window, inverted for mode 2; none without an alpha plane.
std::optional<PlanarImage> ExtractAlphaImage(const ImgBuffer& frame, const FrameWindow& window, int mode);
/// Plane 0 of `target` times plane 0 of `mask`; nothing when either is empty, and both non-empty must be of one size.
void MultiplyMask(PlanarImage& target, const PlanarImage& mask);

// The planars of an object, front to back, and the masks they make.

/// The object's planar trackers, largest layer key (frontmost) first.
std::vector<int> ListPlanarStack(const MrvI& scene, int object);
int64_t GetPlanarStackKey(const MrvI& scene, int tracker);
/// A W x H mask of the tracker's in-plane shapes over its canonical image; none (and the whole box) without shapes.
std::optional<PlanarImage> InPlaneMaskImage(const MrvI& scene, int tracker, int w, int h, MaskBox* box = nullptr);
/// 1 where the planar lets what is behind it show over the window, 0 where it covers; none when it misses it.
std::optional<PlanarImage> LayerMaskImage(const MrvI& scene, int tracker, int frame, const FrameWindow& window);
/// The product of the masks of the planars in front of the tracker that are tracked at the frame; none when no
/// planar in front reaches the window.
std::optional<PlanarImage> FrontLayersMask(const MrvI& scene, int tracker, int frame, const FrameWindow& window);
/// The shot's enabled roto splines that belong to no object, taken out of an all-ones window; none without any.
std::optional<PlanarImage> SplineMaskImage(const MrvI& scene, int shot, int frame, const FrameWindow& window);
/// Everything that hides the tracker's plane over the whole frame: the frame's alpha by the tracker's alpha mode,
/// the planars in front and the roto splines. None when nothing does.
std::optional<PlanarImage> PlanarFrameMask(const MrvI& scene, int tracker, int frame, const ImgBuffer* frameImage);
/// The same over a window of the frame.
std::optional<PlanarImage> PlanarFrameMask(const MrvI& scene, int tracker, int frame, const ImgBuffer* frameImage,
                                           const FrameWindow& window);
