// Drawing the perspective view: the locked camera's footage behind, the grid, meshes, cameras and moving objects,
// lights, extra points, the trackers' solved and seed marks, the locked camera's 2-D tracks, the manipulator and the
// heads-up text. One routine serves the window's OpenGL canvas and an offscreen bitmap.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/base/log.h"

#include "core/image/easy_dib.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/frame_bitmaps.h"
#include "engine/frames/shot_cache.h"
#include "engine/lens/solver_lens.h"
#include "engine/mesh/mesh_access.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_pose.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/gl/constraint_drawing.h"
#include "ui/gl/gl_mesh_view.h"
#include "ui/gl/mesh_drawing.h"
#include "ui/gl/view_canvas.h"
#include "ui/gl/wire_models.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_geoh.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/perspective/perspect_parameters.h"
#include "ui/perspective/perspect_shadows.h"
#include "ui/perspective/perspect_stereo.h"
#include "ui/perspective/perspect_toolbars.h"
#include "ui/window/main_window.h"

namespace {

constexpr PackedColor kNoOwnColor = 0x818283;
/// The projection-screen mode of a camera whose screen every view shows.
constexpr int kScreenInEveryView = 3;

bool ValidObject(const MrvI& scene, int object) { return object >= 0 && object < Db(scene).Count(OBJECT); }

}  // namespace

PerspectTrackerStyle TrackerStyleOf(const Perspect& view) {
  PerspectTrackerStyle style;
  style.xStyle = view.Eye().orthographic ? PrefBool(Pref::trackersAsXOrtho) : PrefBool(Pref::trackersAsX);
  double size = SceneWide(view.scene).TrackerMarkSize(view.worldSize);
  if (view.Eye().orthographic)
    size = PrefDouble(Pref::orthoTrackerPix) * (style.xStyle ? 5.0 / 3 : 1) * view.Eye().orthoWidth /
           (std::max(view.Eye().width, 1) * view.Eye().zoom);
  style.size = size;
  return style;
}

UiColor TrackerMarkColor(const MrvI& scene, int tracker, std::span<const char> opposite) {
  const Scene& db = Db(scene);
  if (db.Get<int>(TRACKER, tracker, TRACKER_ISSEL)) return UiColor::View3DSelectedTrackers;
  if (tracker < int(opposite.size()) && opposite[tracker]) return UiColor::PerspOppositeSel;
  if (db.Get<int>(TRACKER, tracker, TRACKER_ISZWT)) return UiColor::CamVuZWTTrackers;
  if (!db.Get<int>(TRACKER, tracker, TRACKER_EXPORTABLE)) return UiColor::View3DTrackersNotExported;
  return db.Get<int>(TRACKER, tracker, TRACKER_BLIP) < 0 ? UiColor::View3DTrackers : UiColor::CamVuAutoTrackers;
}

PackedColor MarkColorOf(const MrvI& scene, int tracker) {
  if (Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSEL)) return PrefColor(UiColor::View3DSelectedTrackers);
  if (const std::optional<PackedColor> own = TrackerOwnColor(scene, tracker)) return *own;
  return PrefColor(TrackerMarkColor(scene, tracker, {}));
}

PackedColor LiveMarkColor(MrvI& scene, int tracker, PackedColor settled, std::span<const char> opposite) {
  const MainWindowState& state = WindowState(scene);
  if (state.flashState >= 0 &&
      std::find(state.flashTrackers.begin(), state.flashTrackers.end(), tracker) != state.flashTrackers.end())
    return PrefColor(state.flashState ? UiColor::FlashOn : UiColor::FlashOff);
  if (!Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSEL) && tracker < int(opposite.size()) && opposite[tracker])
    return PrefColor(UiColor::PerspOppositeSel);
  return settled;
}

std::optional<PackedColor> TrackerOwnColor(const MrvI& scene, int tracker) {
  const int member = UiState(scene).taffy_flags & TAFFY_ALT_COLORS ? TRACKER_ALTCOLOR : TRACKER_COLOR;
  const PackedColor own = PackedColor(Db(scene).Get<int>(TRACKER, tracker, member));
  if (own == kNoOwnColor) return std::nullopt;
  return own;
}

bool PerspectShowsTracker(const Perspect& view, int tracker) {
  const MrvI& scene = view.scene;
  if (!Db(scene).Get<int>(TRACKER, tracker, TRACKER_SHOWN)) return false;
  if (view.display.onlyLocked && view.IsLocked()) return Trackers(scene).GetTkObject(tracker) == view.lockedObject;
  if ((UiState(scene).taffy_flags & TAFFY_ONLY_SELECTED) && !Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSEL))
    return false;
  return !(UiState(scene).view_flags & VIEW_ONLY_THIS_OBJECT) ||
         Trackers(scene).GetTkObject(tracker) == Focus(scene).ActiveObject();
}

namespace {

/// What the marks of the shown trackers need that stays the same from frame to frame, gathered once for each state of
/// the scene: a view playing through a shot then only moves the points with their objects. The colours are not kept:
/// they come from the preferences, whose edits are not edits of the scene.
struct MarkSource {
  int tracker;
  int object;
  int status;
  bool far;
  Vector local;  ///< the solved position in the object's frame
  bool seeded;
};

struct MarkSourceCache {
  int serial = -1, viewFlags = 0, taffyFlags = 0, active = -1, locked = -1, count = -1;
  bool onlyLocked = false;
  const MrvI* scene = nullptr;
  std::vector<MarkSource> sources;
};

const std::vector<MarkSource>& MarkSources(const Perspect& view) {
  static MarkSourceCache cache;
  const MrvI& scene = view.scene;
  // While a transaction is open its edits have no serial yet, so nothing is kept across them.
  const bool keep = !Db(scene).IsHolding() && cache.scene == &scene && cache.serial == Db(scene).EditSerial() &&
                    cache.viewFlags == UiState(scene).view_flags && cache.taffyFlags == UiState(scene).taffy_flags &&
                    cache.active == Focus(scene).ActiveObject() && cache.locked == view.lockedObject &&
                    cache.onlyLocked == view.display.onlyLocked && cache.count == Db(scene).Count(TRACKER);
  if (keep) return cache.sources;
  cache = {Db(scene).EditSerial(),
           UiState(scene).view_flags,
           UiState(scene).taffy_flags,
           Focus(scene).ActiveObject(),
           view.lockedObject,
           Db(scene).Count(TRACKER),
           view.display.onlyLocked,
           &scene,
           {}};
  for (int tracker = 0; tracker < Db(scene).Count(TRACKER); ++tracker) {
    if (!PerspectShowsTracker(view, tracker)) continue;
    const int object = Trackers(scene).GetTkObject(tracker);
    const bool seeded = Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSEED) ||
                        ((Db(scene).Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & 7) &&
                         Db(scene).Get<int>(TRACKER, tracker, TRACKER_LINK) < 0);
    cache.sources.push_back({tracker, object, Trackers(scene).GetTkSolveStatus(tracker),
                             Db(scene).Get<bool>(TRACKER, tracker, TRACKER_GOTFAR),
                             Trackers(scene).GetTkSolved(tracker), seeded});
  }
  return cache.sources;
}

}  // namespace

