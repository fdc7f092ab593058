/*
 * Draws closed outlines into float masks of 0 to 1 coverage and combines them into the masks of a
 * planar tracker. An outline is fitted as a spline, mapped to sub-sample coordinates, cut into
 * crossings per sub-row and filled in pairs. InPlaneMaskImage gives 1 inside the shapes, while the
 * frame masks work the other way: 1 keeps a pixel and 0 hides it. PlanarFrameMask multiplies the
 * image alpha, the layers in front and the roto splines over one window, and it does not include
 * the tracker's own in-plane shapes. An empty optional from these frame masks means there is
 * nothing to multiply by, not that everything is hidden.
 */
#include "engine/planar/planar_masks.h"

#include <algorithm>
#include <cmath>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "core/os/assertion.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_mask_shapes.h"
#include "engine/planar/planar_warp.h"
#include "engine/roto/roto_layers.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

/// 4 x 4 sub-samples a pixel.
constexpr int kShift = 2, kSub = 1 << kShift;

/// For each sub-row of the mask, the ascending sub-column positions where the outline crosses it.
using Crossings = std::vector<std::vector<double>>;

// Equal positions are all kept, since the fill takes crossings in pairs and dropping a duplicate
// would shift every pair after it.
void InsertSorted(std::vector<double>& list, double x) {
  list.insert(std::upper_bound(list.begin(), list.end(), x), x);
}

/// `value` held to low .. high before it becomes an int: a vertex of a plane seen near its horizon lies far beyond the
/// int range. Not a number gives `low`.
int ClampedToInt(double value, int low, int high) {
  if (!(value >= low)) return low;
  return value > high ? high : static_cast<int>(value);
}

/// An edge counts the integer sub-rows from its start (included) towards its end (excluded), whichever way it runs.
Crossings ScanCrossings(std::span<const MvPoint> vertices, int subRows) {
  // No edge is added from the last vertex to the first, so the outline must end on its starting
  // point to be closed. Each row list comes out ascending, as FillCrossings needs.
  Crossings rows(subRows);
  for (size_t k = 1; k < vertices.size(); ++k) {
    const MvPoint a = vertices[k - 1], b = vertices[k];
    if (b.y > a.y) {
      const double q = (b.x - a.x) / (b.y - a.y);
      // From y 1.5 to 4 this gives sub-rows 2 and 3. Row 4 is left to the edge that starts there,
      // so a vertex the outline passes through in one direction is counted once. Clamping the
      // start to `subRows` makes the loop empty for an edge below the mask.
      for (int r = ClampedToInt(std::ceil(a.y), 0, subRows); r < subRows && r < b.y; ++r)
        InsertSorted(rows[r], (r - a.y) * q + a.x);
    } else if (b.y < a.y) {
      const double q = (b.x - a.x) / (b.y - a.y);
      // The same rule running upwards: from y 4 to 1.5 it gives 4, 3 and 2. The limit of -0.5
      // keeps row 0 but never lets the index go negative, and a start clamped to -1 skips an edge
      // that lies above the mask.
      for (int r = ClampedToInt(std::floor(a.y), -1, subRows - 1); r > std::max(-0.5, b.y); --r)
        InsertSorted(rows[r], (r - a.y) * q + a.x);
    } else if (a.y == std::floor(a.y) && a.y >= 0 && a.y < subRows) {
      InsertSorted(rows[static_cast<int>(a.y)], a.x);
      InsertSorted(rows[static_cast<int>(a.y)], b.x);
    }
  }
  return rows;
}

