// What lies under the mouse in the perspective view, found in its pixel grid from the same geometry that it draws:
// the manipulator's handles first, then cameras and moving objects, extra points, lights, tracker marks, the locked
// camera's 2-D tracks and the meshes' faces, edges and vertices. The nearest wins; a vertex wins over its face.

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/platform/application.h"
#include "core/platform/input.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/raster/map3d_persp.h"
#include "engine/raster/persp_hit.h"
#include "engine/raster/projected_mesh.h"
#include "engine/roto/flexes.h"
#include "engine/tracking/combine_trackers.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/gl/constraint_drawing.h"
#include "ui/gl/wire_models.h"
#include "ui/mesh/light_panel.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/roto/flex_panel.h"
#include "ui/solver/coordinate_pick.h"
#include "ui/window/main_window.h"

namespace {

double VertexRadius(const MrvI& scene, bool edited) {
  double size = Db(scene).Get<double>(SCENE, edited ? SCENE_BIGVTXSIZ : SCENE_SMALLVTXSIZ);
  if (size == 0) size = edited ? 5 : 1;
  return 0.6 * size + 2;
}

/// The distance of a window point from a segment, pixels.
double SegmentDistance(const MvPoint& at, const MvPoint& from, const MvPoint& to) {
  const MvPoint along = to - from, off = at - from;
  const double squared = Dot(along, along);
  const double t = squared > 0 ? std::clamp(Dot(off, along) / squared, 0.0, 1.0) : 0.0;
  return Length(off - along * t);
}

}  // namespace

ManipulatorComponent Perspect::HandleAt(const MvPoint& at, int* mesh) const {
  if (mesh) *mesh = -1;
  if (!ShowsManipulatorOf(*this, MakeSelectionThing(scene, true).get())) return ManipulatorComponent::Null;
  const std::unique_ptr<Map3D> map = MakeMap();
  const double tolerance = PrefInt(Pref::hitlineTOL);
  // The handles' pick pass: the nearest handle under the mouse, lines a little before the solids they lie on; of
  // several selected meshes' handles the nearest, the first of equal depths.
  PerspHit nearest;
  const auto probe = [&](TransformManipulator& placed) {
    manipulatorEyeAt = placed.Pivot().t;
    const PerspHit onHandle = manipulatorHost.Pick(placed, ManipulatorArgs(placed, true), *map, at, tolerance);
    manipulatorEyeAt.reset();
    if (onHandle.Hit() && onHandle.depth < nearest.depth) nearest = onHandle;
  };
  const std::vector<int> meshes = HandleMeshes();
  if (manipulator.Dragging()) {
    // While a drag runs the held handles stay where the press found them.
    if (!ManipulatorPivot()) return ManipulatorComponent::Null;
    TransformManipulator held = manipulator;
    held.clickCentred = UiState(scene).click_centered_rotation != 0;
    probe(held);
  } else if (meshes.empty()) {
    TransformManipulator placed = manipulator;
    if (!PlaceManipulatorAt(placed, HandlesThing().get())) return ManipulatorComponent::Null;
    probe(placed);
  } else {
    // Every selected mesh shown here has its handles drawn, each at its own pivot.
    for (const int shown : meshes) {
      const ThingPtr thing = MakeThing(scene, THING_MESH, shown);
      TransformManipulator placed = manipulator;
      if (ShowsManipulatorOf(*this, thing.get()) && PlaceManipulatorAt(placed, thing.get())) probe(placed);
    }
  }
  if (!nearest.Hit()) return ManipulatorComponent::Null;
  if (mesh) *mesh = ManipulatorPickMesh(nearest.item);
  // The manipulator is drawn over everything, so a handle seen under the mouse is the hit, whatever lies in front.
  return ManipulatorComponent(nearest.extra);
}

PickHit Perspect::Pick(const MvPoint& at, PickScope scope) {
  RefindLockedObject();
  return std::as_const(*this).Pick(at, scope);
}