std::vector<PerspectMark> PerspectTrackerMarks(const Perspect& view, int frame) {
  const MrvI& scene = view.scene;
  const PerspectTrackerStyle style = TrackerStyleOf(view);
  const Transform& eye = view.Eye().worldFromEye;
  const Vector right = eye.row[0], up = eye.row[1];
  const double r = style.xStyle ? 0.3 * style.size : 0.5 * style.size;
  const double u = style.xStyle ? 0.3 * style.size : style.size;
  std::vector<PerspectMark> marks;
  marks.reserve(MarkSources(view).size());
  const bool showSolved = UiState(scene).view_flags & VIEW_POINTS, showSeeds = UiState(scene).view_flags & VIEW_SEEDS;
  const bool dots = UiState(scene).taffy_flags & TAFFY_PERSPECTIVE_DOTS;
  // World from each object at the frame, once: a camera's trackers are in the world already.
  std::vector<std::optional<Transform>> worldFromObjects(Db(scene).Count(OBJECT));
  const auto worldFrom = [&](const MarkSource& source) -> Transform {
    if (source.far) {
      const HexKey pose = Objects(scene).GetObjHex(source.object, frame);
      return Transform::Translation({pose.x, pose.y, pose.z});
    }
    if (source.object < 0 || source.object >= int(worldFromObjects.size())) return {};
    std::optional<Transform>& worldFromObject = worldFromObjects[source.object];
    if (!worldFromObject)
      worldFromObject = Objects(scene).IsCamera(source.object)
                            ? Transform()
                            : Objects(scene).GetObjTransformValue(source.object, frame);
    return *worldFromObject;
  };
  std::vector<char> opposite;
  Trackers(scene).MarkOppositeSelection(opposite);
  for (const MarkSource& source : MarkSources(view)) {
    const PackedColor color =
        LiveMarkColor(view.scene, source.tracker, MarkColorOf(view.scene, source.tracker), opposite);
    std::optional<Vector> solved;
    if (showSolved && source.status != TKSOLVE_NONE)
      solved = source.status == TKSOLVE_PER_FRAME ? Trackers(scene).GetTkSolvedWorld(source.tracker, frame)
                                                  : std::optional(TransformPoint(source.local, worldFrom(source)));
    if (solved) {
      PerspectMark mark{source.tracker, false, *solved, {}};
      mark.color = color;
      if (style.xStyle) {
        mark.segments = {*solved + up * u + right * r, *solved - up * u - right * r, *solved - up * u + right * r,
                         *solved + up * u - right * r};
      } else {
        // A V whose tip is the solved point.
        mark.triangle = {*solved + up * u + right * r, *solved + up * u - right * r, *solved};
      }
      marks.push_back(std::move(mark));
    }
    if (showSeeds && source.seeded && source.object == Focus(scene).ActiveObject()) {
      const Vector seed = Trackers(scene).GetTkSeedWorld(source.tracker, frame);
      PerspectMark mark{source.tracker, true, seed, {}};
      // A seed drawn as a dot has a colour of its own; its marks take the tracker's.
      mark.color = dots ? PrefColor(UiColor::CamVu3DSeed) : color;
      if (style.xStyle)
        mark.segments = {seed + right * r, seed - right * r, seed - up * u, seed + up * u};
      else
        mark.triangle = {seed - right * r - up * u, seed + right * r - up * u, seed};
      marks.push_back(std::move(mark));
    }
  }
  return marks;
}

// The square's half size is a hundredth of the near plane's half width, tan(vufov/2) x near, and it lies at 1.01 x
// near.
double LockedTrackHalfSize(const Perspect& view) { return 0.01 / 1.01 * view.ImageRect().Width() / 2; }