/// Adds (or takes) the coverage of the crossings' spans, each pixel clamped at once. Rows run in parallel.
void FillCrossings(const Crossings& rows, PlanarImage& mask, int sign, MaskBox* box) {
  // One sub-sample is worth 1/16. A sub-row that spans a whole pixel adds 4/16, so four such rows
  // make 1.
  const float weight = static_cast<float>(double(sign) / (kSub * kSub));
  const float whole = weight * kSub;
  const int lastSub = mask.wid * kSub - 1;
  // One box per pixel row, so that parallel rows never write to shared bounds; they are merged
  // after the loop.
  std::vector<MaskBox> boxes(mask.hei);
  ParallelFor(
      mask.hei,
      [&](int i) {
        float* row = mask.Row(0, i);
        MaskBox& rowBox = boxes[i];
        // Clamping at each step makes later shapes win over earlier ones. Two overlapping
        // additions stay at 1, so one subtraction brings the pixel to 0, where an unclamped sum of
        // 2 would still leave 1.
        auto add = [&](int x, float v) { row[x] = std::clamp(row[x] + v, 0.f, 1.f); };
        for (int j = i * kSub; j < (i + 1) * kSub; ++j) {
          const std::vector<double>& list = rows[j];
          // Crossings are taken two by two, the even-odd rule, and an odd one at the end is
          // ignored.
          for (size_t k = 0; k + 1 < list.size(); k += 2) {
            // A span that starts past the last sub-column or ends before the first is left out.
            const int e = ClampedToInt(std::nearbyint(list[k]), 0, lastSub + 1);
            const int d = ClampedToInt(std::nearbyint(list[k + 1]), -1, lastSub);
            if (d < e) continue;
            // Both ends are included. For e = 2 and d = 9 the span touches pixels 0 to 2, which
            // get 2, 4 and 2 sub-samples: 8 in all, the same as d - e + 1.
            const int f = e >> kShift, l = d >> kShift;
            if (f == l) {
              add(f, weight * float(d - e + 1));
            } else {
              add(f, weight * float(kSub - (e & (kSub - 1))));
              for (int x = f + 1; x < l; ++x) add(x, whole);
              add(l, weight * float((d & (kSub - 1)) + 1));
            }
            // Only added coverage widens the box. Taking coverage away never shrinks it, so the
            // box can be larger than what is left in the mask.
            if (sign > 0) {
              rowBox.x0 = std::min(rowBox.x0, f), rowBox.x1 = std::max(rowBox.x1, l);
              rowBox.y0 = std::min(rowBox.y0, i), rowBox.y1 = std::max(rowBox.y1, i);
            }
          }
        }
      },
      2);
  if (!box) return;
  // The merge widens what the caller passed in, so one box can collect several shapes. Rows
  // without a span take part with a default MaskBox, so that default must leave these minimums and
  // maximums unchanged.
  for (const MaskBox& b : boxes) {
    box->x0 = std::min(box->x0, b.x0), box->y0 = std::min(box->y0, b.y0);
    box->x1 = std::max(box->x1, b.x1), box->y1 = std::max(box->y1, b.y1);
  }
}

/// The closed outline of a shape fitted with y divided by the aspect, as (u', v') pairs.
std::vector<MvPoint> FittedOutline(std::span<const MvPoint> points, std::span<const uint8_t> corners, double aspect) {
  std::vector<MvPoint> copied(points.begin(), points.end());
  // The spline is fitted and its tolerance applied in these scaled coordinates. Callers must
  // multiply y by the same aspect afterwards.
  for (MvPoint& p : copied) p.y *= 1 / aspect;
  std::vector<uint8_t> flags(corners.begin(), corners.end());
  // Points without a flag count as no corner, and surplus flags are cut, so the spline gets one
  // flag per point.
  flags.resize(copied.size(), 0);
  const scene::Spline spline(copied, flags, scene::Spline::kTolerance);
  return {spline.Outline().begin(), spline.Outline().end()};
}

// Takes -1 .. 1 over the whole frame to sub-samples of the window, with pixel centres at whole
// pixel numbers. For a frame 100 wide and a window starting at 40, x = 0 is pixel 49.5, or 9.5 in
// the window, which is sub-sample 38.
MvPoint WindowSubSample(const MvPoint& frame, const FrameWindow& window) {
  return {((frame.x + 1) / 2 * window.frameWidth - 0.5 - window.x0) * kSub,
          ((frame.y + 1) / 2 * window.frameHeight - 0.5 - window.y0) * kSub};
}

/// A point of a planar's unit square in the frame, -1 .. 1; a homogeneous w of 0 gives the origin.
MvPoint CarryThroughQuad(const MvPoint& uv, const PlanarQuad& quad, bool perspective) {
  // The corners are blended before the division by z, which is what gives the foreshortening. With
  // corner 0 at (-1, 0, 1) and corner 1 at (3, 0, 3), seen at -1 and 1, the point halfway along
  // that edge is (1, 0, 2) and lands at 0.5, not at 0.
  const Vector top = quad.corner[0] + (quad.corner[1] - quad.corner[0]) * uv.x;
  const Vector bottom = quad.corner[2] + (quad.corner[3] - quad.corner[2]) * uv.x;
  const Vector p = top + (bottom - top) * uv.y;
  if (!perspective) return {p.x, p.y};
  const double scale = p.z != 0 ? 1 / p.z : 0;
  return {p.x * scale, p.y * scale};
}

