// The solved geometric constraints in any view that maps the scene through a Map3D: the 3-D viewports, the
// perspective view and the camera view. One traversal draws them or finds the one under a window point; each view and
// job has its variant, constructed for one pass, whose FindHit draws (answering -1) or picks.
#pragma once

#include <optional>

#include "core/math/vector.h"
#include "engine/constraints/cns_draw.h"
#include "engine/raster/map3d.h"
#include "engine/raster/persp_hit.h"

class MrvI;
class ViewCanvas;

/// Where the views draw the constraints: the mapping, set up for the frame with the identity model, and the camera
/// whose position the far shapes are drawn around (-1: the active object's).
struct ConstraintView {
  const Map3D& map;
  int frame = 0;
  int hostCamera = -1;
};

/// The view and way of drawing that a variant stands for.
enum class CnsDrawTarget { Viewport, ViewportGL, CameraView, CameraViewGL, Perspective };

/// What the variants of the 3-D viewports and the camera view share, and the perspective view's drawing: with a
/// canvas it draws outlines and corner marks (and in the perspective view the planes' faces); with a pick point it
/// finds the first shown constraint, in index order, whose graphic passes within the "Line hit tolerance" of it, in
/// whole pixels.
class MapConstraintDraw : public AdvCnsDrawCallback {
 public:
  bool IsHitTest() const override { return pick_.has_value(); }
  int HostCamera() const override;
  int Frame() const override { return view_.frame; }
  int DrawPrimitive(CnsPrimitive kind, std::span<const Vector> points) override;

 protected:
  MapConstraintDraw(MrvI& scene, const ConstraintView& view, ViewCanvas* canvas, std::optional<MvPoint> pick,
                    CnsDrawTarget target)
      : AdvCnsDrawCallback(scene), view_(view), canvas_(canvas), pick_(pick), target_(target) {}

 private:
  Projected Project(const Vector& p) const;
  int Mark(const Vector& p);
  int Segment(const Vector& a, const Vector& b);
  int Piece(const Projected& pa, const Projected& pb);
  void Faces(size_t corners, std::span<const Vector> points);

  ConstraintView view_;
  ViewCanvas* canvas_;
  std::optional<MvPoint> pick_;
  CnsDrawTarget target_;
};

/// Draws into a canvas; the perspective view also fills the planes' faces.
template <CnsDrawTarget kTarget>
class CnsViewDraw final : public MapConstraintDraw {
 public:
  CnsViewDraw(MrvI& scene, const ConstraintView& view, ViewCanvas& canvas)
      : MapConstraintDraw(scene, view, &canvas, std::nullopt, kTarget) {}
};

/// Finds the constraint under a window point in a 3-D viewport or the camera view.
template <CnsDrawTarget kTarget>
class CnsViewPick final : public MapConstraintDraw {
 public:
  CnsViewPick(MrvI& scene, const ConstraintView& view, const MvPoint& pick)
      : MapConstraintDraw(scene, view, nullptr, pick, kTarget) {}
};

/// The perspective view's pick: every primitive of every shown constraint, the planes' faces included, goes to the
/// view's hit record with `kind` and the constraint as its item, so that the nearest of all that the view shows is
/// picked. FindHit itself answers -1.
class CnsPerspectivePick final : public AdvCnsDrawCallback {
 public:
  CnsPerspectivePick(MrvI& scene, const ConstraintView& view, const MvPoint& mouse, double tolerance, int kind,
                     PerspHit& hit)
      : AdvCnsDrawCallback(scene), view_(view), mouse_(mouse), tolerance_(tolerance), kind_(kind), hit_(hit) {}
  bool IsHitTest() const override { return true; }
  int HostCamera() const override;
  int Frame() const override { return view_.frame; }
  int DrawPrimitive(CnsPrimitive kind, std::span<const Vector> points) override;

 private:
  ConstraintView view_;
  MvPoint mouse_;
  double tolerance_;
  int kind_;
  PerspHit& hit_;
};

// The variants of the 3-D viewports, the camera view and the perspective view.
using AdvCns3dvuDraw = CnsViewDraw<CnsDrawTarget::Viewport>;
using AdvCns3dvuGLDraw = CnsViewDraw<CnsDrawTarget::ViewportGL>;
using AdvCns3dvuTst = CnsViewPick<CnsDrawTarget::Viewport>;
using AdvCnsCamvuDraw = CnsViewDraw<CnsDrawTarget::CameraView>;
using AdvCnsCamvuGLDraw = CnsViewDraw<CnsDrawTarget::CameraViewGL>;
using AdvCnsCamvuTst = CnsViewPick<CnsDrawTarget::CameraView>;
using AdvCnsPerspDraw = CnsViewDraw<CnsDrawTarget::Perspective>;
using AdvCnsPerspTst = CnsPerspectivePick;

/// A 3-D viewport's constraints, with the variant of its canvas.
void DrawViewportConstraints(ViewCanvas& canvas, MrvI& scene, const ConstraintView& view);
/// The camera view's, likewise.
void DrawCameraViewConstraints(ViewCanvas& canvas, MrvI& scene, const ConstraintView& view);
