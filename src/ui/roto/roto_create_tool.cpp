// Making a roto spline by clicks in the camera view, while the roto panel's Create button is latched: the first
// click places the centre and captures the mouse, each further click an outline point, a point follows the pointer in
// between, and a right click ends it. The whole of it is one undo step; a spline with too few points leaves none.
// Losing the capture, another room, tool or command, or the view closing ends it as the right click would.

#include "core/platform/input.h"
#include "engine/roto/splines.h"
#include "scene/db/open_edit.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/camera/cam_picking.h"
#include "ui/camera/cam_view.h"
#include "ui/roto/roto_tools.h"

namespace {

class RotoCreateTool final : public CamTool, OpenEdit {
 public:
  // A view that closes ends its spline as a right click would; its capture goes with its window.
  ~RotoCreateTool() override {
    window_ = nullptr;
    if (scene_ && HoldsOpenEdit(Db(*scene_), *this)) Finish(*scene_);
  }

  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    if (spline_ >= 0 && HoldsOpenEdit(Db(view.scene), *this))
      return press.button == ToolButton::Left || press.button == ToolButton::Right;
    // A press on a spline of the active object edits that spline instead (roto_edit_tools.cpp).
    return press.button == ToolButton::Left && RotoArmedCreate() == RotoCreateKind::Clicks &&
           RotoOverlayInstalled(view.scene) && (!view.ShowsActiveObject() || HitTestRotoSpline(view, press.at) < 0);
  }

  ToolPress Press(CamView& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    if (press.button == ToolButton::Right) {
      if (Making(view)) Finish(scene);
      return ToolPress::Done;
    }
    const MvPoint p = SplinePoint(view, press.at);
    if (!Making(view)) {
      Db(scene).Begin();
      view.MakeObjectActive();
      spline_ = NewSpline(scene, view.shotIndex, {});
      SetCurrentSpline(scene, spline_);
      SetSplineVertex(scene, spline_, kSplineCentre, 0, p);
      if (view.Frame() != 0) SetSplineVertex(scene, spline_, kSplineCentre, view.Frame(), p);
      ShowCursor(false);
      scene_ = &view.scene;
      window_ = view.hwnd;
      HoldOpenEdit(Db(scene), *this);
      SetCapture(view.hwnd);
    } else {
      Db(scene).SubCancel();
      AddPoint(view, p);
    }
    last_ = p;
    Db(scene).SubStart();
    Windows(scene).RedrawAll();
    return ToolPress::Done;
  }

  bool Hover(CamView& view, const ToolEvent& move) override {
    if (!Making(view)) return false;
    const MvPoint p = SplinePoint(view, move.at);
    if (p == last_) return true;
    last_ = p;
    Db(view.scene).SubCancel();
    AddPoint(view, p);
    Windows(view.scene).RedrawAll();
    return true;
  }

  // A double click while the spline is made turns the last clicked point into a corner (or back into a smooth
  // point), and the points that follow take the other kind.
  bool DoubleClick(CamView& view, const ToolEvent&) override {
    if (!Making(view)) return false;
    MrvI& scene = view.scene;
    Db(scene).SubCancel();
    const int n = SplineVertexCount(scene, spline_);
    if (n > 2) SetSplineCorner(scene, spline_, n - 1, !IsSplineCorner(scene, spline_, n - 1));
    Db(scene).SubStart();
    RotoNewPointCorner() = !RotoNewPointCorner();
    Windows(scene).RedrawAll();
    return true;
  }

  void CaptureLost(CamView& view) override {
    if (Making(view)) Finish(view.scene);
  }

 private:
  // Another room, tool or command ends the spline.
  void Close(Scene&) override {
    if (spline_ >= 0 && scene_) Finish(*scene_);
  }

  // Whether a spline is being made; one whose transaction something else ended is forgotten.
  bool Making(CamView& view) {
    if (spline_ >= 0 && !HoldsOpenEdit(Db(view.scene), *this)) End(view.scene);
    return spline_ >= 0;
  }

  static MvPoint SplinePoint(const CamView& view, const MvPoint& at) {
    const MvPoint uv = view.FromWindow(at);
    return {uv.x * Shots(view.scene).GetShotAspect(view.shotIndex), uv.y};
  }

  void AddPoint(CamView& view, const MvPoint& p) {
    MrvI& scene = view.scene;
    const int vertex = AddSplineVertex(scene, spline_);
    if (vertex < 0) return;
    SetSplineVertex(scene, spline_, vertex, view.Frame(), p);
    SetSplineCorner(scene, spline_, vertex, RotoNewPointCorner());
  }

  // The right click, or the end of the capture: the point that follows the pointer counts towards the fewest.
  void Finish(MrvI& scene) {
    LetGoOpenEdit(Db(scene), *this);
    if (SplineVertexCount(scene, spline_) < kFewestSplinePoints) {
      Db(scene).Cancel();
    } else {
      Db(scene).SubCancel();  // The point that followed the pointer.
      Db(scene).Accept("Create spline");
    }
    ReleaseRotoButton(scene);
    End(scene);
  }

  void End(MrvI& scene) {
    spline_ = -1;
    ShowCursor(true);
    // Letting go of the capture comes back here as its loss, which then finds nothing being made.
    if (window_ && GetCapture() == window_) ReleaseCapture();
    window_ = nullptr;
    Windows(scene).RedrawAll();
  }

  int spline_ = -1;
  MvPoint last_{};
  MrvI* scene_ = nullptr;
  HWND window_ = nullptr;  ///< the view that holds the capture while a spline is made
};

}  // namespace

std::unique_ptr<CamTool> MakeRotoCreateTool() { return std::make_unique<RotoCreateTool>(); }
