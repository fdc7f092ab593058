// The perspective view's state: kinds and instances, the settings it keeps in the view cache, the standard viewpoints,
// its frame, its lock to a camera or moving object, and the eye that drawing and picking project through.

#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_modes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/base/log.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_motion_blur.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/motion_blur_sample.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/perspective/perspect_stereo.h"
#include "ui/perspective/perspect_toolbars.h"
#include "ui/window/commands.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"

namespace {

IPoint ClientSize(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return {int(client.right - client.left), int(client.bottom - client.top)};
}

constexpr double kDegrees = 0.017453292519943295;
constexpr double kFloatMax = 3.4028234663852886e38;

const Vector kEmptyLow{kFloatMax, kFloatMax, kFloatMax}, kEmptyHigh{-kFloatMax, -kFloatMax, -kFloatMax};
// What a view that never framed its scene keeps: the low corner's 123 marks the box as never computed.
const Vector kUnframedLow{123.0, kFloatMax, kFloatMax};

bool ValidObject(const MrvI& scene, int object) { return object >= 0 && object < Db(scene).Count(OBJECT); }

}  // namespace

int PerspectInstanceOfKind(int kind) { return kind < 21 ? kind - 13 : kind - 19; }

int PerspectKindOfInstance(int instance) {
  if (instance < 4) return instance + 13;
  if (instance < 8) return kPerspectPaneA;
  return instance + 19;
}

bool IsOrthographicPerspectKind(int kind) { return kind >= kPerspectTop && kind <= kPerspectBack; }

int GridModeCommand(GridMode mode) {
  switch (mode) {
    case GridMode::Floor: return IDM_PERSP_FLOORGRID;
    case GridMode::Ceiling: return IDM_PERSP_CEILGRID;
    case GridMode::Back: return IDM_PERSP_BACKGRID;
    case GridMode::Front: return IDM_PERSP_FRONTGRID;
    case GridMode::LeftSide: return IDM_PERSP_LEFTGRID;
    case GridMode::RightSide: return IDM_PERSP_RIGHTGRID;
    case GridMode::Camera: return IDM_PERSP_CAMGRID;
    case GridMode::Custom: return IDM_PERSP_CUSTGRID;
    default: return IDM_PERSP_GOBFWD + (int(mode) - int(GridMode::ForwardObject));
  }
}

Perspect::Perspect(HWND window, MrvI& scene, int kind, const Perspect* source)
    : scene(scene),
      kind(kind),
      instance(PerspectInstanceOfKind(kind)),
      floating(kind >= kFirstFloatingPerspect && kind <= kLastFloatingPerspect && window),
      window(window),
      source(source),
      manipulator(manipulatorHost.MakeManipulator(PrefBool(Pref::litArrows), &eye_.worldFromEye)) {
  sceneLow = kEmptyLow, sceneHigh = kEmptyHigh;
  lastSceneLow = kUnframedLow, lastSceneHigh = kEmptyHigh;
  activeMode.name = IsOrthographicPerspectKind(kind) ? "Lasso Trackers" : "Navigate";
  if (PrefBool(Pref::aapersp)) {
    smoothLineWidth = float(PrefDouble(Pref::aalinewidth));
    wireLineWidth = float(PrefDouble(Pref::aawirewidth));
  }
  display.litWireframes = PrefBool(Pref::lightwire);
  ViewStateEdit edit;
  if (window)
    VuCache::OpenView(edit, kPerspectMenuId, instance, floating, window);
  else
    VuCache::ExamineView(edit, kPerspectMenuId, instance);
  LoadViewState(edit);
  if (source) {
    // An offscreen copy renders what its view shows, whatever the cache held.
    clientWidth = source->clientWidth, clientHeight = source->clientHeight;
    display = source->display;
    showStereo = source->showStereo;
  }
  edit.Commit();
}

Perspect::~Perspect() {
  if (MouseView() == this) SetMouseView(nullptr);
}