PlanarImage Filled(int w, int h, float value) {
  PlanarImage mask(w, h, 1);
  std::fill(mask.data.begin(), mask.data.end(), value);
  return mask;
}

/// A mask over the window that says which window of which frame size it covers.
PlanarImage WindowFilled(const FrameWindow& window, float value) {
  PlanarImage mask = Filled(window.Width(), window.Height(), value);
  mask.xoff = window.x0, mask.yoff = window.y0, mask.fwid = window.frameWidth, mask.fhei = window.frameHeight;
  return mask;
}

std::vector<uint8_t> CornerFlags(const MrvI& scene, int tracker, int first, int count) {
  std::vector<uint8_t> corners(count);
  for (int i = 0; i < count; ++i)
    corners[i] = (GetMaskPointFlags(scene, tracker, first + i) & PLANAR_MASK_CORNER) ? 1 : 0;
  return corners;
}

std::vector<MvPoint> ShapePointsOf(const MrvI& scene, int tracker, int first, int count) {
  std::vector<MvPoint> points(count);
  for (int i = 0; i < count; ++i) points[i] = GetMaskPoint(scene, tracker, first + i);
  return points;
}

double ImageAspect(const MrvI& scene, int shot) {
  const double aspect = shot >= 0 ? Shots(scene).GetShotAspect(shot) : 1;
  // SubtractRotoSpline divides by this value, so zero, negative, infinite and not-a-number aspects
  // become 1.
  return aspect > 0 && std::isfinite(aspect) ? aspect : 1;
}

PlanarQuad QuadAt(const MrvI& scene, int tracker, int frame) {
  const PlanarCorners corners = GetPlanarCorners(scene, tracker, frame);
  PlanarQuad quad;
  for (int k = 0; k < 4; ++k) {
    quad.corner[k] = corners.corners[k];
    // Flat corners get z = 1, so that a quad has a usable z whether or not the corners are 3D.
    if (!corners.is3D) quad.corner[k].z = 1;
  }
  return quad;
}

}  // namespace

void RenderMaskShape(std::span<const MvPoint> points, std::span<const uint8_t> corners, MaskMode mode,
                     PlanarImage& mask, double aspect, MaskBox* box) {
  if (mask.Empty()) return;
  // Written as a negation so that not a number is caught along with zero and negative values.
  if (!(aspect > 0)) aspect = 1;
  std::vector<MvPoint> outline = FittedOutline(points, corners, aspect);
  // The unit square fills the whole mask, whatever its size: on a mask 8 pixels wide, u = 0.5 is
  // sub-column 16. Multiplying y by the aspect undoes the scaling of FittedOutline.
  for (MvPoint& p : outline) p = {p.x * mask.wid * kSub, p.y * aspect * mask.hei * kSub};
  const Crossings rows = ScanCrossings(outline, mask.hei * kSub);
  // Clear empties the mask and the box, then adds like Add, so both end up describing this shape
  // alone.
  if (mode == MaskMode::Clear) {
    std::fill(mask.data.begin(), mask.data.begin() + static_cast<size_t>(mask.wid) * mask.hei, 0.f);
    if (box) *box = {};
  }
  FillCrossings(rows, mask, mode == MaskMode::Subtract ? -1 : 1, box);
}

void RenderPlanarMaskShape(std::span<const MvPoint> points, std::span<const uint8_t> corners, MaskMode mode,
                           const PlanarQuad& quad, bool perspective, double aspect, PlanarImage& mask,
                           const FrameWindow& window) {
  if (mask.Empty()) return;
  if (!(aspect > 0)) aspect = 1;
  std::vector<MvPoint> outline = FittedOutline(points, corners, aspect);
  // The curve is fitted in the plane and each of its vertices is carried through the quad, so the
  // curve itself follows the perspective, not just the control points. Row counts come from the
  // mask and positions from the window, so the two must be the same size.
  for (MvPoint& p : outline) p = WindowSubSample(CarryThroughQuad({p.x, aspect * p.y}, quad, perspective), window);
  const Crossings rows = ScanCrossings(outline, mask.hei * kSub);
  if (mode == MaskMode::Clear)
    std::fill(mask.data.begin(), mask.data.begin() + static_cast<size_t>(mask.wid) * mask.hei, 0.f);
  FillCrossings(rows, mask, mode == MaskMode::Subtract ? -1 : 1, nullptr);
}