namespace {

/// The trackers' extras, the planar rectangles, link lines and the locked camera's 2-D marks, follow the switch that
/// shows the trackers' 2-D marks ("Show Trackers"), in drawing and picking alike.
bool TrackerExtrasShown(const MrvI& scene) { return UiState(scene).view_flags & VIEW_TRACKERS; }

/// A tracker whose 2-D track may be laid over the locked camera's image.
struct TrackCandidate {
  int tracker;
  int object;
  int status;
};

std::vector<PerspectTrack> LockedTracksOf(const Perspect& view, int frame, std::span<const TrackCandidate> candidates) {
  std::vector<PerspectTrack> tracks;
  const int camera = view.LockedCamera();
  if (camera < 0 || !TrackerExtrasShown(view.scene)) return tracks;
  // Tracks lie over the camera's image, which an orthographic view doesn't show.
  if (view.Eye().orthographic) {
    LogInfo("2D tracker drawing");
    return tracks;
  }
  const MrvI& scene = view.scene;
  const int shot = Objects(scene).GetObjShot(camera);
  const MvRectD image = view.ImageRect();
  // Normalised image coordinates -1..1 across the image, y down, into the window; pixel centres are whole.
  const auto toWindow = [&](const MvPoint& at) {
    return MvPoint{image.left + (at.x + 1) / 2 * image.Width() - 0.5,
                   image.top + (at.y + 1) / 2 * image.Height() - 0.5};
  };
  // The view is a pinhole: a lens that bends the image has its tracks straightened to lie over the undistorted image.
  SolverLens lens;
  const double focal = 1 / std::tan(Objects(scene).GetObjFOV(camera, frame) / 2);
  lens.Init(Objects(scene).GetObjLensParams(camera, frame), Shots(scene).GetShotAspect(shot));
  const bool distorted = lens.HasDistortion();
  if (distorted) lens.BuildInverse();
  // A 360-degree shot's tracks are directions from its camera, placed three near distances out.
  const bool spherical = Shots(scene).IsShot360(shot);
  const std::unique_ptr<Map3D> map = spherical ? view.MakeMap() : nullptr;
  const Transform worldFromCamera = Objects(scene).GetObjTransformValue(camera, frame);
  std::vector<char> onShot(Db(scene).Count(OBJECT));
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object)
    onShot[object] = Objects(scene).GetObjShot(object) == shot;
  const double half = LockedTrackHalfSize(view);
  for (const TrackCandidate& source : candidates) {
    const int tracker = source.tracker, object = source.object;
    if (!ValidObject(scene, object) || !onShot[object]) continue;
    MvPoint at;
    if (!(Trackers(scene).GetTkPos(tracker, frame, at) & TK_VALID)) continue;
    const int kind = Db(scene).Get<int>(TRACKER, tracker, TRACKER_TYPE);
    if (kind == TKTYPE_PLANAR || kind == TKTYPE_TEVRA) {
      PerspectTrack track{tracker, {}, {}, half};
      for (const MvPoint& corner : GetPlanarCorners(scene, tracker, frame).ImagePositions())
        track.corners.push_back(toWindow(corner));
      track.at = (track.corners[0] + track.corners[1] + track.corners[2] + track.corners[3]) * 0.25;
      tracks.push_back(std::move(track));
      continue;
    }
    // Solved trackers show their solved marks instead.
    if (source.status != TKSOLVE_NONE) continue;
    if (spherical) {
      const double longitude = at.x * kPi, latitude = at.y * kPi / 2;
      const Vector ray{std::cos(latitude) * std::sin(longitude), -std::sin(latitude),
                       -std::cos(latitude) * std::cos(longitude)};
      const Projected seen = map->Project(TransformPoint(ray * (3 * view.nearDistance), worldFromCamera));
      // The square is a hundredth of the near plane's half width where the point lies, so it shrinks with distance.
      if (seen.inFront && seen.depth > 0)
        tracks.push_back({tracker, seen.position, {}, 0.01 * view.nearDistance / seen.depth * image.Width() / 2});
      continue;
    }
    if (distorted) {
      bool valid = true;
      at = lens.Undistort(at, focal, &valid);
      if (!valid) continue;
    }
    tracks.push_back({tracker, toWindow(at), {}, half});
  }
  return tracks;
}

}  // namespace

std::vector<PerspectTrack> PerspectLockedTracks(const Perspect& view, int frame) {
  // The shown trackers, as the marks gather them.
  std::vector<TrackCandidate> candidates;
  for (const MarkSource& source : MarkSources(view))
    candidates.push_back({source.tracker, source.object, source.status});
  return LockedTracksOf(view, frame, candidates);
}

std::vector<PerspectPlanarRect> PerspectPlanarRects(const Perspect& view, int frame) {
  MrvI& scene = view.scene;
  std::vector<PerspectPlanarRect> rects;
  if (!TrackerExtrasShown(scene)) return rects;
  for (int tracker = 0; tracker < Db(scene).Count(TRACKER); ++tracker) {
    if (Db(scene).Get<int>(TRACKER, tracker, TRACKER_TYPE) != TKTYPE_PLANAR ||
        !(Db(scene).Get<int>(TRACKER, tracker, TRACKER_PLANAR_MOTION) & PLANAR_3D) ||
        !Db(scene).Get<int>(TRACKER, tracker, TRACKER_SHOWN))
      continue;
    const std::optional<PlanarPlacement> pose = GetPlanarPose(scene, tracker, frame, PlanarPoseFrame::World);
    if (!pose) continue;
    const double w = pose->width / 2, h = pose->height / 2;
    Vector corners[4];
    int k = 0;
    for (const auto& [x, y] : {std::pair{-w, -h}, {w, -h}, {w, h}, {-w, h}})
      corners[k++] = TransformPoint({x, y, 0}, pose->transform);
    PerspectPlanarRect rect{tracker, {}, 0};
    for (k = 0; k < 4; ++k) rect.segments[2 * k] = corners[k], rect.segments[2 * k + 1] = corners[(k + 1) % 4];
    // The planar rows: as the marks', without the other eye's, and a plane of its own kind's colour last.
    PackedColor settled;
    if (Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSEL))
      settled = PrefColor(UiColor::View3DSelectedTrackers);
    else if (const std::optional<PackedColor> own = TrackerOwnColor(scene, tracker))
      settled = *own;
    else if (Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISZWT))
      settled = PrefColor(UiColor::CamVuZWTTrackers);
    else
      settled = PrefColor(Db(scene).Get<int>(TRACKER, tracker, TRACKER_BLIP) < 0 ? UiColor::CamVuTrackers
                                                                                 : UiColor::CamVuAutoTrackers);
    rect.color = LiveMarkColor(scene, tracker, settled, {});
    rects.push_back(rect);
  }
  return rects;
}

std::vector<std::pair<Vector, Vector>> PerspectLinkLines(const Perspect& view, int frame) {
  const MrvI& scene = view.scene;
  std::vector<std::pair<Vector, Vector>> lines;
  if (!TrackerExtrasShown(scene)) return lines;
  const int camera = view.LockedCamera(), count = Db(scene).Count(TRACKER);
  const int shot = camera >= 0 ? Objects(scene).GetObjShot(camera) : -1;
  // Where the locked camera's unsolved trackers were tracked, on their viewing rays just beyond the near plane.
  std::vector<std::optional<Vector>> tracked(count);
  if (camera >= 0) {
    const Vector forward = view.Eye().worldFromEye.row[2] * -1;
    // Every tracker of the shot has its end, whether or not the view shows its mark.
    std::vector<TrackCandidate> candidates;
    for (int tracker = 0; tracker < count; ++tracker)
      candidates.push_back({tracker, Trackers(scene).GetTkObject(tracker), Trackers(scene).GetTkSolveStatus(tracker)});
    for (const PerspectTrack& track : LockedTracksOf(view, frame, candidates)) {
      Vector origin, direction;
      view.RayAtPixel(track.at, origin, direction);
      if (const double along = Dot(direction, forward); along > 0 && track.tracker < count)
        tracked[track.tracker] = origin + direction * (1.01 * view.nearDistance / along);
    }
  }
  const auto end = [&](int tracker) {
    const std::optional<Vector> solved = Trackers(scene).GetTkSolvedWorld(tracker, frame);
    return solved ? solved : tracked[tracker];
  };
  for (int tracker = 0; tracker < count; ++tracker) {
    const int target = Db(scene).Get<int>(TRACKER, tracker, TRACKER_LINK);
    if (target < 0 || target >= count || target == tracker) continue;
    if (camera >= 0 && Objects(scene).GetObjShot(Trackers(scene).GetTkObject(tracker)) != shot) continue;
    const std::optional<Vector> a = end(tracker), b = end(target);
    if (a && b) lines.emplace_back(*a, *b);
  }
  return lines;
}

