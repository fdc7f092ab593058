// The table of mouse modes, the lasso, and the navigation that every mode shares.
//
// Navigation works on the view's world-from-eye transform (row-vector convention: rows are the eye's right, up and
// backward axes, the eye looks along -row 2; the world is Z up). Its speed is set by a pivot: pans move the scene with
// the cursor at the pivot's depth, orbits turn about it and dollies move towards it.

#include "ui/perspective/perspect_modes.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/base/log.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/messages.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_queries.h"
#include "engine/planar/planar_pose.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/gl/view_canvas.h"
#include "ui/perspective/perspect.h"
#include "ui/window/view_state.h"
#include "widgets/cursors.h"

namespace {

constexpr double kDegree = 0.017453292519943295;
// The largest finite float held as a double. MeshCentre treats a bounding box whose low corner
// reaches it as empty.
constexpr double kFloatMax = 3.4028234663852886e38;
// An orthographic view looks around as if it had this field of view.
constexpr double kOrthoLookFov = 0.8028514559173916;
// A pivot nearer the image border than this, in normalised units, would make the speed explode.
constexpr double kPivotMargin = 0.95;

// Ties a menu or toolbar command to a mode name and variant; ModeOfCommand searches these rows.
struct ModeCommand {
  int command;
  std::string_view mode;
  int variant = 0;
};
// The names must match those of kModes letter for letter, since only the strings connect the two
// tables. "Navigate", "Create mesh object", "Scrub Timebar" and "Zoom 2D" have no command here.
const auto kModeCommands = std::to_array<ModeCommand>({
    {IDM_PERSP_FOV, "Field of view"},
    {IDM_PERSP_SELECT, "Lasso Trackers"},
    {IDM_PERSP_SELECTMSH, "Lasso Meshes"},
    {IDM_PERSP_PLACE, "Place on mesh"},
    {IDM_PERSP_PLACELINK, "Place Links on mesh"},
    {IDM_PERSP_LASSOMESH, "Lasso Vertices"},
    {IDM_PERSP_EDITMESH, "Move Vertices"},
    {IDM_PERSP_GRIDMODE, "Move Grid"},
    {IDM_PERSP_ADDVERT, "Add vertices"},
    {IDM_PERSP_PINATAMD, "Create/edit pins"},
    {IDM_PERSP_ADDPLANE, "Add Card"},
    {IDM_PERSP_ADDSTER, "Add Stereo 2nd"},
    {IDM_PERSP_PAINTMD, "Paint Alpha", kPaintOpen},
    {IDM_PERSP_PAINTLOOP, "Paint Alpha", kPaintLoop},
    {IDM_PERSP_PENMD, "Pen Alpha", kPenZigzag},
    {IDM_PERSP_SMPENMD, "Pen Alpha", kPenSmooth},
    {IDM_PERSP_SABERDELETE, "Lightsaber deletion"},
    {IDM_PERSP_JEODNTLASSOMD, "GeoH Lasso to Do Not Track"},
    {IDM_PERSP_JEOCREATEMD, "GeoH Create"},
    {IDM_PERSP_JEOPAINTLASSOMD, "GeoH Paint"},
    {IDM_PERSP_JEOAIRBRUSHMD, "GeoH Airbrush"},
    {IDM_PERSP_JEOWEIBLURMD, "GeoH Weight Blur"},
    {IDM_PERSP_JEOSURFLASSOMD, "GeoH Surface Lasso"},
    {IDM_PERSP_JEOTHRULASSOMD, "GeoH Thru Lasso"},
    {IDM_PERSP_SMUDGEMD, "Smudge Mesh"},
    {IDM_PERSP_RELAXMD, "Relax Mesh"},
    {IDM_PERSP_ASSEMBLE, "Assemble mesh"},
});

// The modes a view can be left in, as "actPMode" and "actWhich" restore them. The modes of the brush and pin parameter
// buttons are not here: each lives only for one drag of its button, so a view is never left in one. The two paint and
// the two pen instances all store 0: a stored one comes back as the last of its name, the loop or the smooth pen.
const auto kModes = std::to_array<PerspectModeEntry>({
    {"Navigate"},
    {"Field of view"},
    {"Lasso Trackers"},
    {"Lasso Meshes"},
    {"Place on mesh"},
    {"Place Links on mesh"},
    {"Lasso Vertices"},
    {"Move Vertices"},
    {"Move Grid"},
    {"Create mesh object"},
    {"Add vertices"},
    {"Scrub Timebar"},
    {"Zoom 2D"},
    {"Create/edit pins"},
    {"Add Card"},
    {"Add Stereo 2nd"},
    {"Paint Alpha", 0, kPaintOpen},
    {"Paint Alpha", 0, kPaintLoop},
    {"Pen Alpha", 0, kPenZigzag},
    {"Pen Alpha", 0, kPenSmooth},
    {"Lightsaber deletion"},
    {"GeoH Lasso to Do Not Track"},
    {"GeoH Create"},
    {"GeoH Paint"},
    {"GeoH Airbrush"},
    {"GeoH Weight Blur"},
    {"GeoH Surface Lasso"},
    {"GeoH Thru Lasso"},
    {"Smudge Mesh"},
    {"Relax Mesh"},
    {"Assemble mesh"},
});

// A turn about the vertical axis, counterclockwise seen from above for a positive angle: 90
// degrees takes {1, 0, 0} to {0, 1, 0}.
Transform Yaw(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return Transform::FromRows({c, s, 0}, {-s, c, 0}, {0, 0, 1});
}

void ShowOrthoLocked() { ShowStatus("Orthographic view rotation currently locked"); }

// LookAround and Orbit ask this before they touch the view. Pans and dollies are not held back by
// it, and a perspective view is not affected.
bool RotationLocked(const Perspect& view) { return view.Eye().orthographic && PrefBool(Pref::perNoOrthoRot); }

// A negative index means no object; the upper bound catches an index past the end of the object
// list.
bool ValidObject(const MrvI& scene, int object) { return object >= 0 && object < Db(scene).Count(OBJECT); }

/// Whether the view moves a render camera that it is locked to.
bool MovesRenderCamera(const Perspect& view) {
  return ValidObject(view.scene, view.lockedObject) && Objects(view.scene).IsRenderCamera(view.lockedObject);
}

// Scales the middle of the mesh's bounding box and carries it into the world at the given frame.
// Gives nothing for an empty box, so such a mesh does not count in SelectionPivot's mean.
std::optional<Vector> MeshCentre(const Perspect& view, int mesh, int frame) {
  const MrvI& scene = view.scene;
  const Transform worldFromMesh = GetMeshTransform(scene, mesh, frame);
  // While pivots are edited the mesh's own origin is the point, whatever its box.
  if (UiState(scene).edit_pivots) return worldFromMesh.t;
  const Vector low = Db(scene).Get<Vector>(MESH, mesh, MESH_BBLO), high = Db(scene).Get<Vector>(MESH, mesh, MESH_BBHI);
  // A low corner above the high one on any axis marks a box that holds no vertices; its middle
  // would be meaningless.
  if (low.x > high.x || low.y > high.y || low.z > high.z || low.x >= kFloatMax) return std::nullopt;
  // The box is in unscaled mesh coordinates, so the scale goes in before the transform: corners
  // {0, 0, 0} and {2, 2, 2} with scale {1, 1, 3} give {1, 1, 3}.
  const Vector scale = Db(scene).Get<Vector>(MESH, mesh, MESH_SCALE), centre = (low + high) / 2;
  return TransformPoint({centre.x * scale.x, centre.y * scale.y, centre.z * scale.z}, worldFromMesh);
}

// Tries the tracker's sources in a fixed order: a locked seed while placing, the solved point, a
// 3-D planar pose, then the seed. An empty result leaves the tracker out of the mean.
std::optional<Vector> TrackerPoint(const Perspect& view, int tracker, int frame, bool placing) {
  const MrvI& scene = view.scene;
  const int locks = Db(scene).Get<int>(TRACKER, tracker, TRACKER_AXLOCK);
  // All three low lock bits must be set and the tracker must have no link: a value of 7 passes, 3
  // or 6 does not.
  const bool lockedSeed = (locks & 7) == 7 && Db(scene).Get<int>(TRACKER, tracker, TRACKER_LINK) < 0;
  // While placing, the locked seed wins over a solved point, so this test has to come before the
  // solved one.
  if (placing && lockedSeed) return Trackers(scene).GetTkSeedWorld(tracker, frame);
  if (const std::optional<Vector> solved = Trackers(scene).GetTkSolvedWorld(tracker, frame)) return solved;
  // A 3-D planar tracker stands where its plane's pose puts it, or nowhere.
  if ((Db(scene).Get<int>(TRACKER, tracker, TRACKER_PLANAR_MOTION) & PLANAR_3D) &&
      Db(scene).Get<int>(TRACKER, tracker, TRACKER_TYPE) == TKTYPE_PLANAR) {
    const std::optional<PlanarPlacement> pose = GetPlanarPose(scene, tracker, frame, PlanarPoseFrame::World);
    return pose ? std::optional<Vector>(pose->transform.t) : std::nullopt;
  }
  // The seed stands in only for an unsolved tracker. One marked solved but without a point at this
  // frame gives nothing.
  if (Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSOLVED) == 0 &&
      (Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSEED) || lockedSeed))
    return Trackers(scene).GetTkSeedWorld(tracker, frame);
  return std::nullopt;
}