void SubtractRotoSpline(const scene::Spline& spline, PlanarImage& mask, const FrameWindow& window, double imageAspect) {
  std::vector<MvPoint> outline(spline.Outline().begin(), spline.Outline().end());
  // Roto coordinates have x stretched by the image aspect; dividing brings it to the -1 .. 1 that
  // WindowSubSample expects.
  for (MvPoint& p : outline) p = WindowSubSample({p.x / imageAspect, p.y}, window);
  FillCrossings(ScanCrossings(outline, mask.hei * kSub), mask, -1, nullptr);
}

void SubtractRotoLayer(const scene::IRotoLayer& layer, PlanarImage& mask, const FrameWindow& window,
                       double imageAspect) {
  // Each pixel is tested at a single position, so a layer's edge is hard, unlike the sub-sampled
  // edge of an outline.
  ParallelFor(mask.hei, [&](int i) {
    float* row = mask.Row(0, i);
    const double y = (i + window.y0) * 2.0 / window.frameHeight - 1;
    for (int j = 0; j < mask.wid; ++j) {
      // The layer is asked in roto coordinates, hence the multiplication by the aspect that
      // SubtractRotoSpline divides out.
      const double x = ((j + window.x0) * 2.0 / window.frameWidth - 1) * imageAspect;
      if (layer.IsInside(x, y)) row[j] = std::clamp(row[j] - 1.f, 0.f, 1.f);
    }
  });
}

std::optional<PlanarImage> ExtractAlphaImage(const ImgBuffer& frame, const FrameWindow& window, int mode) {
  if (!frame.HasAlpha() || window.Empty()) return std::nullopt;
  PlanarImage alpha(window.Width(), window.Height(), 1);
  alpha.xoff = window.x0, alpha.yoff = window.y0, alpha.fwid = frame.Width(), alpha.fhei = frame.Height();
  constexpr float kByte = 1.f / 255;
  ParallelFor(
      alpha.hei,
      [&](int i) {
        // The buffer belongs to one row because rows are read in parallel.
        std::vector<uint8_t> bytes(alpha.wid);
        frame.ReadAlphaSpan(window.x0, window.y0 + i, alpha.wid, bytes.data());
        float* row = alpha.Row(0, i);
        // Mode 2 inverts the alpha: a byte of 255 gives 0 there and 1 in the other modes.
        for (int x = 0; x < alpha.wid; ++x) row[x] = float(mode == 2 ? 255 - bytes[x] : bytes[x]) * kByte;
      },
      4);
  return alpha;
}

void MultiplyMask(PlanarImage& target, const PlanarImage& mask) {
  // An empty mask on either side leaves the target as it was.
  if (target.Empty() || mask.Empty()) return;
  // Both masks cover one window: a size that differs means a caller cut the wrong one.
  if (target.wid != mask.wid || target.hei != mask.hei)
    AssertFailed("wid == zsrc->wid && hei == zsrc->hei && zdst->cstride == zsrc->cstride");
  for (int y = 0; y < target.hei; ++y) {
    float* row = target.Row(0, y);
    const float* by = mask.Row(0, y);
    for (int x = 0; x < target.wid; ++x) row[x] *= by[x];
  }
}

std::vector<int> ListPlanarStack(const MrvI& scene, int object) {
  std::vector<int> stack;
  if (object < 0 || object >= Db(scene).Count(OBJECT)) return stack;
  for (const int tracker : Trackers(scene).ObjTrackers(object))
    if (Trackers(scene).IsTkPlanar(tracker)) stack.push_back(tracker);
  // The largest key comes first, which is the front layer, as FrontLayersMask treats larger keys
  // as lying in front. Trackers with equal keys keep the object's order.
  std::ranges::stable_sort(stack, std::greater(), [&](int tracker) { return GetPlanarStackKey(scene, tracker); });
  return stack;
}

int64_t GetPlanarStackKey(const MrvI& scene, int tracker) {
  // A tracker without a stored layer gets key 0.
  return Db(scene).GetOr(Ruid{0}, TRACKER, tracker, TRACKER_PLANAR_LAYER);
}

