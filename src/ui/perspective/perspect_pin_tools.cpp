// Pins in a view locked to a camera: "Create/edit pins" puts a pin on the mesh surface under a press and drags its
// target to where that point is seen in the footage; after every step the pin fit (engine/solve/pin_mesh.h) places
// the mesh, its host, the camera or the scene. Shift slides a pin's point over the surface; Control deletes a pin. The
// pin commands toggle what the fit may change, cycle what it moves, jump to the pins' frame and re-pin, and null the
// pins' errors. Pins are drawn over everything, only in this mode, at their frame, through their shot's camera.

#include <cmath>

#include "core/base/log.h"
#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_pins.h"
#include "engine/mesh/mesh_queries.h"
#include "engine/solve/pin_mesh.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "ui/gl/view_canvas.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_mode_tool.h"

namespace {

// The cross-hair around a pin's target, in units of 7.5 pixels: a gap of one unit, arms reaching 3.5 units out, the
// arrows' bases 1.5 units wide.
constexpr double kPinUnit = 7.5, kPinGap = kPinUnit, kPinReach = 3.5 * kPinUnit, kPinHalfBase = 0.75 * kPinUnit;

struct PinRef {
  int mesh = -1, pin = -1;
};

/// The camera a locked view looks through, its placement and the image units of window points.
struct PinEye {
  explicit PinEye(const Perspect& view) : PinEye(view, view.Frame()) {}
  PinEye(const Perspect& view, int frame) : view(view), frame(frame) {
    MrvI& scene = view.scene;
    camera = view.LockedCamera();
    if (camera < 0) return;
    shot = Objects(scene).GetObjShot(camera);
    aspect = Shots(scene).GetShotAspect(shot);
    Objects(scene).GetObjTransform(camera, frame, worldFromCamera);
    fov = Objects(scene).GetObjFOV(camera, frame);
  }
  /// The image position of a window point.
  std::optional<MvPoint> ImageAt(const MvPoint& at) const {
    Vector origin, direction;
    view.RayAtPixel(at, origin, direction);
    return ProjectPin(UnrotateDirection(direction, worldFromCamera), fov, aspect);
  }
  /// The window point of an image position.
  std::optional<MvPoint> WindowAt(const MvPoint& image) const {
    const double f = 1 / std::tan(fov / 2);
    // The inverse of ProjectPin, which the pin fit uses, so the cross-hair stands where the fit puts the target.
    const Vector inCamera{image.x / f, -image.y / (f * aspect), -1};
    return view.ToWindow(TransformPoint(inCamera * view.nearDistance * 2, worldFromCamera));
  }
  /// Whether a mesh's pins belong to this camera's image at this frame.
  bool Shows(int mesh) const {
    return camera >= 0 && GetPinShot(view.scene, mesh) == shot &&
           Db(view.scene).Get<int>(MESH, mesh, MESH_PIN_FRAME) == frame;
  }