/// The mean of the points the rules of the pivot find, in order of preference.
std::optional<Vector> SelectionPivot(const Perspect& view) {
  // The first group that yields a point decides, and groups are not mixed: trackers, then meshes,
  // then another selected thing, then the mesh under edit.
  MrvI& scene = view.scene;
  const int frame = view.Frame();
  const bool placing = view.InMode("Place on mesh") || view.InMode("Place Links on mesh");
  Vector sum;
  int count = 0;
  for (const int tracker : Trackers(scene).SelectedTrackers()) {
    // Selected trackers of objects other than the active one do not pull the pivot.
    if (Trackers(scene).GetTkObject(tracker) != Focus(scene).ActiveObject()) continue;
    if (const std::optional<Vector> p = TrackerPoint(view, tracker, frame, placing)) sum += *p, ++count;
  }
  if (count) return sum / count;
  // The mesh under edit is left out of the mean below, because its selected vertices give a better
  // point further down.
  const int edited = SceneWide(scene).GetMeshEdit();
  for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh)
    if (mesh != edited && IsMeshSelected(Db(scene), mesh))
      if (const std::optional<Vector> p = MeshCentre(view, mesh, frame)) sum += *p, ++count;
  if (count) return sum / count;
  // A tracker or mesh that gets this far gave no point above or is the mesh under edit, so it must
  // fall through to the last case.
  if (const ThingPtr thing = MakeSelectionThing(scene))
    if (thing->Kind() != THING_TRACKER && thing->Kind() != THING_MESH) return thing->WorldTransform(frame).t;
  if (edited >= 0 && edited < Db(scene).Count(MESH)) {
    if (SelectedVertices(Db(scene), edited).empty()) return MeshCentre(view, edited, frame);
    // The centre of the vertices as drawn, which holds the mesh's scale, animation and deformation.
    return TransformPoint(GetSelectedCenter(scene, edited, frame), GetMeshTransform(scene, edited, frame));
  }
  return std::nullopt;
}