PickHit Perspect::Pick(const MvPoint& at, PickScope scope) const {
  PickHit result;
  linkUnderCursor = -1;
  const int frame = Frame();
  const double tolerance = PrefInt(Pref::hitlineTOL);

  // The handles take the press before whatever lies behind them.
  const bool meshHandles = Db(scene).CountOrZero(SCENE, SCENE_SELMESH) > 0;
  if (const ManipulatorComponent handle =
          scope == PickScope::NoMeshes && meshHandles ? ManipulatorComponent::Null : HandleAt(at);
      handle != ManipulatorComponent::Null) {
    result.kind = PickClass::Manipulator;
    result.item = int(handle);
    return result;
  }

  const std::unique_ptr<Map3D> map = MakeMap();
  PerspHit hit;
  const PerspectPassScope picking(*this, nullptr, map.get(), &hit, at, tolerance);
  // The routines run in this order, and a hit is taken only when it lies strictly nearer than the one held: at equal
  // depths the earlier kind wins.
  // Cameras and moving objects; the camera the view looks through is never picked.
  DrawPerspectObjects(*this, frame);
  // A GeoH object's bones pick the object.
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object)
    if (const std::vector<Vector> bones = GeoHBoneLines(*this, object, frame); !bones.empty())
      PerspHitPrims(*map, PrimMode::Lines, bones, PickPrimKind(PickClass::Object), object, -1, 0, 1, tolerance, at,
                    hit);
  // So do the axes of one selected as a camera.
  if (const std::vector<Vector> axes = GeoHTripodLines(*this, frame); !axes.empty())
    if (const ThingPtr selection = MakeSelectionThing(scene))
      PerspHitPrims(*map, PrimMode::Lines, axes, PickPrimKind(PickClass::Object), selection->ObjectIndex(), -1, 0, 1,
                    tolerance, at, hit);
  // The link dots of the mesh that links are placed on.
  if (const int linked = LinkTargetMesh(*this); linked >= 0) DrawMeshLinks(linked, frame);
  // The pins' cross-hairs, drawn over everything in the pin mode.
  for (const PerspectPinMarker& pin : PerspectPinMarkers(*this)) {
    const int kind = PickPrimKind(PickClass::Pin);
    PerspHitPrims(*map, PrimMode::Triangles, pin.triangles, kind, pin.mesh, pin.pin, 0, 1, tolerance, at, hit);
    PerspHitPrims(*map, PrimMode::Lines, pin.lines, kind, pin.mesh, pin.pin, 0, 1, tolerance, at, hit);
  }
  const bool dots = UiState(scene).taffy_flags & TAFFY_PERSPECTIVE_DOTS;
  for (const PerspectMark& mark : PerspectTrackerMarks(*this, frame)) {
    if (dots)
      PerspHitPrims(*map, PrimMode::Points, {&mark.point, 1}, PickPrimKind(PickClass::Tracker), mark.tracker, mark.seed,
                    0, 1, tolerance, at, hit);
    else if (!mark.segments.empty())
      PerspHitPrims(*map, PrimMode::Lines, mark.segments, PickPrimKind(PickClass::Tracker), mark.tracker, mark.seed, 0,
                    1, tolerance, at, hit);
    else
      PerspHitPrims(*map, PrimMode::Triangles, mark.triangle, PickPrimKind(PickClass::Tracker), mark.tracker, mark.seed,
                    0, 1, tolerance, at, hit);
  }
  // A 3-D planar tracker's plane picks the tracker along its edges.
  for (const PerspectPlanarRect& rect : PerspectPlanarRects(*this, frame))
    PerspHitPrims(*map, PrimMode::Lines, rect.segments, PickPrimKind(PickClass::Tracker), rect.tracker, 0, 0, 1,
                  tolerance, at, hit);
  // The 2-D tracks lie just beyond the near plane, in front of everything else.
  for (const PerspectTrack& track : PerspectLockedTracks(*this, frame)) {
    const double depth = 1.01 * nearDistance;
    if (depth >= hit.depth) continue;
    bool under = false;
    if (track.corners.size() == 4) {
      // A planar tracker's outline, as drawn: round the corners in Z order.
      for (const auto& [from, to] : {std::pair{0, 1}, {1, 3}, {3, 2}, {2, 0}})
        under = under || SegmentDistance(at, track.corners[from], track.corners[to]) < tolerance;
    } else {
      const MvPoint off = track.at - at;
      const double reach = tolerance + track.half;
      under = std::abs(off.x) < reach && std::abs(off.y) < reach;
    }
    if (under) hit = {PickPrimKind(PickClass::Tracker), track.tracker, 0, depth, 0};
  }

  {
    for (int point = 0; point < Db(scene).Count(EXTRA); ++point) {
      if (!Db(scene).Get<int>(EXTRA, point, EXTRA_SHOW)) continue;
      const std::array<Vector, 4> cross = ExtraPointCross(*this, Db(scene).GetOr(Vector(), EXTRA, point, EXTRA_POS));
      PerspHitPrims(*map, PrimMode::Lines, cross, PickPrimKind(PickClass::Extra), point, -1, 0, 1, tolerance, at, hit);
    }
  }
  // A light's disc picks the light (part -1), a ray's segments that ray.
  for (int light = 0; light < Db(scene).Count(LITE); ++light) {
    const std::optional<PerspectLightFigure> figure = PerspectLightFigureOf(*this, light, frame);
    if (!figure) continue;
    const int kind = PickPrimKind(PickClass::Light);
    PerspHitPrims(*map, PrimMode::Triangles, figure->disc, kind, light, -1, 0, 1, tolerance, at, hit);
    for (const PerspectLightFigure::Ray& ray : figure->rays)
      PerspHitPrims(*map, PrimMode::Lines, ray.segments, kind, light, ray.index, 0, 1, tolerance, at, hit);
  }
  PickPerspectFlexes(*this, *map, frame, tolerance, at, hit);
  // A shown constraint's graphic, ranked by its depth with the rest.
  map->Setup();
  AdvCnsPerspTst(scene, {*map, frame}, at, tolerance, PickPrimKind(PickClass::Constraint), hit).FindHit();
  const bool solidHits = display.solid || display.toonWireframe || PrefBool(Pref::hitWireSolid);
  const int edited = SceneWide(scene).GetMeshEdit();
  for (int mesh = 0; scope == PickScope::All && mesh < Db(scene).Count(MESH); ++mesh) {
    if (!MeshShownIn(*this, mesh)) continue;
    const bool isEdited = mesh == edited;
    const int mode = solidHits ? kPerspHitFaces : isEdited ? kPerspHitAllEdges : kPerspHitDrawnEdges;
    const bool vertices = isEdited || Db(scene).Get<int>(MESH, mesh, MESH_SHOW_VERTICES);
    PerspHitMesh(scene, mesh, frame, *map, mode, vertices, VertexRadius(scene, isEdited), tolerance, at, hit);
  }
  if (!hit.Hit()) return result;
  result.kind = hit.kind == 4    ? PickClass::Mesh
                : hit.kind == -2 ? PickClass::Vertex
                                 : PickClass(hit.kind - PickPrimKind(PickClass::None));
  result.item = hit.item;
  result.part = hit.index;
  // A link's dot names its mesh as the item, and the link, which the view keeps for its tip and its right button.
  if (result.kind == PickClass::Link) {
    std::swap(result.item, result.part);
    linkUnderCursor = result.part;
  }
  result.depth = hit.depth;
  Vector origin, direction;
  RayAtPixel(at, origin, direction);
  result.at = origin + direction * hit.depth;
  return result;
}