  const Perspect& view;
  int frame = 0, camera = -1, shot = -1;
  double aspect = 1, fov = 0.8;
  Transform worldFromCamera;
};

MvPoint PinTarget(const MrvI& scene, PinRef ref) {
  return Db(scene).Get<MvPoint>(MESH, ref.mesh, MESH_PIN_UVS, ref.pin);
}
Vector PinPoint(const MrvI& scene, PinRef ref) {
  return Db(scene).Get<Vector>(MESH, ref.mesh, MESH_PIN_POINTS, ref.pin);
}

/// A pin's cross-hair around its target's window point: four arrows pointing at it, or four lines.
struct CrossHair {
  std::vector<MvPoint> triangles, lines;
};
CrossHair PinCrossHair(const MvPoint& t, bool asLines) {
  CrossHair shape;
  for (const MvPoint axis : {MvPoint{1, 0}, MvPoint{0, 1}, MvPoint{-1, 0}, MvPoint{0, -1}}) {
    if (asLines) {
      shape.lines.insert(shape.lines.end(), {t + axis * kPinGap, t + axis * kPinReach});
      continue;
    }
    const MvPoint side{-axis.y, axis.x};
    const MvPoint tip = t + axis * kPinGap, left = t + axis * kPinReach + side * kPinHalfBase,
                  right = t + axis * kPinReach - side * kPinHalfBase;
    shape.triangles.insert(shape.triangles.end(), {tip, left, right});
    shape.lines.insert(shape.lines.end(), {tip, left, left, right, right, tip});
  }
  return shape;
}

/// The pins the mode shows: those of the selected meshes pinned at this frame in the locked camera's shot.
template <class Each>
void ForEachShownPin(const Perspect& view, const PinEye& eye, Each each) {
  if (!view.InMode("Create/edit pins") || !view.IsLocked() || eye.camera < 0) return;
  // Pins stand over the camera's image, which an orthographic view doesn't show.
  if (view.Eye().orthographic) {
    LogInfo("Pin drawing");
    return;
  }
  for (int mesh = 0; mesh < Db(view.scene).Count(MESH); ++mesh) {
    if (!IsMeshSelected(Db(view.scene), mesh) || !eye.Shows(mesh)) continue;
    for (int pin = 0; pin < Db(view.scene).CountOrZero(MESH, mesh, MESH_PIN_UVS); ++pin)
      if (const std::optional<MvPoint> t = eye.WindowAt(PinTarget(view.scene, {mesh, pin}))) each(mesh, pin, *t);
  }
}

/// A world point in a mesh's own coordinates, before its scale.
Vector MeshPointOf(const MrvI& scene, int mesh, int frame, const Vector& world) {
  return TransformPoint(world, Transform::Invert(GetScaledMeshTransform(scene, mesh, frame)));
}

class PinataPMode final : public PerspectMode {
 public:
  PinataPMode() : PerspectMode("Create/edit pins") {}