double Perspect::StandardWorldSize() const {
  const int object = Focus(scene).ActiveObject();
  if (ValidObject(scene, object)) return Objects(scene).GetObjWorldSize(object);
  return PrefDouble(Pref::worldSize);
}

void Perspect::SetViewType(int viewKind, bool setGrid) {
  const double w = StandardWorldSize();
  struct Viewpoint {
    Vector right, up, back, position;
    GridMode grid;
  };
  Viewpoint v{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, -w, 0.1 * w}, GridMode::Floor};
  switch (viewKind) {
    case 27: v = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, w}, GridMode::Floor}; break;
    case 28: v = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, -w}, GridMode::Ceiling}; break;
    case 29: v = {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}, {-w, 0, 0}, GridMode::RightSide}; break;
    case 30: v = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {w, 0, 0}, GridMode::LeftSide}; break;
    case 31: v = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, -w, 0}, GridMode::Back}; break;
    case 32: v = {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, w, 0}, GridMode::Front}; break;
    default: break;
  }
  viewTransform = Transform::FromRows(v.right, v.up, v.back, v.position);
  display.orthographic = IsOrthographicPerspectKind(viewKind);
  if (setGrid) SetGridMode(v.grid);
}

void Perspect::SetGridMode(GridMode mode) {
  if (mode == gridMode) return;
  gridMode = mode;
}

namespace {

// The display switches as the view state keeps them, on either side of the manipulator mode.
using DisplaySwitch = ViewStateMember<PerspectDisplay>;
constexpr DisplaySwitch kDisplayBeforeHandles[] = {
    {.key = "show_grid", .member = &PerspectDisplay::showGrid},
    {.key = "show_pins_as_lines", .member = &PerspectDisplay::pinsAsLines},
};
constexpr DisplaySwitch kDisplayAfterHandles[] = {
    {.key = "show_bones", .member = &PerspectDisplay::bones},
    {.key = "show_wedge", .member = &PerspectDisplay::cameraFrustum},
    {.key = "show_rotomask", .member = &PerspectDisplay::rotoMask},
    {.key = "show_only_locked", .member = &PerspectDisplay::onlyLocked},
    {.key = "show_solid", .member = &PerspectDisplay::solid},
    {.key = "isolate_layer", .member = &PerspectDisplay::isolateLayer},
    {.key = "isolate_rgb", .member = &PerspectDisplay::isolateRgb},
    {.key = "outline_solid", .member = &PerspectDisplay::outlineSolid},
    {.key = "toon_view", .member = &PerspectDisplay::toonWireframe},
    {.key = "lightwire", .member = &PerspectDisplay::litWireframes},
    {.key = "occludewire", .member = &PerspectDisplay::occludedWireframes},
    {.key = "show_image", .member = &PerspectDisplay::showImage},
    {.key = "show_horizon", .member = &PerspectDisplay::horizon},
    {.key = "lock_pos_only", .member = &PerspectDisplay::lockPositionOnly},
    {.key = "orthographic", .member = &PerspectDisplay::orthographic},
};

}  // namespace

