// The orthographic viewports: grid, world axes, meshes, lights, the solved points of every tracker at the current
// frame, and each camera's solved path with its position at the current frame. One drawing routine serves OpenGL and
// the device context, through the view's canvas.

#include "ui/viewports/viewport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/platform/ids/command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/raster/map3d.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/mrvi.h"
#include "ui/gl/light_drawing.h"
#include "ui/gl/mesh_drawing.h"
#include "ui/gl/view_canvas.h"
#include "ui/gl/view_surface.h"
#include "ui/solver/coordinate_pick.h"
#include "ui/window/features.h"
#include "ui/window/pane_kinds.h"
#include "widgets/widget.h"

namespace {

// ln 2 / 2: a wheel step of 120 zooms by the square root of two.
constexpr double kWheelZoomPerStep = 0.3465735614299774;
constexpr double kFillFraction = 0.9;
constexpr int kMarkRadius = 4;
constexpr int kPickRadius = 8, kClickSlop = 3;  // pixels
// The single-precision tenth, so that spacings below 1 match the stored view settings' arithmetic.
constexpr double kTenth = 0.10000000149011612;

struct Bounds {
  double minA = std::numeric_limits<double>::max(), maxA = -std::numeric_limits<double>::max();
  double minU = std::numeric_limits<double>::max(), maxU = -std::numeric_limits<double>::max();
  bool Empty() const { return minA > maxA; }
  void Add(const MvPoint& p) {
    minA = std::min(minA, p.x), maxA = std::max(maxA, p.x);
    minU = std::min(minU, p.y), maxU = std::max(maxU, p.y);
  }
};

MvPoint Project(const ViewportAxes& axes, const Vector& world) {
  return {axes.acrossSign * world[axes.across], axes.upSign * world[axes.up]};
}

bool IsCamera(MrvI& scene, int object) { return scene.GetObjCamera(object) == object; }

/// The object's solved positions over its shot, frame by frame; a frame without one breaks the path.
template <typename Visit>
void ForEachPathPoint(MrvI& scene, int object, Visit visit) {
  const int shot = scene.GetObjShot(object);
  if (shot < 0 || shot >= scene.Count(SHOT)) return;
  for (int frame = scene.GetShotStart(shot); frame <= scene.GetShotEnd(shot); ++frame) {
    Transform placement;
    const bool solved = scene.GetObjSolveTransform(object, frame, placement) >= KEY_VALID;
    visit(frame, solved, placement.t);
  }
}

template <typename Visit>
void ForEachSolvedPoint(MrvI& scene, int frame, Visit visit) {
  for (int tracker = 0; tracker < scene.Count(TRACKER); ++tracker)
    if (const auto world = scene.GetTkSolvedWorld(tracker, frame)) visit(tracker, *world);
}

class Viewport : public Widget {
 public:
  Viewport(MrvI& scene, PaneKind kind, HWND parent) : Widget("Viewport", parent), scene_(scene) {
    mapping_.axes = AxesOf(kind);
    surface_ = std::make_unique<ViewSurface>(window, scene.openGLViewports);
  }

  void ResizeEvent(SizeEvent&) override {
    // The visible world width stays as it was.
    const IPoint size = Size();
    const double perPixel = mapping_.pixelsPerUnit / std::max(mapping_.width, 1);
    if (mapping_.width > 0) mapping_.pixelsPerUnit = perPixel * std::max(size.x, 1);
    mapping_.width = size.x, mapping_.height = size.y;
    Invalidate();
  }

  void Paint() {
    const IPoint size = Size();
    mapping_.width = size.x, mapping_.height = size.y;
    surface_->Paint(UiColor::View3DBackground, [&](ViewCanvas& canvas) {
      DrawGrid(canvas);
      DrawMeshesAndLights(canvas);
      DrawPoints(canvas);
      DrawCameras(canvas);
      if (drag_ == Drag::Lasso) canvas.MarchingAnts(lasso_);
      canvas.SetColor(UiColor::ViewportLabels);
      canvas.Text({4, 4}, mapping_.axes.name);
    });
  }