int Perspect::NearestMeshVertex(const MvPoint& at, int mesh) const {
  if (mesh < 0 || mesh >= Db(scene).Count(MESH)) return -1;
  const std::unique_ptr<Map3D> map = MakeMap();
  const ProjectedMesh projected(scene, mesh, Frame(), *map);
  // Within 3.5 pixels, or 0.7 of the scene's vertex size when it has one.
  const double size = Db(scene).Get<double>(SCENE, SCENE_BIGVTXSIZ), reach = size == 0 ? 3.5 : 0.7 * size;
  const size_t count = projected.screen.size();
  // A one-sided mesh hides the vertices whose faces all turn away from the eye.
  std::vector<uint8_t> used(count, 0), seen(count, 0);
  if (!Db(scene).Get<int>(MESH, mesh, MESH_BACKF)) {
    for (size_t face = 0; face < projected.faces.size(); ++face) {
      // A face that names a vertex the mesh lacks, as a damaged file or a script may leave one, is passed over.
      if (!FaceWithin(projected.faces[face], count)) continue;
      const bool facing = projected.FacesEye(int(face));
      for (const int vertex : projected.faces[face].v) {
        used[vertex] = 1;
        seen[vertex] |= facing;
      }
    }
  }
  int nearest = -1;
  double nearestDepth = 1e10;
  for (size_t vertex = 0; vertex < count; ++vertex) {
    if (!projected.visible[vertex] || (used[vertex] && !seen[vertex])) continue;
    const double dx = projected.screen[vertex].x - at.x, dy = projected.screen[vertex].y - at.y;
    if (!(dx * dx + dy * dy < reach * reach)) continue;
    if (projected.screen[vertex].z < nearestDepth) nearestDepth = projected.screen[vertex].z, nearest = int(vertex);
  }
  return nearest;
}

