#include "ui/gl/constraint_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "core/math/single_precision.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/constraints/cns_draw.h"
#include "engine/raster/map3d.h"
#include "scene/items/pick_tests.h"
#include "ui/gl/view_canvas.h"

namespace {

// A corner mark stands out this many pixels each way.
constexpr double kCornerReach = 2;
// A segment with an end that can't be seen is followed in this many pieces, and only its seen pieces count.
constexpr int kHiddenEndPieces = 24;
constexpr int kMostBentPieces = 32;
// The diameter of a smoothed OpenGL mark, in logical pixels (the canvas multiplies by the display scale).
constexpr double kGLMarkSize = 5, kPerspectiveMarkSize = 3;

}  // namespace

int MapConstraintDraw::HostCamera() const {
  return view_.hostCamera >= 0 ? view_.hostCamera : AdvCnsDrawCallback::HostCamera();
}

int CnsPerspectivePick::HostCamera() const {
  return view_.hostCamera >= 0 ? view_.hostCamera : AdvCnsDrawCallback::HostCamera();
}

int CnsPerspectivePick::DrawPrimitive(CnsPrimitive kind, std::span<const Vector> points) {
  if (points.empty()) return 0;
  // The points as the view draws them: single precision, through the host's transform when it has one.
  std::vector<Vector> drawn(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    if (HasTransform()) {
      const std::array<float, 3> at = ToDrawSpace(points[i]);
      drawn[i] = {at[0], at[1], at[2]};
    } else {
      drawn[i] = RoundedToSingle(points[i]);
    }
  }
  PerspHitPrims(view_.map, PrimMode(int(kind)), drawn, kind_, CurrentConstraint(), -1, 0, 1, tolerance_, mouse_, hit_);
  return 0;
}

int MapConstraintDraw::DrawPrimitive(CnsPrimitive kind, std::span<const Vector> points) {
  if (points.empty()) return 0;
  switch (kind) {
    case CnsPrimitive::Points: {
      int hit = 0;
      for (const Vector& p : points) hit |= Mark(p);
      return hit;
    }
    case CnsPrimitive::Segments: {
      int hit = 0;
      for (size_t k = 0; k + 1 < points.size(); k += 2) hit |= Segment(points[k], points[k + 1]);
      return hit;
    }
    case CnsPrimitive::LineStrip:
    case CnsPrimitive::LineLoop: {
      int hit = 0;
      for (size_t k = 0; k + 1 < points.size(); ++k) hit |= Segment(points[k], points[k + 1]);
      if (kind == CnsPrimitive::LineLoop && points.size() > 2) hit |= Segment(points.back(), points.front());
      return hit;
    }
    case CnsPrimitive::Triangles:
    case CnsPrimitive::Quads: Faces(kind == CnsPrimitive::Quads ? 4 : 3, points); return 0;
  }
  return 0;
}

Projected MapConstraintDraw::Project(const Vector& p) const {
  const std::array<float, 3> at = ToDrawSpace(p);
  return view_.map.Project({at[0], at[1], at[2]});
}

int MapConstraintDraw::Mark(const Vector& p) {
  const Projected at = Project(p);
  if (!at.visible) return 0;
  // Marks are picked and drawn at whole pixels.
  const MvPoint pixel{double(std::lround(at.position.x)), double(std::lround(at.position.y))};
  if (pick_) {
    const double reach = PrefInt(Pref::hitlineTOL);
    return std::abs(pixel.x - std::lround(pick_->x)) < reach && std::abs(pixel.y - std::lround(pick_->y)) < reach;
  }
  canvas_->SetColor(PackedColor(GetColor()), 1);
  if (target_ == CnsDrawTarget::ViewportGL || target_ == CnsDrawTarget::CameraViewGL) {
    canvas_->RoundDot(at.position, kGLMarkSize);
  } else if (target_ == CnsDrawTarget::Perspective) {
    canvas_->RoundDot(at.position, kPerspectiveMarkSize);
  } else {
    canvas_->Fill(
        MvRectD{pixel.x - kCornerReach, pixel.y - kCornerReach, pixel.x + kCornerReach, pixel.y + kCornerReach});
  }
  return 0;
}

/// One straight piece when both ends are seen and the mapping draws straight lines straight; a mapping that bends
/// them (a lens with distortion, a 360-degree panorama) is followed in pieces of about 6 pixels (at most 32), and a
/// segment with an end out of sight is cut into 24 pieces of which only the seen ones are drawn, so that nothing is
/// drawn across the eye.
int MapConstraintDraw::Segment(const Vector& a, const Vector& b) {
  const Projected pa = Project(a), pb = Project(b);
  int pieces = kHiddenEndPieces;
  if (pa.visible && pb.visible) {
    if (!view_.map.BendsLines()) return Piece(pa, pb);
    pieces = int(std::hypot(pb.position.x - pa.position.x, pb.position.y - pa.position.y) / 6);
    pieces = std::min(pieces < 2 ? 1 : pieces, kMostBentPieces);
  }
  int hit = 0;
  Projected previous = pa;
  for (int k = 1; k <= pieces; ++k) {
    const Projected next = Project(a + (b - a) * (double(k) / pieces));
    if (previous.visible && next.visible) hit |= Piece(previous, next);
    previous = next;
  }
  return hit;
}

int MapConstraintDraw::Piece(const Projected& pa, const Projected& pb) {
  const MvPoint &a = pa.position, &b = pb.position;
  if (pick_) {
    const auto pixel = [](const MvPoint& p) { return IPoint{int(std::lround(p.x)), int(std::lround(p.y))}; };
    return PointNearSegment(pixel(a), pixel(b), pixel(*pick_)) ? 1 : 0;
  }
  canvas_->SetColor(PackedColor(GetColor()), 1);
  canvas_->Line(a, b);
  return 0;
}

// The faces of a plane, at the constraint's opacity, in the views that show them.
void MapConstraintDraw::Faces(size_t corners, std::span<const Vector> points) {
  if (pick_ || target_ != CnsDrawTarget::Perspective) return;
  canvas_->SetColor(PackedColor(GetColor()), float(std::clamp(GetOpacity(), 0.0, 1.0)));
  for (size_t k = 0; k + corners <= points.size(); k += corners) {
    std::vector<MvPoint> face;
    for (size_t i = 0; i < corners; ++i) {
      const Projected at = Project(points[k + i]);
      if (!at.visible) break;
      face.push_back(at.position);
    }
    if (face.size() == corners) canvas_->FillConvex(face);
  }
}

namespace {

template <class DeviceContextDraw, class OpenGLDraw>
void DrawWithCanvas(ViewCanvas& canvas, MrvI& scene, const ConstraintView& view) {
  if (canvas.IsOpenGL())
    OpenGLDraw(scene, view, canvas).FindHit();
  else
    DeviceContextDraw(scene, view, canvas).FindHit();
}

}  // namespace

void DrawViewportConstraints(ViewCanvas& canvas, MrvI& scene, const ConstraintView& view) {
  DrawWithCanvas<AdvCns3dvuDraw, AdvCns3dvuGLDraw>(canvas, scene, view);
}

void DrawCameraViewConstraints(ViewCanvas& canvas, MrvI& scene, const ConstraintView& view) {
  DrawWithCanvas<AdvCnsCamvuDraw, AdvCnsCamvuGLDraw>(canvas, scene, view);
}