std::optional<PlanarImage> InPlaneMaskImage(const MrvI& scene, int tracker, int w, int h, MaskBox* box) {
  const std::vector<int> starts = MaskShapeStarts(scene, tracker);
  // Without shapes the whole plane counts, so the box covers everything and no image is made.
  if (starts.empty() || w <= 0 || h <= 0) {
    if (box) *box = {0, 0, w - 1, h - 1};
    return std::nullopt;
  }
  const bool firstIsHole = GetMaskPointFlags(scene, tracker, 0) & PLANAR_MASK_HOLE;
  // A hole needs something to be cut from, so when the first shape is a hole the plane starts
  // full.
  PlanarImage mask = Filled(w, h, firstIsHole ? 1.f : 0.f);
  MaskBox touched;
  // Subtracting never reports to the box, so a plane that starts full has to be entered here.
  if (firstIsHole) touched = {0, 0, w - 1, h - 1};
  const double aspect = GetPlanarRefAspect(scene, tracker);
  // List order decides the result: a hole drawn after a shape cuts it, while a shape drawn after a
  // hole fills it again.
  for (const int first : starts) {
    const int count = MaskShapeLength(scene, tracker, first);
    const bool hole = GetMaskPointFlags(scene, tracker, first) & PLANAR_MASK_HOLE;
    RenderMaskShape(ShapePointsOf(scene, tracker, first, count), CornerFlags(scene, tracker, first, count),
                    hole ? MaskMode::Subtract : MaskMode::Add, mask, aspect, &touched);
  }
  if (box) *box = touched;
  return mask;
}

// The polarity is the reverse of InPlaneMaskImage: the mask starts at 1 and drops to 0 where the
// layer covers what lies behind it.
std::optional<PlanarImage> LayerMaskImage(const MrvI& scene, int tracker, int frame, const FrameWindow& window) {
  if (window.Empty()) return std::nullopt;
  const PlanarQuad quad = QuadAt(scene, tracker, frame);
  const bool perspective = GetPlanarCorners(scene, tracker, frame).is3D;
  int cx0 = 1 << 30, cy0 = 1 << 30, cx1 = -(1 << 30), cy1 = -(1 << 30);
  for (const Vector& c : quad.corner) {
    const double z = perspective ? c.z : 1;
    const MvPoint p = z != 0 ? MvPoint{c.x / z, c.y / z} : MvPoint{};
    // Ties to even, as the corners' own pixel positions are rounded: an edge corner lands on column 0.
    const int col = static_cast<int>(std::nearbyint((p.x + 1) / 2 * window.frameWidth - 0.5));
    const int row = static_cast<int>(std::nearbyint((p.y + 1) / 2 * window.frameHeight - 0.5));
    cx0 = std::min(cx0, col), cx1 = std::max(cx1, col), cy0 = std::min(cy0, row), cy1 = std::max(cy1, row);
  }
  // A quad whose corners round to one column or one row hides nothing.
  if (cx0 >= cx1 || cy0 >= cy1) return std::nullopt;
  // The same holds when the corners' bounding box misses the window, which saves drawing a mask of
  // ones.
  if (std::min(cx1, window.x1) < std::max(cx0, window.x0) || std::min(cy1, window.y1) < std::max(cy0, window.y0))
    return std::nullopt;

  PlanarImage mask = WindowFilled(window, 1.f);
  const double aspect = GetPlanarRefAspect(scene, tracker);
  const std::vector<int> starts = MaskShapeStarts(scene, tracker);
  // Without shapes, or when the first is a hole, the full square hides, matching the full start in
  // InPlaneMaskImage.
  if (starts.empty() || (GetMaskPointFlags(scene, tracker, 0) & PLANAR_MASK_HOLE)) {
    // These points go round the square, unlike the Z order of the quad's corners, which would make
    // an outline that crosses itself.
    const MvPoint square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const uint8_t corners[4] = {1, 1, 1, 1};
    RenderPlanarMaskShape(square, corners, MaskMode::Subtract, quad, perspective, aspect, mask, window);
  }
  // Shapes subtract and holes add, so a hole returns its pixels from 0 to 1 and what lies behind
  // shows through it.
  for (const int first : starts) {
    const int count = MaskShapeLength(scene, tracker, first);
    const bool hole = GetMaskPointFlags(scene, tracker, first) & PLANAR_MASK_HOLE;
    RenderPlanarMaskShape(ShapePointsOf(scene, tracker, first, count), CornerFlags(scene, tracker, first, count),
                          hole ? MaskMode::Add : MaskMode::Subtract, quad, perspective, aspect, mask, window);
  }
  return mask;
}

