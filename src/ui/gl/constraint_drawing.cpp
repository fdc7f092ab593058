#include "ui/gl/constraint_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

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
// A segment whose middle lands this many pixels off the straight line between its ends is bent by the lens.
constexpr double kBendPixels = 0.5;
constexpr int kMostBentPieces = 32;

class MapConstraintDraw final : public AdvCnsDrawCallback {
 public:
  MapConstraintDraw(MrvI& scene, const ConstraintView& view, ViewCanvas* canvas, std::optional<MvPoint> pick, bool fill)
      : AdvCnsDrawCallback(scene), view_(view), canvas_(canvas), pick_(pick), fill_(fill) {}

  bool IsHitTest() const override { return pick_.has_value(); }
  /// The distance ahead of the nearest hit so far; infinite before one.
  double HitDepth() const { return hitDepth_; }
  int HostCamera() const override {
    return view_.hostCamera >= 0 ? view_.hostCamera : AdvCnsDrawCallback::HostCamera();
  }
  int Frame() const override { return view_.frame; }

  int DrawPrimitive(CnsPrimitive kind, std::span<const Vector> points) override {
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

 private:
  Projected Project(const Vector& p) const {
    const std::array<float, 3> at = ToDrawSpace(p);
    return view_.map.Project({at[0], at[1], at[2]});
  }

  int Mark(const Vector& p) {
    const Projected at = Project(p);
    if (!at.visible) return 0;
    if (pick_) {
      const double reach = PrefInt(Pref::hitlineTOL);
      const bool hit = std::abs(at.position.x - pick_->x) < reach && std::abs(at.position.y - pick_->y) < reach;
      if (hit) hitDepth_ = std::min(hitDepth_, at.depth);
      return hit;
    }
    canvas_->SetColor(PackedColor(GetColor()), 1);
    canvas_->Fill(MvRectD{at.position.x - kCornerReach, at.position.y - kCornerReach, at.position.x + kCornerReach,
                          at.position.y + kCornerReach});
    return 0;
  }

  /// A straight piece when both ends are seen and the mapping keeps the segment straight; a lens that bends it is
  /// followed in pieces of about 6 pixels (at most 32), and a segment with an end out of sight is cut into 24 pieces of
  /// which only the seen ones are drawn, so that nothing is drawn across the eye.
  int Segment(const Vector& a, const Vector& b) {
    const Projected pa = Project(a), pb = Project(b);
    int pieces = kHiddenEndPieces;
    if (pa.visible && pb.visible) {
      const Projected middle = Project((a + b) * 0.5);
      const MvPoint straight = (pa.position + pb.position) * 0.5;
      if (!middle.visible || std::hypot(middle.position.x - straight.x, middle.position.y - straight.y) < kBendPixels)
        return Piece(pa, pb);
      const double length = std::hypot(pb.position.x - pa.position.x, pb.position.y - pa.position.y);
      pieces = std::clamp(int(length / 6), 2, kMostBentPieces);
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

  int Piece(const Projected& pa, const Projected& pb) {
    const MvPoint &a = pa.position, &b = pb.position;
    if (pick_) {
      const auto pixel = [](const MvPoint& p) { return IPoint{int(std::lround(p.x)), int(std::lround(p.y))}; };
      if (!PointNearSegment(pixel(a), pixel(b), pixel(*pick_))) return 0;
      // The depth where the segment passes nearest the point.
      const MvPoint along = b - a;
      const double squared = along.x * along.x + along.y * along.y;
      const double t =
          squared > 0 ? std::clamp(((pick_->x - a.x) * along.x + (pick_->y - a.y) * along.y) / squared, 0.0, 1.0) : 0;
      hitDepth_ = std::min(hitDepth_, pa.depth + (pb.depth - pa.depth) * t);
      return 1;
    }
    canvas_->SetColor(PackedColor(GetColor()), 1);
    canvas_->Line(a, b);
    return 0;
  }

  // The faces of a plane, at the constraint's opacity, in the views that show them.
  void Faces(size_t corners, std::span<const Vector> points) {
    if (pick_ || !fill_) return;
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

  const ConstraintView& view_;
  ViewCanvas* canvas_;
  std::optional<MvPoint> pick_;
  bool fill_;
  double hitDepth_ = INFINITY;
};

}  // namespace

void DrawConstraints(ViewCanvas& canvas, MrvI& scene, const ConstraintView& view, bool fill) {
  MapConstraintDraw(scene, view, &canvas, std::nullopt, fill).FindHit();
}

int ConstraintAt(MrvI& scene, const ConstraintView& view, const MvPoint& window) {
  return MapConstraintDraw(scene, view, nullptr, window, false).FindHit();
}

int ConstraintAt(MrvI& scene, const ConstraintView& view, const MvPoint& window, double& depth) {
  MapConstraintDraw finder(scene, view, nullptr, window, false);
  const int constraint = finder.FindHit();
  depth = finder.HitDepth();
  return constraint;
}