void DrawWorldSegment(ViewCanvas& canvas, const Map3D& map, const Vector& a, const Vector& b, double nearDepth) {
  // Cut at the near plane so that a line passing beside the eye still shows its visible part.
  Vector ca = map.ToCamera(a), cb = map.ToCamera(b);
  const bool perspective = std::isfinite(map.NearClip());
  if (perspective) {
    const double da = -ca.z, db = -cb.z;
    if (da < nearDepth && db < nearDepth) return;
    if (da < nearDepth) ca = ca + (cb - ca) * ((nearDepth - da) / (db - da));
    if (db < nearDepth) cb = cb + (ca - cb) * ((nearDepth - db) / (da - db));
  }
  const Projected pa = map.ProjectFromCamera(ca), pb = map.ProjectFromCamera(cb);
  if (!pa.inFront || !pb.inFront) return;
  // In the meshes' depth, so that a mesh drawn later hides only what lies behind it. Solid faces stand a little
  // back from their depth, so a line lying on one (the grid on a floor at its height) shows, as its edges do.
  const std::optional<double> da = map.BufferDepth(ca), db = map.BufferDepth(cb);
  if (da && db)
    canvas.DepthLine(pa.position, *da, pb.position, *db);
  else
    canvas.Line(pa.position, pb.position);
}

namespace {

/// Where a positional light stands at the frame: solved from its rays (over the whole shot when its time mode says
/// so), or where it was put when it is locked there or can't be solved.
Vector OmniLightPlace(const MrvI& scene, int light, int frame) {
  const Scene& db = Db(scene);
  const Vector stored = db.GetOr(Vector(), LITE, light, LITE_POS);
  const int mode = db.Get<int>(LITE, light, LITE_TIMODE);
  if (mode == LITE_TIMODE_LOCK) return stored;
  return Lights(scene).SolveLight(light, mode == LITE_TIMODE_ALL ? -1 : frame).value_or(stored);
}

}  // namespace

std::optional<PerspectLightFigure> PerspectLightFigureOf(const Perspect& view, int light, int frame) {
  const MrvI& scene = view.scene;
  if (!Db(scene).Get<int>(LITE, light, LITE_SHOW)) return std::nullopt;
  // A directional light keeps its place beside the viewer.
  const Vector place = Db(scene).Get<int>(LITE, light, LITE_KIND) == LITE_KIND_DIRECTIONAL
                           ? Lights(scene).GetLightTransform(light, frame).t + view.Eye().worldFromEye.t
                           : OmniLightPlace(scene, light, frame);
  double size = Db(scene).Get<double>(SCENE, SCENE_PLITSIZ);
  if (size == 0) size = PrefDouble(Pref::relLitsiz) * view.worldSize;
  const Vector right = view.Eye().worldFromEye.row[0] * size, up = view.Eye().worldFromEye.row[1] * size;
  PerspectLightFigure figure;
  constexpr double kStep = 3.14159265358979323846 / 18;
  const auto rim = [&](int k) {
    return place + right * std::cos((k + 0.5) * kStep) + up * std::sin((k + 0.5) * kStep);
  };
  for (int k = 0; k < 36; ++k) figure.disc.insert(figure.disc.end(), {place, rim(k), rim(k + 1)});
  for (int ray = 0; ray < Db(scene).CountOrZero(LITE, light, LITE_RAYSRC); ++ray) {
    const int first = Db(scene).Get<int>(LITE, light, LITE_RAYSRC, ray),
              second = Db(scene).Get<int>(LITE, light, LITE_RAYDST, ray);
    const auto solved = [&](int tracker) {
      return tracker < 0 || tracker >= Db(scene).Count(TRACKER) ? std::nullopt
                                                                : Trackers(scene).GetTkSolvedWorld(tracker, frame);
    };
    const std::optional<Vector> a = solved(first), b = solved(second);
    if (a && b) figure.rays.push_back({ray, {place, *a, *a, *b}});
  }
  return figure;
}

std::vector<GLLamp> SceneLamps(const MrvI& scene, int frame) {
  const Scene& db = Db(scene);
  std::vector<GLLamp> lamps;
  const int count = db.Count(LITE);
  // A scene without lights, or with a single hidden one, is lit by the eye's lamp; with several all hidden, by none.
  if (count == 0 || (count == 1 && !db.Get<int>(LITE, 0, LITE_SHOW))) return {EyeLamp()};
  for (int light = 0; light < count; ++light) {
    if (!db.Get<int>(LITE, light, LITE_SHOW)) continue;
    GLLamp lamp;
    // An animated colour is the light's at the frame.
    lamp.color =
        Color::FromPacked(Lights(scene).HasLightIllumKeys(light) ? Lights(scene).GetLightIllumRGB(light, frame)
                                                                 : PackedColor(db.Get<int>(LITE, light, LITE_COLOR)));
    const int kind = db.Get<int>(LITE, light, LITE_KIND);
    if (kind == LITE_KIND_DIRECTIONAL) {
      lamp.directional = true;
      lamp.place = Lights(scene).GetLightTransform(light, frame).t;
    } else if (kind == LITE_KIND_OMNI) {
      lamp.place = OmniLightPlace(scene, light, frame);
    } else {
      // A project may hold any number here: such a light shines as the eye's lamp does, and is told of once.
      static int reported = -1;
      if (reported != light) {
        LogErrorf("Light %d is of an unknown kind %d; it is drawn as a light from the viewer", light, kind);
        reported = light;
      }
      lamp = {{-0.4454354, 0.0890871, 0.8903673}, true, lamp.color, true};
    }
    lamp.sceneLight = light;
    lamps.push_back(lamp);
  }
  return lamps;
}

Color SceneAmbient(const MrvI& scene) {
  const Color ambient = Color::FromPacked(PackedColor(Db(scene).Get<int>(SCENE, SCENE_AMBIENT_COLOR)));
  return {ambient.r, ambient.g, ambient.b, 1};
}

std::string PerspectiveValueText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value >= 1e-6 && value <= 1e6 ? "%g" : "%.0e", value);
  return text;
}