void Perspect::LoadViewState(ViewStateEdit& edit) {
  const int settingsKind = PerspectKindOfInstance(instance);
  SetViewType(settingsKind, true);
  // A setting missing from the entry, or stored as another type, takes its default.
  const auto flag = [&](const char* key, bool missing) { return edit.GetInt(key, missing) != 0; };
  const int viewFlags = UiState(scene).view_flags;

  PerspectModeRef chosen{IsOrthographicPerspectKind(settingsKind) ? "Lasso Trackers" : "Navigate", 0};
  // A stored mode that names no mode of the table leaves the kind's default.
  if (const std::string mode = edit.GetString("actPMode"); !mode.empty())
    if (const std::optional<PerspectModeRef> stored = StoredPerspectMode(mode, edit.GetInt("actWhich")))
      chosen = *stored;
  // The mode being left lets go of a tool it holds.
  if (!(chosen == activeMode)) tools.Cancel(*this);
  activeMode = chosen;
  frozenFrame = edit.GetInt("lockFrame", -1);
  lockedObjectId = edit.GetInt64("lockObj_ruid");
  lockToHost = flag("lockToHost", PrefBool(Pref::lockToHost));
  restoreLockId = edit.GetInt64("restoreLockRUID");
  viewTransform = edit.GetXform("vuloc", viewTransform);
  fieldOfView = edit.GetDouble("vufov", PrefDouble(Pref::perspectFOV) * kDegrees);
  orthoWidth = edit.GetDouble("vuOrthoWidth", PrefDouble(Pref::worldSize));
  offset2D = edit.GetPoint("peroffset");
  zoom2D = edit.GetDouble("perzoom", 1);
  gridMode = GridMode(std::clamp(edit.GetInt("grid_mode", int(gridMode)), 0, kGridModeCount - 1));
  gridPosition = edit.GetDouble("grid_pos");
  const Ruid gridObjectId = edit.GetInt64("gridObj_ruid");
  // The switches a new view starts with: the struct's, but where the preferences or the scene's view flags choose.
  PerspectDisplay fallback;
  fallback.pinsAsLines = PrefBool(Pref::showLinePins);
  fallback.solid = viewFlags & VIEW_SOLID;
  fallback.outlineSolid = viewFlags & VIEW_OUTLINED;
  fallback.toonWireframe = viewFlags & VIEW_TOON;
  fallback.litWireframes = PrefBool(Pref::lightwire);
  fallback.showImage = viewFlags & VIEW_IMAGE;
  fallback.horizon = PrefBool(Pref::horizon);
  fallback.orthographic = display.orthographic;
  LoadMembers<PerspectDisplay>(edit, kDisplayBeforeHandles, display, fallback);
  display.handles = ManipulatorMode(std::clamp(edit.GetInt("show_handles", 4), 0, 4));
  LoadMembers<PerspectDisplay>(edit, kDisplayAfterHandles, display, fallback);
  display.infiniteGrid = flag("infinite_grid", false);
  navigationButton = edit.GetInt("nav_modifier");
  panToFollow = flag("panToFollow", UiState(scene).panToFollow);
  showStereo = flag("show_stereo", false);
  targetMeshId = edit.GetInt64("targetMeshID");
  // The previous mode is matched by name alone: the last mode of the table of that name.
  previousMode.reset();
  if (const std::string mode = edit.GetString("prevPMode"); !mode.empty())
    for (const PerspectModeEntry& entry : PerspectModeTable())
      if (entry.name == mode) previousMode = PerspectModeRef{mode, entry.variant};
  lastSceneLow = edit.GetVector("lastSceneBB.lo", kUnframedLow);
  lastSceneHigh = edit.GetVector("lastSceneBB.hi", kEmptyHigh);

  lockedObject = lockedObjectId ? SceneWide(scene).FindByUniqueId(OBJECT, lockedObjectId) : -1;
  if (lockedObject < 0) lockedObjectId = 0;
  gridObject = gridObjectId ? SceneWide(scene).FindByUniqueId(OBJECT, gridObjectId) : -1;
  // The buttons show the mode entered; a view still being made has no toolbars yet.
  RefreshToolbarStates();
}

