// What the perspective view draws over its scene: camera and object paths with their keys, camera frusta, the axes in
// the lower left corner, the place flag, the horizon, tracker nametags, the 2-D zoom and pan-to-follow borders, and the
// heads-up text.

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/geoh/geoh_family.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/gl/view_canvas.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_stereo.h"
#include "ui/window/main_window.h"

double KeyMarkSize(const Perspect& view) {
  const double size = Db(view.scene).Get<double>(SCENE, SCENE_PKEYSIZ);
  return size != 0 ? size : PrefDouble(Pref::relKeysiz) * view.worldSize;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

bool ValidObject(const MrvI& scene, int object) { return object >= 0 && object < Db(scene).Count(OBJECT); }

/// The place flag, while a placement or an alpha painting mode shows where it lands: a staff along the surface's
/// normal, 64 pixels of the view's width long wherever it stands, and a pennant at its top that turns to face the
/// viewer.
void DrawPlaceFlag(ViewCanvas& canvas, const Perspect& view) {
  const Perspect::PlacementMarker& marker = view.placementMarker;
  if (!marker.active) return;
  const PerspEye& eye = view.Eye();
  const Vector& P = marker.point;
  const Vector viewer = eye.worldFromEye.t;
  const double across =
      eye.orthographic ? eye.orthoWidth : -2 * Dot(P - viewer, eye.worldFromEye.row[2]) * std::sin(eye.fieldOfView / 2);
  const double staff = 64.0 / std::max(eye.width, 1) * across;
  const Vector T = P + marker.normal * staff;
  const Vector Q = T + (T - P) * 0.35;
  const Vector facing = Cross(marker.normal, T - viewer);
  const Vector apex = (T + Q) / 2 + (Length(facing) > 0 ? Normalized(facing) : Vector()) * (1.25 * Length(Q - T));
  const std::optional<MvPoint> p = view.ToWindow(P), t = view.ToWindow(T);
  if (!p || !t) return;
  // The staff shades from the head's colour at the surface to the tail's at the top.
  canvas.SetLineWidth(1);
  canvas.ShadedLine(*p, canvas.ColorOf(UiColor::PerspPlaceFlagHead), *t, canvas.ColorOf(UiColor::PerspPlaceFlagTail));
  canvas.SetColor(UiColor::PerspPlaceFlagTail);
  const std::optional<MvPoint> q = view.ToWindow(Q), a = view.ToWindow(apex);
  if (q && a) canvas.FillTriangle(*t, *q, *a);
}

void DrawPaths(ViewCanvas& canvas, const Perspect& view, const Map3D& map) {
  MrvI& scene = view.scene;
  if (UiState(scene).show_path == 0) return;
  int selected = -1;
  if (UiState(scene).show_path >= 2) {
    const ThingPtr thing = MakeSelectionThing(scene);
    if (!thing || (thing->Kind() != THING_CAMERA && thing->Kind() != THING_OBJECT)) return;
    selected = thing->ObjectIndex();
  }
  const double nearDepth = view.Eye().orthographic ? -INFINITY : view.nearDistance * 0.1;
  const double keySize = KeyMarkSize(view);
  const Vector right = view.Eye().worldFromEye.row[0], up = view.Eye().worldFromEye.row[1];
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object) {
    if (object == view.LockedCamera() || !Db(scene).Get<int>(OBJECT, object, OBJ_SHOW)) continue;
    // A live solve moves the object each frame: it has no path to show.
    if (UnderLiveSolve(scene, object)) continue;
    if (selected >= 0 && object != selected &&
        !(UiState(scene).show_path == 3 && GeoHDescends(scene, object, selected)))
      continue;
    const int shot = Objects(scene).GetObjShot(object);
    if (shot < 0 || shot >= Db(scene).Count(SHOT)) continue;
    std::vector<Vector> points, keys;
    for (int frame = Shots(scene).GetShotStart(shot); frame <= Shots(scene).GetShotEnd(shot); ++frame) {
      Transform worldFromObject;
      const int status = Objects(scene).GetObjDisplayTransform(object, frame, worldFromObject);
      if (status < 0) continue;
      points.push_back(worldFromObject.t);
      if (status == KEY_KEYED) keys.push_back(worldFromObject.t);
    }
    if (UiState(scene).show_obj_color_path)
      canvas.SetColor(PackedColor(Db(scene).Get<int>(OBJECT, object, OBJ_COLOR)));
    else
      canvas.SetColor(UiColor::PerspCameraObjectPaths);
    for (size_t i = 1; i < points.size(); ++i) DrawWorldSegment(canvas, map, points[i - 1], points[i], nearDepth);
    if (UiState(scene).show_seed_keys && Db(scene).CountOrZero(OBJECT, object, OBJ_PATHHIST) == 0) {
      canvas.SetColor(UiColor::PerspKeysOnPath);
      for (const Vector& key : keys) {
        DrawWorldSegment(canvas, map, key + (right + up) * keySize, key - (right + up) * keySize, nearDepth);
        DrawWorldSegment(canvas, map, key + (right - up) * keySize, key - (right - up) * keySize, nearDepth);
      }
    }
  }
}