void DrawPerspectiveValue(ViewCanvas& canvas, const Perspect& view, double value) {
  canvas.SetColor(UiColor::ViewportLabels);
  canvas.Text({view.Eye().width - 4.0, view.Eye().height - 4.0}, PerspectiveValueText(value),
              kAnchorRight | kAnchorBottom);
}

namespace {

/// The locked camera's frame flat behind the scene, when its projection screen does not show it.
void DrawBackgroundImage(ViewCanvas& canvas, const Perspect& view, int frame) {
  const int camera = view.LockedCamera();
  if (camera < 0 || !view.display.showImage) return;
  MrvI& scene = view.scene;
  const int shot = Objects(scene).GetObjShot(camera);
  if (shot < 0 || shot >= Db(scene).Count(SHOT)) return;
  EasyDIB scratch;
  const FrameDIB dib = GetDIB(GetShotCache(scene, shot), frame, scratch);
  if (!dib.bits || dib.width <= 0 || dib.height <= 0) return;
  const int stride = (dib.width * 3 + 3) & ~3;
  const PixelView picture{dib.bits, dib.width, dib.height, stride, PixelOrder::Bgr, true};
  const MvRectD rect = view.ImageRect();
  canvas.Image(picture, rect, false);
}

/// The infinite grid's spacing in the lower right corner, over everything drawn before it.
void DrawGridLabel(ViewCanvas& canvas, const Perspect& view, double spacing) {
  if (spacing > 0) DrawPerspectiveValue(canvas, view, spacing);
}

}  // namespace

void DrawFixedGrid(ViewCanvas& canvas, const Perspect& view, const Map3D& map) {
  const Transform plane = GridPlacement(view);
  const double size = view.worldSize, step = size / 10;
  const double nearDepth = view.Eye().orthographic ? -INFINITY : view.nearDistance * 0.1;
  const auto line = [&](double x0, double y0, double x1, double y1) {
    DrawWorldSegment(canvas, map, TransformPoint({x0, y0, 0}, plane), TransformPoint({x1, y1, 0}, plane), nearDepth);
  };
  canvas.SetColor(UiColor::View3DGridLines);
  for (int i = -9; i <= 9; ++i) {
    if (i == 0) continue;
    line(i * step, -size, i * step, size);
    line(-size, i * step, size, i * step);
  }
  canvas.SetColor(UiColor::View3D3DAxes);
  for (const double edge : {-size, 0.0, size}) {
    line(edge, -size, edge, size);
    line(-size, edge, size, edge);
  }
}

double DrawGrid(ViewCanvas& canvas, Perspect& view, const Map3D& map) {
  if (!view.display.showGrid) return 1;
  if (!view.display.infiniteGrid) {
    DrawFixedGrid(canvas, view, map);
    return 1;
  }
  return view.Eye().orthographic ? DrawOrthoInfiniteGrid(canvas, view, map) : DrawPerspInfiniteGrid(canvas, view, map);
}

/// Every shown object but the one the view looks through; GeoH objects are drawn as their bones instead.
void DrawPerspectObjects(const Perspect& view, int frame) {
  const MrvI& scene = view.scene;
  const int throughCamera = view.LockedCamera();
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object)
    if (object != throughCamera && Db(scene).Get<int>(OBJECT, object, OBJ_SHOW) &&
        Db(scene).Get<int>(OBJECT, object, OBJ_SOLVEMD) != SOLVEMD_GEOH)
      view.DrawObjectIcon(frame, object);
}

namespace {

/// Extra points as X marks of the tracker mark size that face the viewer, in their own colour or the selection's.
void DrawExtraPoints(ViewCanvas& canvas, const Perspect& view, const Map3D& map) {
  MrvI& scene = view.scene;
  if (Db(scene).Count(EXTRA) == 0) return;
  const ThingPtr selection = MakeSelectionThing(scene);
  const int selected = selection && selection->Kind() == THING_EXTRA ? selection->Index() : -1;
  const double nearDepth = view.Eye().orthographic ? -INFINITY : view.nearDistance * 0.1;
  for (int point = 0; point < Db(scene).Count(EXTRA); ++point) {
    if (!Db(scene).Get<int>(EXTRA, point, EXTRA_SHOW)) continue;
    const Vector p = Db(scene).GetOr(Vector(), EXTRA, point, EXTRA_POS);
    if (point == selected)
      canvas.SetColor(UiColor::SelectedMesh);
    else
      canvas.SetColor(PackedColor(Db(scene).Get<int>(EXTRA, point, EXTRA_COLOR)));
    const std::array<Vector, 4> cross = ExtraPointCross(view, p);
    DrawWorldSegment(canvas, map, cross[0], cross[1], nearDepth);
    DrawWorldSegment(canvas, map, cross[2], cross[3], nearDepth);
  }
}

}  // namespace

std::array<Vector, 4> ExtraPointCross(const Perspect& view, const Vector& at) {
  const double s = SceneWide(view.scene).TrackerMarkSize(view.worldSize);
  const Vector r = view.Eye().worldFromEye.row[0] * s, u = view.Eye().worldFromEye.row[1] * s;
  return {at + (r + u), at - (r + u), at + (r - u), at - (r - u)};
}