 protected:
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    if (!view.IsLocked()) {
      MessageBox(view.window, Translate("Perspective window must be locked to a camera or object"), "Moravelle", MB_OK);
      return false;
    }
    const PinEye eye(view);
    frame_ = eye.frame;
    sliding_ = false;
    grabbed_ = false;
    const PickHit hit = view.Pick(press.at);
    if (hit.kind == PickClass::Pin) {
      const PinRef pinned{hit.item, hit.part};
      mesh_ = pinned.mesh, pin_ = pinned.pin;
      // Shift slides, and Control then snaps the slide to facet corners, so Shift wins over Control here.
      if (press.Control() && !press.Shift()) {
        Db(scene).Begin();
        DeletePins(scene, mesh_, pin_);
        RunPin(scene, mesh_);
        Db(scene).Accept("Delete pin");
        Windows(scene).RedrawAll();
        return false;
      }
      point_ = PinPoint(scene, pinned);
      target_ = PinTarget(scene, pinned);
      sliding_ = press.Shift();
      Db(scene).Begin();
      // Dragging a pin's target makes its mesh the selection, as a new pin does.
      if (!sliding_) {
        const ThingPtr thing = MakeThing(scene, THING_MESH, mesh_);
        SelectThing(scene, thing.get());
      }
    } else {
      if (hit.kind != PickClass::Mesh || hit.part < 0) {
        MessageBeep();
        return false;
      }
      mesh_ = hit.item, pin_ = -1;
      Vector origin, direction;
      view.RayAtPixel(press.at, origin, direction);
      const Vector on = PointOnFacet(scene, mesh_, hit.part, frame_, -1, origin, direction, press.Control());
      point_ = MeshPointOf(scene, mesh_, frame_, on);
      Db(scene).Begin();
      const ThingPtr thing = MakeThing(scene, THING_MESH, mesh_);
      SelectThing(scene, thing.get());
      // Pins belong to one shot and one frame; the first pin elsewhere starts the mesh's pins afresh.
      if (GetPinShot(scene, mesh_) != eye.shot || Db(scene).Get<int>(MESH, mesh_, MESH_PIN_FRAME) != frame_) {
        SetPinShot(scene, mesh_, eye.shot);
        Db(scene).Put(frame_, MESH, mesh_, MESH_PIN_FRAME);
        DeletePins(scene, mesh_, -1);
      }
    }
    return StepFromPress(view, press, mark_);
  }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    if (sliding_) {
      Vector origin, direction;
      view.RayAtPixel(move.at, origin, direction);
      const std::optional<MeshFacetHit> hit = IntersectMesh(scene, mesh_, frame_, -1, origin, direction);
      if (!hit) return ModeRedraw::None;
      const Vector on = move.Control() ? PointOnFacet(scene, mesh_, hit->facet, frame_, -1, origin, direction, true)
                                       : origin + direction * hit->distance;
      Db(scene).SubCancel(mark_);
      Db(scene).Put(MeshPointOf(scene, mesh_, frame_, on), MESH, mesh_, MESH_PIN_POINTS, pin_);
      Db(scene).Put(target_, MESH, mesh_, MESH_PIN_UVS, pin_);
      return ModeRedraw::All;
    }
    const std::optional<MvPoint> cursor = PinEye(view).ImageAt(move.at);
    if (!cursor) return ModeRedraw::None;
    Db(scene).SubCancel(mark_);
    MvPoint target = *cursor;
    int index = pin_;
    if (index < 0) {
      index = Db(scene).CountOrZero(MESH, mesh_, MESH_PIN_POINTS);
    } else {
      if (!grabbed_) grab_ = target_ - *cursor, grabbed_ = true;
      target = *cursor + grab_;
    }
    Db(scene).Put(point_, MESH, mesh_, MESH_PIN_POINTS, index);
    Db(scene).Put(target, MESH, mesh_, MESH_PIN_UVS, index);
    RunPin(scene, mesh_);
    view.DropMeshCache(mesh_);
    return ModeRedraw::All;
  }
  AfterRelease MouseUp(Perspect& view, const ToolEvent&) override {
    if (sliding_) RunPin(view.scene, mesh_);
    Db(view.scene).Accept(sliding_ ? "Slide pin on surface" : "Pin Mesh");
    return AfterRelease::BackToPress;
  }
  void Abort(Perspect& view) override {
    Db(view.scene).Cancel();
    if (mesh_ >= 0 && mesh_ < Db(view.scene).Count(MESH)) view.DropMeshCache(mesh_);
  }

 private:
  int mesh_ = -1, pin_ = -1, frame_ = 0, mark_ = -1;
  Vector point_;
  MvPoint target_{}, grab_{};
  bool sliding_ = false, grabbed_ = false;
};

}  // namespace

void DrawPins(ViewCanvas& canvas, const Perspect& view, int frame) {
  const PinEye eye(view, frame);
  MrvI& scene = view.scene;
  canvas.SetColor(UiColor::PerspMeshPins);
  // Anti-aliased lines are drawn a little wider here; the width goes back to the anti-aliased one, or 1, at the end.
  const double smoothWidth = view.smoothLineWidth;
  if (smoothWidth != 0) canvas.SetLineWidth(1.25);
  ForEachShownPin(view, eye, [&](int mesh, int pin, const MvPoint& t) {
    const CrossHair shape = PinCrossHair(t, view.display.pinsAsLines);
    if (view.display.pinsAsLines)
      for (size_t i = 0; i + 1 < shape.lines.size(); i += 2) canvas.Line(shape.lines[i], shape.lines[i + 1]);
    // With anti-aliasing the arrows' edges are smoothed as the lines are.
    if (smoothWidth != 0) canvas.SetSmoothPolygons(true);
    for (size_t i = 0; i + 2 < shape.triangles.size(); i += 3)
      canvas.FillTriangle(shape.triangles[i], shape.triangles[i + 1], shape.triangles[i + 2]);
    if (smoothWidth != 0) canvas.SetSmoothPolygons(false);
    const Transform placed = GetScaledMeshTransform(scene, mesh, frame);
    if (const std::optional<MvPoint> p = view.ToWindow(TransformPoint(PinPoint(scene, {mesh, pin}), placed)))
      canvas.Line(t, *p);
  });
  canvas.SetLineWidth(smoothWidth != 0 ? smoothWidth : 1);
}