// World units per pixel at the point's depth, the factor that turns mouse pixels into eye
// movement. The result is capped at a small share of the world size, so a distant or badly placed
// pivot cannot make the view leap.
double PixelScaleAt(const Perspect& view, const Vector& point) {
  const PerspEye& eye = view.Eye();
  const Vector e = eye.worldFromEye.t, z = eye.worldFromEye.row[2];
  // Row 2 points backward, so depth is negative in front of the eye: a point 10 units ahead has
  // depth -10.
  const double depth = Dot(point - e, z);
  const double visible = eye.orthographic ? eye.orthoWidth : -2 * depth * std::sin(eye.fieldOfView / 2);
  const double s = visible / std::max(eye.width, 1);
  // The distance from the viewing axis, by Pythagoras. Rounding can push the difference just below
  // zero, hence the clamp before the root.
  const double off = std::sqrt(std::max(0.0, Dot(point - e, point - e) - depth * depth));
  const double fallback = view.worldSize * 0.0005;
  // The fallback replaces a scale from behind the eye, one for a point more than twice the visible
  // width off the axis, and any larger scale. With a world size of 100 it is 0.05: a scale of 0.02
  // stays, 0.08 becomes 0.05.
  return (s < 0 || 2 * visible < off || fallback < s) ? fallback : s;
}