void Perspect::SaveViewState(ViewStateEdit& edit) const {
  edit.SetString("actPMode", activeMode.name);
  edit.SetInt("actWhich", StoredPerspectWhich(activeMode));
  edit.SetInt("lockFrame", frozenFrame);
  edit.SetInt64("lockObj_ruid", ValidObject(scene, lockedObject) ? Objects(scene).GetObjUniqueId(lockedObject) : 0);
  edit.SetInt("lockToHost", lockToHost);
  edit.SetInt64("restoreLockRUID", restoreLockId);
  edit.SetXform("vuloc", viewTransform);
  edit.SetDouble("vufov", fieldOfView);
  edit.SetDouble("vuOrthoWidth", orthoWidth);
  edit.SetPoint("peroffset", offset2D);
  edit.SetDouble("perzoom", zoom2D);
  edit.SetInt("grid_mode", int(gridMode));
  edit.SetDouble("grid_pos", gridPosition);
  edit.SetInt64("gridObj_ruid", ValidObject(scene, gridObject) ? Objects(scene).GetObjUniqueId(gridObject) : 0);
  SaveMembers<PerspectDisplay>(edit, kDisplayBeforeHandles, display);
  edit.SetInt("show_handles", int(display.handles));
  SaveMembers<PerspectDisplay>(edit, kDisplayAfterHandles, display);
  edit.SetInt("nav_modifier", navigationButton);
  edit.SetInt("panToFollow", panToFollow);
  edit.SetInt("show_stereo", showStereo);
  edit.SetInt64("targetMeshID", targetMeshId);
  edit.SetString("prevPMode", previousMode ? previousMode->name : std::string());
  edit.SetVector("lastSceneBB.lo", lastSceneLow);
  edit.SetVector("lastSceneBB.hi", lastSceneHigh);
  edit.SetInt("infinite_grid", display.infiniteGrid);
}

int Perspect::Frame() const { return frozenFrame >= 0 ? frozenFrame : Focus(scene).CurrentFrame(); }

int Perspect::CurrentFrame() const { return Frame(); }

void Perspect::SetCurrentFrame(int frame) {
  if (frozenFrame < 0)
    Focus(scene).SetFrame(frame);
  else
    frozenFrame = frame;
}

void Perspect::DropMeshCache(int mesh) {
  if (mesh < 0) return;
  GMCache::DropMesh(Db(scene), mesh);
  if (window) SendMessage(window, kMsgDropMeshGL, WPARAM(mesh));
}

void Perspect::FrameChanged() {
  if (frozenFrame < 0)
    Windows(scene).RedrawAll();
  else
    Redraw();
}

PerspectModeRef Perspect::SetMode(const PerspectModeRef& mode) {
  const PerspectModeRef previous = activeMode;
  if (!(mode == activeMode)) {
    tools.Cancel(*this);
    // How long the mode was in use, for the usage records.
    const auto now = std::chrono::steady_clock::now();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1lf", std::chrono::duration<double>(now - modeSince_).count());
    modeSince_ = now;
    RecordUsage("PerspectMode", {{"Mode", activeMode.name.empty() ? "(none)" : activeMode.name},
                                 {"DurationSec", seconds},
                                 {"NextMode", mode.name.empty() ? "(none)" : mode.name}});
    activeMode = mode;
    // The pointer's readout names the mode that has just ended; it comes back with the pointer's next move.
    if (!modeStatus) ShowStatus("");
  }
  RefreshToolbarStates();
  Redraw();
  return previous;
}