/// The four corners of a camera's picture at its world size, as a pinhole of its displayed field of view sees them.
std::optional<std::array<Vector, 4>> FrustumCorners(const MrvI& scene, int camera, int frame) {
  const ObjectAccess& objects = Objects(scene);
  Transform worldFromCamera;
  if (objects.GetObjDisplayTransform(camera, frame, worldFromCamera) < 0) return std::nullopt;
  const double fov = objects.GetObjDisplayFOV(camera, frame);
  if (!(fov > 0)) return std::nullopt;
  const double t = std::tan(fov / 2), a = Shots(scene).GetShotAspect(objects.GetObjShot(camera));
  const double d = objects.GetObjWorldSize(camera);
  std::array<Vector, 4> corners;
  for (int i = 0; i < 4; ++i) {
    const Vector direction{i & 1 ? t : -t, i & 2 ? t / a : -t / a, -1};
    corners[i] = TransformPoint(direction * (d / Length(direction)), worldFromCamera);
  }
  return corners;
}

/// Outside the anti-aliased lines, blending is on only in a mono render: an eye of a stereo picture draws opaque.
float MonoBlendAlpha(const Perspect& view, float alpha, bool smoothBlends) {
  return view.eyePass == 0 || (smoothBlends && view.smoothLineWidth != 0) ? alpha : 1.0f;
}

/// A locked view whose camera's lens bends the picture outlines the pinhole picture it shows, so that what the lens
/// adds beyond it can be told.
void DrawLockedLensOutline(ViewCanvas& canvas, const Perspect& view, const Map3D& map, int frame, double nearDepth) {
  MrvI& scene = view.scene;
  const int camera = view.LockedCamera();
  if (!view.IsLocked() || !ValidObject(scene, camera)) return;
  const int lens = Db(scene).Get<int>(OBJECT, camera, OBJ_LENSTYPE);
  if (!(lens >= 9 && lens <= 12) && Objects(scene).ObjLensAtDefaults(camera)) return;
  const std::optional<std::array<Vector, 4>> corners = FrustumCorners(scene, camera, frame);
  if (!corners) return;
  canvas.SetColor(UiColor::CamVuSafeArea, MonoBlendAlpha(view, 0.5f, true));
  for (const auto& [i, j] : {std::pair{0, 1}, {1, 3}, {3, 2}, {2, 0}})
    DrawWorldSegment(canvas, map, (*corners)[i], (*corners)[j], nearDepth);
}

void DrawFrusta(ViewCanvas& canvas, const Perspect& view, const Map3D& map, int frame) {
  if (!view.display.cameraFrustum) return;
  MrvI& scene = view.scene;
  const double nearDepth = view.Eye().orthographic ? -INFINITY : view.nearDistance * 0.1;
  for (int camera = 0; camera < Db(scene).Count(OBJECT); ++camera) {
    if (Objects(scene).GetObjCamera(camera) != camera || camera == view.lockedObject) continue;
    if (!Db(scene).Get<int>(OBJECT, camera, OBJ_SHOW)) continue;
    Transform worldFromCamera;
    if (Objects(scene).GetObjDisplayTransform(camera, frame, worldFromCamera) < 0) continue;
    const std::optional<std::array<Vector, 4>> found = FrustumCorners(scene, camera, frame);
    if (!found) continue;
    const std::array<Vector, 4>& corners = *found;
    canvas.SetColor(PackedColor(Db(scene).Get<int>(OBJECT, camera, OBJ_COLOR)), MonoBlendAlpha(view, 0.5f, true));
    for (const Vector& corner : corners) DrawWorldSegment(canvas, map, worldFromCamera.t, corner, nearDepth);
    for (const auto& [i, j] : {std::pair{0, 1}, {1, 3}, {3, 2}, {2, 0}})
      DrawWorldSegment(canvas, map, corners[i], corners[j], nearDepth);
  }
  DrawLockedLensOutline(canvas, view, map, frame, nearDepth);
}