// Finds the pivot and speed once, at the first motion that needs them, and keeps them until the
// drag ends. Finding them anew at each move would let the pivot and speed shift as the view moves.
void FillPivot(const Perspect& view, PerspectNavigation& nav) {
  if (nav.pivotValid) return;
  nav.pivot = FindNavPivot(view);
  nav.pixelScale = PixelScaleAt(view, nav.pivot);
  const Vector away = view.Eye().worldFromEye.t - nav.pivot;
  const double length = Length(away);
  // A unit vector from the pivot to the eye. With the eye on the pivot it stays zero, which avoids
  // a division by zero and leaves a dolly without effect.
  nav.pivotDir = length > 0 ? away / length : away;
  nav.pivotValid = true;
}

// Turns the eye on the spot: yaw about the world's vertical, then pitch about its own right axis.
void LookAround(Perspect& view, const MvPoint& d, bool slow) {
  if (RotationLocked(view)) return ShowOrthoLocked();
  const PerspEye& eye = view.Eye();
  // A drag across the full width turns by one field of view: 0.8 radians over 800 pixels at zoom 1
  // is 0.001 radians a pixel. A larger zoom slows it in proportion.
  double a = (eye.orthographic ? kOrthoLookFov : view.fieldOfView) / (std::max(eye.width, 1) * view.zoom2D);
  if (slow) a *= 0.1;
  Transform& worldFromEye = view.viewTransform;
  const Vector position = worldFromEye.t;
  worldFromEye = Yaw(a * d.x) * worldFromEye;
  // The yaw turns the whole transform about the world origin, which would carry the eye along, so
  // its position is put back.
  worldFromEye.t = position;
  // Pitch about the eye's own right axis: a downward drag tilts the view up.
  worldFromEye = Transform::Invert(RotationX(-a * d.y) * Transform::Invert(worldFromEye));
  worldFromEye.t = position;
}

// Shifts the pivot to the origin, turns the eye's placement there by yaw and pitch, and shifts it
// back, so the eye keeps its distance from the pivot while it swings round.
void Orbit(Perspect& view, PerspectNavigation& nav, const MvPoint& d, bool slow) {
  if (RotationLocked(view)) return ShowOrthoLocked();
  Transform& worldFromEye = view.viewTransform;
  // The pitch below needs a level right axis, so roll goes first; a second pass runs if the axis
  // is still not level.
  Transform::RemoveRoll(worldFromEye);
  if (std::abs(worldFromEye.row[0].z) > 1e-10) Transform::RemoveRoll(worldFromEye);
  const double k = slow ? 0.1 : 1.0;
  FillPivot(view, nav);
  worldFromEye.t -= nav.pivot;
  // A tenth of a degree per pixel: 900 pixels make a quarter turn, or 9000 when slow.
  worldFromEye = Yaw(-d.x * kDegree * 0.1 * k) * worldFromEye;
  // Pitch about the horizontal right axis through the pivot, never over the top.
  const auto elevation = [](const Transform& xf) {
    // The angle of the backward axis above the horizon: positive when the eye looks down, 90
    // degrees when it looks straight down.
    return std::atan2(xf.row[2].z, std::hypot(xf.row[2].x, xf.row[2].y));
  };
  const double e = elevation(worldFromEye);
  // From 85 degrees, a drag of 100 pixels down asks for 95 and gets 90.
  const double wanted = std::clamp(e + d.y * kDegree * 0.1 * k, -90 * kDegree, 90 * kDegree);
  const Vector right = Normalized(Vector{worldFromEye.row[0].x, worldFromEye.row[0].y, 0});
  // Without a horizontal right axis, or at the limit already, there is no pitch to apply and only
  // the yaw stays.
  if (Length(right) > 0 && wanted != e) {
    // Both senses of rotation are tried and the one that lands nearer the wanted elevation is
    // kept. From 10 degrees towards 15, one candidate stands at 15 and the other at 5, so the
    // first wins.
    const Transform up = RotationAboutAxis(right, wanted - e) * worldFromEye;
    const Transform down = RotationAboutAxis(right, e - wanted) * worldFromEye;
    worldFromEye = std::abs(elevation(up) - wanted) <= std::abs(elevation(down) - wanted) ? up : down;
  }
  worldFromEye.t += nav.pivot;
  Transform::RemoveRoll(worldFromEye);
}