  void MouseWheelEvent(WheelEvent& event) override {
    WheelZoom(mapping_, event.delta, event.pos.x, event.pos.y);
    Invalidate();
  }
  // The middle button pans. The left button picks the tracker of a three-point set-up while one runs; otherwise a
  // click selects, and a drag from empty space lassoes trackers.
  void MousePressEvent(MouseEvent& event) override {
    if (event.Middle()) {
      drag_ = Drag::Pan;
      panFrom_ = event.pos;
      SetCapture(window);
    } else if (event.Left() && drag_ == Drag::None) {
      drag_ = Drag::Press;
      lasso_.clear();
      SetCapture(window);
    }
  }
  void MouseMoveEvent(MouseEvent& event) override {
    if (drag_ == Drag::Pan) {
      mapping_.centerAcross -= (event.pos.x - panFrom_.x) / mapping_.pixelsPerUnit;
      mapping_.centerUp += (event.pos.y - panFrom_.y) / mapping_.pixelsPerUnit;
      panFrom_ = event.pos;
      Invalidate();
      return;
    }
    if (drag_ == Drag::Press) {
      const IPoint moved = event.pos - event.pressPos;
      if (std::abs(moved.x) <= kClickSlop && std::abs(moved.y) <= kClickSlop) return;
      if (CoordSetupStep(scene_) != CoordinateStep::Off || TrackerAt(event.pressPos) >= 0) return;
      drag_ = Drag::Lasso;
      lasso_ = {MvPoint(event.pressPos.x, event.pressPos.y)};
    }
    if (drag_ == Drag::Lasso) {
      lasso_.push_back(MvPoint(event.pos.x, event.pos.y));
      Invalidate();
    }
  }
  void MouseReleaseEvent(MouseEvent& event) override {
    const Drag ended = drag_;
    if (ended == Drag::None || (ended == Drag::Pan) != event.Middle()) return;
    drag_ = Drag::None;
    ReleaseCapture();
    if (ended == Drag::Lasso) return SelectInLasso(event.Shift());
    if (ended == Drag::Press) Click(event.pos, event.Shift());
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_PAINT) {
      Paint();
      return 0;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDM_VPT_ZOOM2FILL) {
      ZoomToFill(scene_, mapping_);
      Invalidate();
      return 0;
    }
    if (message == WM_VIEWWHEEL) {
      WheelZoom(mapping_, int16_t(HIWORD(wParam)), int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)));
      Invalidate();
      return 1;
    }
    return Widget::WindowProc(message, wParam, lParam);
  }

 private:
  /// The nearest solved tracker within the pick radius, or -1.
  int TrackerAt(IPoint at) {
    int nearest = -1;
    double best = kPickRadius * kPickRadius;
    ForEachSolvedPoint(scene_, scene_.CurrentFrame(), [&](int tracker, const Vector& world) {
      const MvPoint p = mapping_.ToWindow(world);
      const double distance = (p.x - at.x) * (p.x - at.x) + (p.y - at.y) * (p.y - at.y);
      if (distance <= best) best = distance, nearest = tracker;
    });
    return nearest;
  }

  void Click(IPoint at, bool shift) {
    const int tracker = TrackerAt(at);
    if (CoordSetupStep(scene_) != CoordinateStep::Off) {
      if (tracker >= 0) PickCoordinateTracker(scene_, tracker);
      return Invalidate();
    }
    scene_.Begin();
    const char* name = "Deselect in viewport";
    if (tracker >= 0 && shift) {
      scene_.SetTkSelected(tracker, !scene_.IsTkSelected(tracker));
      name = "Toggle tracker selection";
    } else if (tracker >= 0 && scene_.delete_trk_mode) {
      const int list[] = {tracker};
      DeleteTrackers(scene_, list);
      name = "Delete tracker";
    } else if (tracker >= 0) {
      scene_.ClearTkSelection();
      scene_.SetTkSelected(tracker);
      name = "Select tracker";
    } else {
      scene_.ClearTkSelection();
    }
    scene_.Accept(name);
    scene_.RedrawAll();
  }

  /// The solved points inside the lasso become the selection, or join it with Shift.
  void SelectInLasso(bool shift) {
    scene_.Begin();
    if (!shift) scene_.ClearTkSelection();
    const bool closed = lasso_.size() >= 3;
    if (closed)
      ForEachSolvedPoint(scene_, scene_.CurrentFrame(), [&](int tracker, const Vector& world) {
        if (Inside(lasso_, mapping_.ToWindow(world))) scene_.SetTkSelected(tracker);
      });
    scene_.Accept(closed ? "Lasso Selection" : "Clear Selection");
    lasso_.clear();
    scene_.RedrawAll();
  }

  /// Even-odd rule.
  static bool Inside(const std::vector<MvPoint>& polygon, MvPoint p) {
    bool inside = false;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
      const MvPoint &a = polygon[i], &b = polygon[j];
      if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
  }

  IPoint ToPixel(const Vector& world) const {
    const MvPoint p = mapping_.ToWindow(world);
    return {int(std::lround(p.x)), int(std::lround(p.y))};
  }

  void DrawGrid(ViewCanvas& canvas) {
    const double spacing = GridSpacing(mapping_.pixelsPerUnit);
    for (const auto& [step, color] :
         {std::pair{spacing, UiColor::View3DGridLines}, {spacing * 10, UiColor::View3DMajorGridLines}}) {
      const MvPoint low = mapping_.FromWindow(0, mapping_.height), high = mapping_.FromWindow(mapping_.width, 0);
      if ((high.x - low.x) / step > mapping_.width || (high.y - low.y) / step > mapping_.height) continue;
      canvas.SetColor(color);
      for (double a = std::ceil(low.x / step) * step; a <= high.x; a += step) {
        const int x = int(std::lround(mapping_.width / 2 + (a - mapping_.centerAcross) * mapping_.pixelsPerUnit));
        canvas.Line(IPoint{x, 0}, IPoint{x, mapping_.height});
      }
      for (double u = std::ceil(low.y / step) * step; u <= high.y; u += step) {
        const int y = int(std::lround(mapping_.height / 2 - (u - mapping_.centerUp) * mapping_.pixelsPerUnit));
        canvas.Line(IPoint{0, y}, IPoint{mapping_.width, y});
      }
    }
    const IPoint origin = ToPixel({});
    canvas.SetColor(UiColor::View3D3DAxes);
    canvas.Line(IPoint{origin.x, 0}, IPoint{origin.x, mapping_.height});
    canvas.Line(IPoint{0, origin.y}, IPoint{mapping_.width, origin.y});
  }

  void DrawMeshesAndLights(ViewCanvas& canvas) {
    Map3DVpt map = ViewportMap(mapping_);
    map.Setup();
    const int frame = scene_.CurrentFrame();
    DrawMeshes(canvas, scene_, frame, map);
    map.Setup();
    for (int light = 0; light < scene_.Count(LITE); ++light) DrawLight(canvas, scene_, light, frame, map);
  }

  void DrawPoints(ViewCanvas& canvas) {
    const auto selected = scene_.SelectedTrackers();
    ForEachSolvedPoint(scene_, scene_.CurrentFrame(), [&](int tracker, const Vector& world) {
      const bool isSelected = std::ranges::find(selected, tracker) != selected.end();
      canvas.SetColor(isSelected                                             ? UiColor::View3DSelectedTrackers
                      : scene_.GetTkObject(tracker) == scene_.ActiveObject() ? UiColor::View3DTrackers
                                                                             : UiColor::View3DOtherTrackers);
      canvas.Cross(ToPixel(world), kMarkRadius);
    });
  }

  void DrawCameras(ViewCanvas& canvas) {
    for (int object = 0; object < scene_.Count(OBJECT); ++object) {
      // A point and a flag rather than an optional, which g++ 12 at -O2 takes for uninitialised.
      IPoint previous{};
      bool joined = false;
      canvas.SetColor(UiColor::PerspCameraObjectPaths);
      ForEachPathPoint(scene_, object, [&](int, bool solved, const Vector& position) {
        if (!solved) {
          joined = false;
          return;
        }
        const IPoint p = ToPixel(position);
        if (joined) canvas.Line(previous, p);
        previous = p;
        joined = true;
      });
      Transform now;
      if (scene_.GetObjSolveTransform(object, scene_.CurrentFrame(), now) < KEY_VALID) continue;
      const IPoint p = ToPixel(now.t);
      canvas.SetColor(object == scene_.ActiveObject() ? UiColor::View3DSelectedCamObj : UiColor::View3DObject);
      canvas.Square(p, kMarkRadius);
      // The viewing direction, the camera's -Z, a short stroke in the view's plane.
      const Vector ahead = now.t - now.row[2] * (12 / mapping_.pixelsPerUnit);
      if (IsCamera(scene_, object)) canvas.Line(p, ToPixel(ahead));
    }
  }

  MrvI& scene_;
  std::unique_ptr<ViewSurface> surface_;
  ViewportMapping mapping_;
  enum class Drag { None, Pan, Press, Lasso };
  Drag drag_ = Drag::None;
  IPoint panFrom_;
  std::vector<MvPoint> lasso_;  ///< window pixels
};

