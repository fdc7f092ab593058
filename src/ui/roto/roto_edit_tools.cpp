// Editing roto splines in the camera view while the roto panel is current: selecting and dragging control points,
// moving, turning and scaling a whole spline by its outline, adding points, killing keys and points with the right
// button, and making boxes and circles by dragging. Only splines of the view's shot act, and only while the view
// shows the active object. Positions are image units: x from -aspect to aspect, y from -1 at the top to 1.

#include <cmath>

#include "core/platform/input.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/camera/cam_picking.h"
#include "ui/camera/cam_view.h"
#include "ui/roto/roto_tools.h"
#include "widgets/cursors.h"

namespace {

// A press and release closer than this, in pixels, is a click and moves nothing.
constexpr double kDeadZone = 3;

// The high bit tells whether the key is down at the moment of the call, not when the mouse event
// was made. The tools read Alt this way.
bool Held(int key) { return GetAsyncKeyState(key) & 0x8000; }

// The roto panel's overlay gives these tools the mouse, over the views that show the active object.
bool Editing(const CamView& view) { return RotoOverlayInstalled(view.scene) && view.ShowsActiveObject(); }

// One hit test's answer. A `spline` of -1 means nothing was hit, so callers test it before they
// use the rest; `parameter` is the place on the outline where a new point goes in.
struct SplineHit {
  int spline = -1;
  int vertex = -1;  ///< -1 when only the outline was hit.
  double parameter = 0;
};

SplineHit HitAt(const CamView& view, const MvPoint& at) {
  SplineHit hit;
  hit.spline = HitTestRotoSpline(view, at, &hit.vertex, &hit.parameter);
  return hit;
}

// A spline with no stored lock value counts as unlocked.
bool IsLocked(const MrvI& scene, int spline) { return Db(scene).GetOr(0, SPLINE, spline, SPLINE_LOCK) != 0; }

// Only x is scaled: at aspect 1.5, a view position of (0.5, 0.2) becomes (0.75, 0.2). Distances
// and angles then measure the same in both directions.
MvPoint ImagePoint(const CamView& view, const MvPoint& at, double aspect) {
  const MvPoint uv = view.FromWindow(at);
  return {uv.x * aspect, uv.y};
}

// Rotates first, then scales. As y grows downwards, a positive angle turns clockwise on screen:
// (1, 0) by a quarter turn and factor 2 gives (0, 2), below the origin.
MvPoint Turned(const MvPoint& v, double angle, double factor) {
  const double c = std::cos(angle), s = std::sin(angle);
  return MvPoint{v.x * c - v.y * s, v.x * s + v.y * c} * factor;
}

class RotoSplineTool final : public CamTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    if (press.button != ToolButton::Left || !Editing(view)) return false;
    const SplineHit hit = HitAt(view, press.at);
    if (hit.spline < 0) return false;
    // Dragging a locked spline's outline is left to the tools below; adding a point to it is refused with a warning.
    return hit.vertex >= 0 || press.Shift() || RotoArmedCreate() == RotoCreateKind::ImportTracker ||
           !IsLocked(view.scene, hit.spline);
  }

  // Changes that need no dragging are finished here through Step. The others leave `hit_`, `down_`
  // and `mode_` for Drag and Release, which never hit-test again, so the edit stays on the pressed
  // spline wherever the pointer goes.
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    hit_ = HitAt(view, press.at);
    down_ = press.at;
    moved_ = false;
    const int s = hit_.spline, v = hit_.vertex;
    if (RotoArmedCreate() == RotoCreateKind::ImportTracker) {
      // The import asks with message boxes, which wait for the button to come up.
      mode_ = Mode::Import;
      // With Shift or Control, a press on the centre aims the import at the handle instead. No
      // transaction is opened yet; Release does that.
      importVertex_ = v == kSplineCentre && (press.Shift() || press.Control()) ? kSplineHandle : v;
      return ToolPress::Drag;
    }
    if (v < 0) {
      if (press.Shift())
        return Step(view, "Add spline point", [&] {
          InsertSplineVertex(scene, s, hit_.parameter);
          SetCurrentSpline(scene, s);
        });
      // Control with Alt has to be tested first, or Alt alone would match and the drag would only
      // scale.
      mode_ = press.Control() && Held(VK_MENU) ? Mode::ScaleRotate
              : Held(VK_MENU)                  ? Mode::Scale
              : press.Control()                ? Mode::Rotate
                                               : Mode::Translate;
      return StartDrag(view);
    }
    // These modifier cases come before the plain drag and return. A modifier on a point that none
    // of them covers falls through and drags as usual.
    if (v == kSplineCentre && (press.Shift() || press.Control()))
      return Step(view, "Deselect spline", [&] { Db(scene).Put(-1, SCENE, SCENE_SELSPLINE); });
    if (press.Shift() && v >= kFirstOutlineVertex)
      return Step(view, "Select spline point", [&] { SetVertexSelected(scene, s, v, true); });
    if (press.Control() && v >= kFirstOutlineVertex)
      return Step(view, "Toggle spline point selection",
                  [&] { SetVertexSelected(scene, s, v, !IsVertexSelected(scene, s, v)); });
    mode_ = Mode::Points;
    Db(scene).Begin();
    SetCurrentSpline(scene, s);
    // Pressing a point that is already selected keeps the selection, so the whole group can be
    // dragged. Pressing an unselected one makes it the only selected point.
    if (!IsVertexSelected(scene, s, v)) {
      for (int k = 0; k < SplineVertexCount(scene, s); ++k) SetVertexSelected(scene, s, k, false);
      SetVertexSelected(scene, s, v, true);
    }
    // The nested step starts after the selection is changed, so the SubCancel in each Drag takes
    // back the moved points but keeps the selection.
    Db(scene).SubStart();
    // Held as the outline drags hold it, so that losing the mouse takes the drag back.
    SetCapture(view.hwnd);
    Windows(scene).RedrawAll();
    return ToolPress::Drag;
  }

  void Drag(CamView& view, const ToolEvent& move) override {
    if (mode_ == Mode::Import) return;
    // Movement of 2 pixels both across and down still counts as a click, while 3 on either axis
    // starts the drag. After that `moved_` stays set, so the pointer can come back close to the
    // press and still move things.
    if (!moved_ && std::abs(move.at.x - down_.x) < kDeadZone && std::abs(move.at.y - down_.y) < kDeadZone) return;
    moved_ = true;
    MrvI& scene = view.scene;
    // Each move starts again from the geometry at the press, so the offsets below are whole
    // distances and don't add up from one move to the next.
    Db(scene).SubCancel();
    const int s = hit_.spline, frame = view.Frame();
    const double aspect = GetSplineAspect(scene, s);
    const MvPoint p = ImagePoint(view, move.at, aspect), d = ImagePoint(view, down_, aspect);
    if (mode_ == Mode::Points) {
      // Taken once before the loop, which moves the pressed point too. If that point is at (0.2,
      // 0.1) and the pointer at (0.5, 0.1), every selected point moves by (0.3, 0) and the group
      // keeps its shape.
      const MvPoint delta = p - GetSplineVertex(scene, s, hit_.vertex, frame);
      for (int k = 0; k < SplineVertexCount(scene, s); ++k) {
        if (IsVertexSelected(scene, s, k))
          SetSplineVertex(scene, s, k, frame, GetSplineVertex(scene, s, k, frame) + delta);
      }
      if (UiState(scene).key_all_roto) KeyAllVertices(scene, s, frame);
    } else {
      const MvPoint c = GetSplineVertex(scene, s, kSplineCentre, frame, true);
      if (mode_ == Mode::Translate) {
        // The offset is measured from the press, not from the centre, so the spline doesn't jump
        // to put its centre under the pointer.
        SetSplineVertex(scene, s, kSplineCentre, frame, c + (p - d), true, true);
      } else {
        // Turning and scaling write only the handle, as a changed offset from the centre; no
        // outline vertex is touched here.
        const MvPoint o = GetSplineVertex(scene, s, kSplineHandle, frame) - c;
        // A press exactly on the centre would divide by zero below, and a pointer on it would give
        // factor 0 and collapse the handle onto the centre. Both cases leave the handle as it was
        // at the press.
        const bool still = p == c || d == c;
        const double angle =
            still || mode_ == Mode::Scale ? 0 : std::atan2(p.y - c.y, p.x - c.x) - std::atan2(d.y - c.y, d.x - c.x);
        // With the press 0.2 from the centre and the pointer at 0.3, the factor is 1.5. The angle
        // needs no wrapping, because only its sine and cosine are used.
        const double factor = still || mode_ == Mode::Rotate ? 1 : Distance(p, c) / Distance(d, c);
        SetSplineVertex(scene, s, kSplineHandle, frame, c + Turned(o, angle, factor));
      }
    }
    Windows(scene).RedrawAll();
  }

  void Release(CamView& view, const ToolEvent&) override {
    MrvI& scene = view.scene;
    // The import took neither a transaction nor the capture at the press, so it opens its own here
    // and returns before ReleaseCapture. If it fails, the panel's button stays latched for another
    // try.
    if (mode_ == Mode::Import) {
      Db(scene).Begin();
      if (!ImportTrackerToVertex(scene, hit_.spline, importVertex_)) {
        Db(scene).Cancel();
      } else {
        SetCurrentSpline(scene, hit_.spline);
        Db(scene).Accept("Import Tracker");
        ReleaseRotoButton(scene);
      }
      Windows(scene).RedrawAll();
      return;
    }
    if (mode_ == Mode::Points) {
      // The press selected the centre only so that the drag would move it; left selected, it would
      // go along with later drags of other points.
      if (hit_.vertex == kSplineCentre) SetVertexSelected(scene, hit_.spline, kSplineCentre, false);
      Db(scene).Accept(moved_ ? "Drag spline points" : "Select spline points");
    } else {
      // Indexed by Mode, so the order must match the enumerators. The first entry stands for
      // Points, which is handled above, and Import has returned already.
      static constexpr const char* kNames[] = {"", "Translate spline", "Rotate spline", "Scale spline",
                                               "Scale and rotate spline"};
      Db(scene).Accept(moved_ ? kNames[int(mode_)] : "Select spline");
    }
    // The edit is accepted before the capture goes, since losing the mouse takes an open drag
    // back.
    ReleaseCapture();
    Windows(scene).RedrawAll();
  }

  // A double click on a control point gives every selected point of its spline the other handle type than the
  // clicked point has.
  bool DoubleClick(CamView& view, const ToolEvent& click) override {
    if (!Editing(view)) return false;
    const SplineHit hit = HitAt(view, click.at);
    if (hit.spline < 0 || hit.vertex < 0) return false;
    MrvI& scene = view.scene;
    // Read once before any point changes, so a mixed selection ends up all of one type. The
    // clicked point itself changes only if it is selected.
    const bool corner = !IsSplineCorner(scene, hit.spline, hit.vertex);
    Step(view, "Change spline handle type", [&] {
      for (int k = 0; k < SplineVertexCount(scene, hit.spline); ++k)
        if (IsVertexSelected(scene, hit.spline, k)) SetSplineCorner(scene, hit.spline, k, corner);
    });
    return true;
  }

  // Cancelling the outer transaction takes back the selection made at the press as well as the
  // movement. An import has nothing open before its release.
  void Cancel(CamView& view) override {
    if (mode_ == Mode::Import) return;
    Db(view.scene).Cancel();
    ReleaseCapture();
    Windows(view.scene).RedrawAll();
  }

  std::optional<int> Cursor(const CamView& view, const MvPoint& at, bool holding) const override {
    if (holding)
      return mode_ == Mode::Rotate                               ? kCursorRotate
             : mode_ == Mode::Translate || mode_ == Mode::Points ? kCursorMove
                                                                 : kCursorScale;
    if (!Editing(view)) return std::nullopt;
    const SplineHit hit = HitAt(view, at);
    if (hit.spline < 0 || IsLocked(view.scene, hit.spline)) return std::nullopt;
    // Shift adds a point only on the outline; on a control point it selects, so no special cursor
    // is offered there.
    if (Held(VK_SHIFT)) return hit.vertex < 0 ? std::optional(kCursorAddPoint) : std::nullopt;
    if (hit.vertex >= 0) return kCursorMove;
    return Held(VK_MENU) ? kCursorScale : Held(VK_CONTROL) ? kCursorRotate : kCursorMove;
  }

 private:
  // The values index the undo names in Release: Translate is 1 and ScaleRotate is 4. A new mode
  // needs its name at the same position.
  enum class Mode { Points, Translate, Rotate, Scale, ScaleRotate, Import };

  // Makes one undo step of `change`, which runs before this returns, so the callers' lambdas can
  // capture locals by reference. The result Done means that no drag follows.
  template <class Change>
  ToolPress Step(CamView& view, const char* name, Change change) {
    Db(view.scene).Begin();
    change();
    Db(view.scene).Accept(name);
    Windows(view.scene).RedrawAll();
    return ToolPress::Done;
  }

  // `hit_` and `mode_` must be set before this. The spline is made current ahead of SubStart, so
  // it stays current when Drag rolls back.
  ToolPress StartDrag(CamView& view) {
    MrvI& scene = view.scene;
    Db(scene).Begin();
    SetCurrentSpline(scene, hit_.spline);
    Db(scene).SubStart();
    SetCapture(view.hwnd);
    Windows(scene).RedrawAll();
    return ToolPress::Drag;
  }

  SplineHit hit_;
  int importVertex_ = -1;
  MvPoint down_{};
  bool moved_ = false;
  Mode mode_ = Mode::Points;
};