std::optional<PlanarImage> FrontLayersMask(const MrvI& scene, int tracker, int frame, const FrameWindow& window) {
  const TrackerAccess& trackers = Trackers(scene);
  const int64_t key = GetPlanarStackKey(scene, tracker);
  const int object = trackers.GetTkObject(tracker);
  if (object < 0 || object >= Db(scene).Count(OBJECT)) return std::nullopt;
  std::optional<PlanarImage> product;
  for (const int other : trackers.ObjTrackers(object)) {
    // Only strictly larger keys hide this tracker, so layers with equal keys, such as two that
    // both have none stored, do not hide each other.
    if (other == tracker || !trackers.IsTkPlanar(other) || GetPlanarStackKey(scene, other) <= key) continue;
    // A layer hides only at frames where its status has the bit of value 4.
    if (!(trackers.GetTkStatus(other, frame) & 4)) continue;
    std::optional<PlanarImage> layer = LayerMaskImage(scene, other, frame, window);
    if (!layer) continue;
    if (!product)
      product = std::move(layer);
    else
      MultiplyMask(*product, *layer);
  }
  return product;
}

std::optional<PlanarImage> SplineMaskImage(const MrvI& scene, int shot, int frame, const FrameWindow& window) {
  const Scene& db = Db(scene);
  if (window.Empty()) return std::nullopt;
  const double aspect = ImageAspect(scene, shot);
  std::optional<PlanarImage> mask;
  const int count = db.CountOrZero(SPLINE);
  for (int spline = 0; spline < count; ++spline) {
    if (!db.Has(SPLINE, spline)) continue;
    // The defaults decide for missing values: a missing shot reads as -1, and a missing object
    // reads as 0, which leaves the spline out. Only splines with a negative object are used.
    if (db.GetOr(-1, SPLINE, spline, SPLINE_SHOT) != shot || db.GetOr(0, SPLINE, spline, SPLINE_OBJ) >= 0) continue;
    if (db.GetOr(0, SPLINE, spline, SPLINE_IGNORE) != 0) continue;
    if (db.CountOrZero(SPLINE, spline, SPLINE_ENA) == 0 || !IsSplineEnabled(scene, spline, frame)) continue;
    // Made at the first spline that passes the tests, so a frame without one gives no mask at all.
    if (!mask) mask = WindowFilled(window, 1.f);
    const int kind = db.GetOr(0, SPLINE, spline, SPLINE_KIND);
    // Kinds 1 and 2 go through a roto layer and are tested per pixel. If no layer can be made, the
    // spline takes nothing away.
    if (kind == 1 || kind == 2) {
      if (const auto layer = scene::MakeRotoLayer(scene, spline, frame))
        SubtractRotoLayer(*layer, *mask, window, aspect);
    } else {
      SubtractRotoSpline(scene::Spline(scene, spline, frame), *mask, window, aspect);
    }
  }
  return mask;
}

std::optional<PlanarImage> PlanarFrameMask(const MrvI& scene, int tracker, int frame, const ImgBuffer* frameImage) {
  FrameWindow window;
  // The window has to be in the pixels of the image whose alpha is read, so a given image sets the
  // size and the shot's size is only the fallback.
  if (frameImage) {
    window.frameWidth = frameImage->Width(), window.frameHeight = frameImage->Height();
  } else {
    const ShotImageSize size = Shots(scene).GetShotImageSize(Trackers(scene).GetTkShot(tracker));
    window.frameWidth = size.width, window.frameHeight = size.height;
  }
  window.x1 = window.frameWidth, window.y1 = window.frameHeight;
  return PlanarFrameMask(scene, tracker, frame, frameImage, window);
}

std::optional<PlanarImage> PlanarFrameMask(const MrvI& scene, int tracker, int frame, const ImgBuffer* frameImage,
                                           const FrameWindow& window) {
  const int shot = Trackers(scene).GetTkShot(tracker);
  if (window.Empty()) return std::nullopt;

  std::optional<PlanarImage> mask;
  // The first mask is taken over as it is, and later ones multiply into it, so a pixel that is 0
  // in one source stays 0. All sources are cut to the same window, as MultiplyMask requires.
  auto multiply = [&](std::optional<PlanarImage> more) {
    if (!more) return;
    if (!mask)
      mask = std::move(more);
    else
      MultiplyMask(*mask, *more);
  };
  // Without an image the alpha setting has no effect, and only the layers and splines count.
  if (const int alphaMode = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_ALPHA); alphaMode != 0 && frameImage)
    multiply(ExtractAlphaImage(*frameImage, window, alphaMode));
  multiply(FrontLayersMask(scene, tracker, frame, window));
  multiply(SplineMaskImage(scene, shot, frame, window));
  return mask;
}