namespace {

/// The light's disc in the ray colour, its rays after it; the selected light or ray in the selected ray colour.
void DrawLight(ViewCanvas& canvas, const Perspect& view, const Map3D& map, int light, int frame) {
  const std::optional<PerspectLightFigure> figure = PerspectLightFigureOf(view, light, frame);
  if (!figure) return;
  const ThingPtr selection = MakeSelectionThing(view.scene);
  const bool selected = selection && selection->Kind() == THING_LIGHT && selection->ItemNumber() == light;
  const auto colorFor = [&](int part) {
    canvas.SetColor(selected && selection->PartIndex() == part ? UiColor::CamVuSelectedRay : UiColor::CamVuRay);
  };
  colorFor(-1);
  for (size_t i = 0; i + 2 < figure->disc.size(); i += 3) {
    const Projected a = map.Project(figure->disc[i]), b = map.Project(figure->disc[i + 1]),
                    c = map.Project(figure->disc[i + 2]);
    if (a.inFront && b.inFront && c.inFront) canvas.FillTriangle(a.position, b.position, c.position);
  }
  const double nearDepth = view.Eye().orthographic ? -INFINITY : view.nearDistance * 0.1;
  for (const PerspectLightFigure::Ray& ray : figure->rays) {
    colorFor(ray.index);
    DrawWorldSegment(canvas, map, ray.segments[0], ray.segments[1], nearDepth);
    DrawWorldSegment(canvas, map, ray.segments[2], ray.segments[3], nearDepth);
  }
}

void DrawTrackers(ViewCanvas& canvas, const Perspect& view, const Map3D& map, int frame) {
  const double nearDepth = view.Eye().orthographic ? -INFINITY : view.nearDistance * 0.1;
  // "Show as Dots" draws each point as a smooth round dot, of three pixels with thicker lines.
  const bool dots = UiState(view.scene).taffy_flags & TAFFY_PERSPECTIVE_DOTS;
  const int thicker = PrefInt(Pref::thicker);
  const double dotSize = thicker != 0 ? 3 : 1;
  // X marks are drawn `thicker` wide.
  if (!dots && thicker != 0) canvas.SetLineWidth(thicker);
  // The dots blend with what lies under them, except in a stereo eye pass.
  const bool blended = canvas.Blending();
  if (dots && view.eyePass != 0) canvas.SetBlending(false);
  for (const PerspectMark& mark : PerspectTrackerMarks(view, frame)) {
    canvas.SetColor(mark.color);
    if (dots) {
      if (const Projected p = map.Project(mark.point); p.inFront && p.depth > nearDepth)
        canvas.RoundDot(p.position, dotSize);
      continue;
    }
    if (!mark.segments.empty()) {
      for (size_t i = 0; i + 1 < mark.segments.size(); i += 2)
        DrawWorldSegment(canvas, map, mark.segments[i], mark.segments[i + 1], nearDepth);
      continue;
    }
    Projected corners[3];
    bool ahead = true;
    for (int i = 0; i < 3; ++i) ahead = ahead && (corners[i] = map.Project(mark.triangle[i])).inFront;
    if (ahead) canvas.FillTriangle(corners[0].position, corners[1].position, corners[2].position);
  }
  canvas.SetBlending(blended);
  // The planar rectangles and the link lines: smooth at the anti-aliased width when there is one; one pixel wider
  // than `thicker` when that is set, whether smooth or not.
  const double smoothWidth = view.smoothLineWidth;
  if (smoothWidth != 0) canvas.SetSmooth(true);
  canvas.SetLineWidth(thicker != 0 ? thicker + 1 : smoothWidth != 0 ? smoothWidth : 1);
  for (const PerspectPlanarRect& rect : PerspectPlanarRects(view, frame)) {
    canvas.SetColor(rect.color);
    for (size_t i = 0; i + 1 < rect.segments.size(); i += 2)
      DrawWorldSegment(canvas, map, rect.segments[i], rect.segments[i + 1], nearDepth);
  }
  canvas.SetColor(UiColor::TrackerLinkedTargetTracker);
  for (const auto& [from, to] : PerspectLinkLines(view, frame)) DrawWorldSegment(canvas, map, from, to, nearDepth);
  canvas.SetSmooth(false);
  canvas.SetLineWidth(1);
  // The locked camera's 2-D tracks over its image: a small square with a plus through the tracked point.
  std::vector<char> opposite;
  Trackers(view.scene).MarkOppositeSelection(opposite);
  for (const PerspectTrack& track : PerspectLockedTracks(view, frame)) {
    canvas.SetColor(LiveMarkColor(view.scene, track.tracker, MarkColorOf(view.scene, track.tracker), opposite));
    if (track.corners.size() == 4) {
      // Z order: round the plane's outline.
      for (const auto& [from, to] : {std::pair{0, 1}, {1, 3}, {3, 2}, {2, 0}})
        canvas.Line(track.corners[from], track.corners[to]);
      continue;
    }
    const double half = track.half;
    canvas.Box(track.at - MvPoint{half, half}, track.at + MvPoint{half, half});
    canvas.Plus(track.at, half);
  }
}

}  // namespace

int LinkedTracker(const MrvI& scene, int mesh, int link) {
  const Scene& db = Db(scene);
  if (mesh < 0 || mesh >= db.Count(MESH) || link < 0) return -1;
  const std::span vertexLinks = db.List<VertexTrackerLink>(MESH, mesh, MESH_TRACKER_LINK);
  const std::span surfaceLinks = db.List<TripleLink>(MESH, mesh, MESH_TRILINK);
  const size_t k = size_t(link);
  const int tracker = k < vertexLinks.size()                         ? vertexLinks[k].tracker
                      : k < vertexLinks.size() + surfaceLinks.size() ? surfaceLinks[k - vertexLinks.size()].tracker
                                                                     : -1;
  return tracker >= 0 && tracker < db.Count(TRACKER) ? tracker : -1;
}

int LinkTargetMesh(const Perspect& view) {
  if (!view.targetMeshId) return -1;
  const int mesh = SceneWide(view.scene).FindByUniqueId(MESH, view.targetMeshId);
  return mesh >= 0 && Db(view.scene).Get<int>(MESH, mesh, MESH_SHOW) ? mesh : -1;
}

PerspectLinkDots MeshLinkDots(const Perspect& view, int frame) { return LinkDotsOf(view, LinkTargetMesh(view), frame); }

PerspectLinkDots LinkDotsOf(const Perspect& view, int mesh, int frame) {
  MrvI& scene = view.scene;
  PerspectLinkDots dots;
  if (mesh < 0 || mesh >= Db(scene).Count(MESH)) return dots;
  dots.mesh = mesh;
  const std::span<const VertexTrackerLink> vertexLinks =
      Db(scene).List<VertexTrackerLink>(MESH, mesh, MESH_TRACKER_LINK);
  const std::span<const TripleLink> surfaceLinks = Db(scene).List<TripleLink>(MESH, mesh, MESH_TRILINK);
  if (vertexLinks.empty() && surfaceLinks.empty()) return dots;
  const std::span<const Vector> vertices = Db(scene).List<Vector>(MESH, mesh, MESH_VTX);
  const Vector scale = Db(scene).GetOr(Vector(1, 1, 1), MESH, mesh, MESH_SCALE);
  Transform worldFromMesh;
  view.LockedMeshTransform(mesh, frame, worldFromMesh);
  const Vector eye = view.Eye().worldFromEye.t;
  const auto world = [&](int vertex) {
    const Vector& v = vertices[vertex];
    return TransformPoint({v.x * scale.x, v.y * scale.y, v.z * scale.z}, worldFromMesh);
  };
  const auto add = [&](const Vector& point, int link) {
    dots.points.push_back(eye + (point - eye) * 0.997);
    dots.links.push_back(link);
  };
  const int count = int(vertices.size());
  const auto inside = [&](int v) { return v >= 0 && v < count; };
  for (size_t i = 0; i < vertexLinks.size(); ++i)
    if (inside(vertexLinks[i].vertex)) add(world(vertexLinks[i].vertex), int(i));
  for (size_t j = 0; j < surfaceLinks.size(); ++j) {
    const TripleLink& link = surfaceLinks[j];
    if (!inside(link.vertex[0]) || !inside(link.vertex[1]) || !inside(link.vertex[2])) continue;
    add(world(link.vertex[0]) * link.weight[0] + world(link.vertex[1]) * link.weight[1] +
            world(link.vertex[2]) * link.weight[2],
        int(vertexLinks.size() + j));
  }
  return dots;
}