void Pan3D(Perspect& view, PerspectNavigation& nav, const MvPoint& d, bool slow) {
  double s;
  // An orthographic view shows the same width at every depth, so it needs no pivot for its speed.
  if (view.Eye().orthographic) {
    s = view.orthoWidth / std::max(view.Eye().width, 1);
    nav.pixelScale = s;
  } else {
    FillPivot(view, nav);
    s = nav.pixelScale;
  }
  if (slow) s *= 0.1;
  Transform& worldFromEye = view.viewTransform;
  // The eye moves against the drag so that the scene follows the cursor. Window y grows downward,
  // hence the opposite sign for up: at 0.01 units a pixel, a drag of {100, 50} moves the eye 1
  // left and 0.5 up.
  worldFromEye.t = worldFromEye.t - worldFromEye.row[0] * (s * d.x) + worldFromEye.row[1] * (s * d.y);
}

}  // namespace

std::span<const PerspectModeEntry> PerspectModeTable() { return kModes; }

// Name and variant must both match, so the two paint and the two pen instances are told apart
// here.
bool IsPerspectMode(const PerspectModeRef& mode) {
  return std::any_of(kModes.begin(), kModes.end(), [&](const PerspectModeEntry& entry) {
    return entry.name == mode.name && entry.variant == mode.variant;
  });
}

// Do not return from inside the loop: running to its end is what lets the later of equal entries
// win. An unknown pair gives nullopt.
std::optional<PerspectModeRef> StoredPerspectMode(std::string_view name, int which) {
  std::optional<PerspectModeRef> found;
  for (const PerspectModeEntry& entry : kModes)
    if (entry.name == name && entry.which == which) found = PerspectModeRef{std::string(name), entry.variant};
  return found;
}

// A mode that is not in the table gives 0, the same number the paint and pen entries store.
int StoredPerspectWhich(const PerspectModeRef& mode) {
  for (const PerspectModeEntry& entry : kModes)
    if (entry.name == mode.name && entry.variant == mode.variant) return entry.which;
  return 0;
}

std::optional<PerspectModeRef> ModeOfCommand(int command) {
  for (const ModeCommand& entry : kModeCommands)
    if (entry.command == command) return PerspectModeRef{std::string(entry.mode), entry.variant};
  return std::nullopt;
}

// One set of brush settings is shared by every caller. It is a static, so the fields registered
// below stay at the same address until the program ends.
PerspectBrush& Brush() {
  static PerspectBrush brush = [] {
    PerspectBrush settings;
    return settings;
  }();
  // A static initialiser runs once, so later calls do not register the settings again. It must
  // follow the brush, whose fields it passes on.
  static const bool kept = [] {
    KeepWithProject("g.fuzrad", brush.radius);
    KeepWithProject("g.fuzstr", brush.strength);
    KeepWithProject("g.fuzflow", brush.flow);
    KeepWithProject("g.relaxkernel", brush.kernel);
    KeepWithProject("g.airbrush_thru", brush.through);
    KeepWithProject("g.soften_range", brush.softRange);
    KeepWithProject("g.airbrush_updating", brush.updating);
    KeepWithProject("g.smudge_softly", brush.softly);
    KeepWithProject("g.lockRelaxBoundary", brush.lockBoundary);
    return true;
  }();
  (void)kept;
  return brush;
}

namespace {

// The brush is kept with each project from program start on, not only once a brush was first used.
const bool brushKept = (Brush(), true);

}  // namespace

// True when the command was one of the four brush switches and its setting was flipped; false
// leaves the brush untouched, so the caller can try the command elsewhere.
bool FlipBrushSwitch(int command) {
  PerspectBrush& brush = Brush();
  int* setting = command == IDM_PERSP_JEOSURFORTHRU    ? &brush.through
                 : command == IDM_PERSP_JEOBRUPDATING  ? &brush.updating
                 : command == IDM_PERSP_SOFTSMUDGE     ? &brush.softly
                 : command == IDM_PERSP_RELAXLOCKBOUND ? &brush.lockBoundary
                                                       : nullptr;
  if (!setting) return false;
  *setting = !*setting;
  return true;
}

// The lasso.