void RegisterViewports() {
  RegisterPaneView({PaneKind::ViewportTop, PaneKind::ViewportBottom, PaneKind::ViewportLeft, PaneKind::ViewportRight,
                    PaneKind::ViewportFront, PaneKind::ViewportBack},
                   CreateViewportPane);
}
const Feature kViewportFeature(RegisterViewports);

}  // namespace

ViewportAxes AxesOf(PaneKind kind) {
  switch (kind) {
    case PaneKind::ViewportBottom: return {0, 1, 1, -1, "Bottom"};
    case PaneKind::ViewportLeft: return {1, 2, -1, 1, "Left"};
    case PaneKind::ViewportRight: return {1, 2, 1, 1, "Right"};
    case PaneKind::ViewportFront: return {0, 2, 1, 1, "Front"};
    case PaneKind::ViewportBack: return {0, 2, -1, 1, "Back"};
    default: return {0, 1, 1, 1, "Top"};
  }
}

MvPoint ViewportMapping::ToWindow(const Vector& world) const {
  const MvPoint p = Project(axes, world);
  // The centre is the pixel at the halves of the size, rounded down, as in every viewport projection.
  return {width / 2 + (p.x - centerAcross) * pixelsPerUnit, height / 2 - (p.y - centerUp) * pixelsPerUnit};
}