void DrawCornerAxes(ViewCanvas& canvas, const Perspect& view) {
  const int mode = AxisModeOf(view.scene);
  const Vector y = mode == 0 ? Vector(0, 1, 0) : Vector(0, 0, 1);
  const Vector z = mode == 0 ? Vector(0, 0, 1) : mode == 1 ? Vector(0, -1, 0) : Vector(0, 1, 0);
  // A small tripod in the world just ahead of the eye, 32 pixels in from the lower left corner, as long as the
  // world spans 28 pixels there.
  const Vector origin = view.PixelToWorld(32, 32);
  const double length =
      std::min(Distance(origin, view.PixelToWorld(4, 32)), Distance(origin, view.PixelToWorld(32, 4)));
  const std::unique_ptr<Map3D> map = view.MakeMap();
  const double nearDepth = view.Eye().orthographic ? -INFINITY : view.nearDistance * 0.1;
  // The green axis shows grey in an eye of a stereo picture.
  const Color green = view.eyePass == 0 ? Color{0, 1, 0, 1} : Color{0.7f, 0.7f, 0.7f, 1};
  for (const auto& [axis, color] :
       {std::pair{Vector(1, 0, 0), Color{1, 0, 0, 1}}, {y, green}, {z, Color{0, 0, 1, 1}}}) {
    canvas.SetColor(color);
    DrawWorldSegment(canvas, *map, origin, origin + axis * length, nearDepth);
  }
}

void DrawHorizon(ViewCanvas& canvas, const Perspect& view, const Map3D& map) {
  if (!view.display.horizon || view.Eye().orthographic) return;
  const Vector eye = view.Eye().worldFromEye.t;
  const double radius = 3 * view.nearDistance;
  canvas.SetColor(UiColor::PerspHorizonLine, MonoBlendAlpha(view, 0.4f, true));
  const auto at = [&](int step) {
    const double angle = step * 18 * kPi / 180;
    return eye + Vector(std::cos(angle), std::sin(angle), 0) * radius;
  };
  for (int step = 0; step < 20; ++step) DrawWorldSegment(canvas, map, at(step), at(step + 1), view.nearDistance * 0.5);
}

/// Where a tracker's nametag hangs: its solved position, or, for an unsolved tracker of the locked camera's shot, a
/// point on the ray through its tracked position (a little above it), taken back through the camera's lens.
std::optional<Vector> NametagAnchor(const Perspect& view, int tracker, int frame) {
  MrvI& scene = view.scene;
  if (Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSOLVED) != TKSOLVE_NONE)
    return Trackers(scene).GetTkSolvedWorld(tracker, frame);
  const int camera = view.LockedCamera();
  if (!view.IsLocked() || !ValidObject(scene, camera)) return std::nullopt;
  const int host = Trackers(scene).GetTkObject(tracker);
  if (!ValidObject(scene, host) || Objects(scene).GetObjShot(host) != Objects(scene).GetObjShot(camera))
    return std::nullopt;
  MvPoint tracked;
  if (!(Trackers(scene).GetTkPos(tracker, frame, tracked) & TK_VALID)) return std::nullopt;
  // Image v runs down: above the point is toward -v.
  constexpr double kAnchorLift = 0.02;
  const Vector direction = Objects(scene).ImageRayDirection(camera, frame, tracked - MvPoint{0, kAnchorLift});
  return view.Eye().worldFromEye.t + direction * view.worldSize;
}