namespace {

/// The scene item of a pick, for what takes any item: trackers, extra points, meshes and flex points.
ThingPtr PickedThing(MrvI& scene, const PickHit& hit) {
  switch (hit.kind) {
    case PickClass::Tracker: return MakeThing(scene, THING_TRACKER, hit.item);
    case PickClass::Extra: return MakeThing(scene, THING_EXTRA, hit.item);
    case PickClass::Mesh:
    case PickClass::Vertex:
    case PickClass::Link:
    case PickClass::Pin: return MakeThing(scene, THING_MESH, hit.item);
    case PickClass::Flex: return MakeThing(scene, THING_FLEX, PackThingIndex(hit.item, hit.part));
    default: return nullptr;
  }
}

/// Ends a click on a tracker that flashes it in every view.
void AcceptAndFlash(MrvI& scene, int tracker, const char* name) {
  Db(scene).Accept(name);
  WindowState(scene).flashTrackers = {tracker};
  FlashTrackers(scene);
  Windows(scene).RedrawAll();
}

}  // namespace

bool Perspect::IsStereoPartnerClick(int tracker) const {
  if (tracker < 0) return false;
  // The list is rebuilt when the selection changed since.
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  if (selected.size() != 1 || selected[0] == tracker) return false;
  const int opposite = Objects(scene).GetObjOpposite(Trackers(scene).GetTkObject(selected[0]));
  return opposite >= 0 && Trackers(scene).GetTkObject(tracker) == opposite;
}