void Perspect::Redraw() const {
  if (window) RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// Locking.

void Perspect::FillLockMenu(MenuItems& menu) {
  for (size_t i = menu.size(); i-- > 0;)
    if (menu[i].id >= kLockListFirst && menu[i].id <= kLockListLast) menu.erase(menu.begin() + ptrdiff_t(i));
  const Ruid marked = ValidObject(scene, lockedObject) ? lockedObjectId : lockToHost ? 0 : restoreLockId;
  const auto append = [&](int object) {
    const int id = kLockListFirst + object;
    menu.push_back(MenuItem(
                       Db(scene).GetS(OBJECT, object, OBJ_NAME), [this, id] { OnCommand(id); }, id)
                       .Checked(marked != 0 && Objects(scene).GetObjUniqueId(object) == marked));
  };
  for (int camera = 0; camera < Db(scene).Count(OBJECT); ++camera) {
    if (Objects(scene).GetObjCamera(camera) != camera) continue;
    append(camera);
    for (int object = 0; object < Db(scene).Count(OBJECT); ++object)
      if (object != camera && Objects(scene).GetObjCamera(object) == camera) append(object);
  }
}

void Perspect::SetLockedObject(int object, bool setRestore) {
  if (!ValidObject(scene, object)) {
    lockedObject = -1;
    lockedObjectId = 0;
    if (setRestore) restoreLockId = 0;
    return;
  }
  lockedObject = object;
  lockedObjectId = Objects(scene).GetObjUniqueId(object);
  if (setRestore) restoreLockId = lockedObjectId;
  display.orthographic = false;
}

void Perspect::LockView(int object) {
  if (!ValidObject(scene, object)) {
    // Lock can return to the object the view looked through.
    if (ValidObject(scene, lockedObject)) restoreLockId = Objects(scene).GetObjUniqueId(lockedObject);
    SetLockedObject(-1);
    return;
  }
  SetLockedObject(object, true);
  // Locked to another than the active object, the view stays on it when the active object changes.
  if (object != Focus(scene).ActiveObject()) lockToHost = false;
  if (PrefBool(Pref::autoPosOnly))
    display.lockPositionOnly = Db(scene).Get<int>(SHOT, Objects(scene).GetObjShot(object), SHOT_VRMODE) & 1;
  SetupView(Frame());
}

int Perspect::LockedCamera() const {
  if (!ValidObject(scene, lockedObject)) return -1;
  return Objects(scene).GetObjCamera(lockedObject);
}

void Perspect::RefindLockedObject() {
  if (lockedObjectId) {
    lockedObject = SceneWide(scene).FindByUniqueId(OBJECT, lockedObjectId);
    if (lockedObject < 0) {
      const int active = Focus(scene).ActiveObject();
      if (lockToHost && ValidObject(scene, active)) {
        SetLockedObject(active, true);
      } else {
        if (lockToHost) restoreLockId = 0;
        lockedObjectId = 0;
      }
    }
  } else {
    lockedObject = -1;
  }
  if (gridObject >= Db(scene).Count(OBJECT)) gridObject = -1;
  RefreshToolbarStates();
}

int Perspect::LockedObjectFov(int object, int frame, double& fov) const {
  return SampledObjectFov(scene, object, frame, subFrame, fov);
}

int Perspect::LockedObjectTransform(int object, int frame, Transform& worldFromObject) const {
  return SampledObjectTransform(scene, object, frame, subFrame, worldFromObject);
}

void Perspect::LockedMeshTransform(int mesh, int frame, Transform& worldFromMesh) const {
  worldFromMesh = SampledMeshTransform(scene, mesh, frame, subFrame);
}

// Projection.

void Perspect::SetupView(int frame) {
  if (window) {
    const IPoint size = ClientSize(window);
    clientWidth = size.x, clientHeight = size.y;
  }
  worldSize = StandardWorldSize();
  // A new scale for the scene (a coordinate set-up, a solve) changes its size: the top, front and side views keep
  // their framing of it, their width and distance scaled with it, where they would show it tiny or past their edges.
  if (display.orthographic && !IsLocked() && fittedWorldSize > 0 && worldSize > 0 && worldSize != fittedWorldSize) {
    const double ratio = worldSize / fittedWorldSize;
    orthoWidth *= ratio;
    viewTransform.t = viewTransform.t * ratio;
  }
  fittedWorldSize = worldSize;
  nearDistance = Db(scene).Get<double>(SCENE, SCENE_PNEAR);
  if (nearDistance == 0) nearDistance = PrefDouble(Pref::relNearClip) * worldSize;
  farDistance = Db(scene).Get<double>(SCENE, SCENE_PFAR);
  if (farDistance == 0) farDistance = PrefDouble(Pref::relFarClip) * worldSize;

  SyncLockedView(frame);

  eye_.worldFromEye = viewTransform;
  eye_.fieldOfView = fieldOfView;
  eye_.orthographic = display.orthographic && !IsLocked();
  eye_.orthoWidth = orthoWidth;
  eye_.width = std::max(clientWidth, 1);
  eye_.height = std::max(clientHeight, 1);
  eye_.pixelAspect = pixelAspect;
  eye_.offset = offset2D;
  eye_.zoom = zoom2D;
  eye_.nearClip = nearDistance;
  eye_.farClip = farDistance;
  // Both eyes follow from the view's own camera, so that they share one pan.
  if (panToFollow) FollowSelection(frame);
  // A free view's left eye stands beside it, turned in to meet the right eye at the verge distance.
  if (eyePass == 1 && !IsLocked())
    eye_.worldFromEye = FreeLeftEye(viewTransform, Db(scene).Get<double>(SCENE, SCENE_INTER_OCULAR),
                                    Db(scene).Get<double>(SCENE, SCENE_VERGE_DIST));
}

void Perspect::SyncLockedView(int frame) {
  if (!IsLocked()) return;
  // A view that stays locked to the host follows the active object.
  const int active = Focus(scene).ActiveObject();
  if (lockToHost && active != lockedObject) {
    if (ValidObject(scene, active)) {
      lockedObject = active;
      lockedObjectId = restoreLockId = Objects(scene).GetObjUniqueId(active);
      display.orthographic = false;
    } else {
      lockedObject = -1, lockedObjectId = 0;
    }
  }
  if (const int camera = LockedCamera(); camera >= 0) {
    Transform worldFromCamera;
    LockedObjectTransform(camera, frame, worldFromCamera);
    LockedObjectFov(camera, frame, fieldOfView);
    if (display.lockPositionOnly)
      viewTransform.t = worldFromCamera.t;
    else
      viewTransform = worldFromCamera;
  }
}

namespace {

/// A tracker's tracked position at the frame, or else at the nearest frame where it has one: searched towards the end
/// of its shot for a tracker tracked backwards, towards the start otherwise. A done tracker is not searched.
std::optional<MvPoint> TrackedPositionNear(const MrvI& scene, int tracker, int frame) {
  const auto at = [&](int f) -> std::optional<MvPoint> {
    MvPoint uv;
    if (Trackers(scene).GetTkPos(tracker, f, uv) & TK_VALID) return uv;
    return std::nullopt;
  };
  if (const std::optional<MvPoint> here = at(frame)) return here;
  const int shot = Trackers(scene).GetTkShot(tracker);
  if (Db(scene).Get<int>(TRACKER, tracker, TRACKER_DONE) || shot < 0 || shot >= Db(scene).Count(SHOT))
    return std::nullopt;
  if (Trackers(scene).IsTkBackward(tracker)) {
    for (int f = frame + 1; f <= Shots(scene).GetShotEnd(shot); ++f)
      if (const std::optional<MvPoint> found = at(f)) return found;
  } else {
    for (int f = frame - 1; f >= Shots(scene).GetShotStart(shot); --f)
      if (const std::optional<MvPoint> found = at(f)) return found;
  }
  return std::nullopt;
}

}  // namespace

void Perspect::FollowSelection(int frame) {
  // Where the selected trackers lie in the image plane, before the 2-D zoom and pan, y up.
  PerspEye plain = eye_;
  plain.offset = {}, plain.zoom = 1;
  const Map3DPersp map(plain);
  const double f = plain.Focal(), a = double(plain.width) / plain.height * plain.pixelAspect;
  MvPoint sum{};
  int count = 0;
  const auto add = [&](const Vector& world) {
    const Vector c = map.ToCamera(world);
    if (plain.orthographic) {
      const double s = 2 / plain.orthoWidth;
      sum = sum + MvPoint{s * c.x, s * a * c.y};
    } else {
      if (c.z >= 0) return;
      sum = sum + MvPoint{f * c.x / -c.z, f * a * c.y / -c.z};
    }
    ++count;
  };
  for (const int tracker : Trackers(scene).SelectedTrackers()) {
    std::optional<Vector> world = Trackers(scene).GetTkSolvedWorld(tracker, frame);
    if (!world && Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSEED))
      world = Trackers(scene).GetTkSeedWorld(tracker, frame);
    if (world) {
      add(*world);
    } else if (const std::optional<MvPoint> uv = TrackedPositionNear(scene, tracker, frame)) {
      // A tracker with no place in 3-D is followed where it was tracked, the image's y running down.
      sum = sum + MvPoint{uv->x, -uv->y};
      ++count;
    }
  }
  if (count == 0) {
    // A selected moving object, extra point or mesh is followed by its position.
    const ThingPtr thing = MakeSelectionThing(scene);
    if (!thing || (thing->Kind() != THING_OBJECT && thing->Kind() != THING_EXTRA && thing->Kind() != THING_MESH))
      return;
    add(thing->WorldTransform(frame).t);
    if (count == 0) return;
  }
  offset2D = sum / count - followOffset;
  eye_.offset = offset2D;
}