bool MeshShownIn(const Perspect& view, int mesh) {
  // 0 hides a mesh, 2 shows it unless the view is locked to another object than its host, anything else shows it.
  const int shown = Db(view.scene).Get<int>(MESH, mesh, MESH_SHOW);
  if (shown == 0) return false;
  if (shown != 2) return true;
  return !view.IsLocked() || Db(view.scene).Get<int>(MESH, mesh, MESH_PARENT) == view.lockedObject;
}

namespace {

/// Whether the mesh's host object has a GeoH child that has no mesh of its own.
bool HostHasMeshlessGeoHChild(const MrvI& scene, int mesh) {
  const int host = Db(scene).Get<int>(MESH, mesh, MESH_PARENT);
  if (host < 0 || host >= Db(scene).Count(OBJECT)) return false;
  const std::vector<int> children = Objects(scene).GetGeoChildren(host);
  return std::ranges::any_of(children, [&](int child) { return Objects(scene).GetObjectMeshes(child).empty(); });
}

}  // namespace

bool SeeThroughMesh(const Perspect& view, int mesh) {
  const MrvI& scene = view.scene;
  // While the GeoH panel is open, a mesh that a GeoH hierarchy deforms through meshless children counts as opaque.
  if (GeoHPanelOpen(scene) && HostHasMeshlessGeoHChild(scene, mesh)) return false;
  if (Db(scene).Get<double>(MESH, mesh, MESH_OPACITY) < 1) return true;
  if (!view.display.solid) return false;
  if (!Db(scene).Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA).empty() ||
      !GetCompactBlob(Db(scene), mesh).empty())
    return true;
  // A texture taken from the shot at the drawn frame with an alpha.
  const int code = Db(scene).Get<int>(MESH, mesh, MESH_TXFRM);
  return Db(scene).Get<int>(MESH, mesh, MESH_TXOBJ) >= 0 && code <= -3 && code >= -5;
}

std::vector<int> PerspectMeshOrder(const Perspect& view, int frame) {
  MrvI& scene = view.scene;
  struct Entry {
    double distance;
    int mesh;
    bool seeThrough;
  };
  std::vector<Entry> entries;
  const Vector eye = view.Eye().worldFromEye.t;
  for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh) {
    if (!MeshShownIn(view, mesh)) continue;
    // The centre of the stored bounds, whether or not the vertices move.
    const Vector low = Db(scene).Get<Vector>(MESH, mesh, MESH_BBLO),
                 high = Db(scene).Get<Vector>(MESH, mesh, MESH_BBHI);
    const Vector scale = Db(scene).Get<Vector>(MESH, mesh, MESH_SCALE);
    const Vector centre{(low.x + high.x) / 2 * scale.x, (low.y + high.y) / 2 * scale.y, (low.z + high.z) / 2 * scale.z};
    Transform worldFromMesh;
    view.LockedMeshTransform(mesh, frame, worldFromMesh);
    const Vector world = TransformPoint(centre, worldFromMesh);
    entries.push_back({Length(world - eye), mesh, SeeThroughMesh(view, mesh)});
  }
  std::ranges::stable_sort(entries, [](const Entry& a, const Entry& b) {
    if (a.seeThrough != b.seeThrough) return !a.seeThrough;
    return a.distance > b.distance;
  });
  std::vector<int> order;
  for (const Entry& entry : entries) order.push_back(entry.mesh);
  return order;
}

MeshDisplay PerspectMeshDisplay(const Perspect& view) {
  if (view.display.solid) return MeshDisplay::Solid;
  if (view.display.toonWireframe) return MeshDisplay::Toon;
  return MeshDisplay::Wire;
}

double ChooseGridSpacing(double narrow, double wide) {
  double ratio = std::max(1e-8, wide / std::max(narrow, 1e-300));
  if (ratio < 1) ratio = 1 / ratio;
  const double preferred = PrefInt(Pref::targetGridSpacing), least = PrefInt(Pref::targetGridSpacingMin);
  const double target = std::max(ratio * std::min(0.8 * preferred, least), preferred);
  const double q = target / std::max(wide, 1e-300);
  // Spacings below 1 step by the single-precision tenth, as the stored settings do.
  constexpr double kTenth = 0.10000000149011612;
  double g = 1;
  if (q > 1) {
    while (q > g) g *= 10;
  } else {
    while (g * kTenth > q) g *= kTenth;
  }
  return g;
}

namespace {

/// "Anti-alias perspective view" draws the grid, lights, objects, paths, flexes, pins and frusta with smooth lines of
/// its own width, and the wireframes smooth too; trackers and extra points stay sharp.
void SmoothLines(ViewCanvas& canvas, const Perspect& view, bool on) {
  if (view.smoothLineWidth == 0) return;
  canvas.SetSmooth(on);
  canvas.SetLineWidth(on ? view.smoothLineWidth : 1);
}

/// With anti-aliasing, the filled shapes' edges are smoothed too while `on`.
void SmoothPolygons(ViewCanvas& canvas, const Perspect& view, bool on) {
  if (view.smoothLineWidth != 0) canvas.SetSmoothPolygons(on);
}

/// The projection screens of the other cameras that ask to be seen from every view, then the view's own camera's;
/// `pass` 0 draws them behind the scene, 1 in front. Answers the view's own camera's.
int DrawScreens(ViewCanvas& canvas, Perspect& view, int frame, int pass) {
  MrvI& scene = view.scene;
  const int throughCamera = view.LockedCamera();
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object)
    if (object != throughCamera && Objects(scene).IsCamera(object) &&
        Db(scene).Get<int>(OBJECT, object, OBJ_PSCN_MODE) == kScreenInEveryView)
      DrawProjectionScreen(canvas, view, frame, object, pass);
  return throughCamera >= 0 ? DrawProjectionScreen(canvas, view, frame, throughCamera, pass) : 0;
}