void Perspect::ClickSelect(const MvPoint& at, bool shift) {
  const PickHit hit = Pick(at);
  Db(scene).Begin();
  // Anything but a mesh or a tracker is selected, or the selection cleared, under this one name.
  const char* name = "Deselect in viewport";
  // Placing the selected flex's start or end takes whatever is clicked: a point sets it, anything else changes
  // nothing, and neither selects the item clicked.
  if (hit.kind != PickClass::None && FlexPlacementMode() != FlexPlacement::None && SelectedFlexAndCurve(scene) >= 0) {
    if (const ThingPtr picked = PickedThing(scene, hit)) SetFlexEndFromThing(scene, picked.get());
    Db(scene).Accept("Set start/end of flex");
    Windows(scene).RedrawAll();
    return;
  }
  const bool command = IsKeyDown(VK_MENU);
  // Shift on the curve of a flex that has no solved points inserts a control point there, whatever Command says.
  const bool flexInsert =
      hit.kind == PickClass::Flex && shift && hit.part == -1 && Db(scene).CountOrZero(FLEX, hit.item, FLEX_WAY) == 0;
  // Command on anything but a tracker or a mesh has nothing to pair.
  const bool onMesh = hit.kind == PickClass::Mesh || hit.kind == PickClass::Vertex || hit.kind == PickClass::Link ||
                      hit.kind == PickClass::Pin;
  if (command && hit.kind != PickClass::Tracker && !onMesh && !flexInsert) {
    Db(scene).Cancel();
    MessageBeep();
    Windows(scene).RedrawAll();
    return;
  }
  switch (hit.kind) {
    case PickClass::Mesh:
    case PickClass::Vertex:
    case PickClass::Link:
    case PickClass::Pin:
      if (shift) {
        SelectMesh(Db(scene), hit.item, !IsMeshSelected(Db(scene), hit.item));
        name = "Toggle Mesh Selection";
      } else {
        Trackers(scene).ClearTkSelection();
        const ThingPtr thing = MakeThing(scene, THING_MESH, hit.item);
        SelectThing(scene, thing.get());
        name = "Select Mesh";
      }
      break;
    case PickClass::Tracker: {
      const int tracker = hit.item;
      const int object = Trackers(scene).GetTkObject(tracker);
      // The coordinate set-up makes its own undo steps for the clicked tracker.
      if (CoordSetupStep(scene) != CoordinateStep::Off) {
        Db(scene).Cancel();
        PickCoordinateTracker(scene, tracker);
        Windows(scene).RedrawAll();
        return;
      }
      if (LightPickMode() != LightPick::None) {
        PickLightRayTracker(scene, tracker);
        AcceptAndFlash(scene, tracker, "Set ray to tracker");
        return;
      }
      if (command) {
        // Command pairs the one selected tracker with its partner on the other eye.
        if (!IsStereoPartnerClick(tracker)) {
          Db(scene).Cancel();
          MessageBeep();
          Windows(scene).RedrawAll();
          return;
        }
        const int selected = Trackers(scene).SelectedTrackers()[0];
        LinkStereoPair(scene, tracker);
        // A zero-weighted pair is placed from its two eyes at once.
        for (const int member : {selected, tracker})
          if (Trackers(scene).IsTkZWT(member)) SolveTrackerZWT(scene, member);
        AcceptAndFlash(scene, tracker, "Set linked tracker");
        return;
      }
      if (object == Focus(scene).ActiveObject() && !shift && UiState(scene).delete_trk_mode) {
        const int list[] = {tracker};
        DeleteTrackers(scene, list);
        name = "Delete tracker";
      } else if (object == Focus(scene).ActiveObject()) {
        if (shift) {
          Trackers(scene).SetTkSelected(tracker, !Trackers(scene).IsTkSelected(tracker));
          name = "Toggle Selection";
        } else {
          const ThingPtr thing = MakeThing(scene, THING_TRACKER, tracker);
          SelectThing(scene, thing.get());
          name = "Select in viewport";
        }
      } else if (const int opposite = Trackers(scene).GetTkOpposite(tracker);
                 opposite >= 0 && Trackers(scene).GetTkObject(opposite) == Focus(scene).ActiveObject()) {
        // A click on the other eye's partner stands for the active object's tracker.
        if (shift) {
          Trackers(scene).SetTkSelected(opposite, !Trackers(scene).IsTkSelected(opposite));
          name = "Toggle (other) Selection";
        } else {
          const ThingPtr thing = MakeThing(scene, THING_TRACKER, opposite);
          SelectThing(scene, thing.get());
          name = "Select from opposite";
        }
      } else {
        const bool followed = lockedObject == Focus(scene).ActiveObject();
        // Within the active shot, or into its stereo partner, the playback range stays as it is.
        const int previousShot = Focus(scene).ActiveShot(), shot = Objects(scene).GetObjShot(object);
        const bool keepRange = shot == previousShot ||
                               (previousShot >= 0 && shot >= 0 && Shots(scene).GetStereoPartner(previousShot) == shot);
        const int playStart = UiState(scene).playStart, playEnd = UiState(scene).playEnd;
        Focus(scene).SetActiveObject(object);
        if (keepRange) UiState(scene).playStart = playStart, UiState(scene).playEnd = playEnd;
        UpdateMainWindowTitle(scene);
        if (followed) LockView(object);
        const ThingPtr thing = MakeThing(scene, THING_TRACKER, tracker);
        SelectThing(scene, thing.get());
        name = "Switch and Select";
      }
      break;
    }
    case PickClass::Object: {
      const ThingPtr thing = MakeThing(scene, THING_CAMERA, hit.item);
      SelectThing(scene, thing.get());
      break;
    }
    case PickClass::Extra: {
      const ThingPtr thing = MakeThing(scene, THING_EXTRA, hit.item);
      SelectThing(scene, thing.get());
      break;
    }
    case PickClass::Light: {
      const ThingPtr thing = MakeThing(scene, THING_LIGHT, PackThingIndex(hit.item, hit.part));
      SelectThing(scene, thing.get());
      break;
    }
    case PickClass::Flex: {
      if (flexInsert) {
        const ThingPtr flex = MakeThing(scene, THING_FLEX, PackThingIndex(hit.item, -1));
        SelectThing(scene, flex.get());
        if (InsertFlexPoint(hit.item, at, Frame())) {
          name = "Add point to flex";
          break;
        }
        Db(scene).Cancel();
        Windows(scene).RedrawAll();
        return;
      }
      const ThingPtr thing = MakeThing(scene, THING_FLEX, PackThingIndex(hit.item, hit.part));
      SelectThing(scene, thing.get());
      break;
    }
    case PickClass::Constraint: {
      const ThingPtr thing = MakeThing(scene, THING_CONSTRAINT, hit.item);
      SelectThing(scene, thing.get());
      break;
    }
    default: SelectThing(scene, nullptr); break;
  }
  Db(scene).Accept(name);
  Windows(scene).RedrawAll();
}