/// The right button on a control point kills keys, or with Shift the point.
class RotoKillTool final : public CamTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    return press.button == ToolButton::Right && Editing(view) && HitAt(view, press.at).vertex >= 0;
  }

  ToolPress Press(CamView& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    const SplineHit hit = HitAt(view, press.at);
    const int s = hit.spline, v = hit.vertex, frame = view.Frame();
    Db(scene).Begin();
    const char* name = "Kill spline key";
    // Vertices below kFirstOutlineVertex are not deleted.
    if (press.Shift()) {
      name = "Kill spline point";
      if (v >= kFirstOutlineVertex) DeleteSplineVertex(scene, s, v);
    } else if (UiState(scene).key_all_roto || IsVertexSelected(scene, s, v)) {
      if (UiState(scene).key_all_roto) name = "Kill all spline keys";
      for (int k = SplineVertexCount(scene, s) - 1; k >= 0; --k) {
        const bool chosen = UiState(scene).key_all_roto || IsVertexSelected(scene, s, k);
        if (chosen && IsVertexKeyed(scene, s, k, frame)) UnkeyVertex(scene, s, k, frame);
      }
    } else {
      UnkeyVertex(scene, s, v, frame);
    }
    Db(scene).Accept(name);
    Windows(scene).RedrawAll();
    return ToolPress::Done;
  }
};