std::vector<PerspectPinMarker> PerspectPinMarkers(const Perspect& view) {
  std::vector<PerspectPinMarker> markers;
  const PinEye eye(view);
  const Vector forward = -view.Eye().worldFromEye.row[2];
  // A window point on the plane at 1.1 times the near distance.
  const auto inWorld = [&](const MvPoint& at) {
    Vector origin, direction;
    view.RayAtPixel(at, origin, direction);
    const double along = Dot(direction, forward);
    return origin + direction * (along > 0 ? 1.1 * view.nearDistance / along : 0);
  };
  ForEachShownPin(view, eye, [&](int mesh, int pin, const MvPoint& t) {
    const CrossHair shape = PinCrossHair(t, view.display.pinsAsLines);
    PerspectPinMarker& marker = markers.emplace_back(PerspectPinMarker{mesh, pin, {}, {}});
    for (const MvPoint& p : shape.triangles) marker.triangles.push_back(inWorld(p));
    for (const MvPoint& p : shape.lines) marker.lines.push_back(inWorld(p));
  });
  return markers;
}

std::unique_ptr<PerspectTool> MakePinTool() { return std::make_unique<PinataPMode>(); }

bool RunPinCommand(Perspect& view, int id) {
  MrvI& scene = view.scene;
  const auto toggle = [&](int bit, const char* name) {
    const ThingPtr selection = MakeSelectionThing(scene);
    if (!selection || selection->Kind() != THING_MESH) return;
    const int mesh = selection->MeshIndex();
    Db(scene).Begin();
    Db(scene).Put(Db(scene).Get<int>(MESH, mesh, MESH_PIN_FLAGS) ^ bit, MESH, mesh, MESH_PIN_FLAGS);
    Db(scene).Accept(name);
  };
  switch (id) {
    case IDM_PERSP_PINFOVMD: toggle(kPinFov, "Toggle pin FOV"); return true;
    case IDM_PERSP_PINSCLXMD: toggle(kPinWidth, "Toggle pin scale width"); return true;
    case IDM_PERSP_PINSCLYMD: toggle(kPinDepth, "Toggle pin scale depth"); return true;
    case IDM_PERSP_PINSCLZMD: toggle(kPinHeight, "Toggle pin scale height"); return true;
    case IDM_PERSP_PINCAMMD: {
      const ThingPtr selection = MakeSelectionThing(scene);
      if (!selection || selection->Kind() != THING_MESH) return true;
      const int mesh = selection->MeshIndex(), flags = Db(scene).Get<int>(MESH, mesh, MESH_PIN_FLAGS);
      // Mesh, then its host or the camera, then the whole scene.
      const int next = (flags & kPinScene) ? 0 : (flags & kPinObject) ? kPinScene : kPinObject;
      Db(scene).Begin();
      Db(scene).Put((flags & ~(kPinObject | kPinScene)) | next, MESH, mesh, MESH_PIN_FLAGS);
      Db(scene).Accept("Change pin mode");
      return true;
    }
    case IDM_PERSP_PINJMPMD: {
      const ThingPtr selection = MakeSelectionThing(scene);
      if (!selection || selection->Kind() != THING_MESH) return true;
      const int mesh = selection->MeshIndex();
      Db(scene).Begin();
      if (const int frame = Db(scene).Get<int>(MESH, mesh, MESH_PIN_FRAME); frame >= 0) Focus(scene).SetFrame(frame);
      RunPin(scene, mesh);
      Db(scene).Accept("Re-pin");
      return true;
    }
    case IDM_PERSP_PINDRAWASLINES: view.display.pinsAsLines = !view.display.pinsAsLines; return true;
    case IDM_PERSP_NULLPINERRS:
    case IDM_PERSP_CLEARPINS: {
      const int mesh = view.TargetMesh();
      if (mesh < 0) return true;
      Db(scene).Begin();
      if (id == IDM_PERSP_NULLPINERRS) {
        NullPinErrors(scene, mesh);
        Db(scene).Accept("Null pinning errors");
      } else {
        DeletePins(scene, mesh, -1);
        Db(scene).Accept("Clear pins");
      }
      return true;
    }
    default: return false;
  }
}