void DrawNametags(ViewCanvas& canvas, const Perspect& view, const Map3D& map, int frame) {
  MrvI& scene = view.scene;
  const int flags = UiState(scene).taffy_flags;
  if (!(flags & (TAFFY_ALL_NAMES | TAFFY_SUPERVISED_NAMES | TAFFY_SELECTED_NAMES))) return;
  for (int tracker = 0; tracker < Db(scene).Count(TRACKER); ++tracker) {
    const int host = Trackers(scene).GetTkObject(tracker);
    bool onActive = host == Focus(scene).ActiveObject();
    const bool selected = onActive && Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSEL);
    const bool supervised = Db(scene).Get<int>(TRACKER, tracker, TRACKER_BLIP) < 0;
    if (!(flags & TAFFY_ALL_NAMES || (flags & TAFFY_SELECTED_NAMES && selected) ||
          (flags & TAFFY_SUPERVISED_NAMES && supervised)))
      continue;
    if (view.display.onlyLocked && view.IsLocked()) {
      if (host != view.lockedObject) continue;
      onActive = true;
    } else if ((flags & TAFFY_ONLY_SELECTED && !selected) ||
               (UiState(scene).view_flags & VIEW_ONLY_THIS_OBJECT && host != Focus(scene).ActiveObject())) {
      continue;
    }
    const std::optional<Vector> anchor = NametagAnchor(view, tracker, frame);
    if (!anchor) continue;
    const Projected p = map.Project(*anchor);
    if (!p.inFront) continue;
    canvas.SetColor(NametagColorOf(scene, tracker, selected, onActive));
    canvas.Text(p.position + MvPoint{0, 2}, Db(scene).GetS(TRACKER, tracker, TRACKER_NAME), kAnchorCenter);
  }
}

void DrawZoomBorder(ViewCanvas& canvas, const Perspect& view) {
  const double w = view.Eye().width, h = view.Eye().height;
  if (view.zoom2D != 1 || view.offset2D.x != 0 || view.offset2D.y != 0) {
    // Drawn outside the anti-aliased lines.
    canvas.SetColor(Color{1, 0.5f, 0.5f, MonoBlendAlpha(view, 0.6f, false)});
    canvas.SetLineWidth(8);
    const MvPoint corners[4] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
    canvas.Polyline(corners, true);
    canvas.SetLineWidth(1);
  }
}

void DrawFollowBorder(ViewCanvas& canvas, const Perspect& view) {
  const double w = view.Eye().width, h = view.Eye().height;
  if (view.panToFollow && (view.followOffset.x != 0 || view.followOffset.y != 0)) {
    canvas.SetColor(UiColor::ViewportLabelWarn);
    canvas.Fill(MvRectD{0, 0, w, 4}), canvas.Fill(MvRectD{0, h - 4, w, h});
    canvas.Fill(MvRectD{0, 0, 4, h}), canvas.Fill(MvRectD{w - 4, 0, w, h});
  }
}

}  // namespace

std::string PerspectHeadsUpText(const Perspect& view) {
  MrvI& scene = view.scene;
  static const char* const kTitles[] = {"Perspective", "Perspective B", "Perspective C", "Perspective D", "Perspective",
                                        "Perspective", "Perspective",   "Perspective",   "Top",           "Bottom",
                                        "Left",        "Right",         "Front",         "Back"};
  std::string text = view.instance >= 0 && view.instance < 14 ? kTitles[view.instance] : "Perspective";
  if (view.Eye().orthographic) text += " [#]";
  text += "\n";
  if (view.IsLocked() && view.eyePass == 2) {
    const StereoEyes eyes = StereoEyesOf(scene, view.lockedObject);
    const auto name = [&](int object) {
      return ValidObject(scene, object) ? Db(scene).GetS(OBJECT, object, OBJ_NAME) : "";
    };
    text += name(eyes.left) + "/" + name(eyes.right) + "\n";
  } else if (view.IsLocked()) {
    text += Db(scene).GetS(OBJECT, view.lockedObject, OBJ_NAME) + "\n";
  }
  if (view.frozenFrame >= 0) {
    const int object = view.IsLocked() ? view.lockedObject : Focus(scene).ActiveObject();
    const int offset =
        ValidObject(scene, object) ? Shots(scene).GetFrameUIOffset(Objects(scene).GetObjShot(object)) : 0;
    text += "Frozen at " + std::to_string(view.frozenFrame + offset) + "f\n";
  }
  if (!view.activeMode.name.empty()) text += view.activeMode.name + "\n";
  text += view.NavigationHelp() + "\n";
  if (UiState(scene).edit_pivots)
    text += "*** EDIT PIVOTS ***\n";
  else if (UiState(scene).click_centered_rotation)
    text += "*** CLICK CENTERED ***\n";
  return text;
}