/// With Box or Circle latched, a drag from empty image makes the layer between the press and the pointer.
class RotoShapeTool final : public CamTool {
 public:
  // Splines block the press only where the view shows the active object, since elsewhere the tools
  // above don't edit them.
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    const RotoCreateKind kind = RotoArmedCreate();
    return press.button == ToolButton::Left && RotoOverlayInstalled(view.scene) &&
           (kind == RotoCreateKind::Box || kind == RotoCreateKind::Circle) &&
           (!view.ShowsActiveObject() || HitAt(view, press.at).spline < 0);
  }

  ToolPress Press(CamView& view, const ToolEvent& press) override {
    // The kind is kept for the whole drag, so Make and the undo name in Release don't depend on
    // the button's later state.
    box_ = RotoArmedCreate() == RotoCreateKind::Box;
    down_ = ImagePoint(view, press.at, Shots(view.scene).GetShotAspect(view.shotIndex));
    Db(view.scene).Begin();
    Make(view, down_);
    SetCapture(view.hwnd);
    // Windows counts these calls, so this one hide must be matched by exactly one show, which End
    // makes after either a release or a cancel.
    ShowCursor(false);
    return ToolPress::Drag;
  }

  void Drag(CamView& view, const ToolEvent& move) override {
    const MvPoint p = ImagePoint(view, move.at, Shots(view.scene).GetShotAspect(view.shotIndex));
    if (p == last_) return;
    // The last shape is thrown away with its whole transaction and a new one is made from the
    // press to the pointer. Without this, each move would leave another spline behind.
    Db(view.scene).Cancel();
    Db(view.scene).Begin();
    Make(view, p);
  }

  void Release(CamView& view, const ToolEvent&) override {
    Db(view.scene).Accept(box_ ? "Create Spline Box" : "Create Spline Circle");
    End(view);
    ReleaseRotoButton(view.scene);
  }

  // Unlike Release, this leaves the Box or Circle button latched, so the next drag can try again.
  void Cancel(CamView& view) override {
    Db(view.scene).Cancel();
    End(view);
  }

 private:
  void Make(CamView& view, const MvPoint& p) {
    MrvI& scene = view.scene;
    last_ = p;
    // This is inside the transaction that Drag cancels, so it is repeated for each remade shape.
    view.MakeObjectActive();
    const SplineCreateRequest request{box_ ? SplineCreateRequest::Rectangle : SplineCreateRequest::Circle, down_, p};
    SetCurrentSpline(scene, NewSpline(scene, view.shotIndex, request));
    Windows(scene).RedrawAll();
  }

  void End(CamView& view) {
    ReleaseCapture();
    ShowCursor(true);
    Windows(view.scene).RedrawAll();
  }

  bool box_ = true;
  MvPoint down_{}, last_{};
};

}  // namespace

// The tool classes are local to this file, so the rest of the program gets them through these
// functions, as plain CamTool objects that the caller owns.
std::unique_ptr<CamTool> MakeRotoSplineTool() { return std::make_unique<RotoSplineTool>(); }
std::unique_ptr<CamTool> MakeRotoKillTool() { return std::make_unique<RotoKillTool>(); }
std::unique_ptr<CamTool> MakeRotoShapeTool() { return std::make_unique<RotoShapeTool>(); }