std::unique_ptr<Map3D> Perspect::MakeMap() const {
  auto map = std::make_unique<Map3DPersp>(eye_);
  map->Setup();
  return map;
}

MvRectD Perspect::ImageRect() const {
  const double w = eye_.width, h = eye_.height;
  const int camera = LockedCamera();
  if (camera < 0) return {0, 0, w, h};
  // The image spans the window's width in normalised units -1 to 1, and its height by the shot's aspect.
  const double aspect = Shots(scene).GetShotAspect(Objects(scene).GetObjShot(camera));
  const double halfHeight = w * pixelAspect / aspect / h;  // normalised units
  const Map3DPersp map(eye_);
  const auto at = [&](double u, double v) {
    return MvPoint{((u - eye_.offset.x) * eye_.zoom + 1) * w / 2, (1 - (v - eye_.offset.y) * eye_.zoom) * h / 2};
  };
  const MvPoint topLeft = at(-1, halfHeight), bottomRight = at(1, -halfHeight);
  return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void Perspect::RayAtPixel(const MvPoint& at, Vector& origin, Vector& direction) const {
  Map3DPersp(eye_).Ray(at, origin, direction);
}

Vector Perspect::PixelToView(const MvPoint& at, double distance) const {
  return Map3DPersp(eye_).PointInEye(at, distance);
}

PerspViewMatrices Perspect::GetViewMatrices() const {
  PerspEye eye = eye_;
  if (window) {
    const IPoint size = ClientSize(window);
    eye.width = std::max(size.x, 1), eye.height = std::max(size.y, 1);
  }
  return {Transform::Invert(eye.worldFromEye), eye.Diagonal()};
}

std::optional<MvPoint> Perspect::ToWindow(const Vector& world) const {
  const Map3DPersp map(eye_);
  const Projected p = map.Project(world);
  if (!p.inFront) return std::nullopt;
  return p.position;
}

MvPoint Perspect::ProjectPoint(const Vector& world) const {
  const PerspViewMatrices matrices = GetViewMatrices();
  const Vector c = TransformPoint(world, matrices.viewFromWorld);
  const PerspEye::ProjectionDiagonal& d = matrices.projection;
  // The eye looks along -Z: a perspective eye divides by the depth ahead of it.
  const double q = eye_.orthographic ? 1 : -c.z;
  return {eye_.zoom * (d.x * c.x / q - eye_.offset.x), eye_.zoom * (d.y * c.y / q + eye_.offset.y)};
}

int Perspect::TargetMesh() const {
  const int edited = SceneWide(scene).GetMeshEdit();
  if (edited >= 0 && edited < Db(scene).Count(MESH)) return edited;
  // The selection as one thing: a single tracker selected beside the mesh is that thing, several are not.
  const ThingPtr selection = MakeSelectionThing(scene);
  return selection && selection->Kind() == THING_MESH ? OnlySelectedMesh(scene) : -1;
}