bool Perspect::InsertFlexPoint(int flex, const MvPoint& at, int frame) {
  const FlexSpline spline = NewFlexSpline(scene, flex, frame);
  if (spline.points.size() < 2) return MessageBeep(), false;
  // The place on the curve nearest the pointer, in steps of 1/500 of the curve, among those beyond a tenth of the near
  // distance.
  const Map3DPersp map(Eye());
  const double nearDepth = Eye().orthographic ? -INFINITY : 0.1 * nearDistance;
  double best = 1e10, bestU = 0;
  for (int step = 1; step < 500; ++step) {
    const double u = step / 500.0;
    const Projected seen = map.Project(spline.At(u));
    if (!seen.inFront || seen.depth <= nearDepth) continue;
    if (const double d = Distance(seen.position, at); d < best) best = d, bestU = u;
  }
  if (best >= 1e10) return MessageBeep(), false;
  if (Windows(scene).RefusesEdit({FLEX, flex, FLEX_LOCK})) return false;
  int index = 1;
  while (index < int(spline.parameters.size()) && spline.parameters[index] < bestU) ++index;
  const Vector local = TransformPoint(spline.At(bestU), Transform::Invert(GetFlexTransform(scene, flex, frame)));
  std::vector<Vector> seeds = FlexPoints(scene, flex);
  index = std::min(index, int(seeds.size()));
  seeds.insert(seeds.begin() + index, local);
  Db(scene).PutList(seeds, FLEX, flex, FLEX_SEED);
  const ThingPtr point = MakeThing(scene, THING_FLEX, PackThingIndex(flex, index));
  SelectThing(scene, point.get());
  return true;
}