MvPoint ViewportMapping::FromWindow(double x, double y) const {
  return {centerAcross + (x - width / 2) / pixelsPerUnit, centerUp - (y - height / 2) / pixelsPerUnit};
}

void ZoomToFill(MrvI& scene, ViewportMapping& mapping) {
  Bounds bounds;
  ForEachSolvedPoint(scene, scene.CurrentFrame(),
                     [&](int, const Vector& world) { bounds.Add(Project(mapping.axes, world)); });
  for (int object = 0; object < scene.Count(OBJECT); ++object)
    ForEachPathPoint(scene, object, [&](int, bool solved, const Vector& position) {
      if (solved) bounds.Add(Project(mapping.axes, position));
    });
  if (bounds.Empty()) bounds.Add({});
  if (bounds.minA == bounds.maxA && bounds.minU == bounds.maxU) bounds.Add({});
  mapping.centerAcross = (bounds.minA + bounds.maxA) / 2;
  mapping.centerUp = (bounds.minU + bounds.maxU) / 2;
  const int width = std::max(mapping.width, 1), height = std::max(mapping.height, 1);
  double unitsPerPixel = std::max((bounds.maxA - bounds.minA) / width, (bounds.maxU - bounds.minU) / height);
  if (unitsPerPixel == 0) unitsPerPixel = 1000.0 / std::min(width, height);
  mapping.pixelsPerUnit = kFillFraction / unitsPerPixel;
}

void WheelZoom(ViewportMapping& mapping, int delta, int x, int y) {
  const double before = mapping.pixelsPerUnit;
  const double after = before * std::exp(delta * kWheelZoomPerStep / 120);
  if (x < 0 || x >= mapping.width) x = mapping.width / 2;
  if (y < 0 || y >= mapping.height) y = mapping.height / 2;
  const double shift = 1 / before - 1 / after;
  mapping.centerAcross += (x - mapping.width / 2) * shift;
  mapping.centerUp -= (y - mapping.height / 2) * shift;
  mapping.pixelsPerUnit = after;
}

Map3DVpt ViewportMap(const ViewportMapping& mapping) {
  const ViewportAxes& axes = mapping.axes;
  const int depth = 3 - axes.across - axes.up;
  Transform viewFromWorld;
  for (int i = 0; i < 3; ++i) viewFromWorld.row[i] = {};
  viewFromWorld.row[axes.across][0] = axes.acrossSign;
  viewFromWorld.row[axes.up][1] = axes.upSign;
  // The third view axis completes a right-handed frame, so that the view looks along its -z.
  viewFromWorld.row[depth][2] = 1;
  if (viewFromWorld.Determinant() < 0) viewFromWorld.row[depth][2] = -1;
  return Map3DVpt(viewFromWorld, {mapping.centerAcross, mapping.centerUp}, mapping.pixelsPerUnit,
                  {mapping.width, mapping.height});
}

double GridSpacing(double pixelsPerUnit) {
  const double tenPixels = 10 / pixelsPerUnit;
  double spacing = 1;
  if (tenPixels > 1) {
    spacing = 10;
    while (spacing < tenPixels) spacing *= 10;
  } else {
    while (tenPixels < spacing * kTenth) spacing *= kTenth;
  }
  return spacing;
}

HWND CreateViewportPane(const PaneRequest& request) {
  auto* view = new Viewport(request.scene, request.kind, request.parent);
  const RECT& r = request.rect;
  view->SetGeometry({r.right - r.left, r.bottom - r.top}, {r.left, r.top});
  ShowWindow(view->window, SW_SHOW);
  return view->window;
}