/// The screens behind the scene; the locked camera's frame lies flat behind it when its screen does not show it.
void DrawBackdrop(ViewCanvas& canvas, Perspect& view, int frame) {
  if (DrawScreens(canvas, view, frame, 0) == 0) DrawBackgroundImage(canvas, view, frame);
}

/// The shadows over the scene. The full drawing shows a free view's shadows in mono only (its eyes stand apart from
/// where it looks from); a preview of the scene alone shows them in every eye.
void DrawSceneShadows(ViewCanvas& canvas, Perspect& view, int frame, bool everyEye) {
  MrvI& scene = view.scene;
  const bool eyeShows = everyEye || view.eyePass == 0 || view.IsLocked();
  if ((UiState(scene).view_flags & VIEW_SHADOWS) && canvas.IsOpenGL() && eyeShows) {
    GLEyeScope eye(canvas, view.Eye(), false);
    eye.Light(SceneLamps(scene, frame), SceneAmbient(scene), true);
    DrawShadows(eye, view, frame);
  }
}

}  // namespace

void Perspect::Render(ViewCanvas& canvas) {
  // The lock is found again first: after a deletion its index may name another object, whose partner would be shown.
  RefindLockedObject();
  if (eyePass == 0 && RendersStereo(*this) && RenderStereo(canvas)) return;
  const int frame = Frame();
  SetupView(frame);
  DrawContents(canvas, frame);
}

void Perspect::DrawContents(ViewCanvas& canvas, int frame) {
  if (renderFilter.allItems) return DrawScene(canvas, frame);
  // A preview movie of the scene alone: the footage, the fixed grid when the preview asks for it, the meshes with the
  // manipulator over them, the shadows, the screens in front and the burn-in.
  const std::unique_ptr<Map3D> map = MakeMap();
  const PerspectPassScope drawing(*this, &canvas, map.get());
  DrawBackdrop(canvas, *this, frame);
  if (renderFilter.grid) DrawFixedGrid(canvas, *this, *map);
  ThingPtr handles;
  DrawMeshes(canvas, *map, frame, handles);
  map->Setup();
  DrawManipulator(handles.get());
  DrawSceneShadows(canvas, *this, frame, true);
  DrawScreens(canvas, *this, frame, 1);
  DrawPerspectiveBurnIn(canvas, *this, frame, source != nullptr);
}

void Perspect::DrawScene(ViewCanvas& canvas, int frame) {
  const std::unique_ptr<Map3D> map = MakeMap();
  const PerspectPassScope drawing(*this, &canvas, map.get());
  const auto smoothLines = [&](bool on) { SmoothLines(canvas, *this, on); };
  const auto overlay = [&](PerspectOverlay which) { DrawPerspectOverlay(canvas, *this, *map, frame, which); };
  DrawBackdrop(canvas, *this, frame);
  smoothLines(true);
  const double gridSpacing = DrawGrid(canvas, *this, *map);
  smoothLines(false);
  // Trackers as marks go under the objects and meshes; as dots, over the meshes and their links.
  const bool trackersOverMeshes = UiState(scene).taffy_flags & TAFFY_PERSPECTIVE_DOTS;
  if (!trackersOverMeshes) DrawTrackers(canvas, *this, *map, frame);
  map->Setup();
  DrawPerspectObjects(*this, frame);
  map->Setup();
  smoothLines(true);
  overlay(PerspectOverlay::GeoH);
  overlay(PerspectOverlay::Paths);
  DrawFlexes(canvas, *this, *map, frame);
  smoothLines(false);
  DrawExtraPoints(canvas, *this, *map);
  ThingPtr handles;
  DrawMeshes(canvas, *map, frame, handles);
  map->Setup();
  if (const int linked = LinkTargetMesh(*this); linked >= 0) DrawMeshLinks(linked, frame);
  if (trackersOverMeshes) DrawTrackers(canvas, *this, *map, frame);
  AdvCnsPerspDraw(scene, {*map, frame}, canvas).FindHit();
  smoothLines(true);
  DrawPins(canvas, *this, frame);
  SmoothPolygons(canvas, *this, true);
  for (int light = 0; light < Db(scene).Count(LITE); ++light) DrawLight(canvas, *this, *map, light, frame);
  SmoothPolygons(canvas, *this, false);
  smoothLines(false);
  map->Setup();
  DrawManipulator(handles.get());
  DrawScreens(canvas, *this, frame, 1);
  smoothLines(true);
  overlay(PerspectOverlay::Frusta);
  overlay(PerspectOverlay::CornerAxes);
  overlay(PerspectOverlay::PlaceFlag);
  overlay(PerspectOverlay::Horizon);
  DrawPerspectFlashRings(canvas, *this, *map, frame);
  smoothLines(false);
  overlay(PerspectOverlay::Nametags);
  if (display.infiniteGrid)
    DrawGridLabel(canvas, *this, gridSpacing);
  else
    DrawPerspectiveBurnIn(canvas, *this, frame, source != nullptr);
  DrawPerspectNotes(canvas, *this, frame);
  tools.Draw(*this, canvas);
  if (brushOutline) DrawBrushCircle(canvas, *brushOutline, Brush().radius);
  overlay(PerspectOverlay::ZoomBorder);
  DrawSceneShadows(canvas, *this, frame, false);
  if (toolbars) {
    UpdatePaintParamButtons(*this);
    UpdateBrushPinToolbarTexts(*this);
    toolbars->set.Resize({clientWidth, clientHeight});
    toolbars->set.Draw(canvas);
  }
  overlay(PerspectOverlay::FollowBorder);
  // The heads-up text stays readable over the toolbars.
  DrawPerspectHeadsUp(canvas, *this);
}

std::optional<Vector> Perspect::GridPointAt(const MvPoint& at) const {
  const Transform plane = GridPlacement(*this);
  Vector origin, direction;
  RayAtPixel(at, origin, direction);
  const Vector normal = plane.row[2];
  const double along = Dot(direction, normal);
  if (std::abs(along) < 1e-12) return std::nullopt;
  const double distance = Dot(plane.t - origin, normal) / along;
  // An orthographic ray starts on the eye's plane and may meet the grid on either side of it. A perspective ray
  // meets it behind the eye only at a point that is not under the cursor, where nothing is to be added or created.
  if (distance < 0 && !Eye().orthographic) return std::nullopt;
  return origin + direction * distance;
}