void Lasso::Add(const MvPoint& point) {
  points.push_back(point);
  // A rectangle is rebuilt from its first corner and the newest point. Two points become four
  // corners; the next point is then the fifth and replaces the far corner. With (0,0) and (4,3)
  // the corners are (0,0), (0,3), (4,3), (4,0).
  if (rectangular && (points.size() == 2 || points.size() == 5)) {
    const MvPoint f = points.front(), g = points.back();
    points = {f, {f.x, g.y}, g, {g.x, f.y}};
  }
}

// True when the outline encloses no area because its points lie on one line; an empty outline or a
// single repeated point counts too.
bool Lasso::IsFlat() const {
  if (points.empty()) return true;
  const MvPoint first = points.front();
  const auto away = std::ranges::find_if(points, [&](const MvPoint& p) { return p != first; });
  if (away == points.end()) return true;
  const MvPoint along = *away - first;
  // The test is exact, without tolerance: (0,0), (2,2), (5,5) is flat, while (5,6) as the last
  // point gives a cross product of 2 and is not.
  return std::ranges::all_of(points, [&](const MvPoint& p) { return Cross(along, p - first) == 0; });
}

// Fills the circle with 36 points, 10 degrees apart. The last is at 350 degrees, so whoever draws
// it as a line must close it.
void SetBrushCircle(const MvPoint& at, std::vector<MvPoint>& circle, double radius) {
  circle.clear();
  for (int step = 0; step < 36; ++step) {
    const double angle = step * 10 * 0.017453292519943295;
    circle.push_back({std::cos(angle) * radius + at.x, std::sin(angle) * radius + at.y});
  }
}

void DrawBrushCircle(ViewCanvas& canvas, const MvPoint& at, double radius) {
  std::vector<MvPoint> circle;
  SetBrushCircle(at, circle, radius);
  circle.push_back(circle.front());
  canvas.SetColor(UiColor::View3DSelectedTrackers);
  canvas.SetLineWidth(1);
  canvas.Polyline(circle);
}

// Walks the closed outline and sets a vertex after each dash length, with alternating colour. What
// is left of a dash carries over a corner: a square of side 10 with dash 16 gets vertices at 0, 16
// and 32 along its 40, and the remaining 8 get none.
std::vector<Lasso::StripVertex> Lasso::DashStrip(double dash) const {
  std::vector<StripVertex> strip;
  // A dash of zero would keep the inner loop from ending; the negated test rejects a NaN as well.
  if (points.size() < 2 || !(dash > 0)) return strip;
  strip.push_back({points.front(), true});
  double left = dash;
  for (size_t i = 0; i < points.size(); ++i) {
    MvPoint from = points[i];
    const MvPoint to = points[(i + 1) % points.size()];
    double side = Length(to - from);
    // Repeated points make a side without length, which would divide by zero below.
    if (side <= 0) continue;
    const MvPoint along = (to - from) / side;
    while (left <= side) {
      from = from + along * left;
      side -= left;
      left = dash;
      strip.push_back({from, !strip.back().white});
    }
    left -= side;
  }
  return strip;
}

void Lasso::Draw(ViewCanvas& canvas, double smoothWidth) const {
  // White and black in turn every 16 pixels, seen on any background.
  const std::vector<StripVertex> strip = DashStrip(16);
  // An outline shorter than one dash has only its starting vertex, so there is nothing to draw.
  if (strip.size() < 2) return;
  canvas.SetLineWidth(smoothWidth > 0 ? smoothWidth : 1);
  if (smoothWidth > 0) canvas.SetSmooth(true);
  const auto colorOf = [](const StripVertex& v) { return v.white ? Color{1, 1, 1, 1} : Color{0, 0, 0, 1}; };
  for (size_t i = 1; i < strip.size(); ++i)
    canvas.ShadedLine(strip[i - 1].at, colorOf(strip[i - 1]), strip[i].at, colorOf(strip[i]));
  if (smoothWidth > 0) canvas.SetSmooth(false), canvas.SetLineWidth(1);
}

