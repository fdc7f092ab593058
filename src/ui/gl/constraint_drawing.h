// The solved geometric constraints in any view that maps the scene through a Map3D: the 3-D viewports, the
// perspective view and the camera view. One traversal draws them or finds the one under a window point; each view and
// job has its variant, constructed for one pass, whose FindHit draws (answering -1) or picks.
#pragma once

#include <optional>

#include "core/math/vector.h"
#include "engine/constraints/cns_draw.h"
#include "engine/raster/map3d.h"

class MrvI;
class ViewCanvas;

/// Where the views draw the constraints: the mapping, set up for the frame with the identity model, and the camera
/// whose position the far shapes are drawn around (-1: the active object's).
struct ConstraintView {
  const Map3D& map;
  int frame = 0;
  int hostCamera = -1;
};

/// What the eight variants share: with a canvas it draws outlines and corner marks (and with `fill` the planes' faces);
/// with a pick point it finds the first shown constraint, in index order, whose graphic passes within the "Line hit
/// tolerance" of it.
class MapConstraintDraw : public AdvCnsDrawCallback {
 public:
  bool IsHitTest() const override { return pick_.has_value(); }
  /// The distance ahead of the nearest hit so far; infinite before one.
  double HitDepth() const { return hitDepth_; }
  int HostCamera() const override;
  int Frame() const override { return view_.frame; }
  int DrawPrimitive(CnsPrimitive kind, std::span<const Vector> points) override;

 protected:
  MapConstraintDraw(MrvI& scene, const ConstraintView& view, ViewCanvas* canvas, std::optional<MvPoint> pick, bool fill)
      : AdvCnsDrawCallback(scene), view_(view), canvas_(canvas), pick_(pick), fill_(fill) {}

 private:
  Projected Project(const Vector& p) const;
  int Mark(const Vector& p);
  int Segment(const Vector& a, const Vector& b);
  int Piece(const Projected& pa, const Projected& pb);
  void Faces(size_t corners, std::span<const Vector> points);

  ConstraintView view_;
  ViewCanvas* canvas_;
  std::optional<MvPoint> pick_;
  bool fill_;
  double hitDepth_ = INFINITY;
};

/// The view and way of drawing that a variant stands for.
enum class CnsDrawTarget { Viewport, ViewportGL, CameraView, CameraViewGL, Perspective };

/// Draws into a canvas; the perspective view also fills the planes' faces.
template <CnsDrawTarget kTarget>
class CnsViewDraw final : public MapConstraintDraw {
 public:
  CnsViewDraw(MrvI& scene, const ConstraintView& view, ViewCanvas& canvas)
      : MapConstraintDraw(scene, view, &canvas, std::nullopt, kTarget == CnsDrawTarget::Perspective) {}
};

/// Finds the constraint under a window point; the perspective view ranks it by HitDepth with the rest.
template <CnsDrawTarget kTarget>
class CnsViewPick final : public MapConstraintDraw {
 public:
  CnsViewPick(MrvI& scene, const ConstraintView& view, const MvPoint& pick)
      : MapConstraintDraw(scene, view, nullptr, pick, false) {}
};

// The variants of the 3-D viewports, the camera view and the perspective view.
using AdvCns3dvuDraw = CnsViewDraw<CnsDrawTarget::Viewport>;
using AdvCns3dvuGLDraw = CnsViewDraw<CnsDrawTarget::ViewportGL>;
using AdvCns3dvuTst = CnsViewPick<CnsDrawTarget::Viewport>;
using AdvCnsCamvuDraw = CnsViewDraw<CnsDrawTarget::CameraView>;
using AdvCnsCamvuGLDraw = CnsViewDraw<CnsDrawTarget::CameraViewGL>;
using AdvCnsCamvuTst = CnsViewPick<CnsDrawTarget::CameraView>;
using AdvCnsPerspDraw = CnsViewDraw<CnsDrawTarget::Perspective>;
using AdvCnsPerspTst = CnsViewPick<CnsDrawTarget::Perspective>;

/// A 3-D viewport's constraints, with the variant of its canvas.
void DrawViewportConstraints(ViewCanvas& canvas, MrvI& scene, const ConstraintView& view);
/// The camera view's, likewise.
void DrawCameraViewConstraints(ViewCanvas& canvas, MrvI& scene, const ConstraintView& view);