void DrawPerspectOverlay(ViewCanvas& canvas, const Perspect& view, const Map3D& map, int frame, PerspectOverlay which) {
  switch (which) {
    case PerspectOverlay::GeoH: return DrawGeoHBones(canvas, view, map, frame);
    case PerspectOverlay::Paths: return DrawPaths(canvas, view, map);
    case PerspectOverlay::Frusta: return DrawFrusta(canvas, view, map, frame);
    case PerspectOverlay::CornerAxes: return DrawCornerAxes(canvas, view);
    case PerspectOverlay::PlaceFlag: return DrawPlaceFlag(canvas, view);
    case PerspectOverlay::Horizon: return DrawHorizon(canvas, view, map);
    case PerspectOverlay::Nametags: return DrawNametags(canvas, view, map, frame);
    case PerspectOverlay::ZoomBorder: return DrawZoomBorder(canvas, view);
    case PerspectOverlay::FollowBorder: return DrawFollowBorder(canvas, view);
  }
}

void DrawPerspectHeadsUp(ViewCanvas& canvas, const Perspect& view) {
  // A locked stereo view's left eye shows no text: the right eye's names both cameras, and the two pictures combine.
  if (view.eyePass == 1 && view.IsLocked()) return;
  std::string text = PerspectHeadsUpText(view);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // The first line's baseline stands 12 pixels down; the box runs from 2 pixels left of the text to its right, and
  // from its top to its bottom.
  const MvPoint size = canvas.MeasureText(text);
  const double top = 12 - canvas.TextBaseline();
  canvas.SetColor(Color{0.1f, 0.1f, 0.1f, 0.4f});
  canvas.Fill(MvRectD{2, top, 4 + size.x, top + size.y});
  // A view locked to another shot than the active one says so in the warning colour.
  MrvI& scene = view.scene;
  const bool otherShot = view.IsLocked() && Objects(scene).GetObjShot(view.lockedObject) != Focus(scene).ActiveShot();
  canvas.SetColor(otherShot ? UiColor::ViewportLabelWarn : UiColor::ViewportLabels);
  canvas.Text({4, top}, text);
}

PackedColor NametagColorOf(const MrvI& scene, int tracker, bool selected, bool onActive) {
  if (selected) return PrefColor(UiColor::CamVuSelectedTrackers);
  if (!onActive) return PrefColor(UiColor::CamVuOtherTrackers);
  if (const std::optional<PackedColor> own = TrackerOwnColor(scene, tracker)) return *own;
  if (Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISZWT)) return PrefColor(UiColor::CamVuZWTTrackers);
  return PrefColor(Db(scene).Get<int>(TRACKER, tracker, TRACKER_BLIP) < 0 ? UiColor::CamVuTrackers
                                                                          : UiColor::CamVuAutoTrackers);
}

std::vector<MvPoint> FlashRingStrip(const MvPoint& center) {
  constexpr double kInner = 17.5, kOuter = 22.5;
  std::vector<MvPoint> strip;
  for (int step = 0; step < 30; ++step) {
    const double angle = step * 12 * ::kPi / 180;
    // Window rows run down: counter-clockwise on the screen is towards negative y.
    const MvPoint along{std::cos(angle), -std::sin(angle)};
    strip.push_back(center + along * kInner);
    strip.push_back(center + along * kOuter);
  }
  return strip;
}

void DrawPerspectFlashRings(ViewCanvas& canvas, const Perspect& view, const Map3D& map, int frame) {
  MrvI& scene = view.scene;
  const MainWindowState& state = WindowState(scene);
  if (state.flashState < 0 || state.flashTrackers.empty()) return;
  canvas.SetColor(UiColor::FlashOutline);
  for (const int tracker : state.flashTrackers) {
    if (tracker < 0 || tracker >= Db(scene).Count(TRACKER)) continue;
    const std::optional<Vector> world = Trackers(scene).GetTkSolvedWorld(tracker, frame);
    if (!world) continue;
    const Projected seen = map.Project(*world);
    if (!seen.inFront) continue;
    const std::vector<MvPoint> strip = FlashRingStrip(seen.position);
    for (size_t i = 0; i + 3 < strip.size(); i += 2) {
      const MvPoint piece[4] = {strip[i], strip[i + 1], strip[i + 3], strip[i + 2]};
      canvas.FillConvex(piece);
    }
  }
}

int AxisModeOf(const MrvI& scene) {
  const int mode = Db(scene).Get<int>(SCENE, SCENE_AXES);
  if (mode >= 0 && mode <= 2) return mode;
  static int reported = -1;
  if (reported != mode) {
    LogErrorf("The scene's axis setting %d is not one of 0 to 2; the view shows Z up", mode);
    reported = mode;
  }
  return 0;
}