// Counts how often the outline winds round the point; any count but zero is inside, so areas a
// self-crossing lasso circles twice the same way still belong to it.
bool Lasso::Contains(const MvPoint& p) const {
  if (points.size() < 3) return false;
  int winding = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const MvPoint a = points[i], b = points[(i + 1) % points.size()];
    const double side = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    // The lower end of a side counts and the upper does not, so a corner level with the point is
    // not counted twice. For the square (0,0), (4,0), (4,4), (0,4) and the point (2,2), only the
    // right side counts, which gives 1.
    if (a.y <= p.y && p.y < b.y && side > 0) ++winding;
    if (b.y <= p.y && p.y < a.y && side < 0) --winding;
  }
  return winding != 0;
}

// Navigation.

double NavPixelScale(const Perspect& view, bool slow, const std::optional<Vector>& point) {
  // Without a point, the pivot is looked up anew at each call, unlike in a drag, which keeps the
  // one FillPivot found.
  return PixelScaleAt(view, point ? *point : FindNavPivot(view)) * (slow ? 0.1 : 1.0);
}

Vector FindNavPivot(const Perspect& view) {
  const PerspEye& eye = view.Eye();
  const Vector e = eye.worldFromEye.t, z = eye.worldFromEye.row[2];
  // The selection, while it is in view; else the point straight ahead at the orbit distance.
  const std::optional<Vector> p = SelectionPivot(view);
  // The depth test comes first because a point behind the eye can project into the picture as
  // well.
  if (p && Dot(*p - e, z) < 0) {
    const MvPoint n = view.ProjectPoint(*p);
    if (std::abs(n.x) <= kPivotMargin && std::abs(n.y) <= kPivotMargin) return *p;
  }
  double distance = Db(view.scene).Get<double>(SCENE, SCENE_PORBDIS);
  // A stored distance of zero means none was set; the preference is then a share of the world
  // size: 0.5 in a world of 100 puts the pivot 50 ahead.
  if (distance == 0) distance = PrefDouble(Pref::relOrbdis) * view.worldSize;
  return e - z * distance;
}

// Saves what NavCancel restores and opens an undo step if a render camera will move. After true,
// the drag must end in NavEnd or NavCancel, or that step stays open; false leaves view and nav
// untouched.
bool NavBegin(Perspect& view, PerspectNavigation& nav, const MvPoint& at, unsigned keys, bool) {
  if ((keys & MK_CONTROL) && MayaNavigationOn()) return false;
  nav = {};
  nav.SetLast(at);
  nav.savedView = view.viewTransform;
  nav.savedPan2D = view.offset2D;
  nav.savedLock = view.lockedObject;
  nav.renderCamera = MovesRenderCamera(view);
  if (nav.renderCamera) Db(view.scene).Begin();
  return true;
}

NavMotion ChooseNavMotion(Perspect& view, unsigned keys, bool command, bool& slow) {
  const bool control = keys & MK_CONTROL;
  // A modifier key clears the chosen navigation button in the view itself, so the choice does not
  // come back when the key is let go.
  if (control || command) view.navigationButton = 0;
  const int n = view.navigationButton;
  // Inequality works as an exclusive or. With Control and the command key both held, look and
  // orbit are both on and the result is a dolly.
  const bool look = bool(n & kNavInvertLook) != control, orbit = bool(n & kNavInvertOrbit) != command;
  // When the slow flag is set, Shift turns slow off instead of on.
  slow = bool(n & kNavInvertSlow) != bool(keys & MK_SHIFT);
  if (n & kNavForce2D) return NavMotion::Pan2D;
  if (look && orbit) return NavMotion::Dolly;
  if (orbit) return NavMotion::Orbit;
  if (look) return NavMotion::Look;
  return NavMotion::Pan;
}

// One step of a drag. Returns true only when a render camera was moved, that is, when scene data
// changed and not just this view.
bool NavMove(Perspect& view, PerspectNavigation& nav, const MvPoint& at, unsigned keys, bool command,
             std::optional<NavMotion> forced) {
  const MvPoint d = at - MvPoint{nav.lastX, nav.lastY};
  nav.SetLast(at);
  if (view.window) {
    const IPoint jump = WrapCursorAtScreenEdge(view.window, {int(std::lround(at.x)), int(std::lround(at.y))});
    // The jump is added to the last point so that the next move does not take it for motion: a
    // wrap of -1900 at x 1910 stores 10, and a move to 12 then counts as 2.
    nav.SetLast(at + MvPoint{double(jump.x), double(jump.y)});
  }
  bool slow = bool(keys & MK_SHIFT);
  const NavMotion motion = forced ? *forced : ChooseNavMotion(view, keys, command, slow);
  const PerspEye& eye = view.Eye();
  const double w = std::max(eye.width, 1), h = std::max(eye.height, 1);
  // A zoomed or panned picture pans, whatever the buttons, Maya-style ones too.
  if (motion == NavMotion::Pan2D || view.zoom2D != 1 || view.offset2D.x != 0 || view.offset2D.y != 0) {
    if (eye.orthographic) {
      const double s = view.orthoWidth / w;
      Transform& worldFromEye = view.viewTransform;
      worldFromEye.t = worldFromEye.t - worldFromEye.row[0] * (s * d.x) + worldFromEye.row[1] * (s * d.y);
    } else {
      // The picture spans 2 normalised units across, hence the factor: 40 pixels right at width
      // 800 and zoom 2 shift the offset by -0.05.
      const MvPoint step{-2 * d.x / (view.zoom2D * w), 2 * d.y / (view.zoom2D * h)};
      view.offset2D = view.offset2D + step;
      // The follow offset takes the opposite step, so the sum of the two offsets is unchanged by
      // the pan.
      if (view.panToFollow) view.followOffset = view.followOffset - step;
    }
    view.SetupView(view.Frame());
    return false;
  }
  bool renderCamera = false;
  if (view.lockedObject >= 0) {
    if (MovesRenderCamera(view)) {
      // A render camera stays locked and follows the view. Any other lock is released below,
      // except for a look round in a view that locks only its position.
      renderCamera = true;
    } else if (!(motion == NavMotion::Look && view.display.lockPositionOnly)) {
      // The free view takes up the placement it had through the object.
      view.SetLockedObject(-1);
      view.SetToolbarButtonChecked(false, IDM_PERSP_LOCK);
    }
  }
  switch (motion) {
    case NavMotion::Dolly: {
      FillPivot(view, nav);
      // Dragging right or up closes in on the pivot: d of {10, -5} at 0.02 units a pixel moves the
      // eye 0.3 nearer. The step does not shrink on the way, since the scale is fixed for the
      // drag.
      view.viewTransform.t += nav.pivotDir * ((d.y - d.x) * nav.pixelScale * (slow ? 0.1 : 1.0));
      break;
    }
    case NavMotion::Orbit: Orbit(view, nav, d, slow); break;
    case NavMotion::Look: LookAround(view, d, slow); break;
    default: Pan3D(view, nav, d, slow); break;
  }
  if (renderCamera) view.MoveLockedObjectToView();
  view.SetupView(view.Frame());
  return renderCamera;
}

// Writes the view's placement into the render camera's path at the current frame; with no such
// lock it does nothing. In a drag it works inside the undo step NavBegin opened.
void Perspect::MoveLockedObjectToView() {
  if (!MovesRenderCamera(*this)) return;
  const int frame = Frame();
  Objects(scene).SetObjTransform(lockedObject, frame, XfKey{viewTransform}, PATH_DISPLAYED);
  Objects(scene).InterpolateObjPath(lockedObject, Objects(scene).UsesSeedPath(lockedObject, PATH_DISPLAYED), true);
}

// Clearing the flag keeps a second call from accepting a step that is no longer open.
void NavEnd(Perspect& view, PerspectNavigation& nav) {
  nav.pivotValid = false;
  if (nav.renderCamera) Db(view.scene).Accept("Move render camera");
  nav.renderCamera = false;
}

void NavCancel(Perspect& view, PerspectNavigation& nav) {
  view.viewTransform = nav.savedView;
  view.offset2D = nav.savedPan2D;
  // The saved index is checked again before use; if it names no object now, the view ends up
  // unlocked.
  if (ValidObject(view.scene, nav.savedLock)) {
    view.lockedObject = nav.savedLock;
    view.lockedObjectId = Objects(view.scene).GetObjUniqueId(nav.savedLock);
    view.display.orthographic = false;
  } else {
    view.lockedObject = -1;
    view.lockedObjectId = 0;
  }
  // Takes back the camera keys the drag wrote. It runs before SetupView, so the view is set up
  // from the restored scene.
  if (nav.renderCamera) Db(view.scene).Cancel();
  nav.renderCamera = false;
  nav.pivotValid = false;
  view.SetupView(view.Frame());
}
