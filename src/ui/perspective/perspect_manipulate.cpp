// The transform manipulator in the perspective view: where it stands for the selection, its projection through the
// view's eye, and the drag step that applies the whole motion from the press to the selection as it was then.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/config.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/geoh/geoh_drag.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_links.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "scene/items/tracker_access.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"

ManipulatorEye Perspect::ManipEye() const {
  ManipulatorEye eye;
  eye.toWindow = [this](const Vector& world) { return ToWindow(world); };
  eye.ray = [this](const MvPoint& at, Vector& origin, Vector& direction) { RayAtPixel(at, origin, direction); };
  eye.eye = Eye().worldFromEye;
  eye.orthographic = Eye().orthographic;
  eye.nearClip = Eye().nearClip;
  eye.sizePixels = PrefDouble(Pref::manipulatorSize);
  eye.lineWidth = PrefDouble(Pref::manipulatorLineWidth);
  eye.tolerance = PrefInt(Pref::hitlineTOL);
  // World length of a pixel at the pivot's distance, across the view.
  const Vector pivot = manipulatorEyeAt         ? *manipulatorEyeAt
                       : manipulator.Dragging() ? manipulator.Pivot().t
                                                : ManipulatorPivot().value_or(manipulator.Pivot()).t;
  const PerspEye& e = Eye();
  const double across = e.width * e.zoom / 2;
  if (e.orthographic) {
    eye.pixelSize = e.orthoWidth / 2 / across;
  } else {
    const double depth = std::max(Dot(e.worldFromEye.t - pivot, e.worldFromEye.row[2]), 1e-9);
    eye.pixelSize = depth / e.Focal() / across;
  }
  return eye;
}

std::optional<Transform> Perspect::ManipulatorPivot(Transform* placement) const {
  return ManipulatorPivotOf(HandlesThing().get(), placement);
}

std::optional<Transform> Perspect::ManipulatorPivotOf(const Thing* selection, Transform* placement) const {
  if (display.handles == ManipulatorMode::None) return std::nullopt;
  if (!selection) return std::nullopt;
  if (!selection->Can(TC_MOVE)) return std::nullopt;
  // A tracker has handles only while spinal editing is on, which moves only seed and lock-point trackers.
  if (selection->Kind() == THING_TRACKER && UiState(scene).spinal_mode == 0) return std::nullopt;
  // The camera the view looks through can't be moved from inside it.
  if (selection->ObjectIndex() >= 0 && selection->ObjectIndex() == LockedCamera()) return std::nullopt;
  const int frame = Frame();
  const int object = selection->ObjectIndex();
  // A light's own frame turns its side, up and toward axes along its direction; it stands where the light does.
  const HandleFrames frames =
      object >= 0 ? HandleFrame(object, frame)
      : selection->Kind() == THING_LIGHT
          ? HandleFrames{Lights(scene).GetLightTransform(selection->ItemNumber(), frame), std::nullopt}
          : HandleFrames{selection->WorldTransform(frame), std::nullopt};
  if (placement) *placement = frames.placement;
  if (frames.alongPath) return frames.alongPath;
  const Transform& world = frames.placement;
  Transform pivot;
  pivot.t = world.t;
  // A directional light stands at its direction from the viewer, where its disc is drawn.
  if (selection->Kind() == THING_LIGHT &&
      Db(scene).Get<int>(LITE, selection->ItemNumber(), LITE_KIND) == LITE_KIND_DIRECTIONAL)
    pivot.t += Eye().worldFromEye.t;
  if (UiState(scene).local_handles) {
    for (int row = 0; row < 3; ++row) {
      const double length = Length(world.row[row]);
      pivot.row[row] = length > 0 ? world.row[row] / length : Vector{};
    }
  } else if (UiState(scene).grid_handles) {
    // Along the grid's axes and normal.
    const Transform grid = GridPlacement(*this);
    for (int row = 0; row < 3; ++row) pivot.row[row] = grid.row[row];
  }
  return pivot;
}

Perspect::HandleFrames Perspect::HandleFrame(int object, int frame) const {
  HandleFrames frames;
  // While pivots are edited a GeoH object's handles stand on its pivot, and turn about it.
  frames.placement = UiState(scene).edit_pivots && IsGeoHDragged(scene, object)
                         ? Objects(scene).GetGeoPivotW(object, frame)
                         : MakeThing(scene, Objects(scene).IsCamera(object) ? THING_CAMERA : THING_OBJECT, object)
                               ->WorldTransform(frame);
  // A camera or moving object's handles can follow its path: the first along its travel at the frame. A GeoH
  // object's handles stand on its pivot or displayed transform alone. The path is the one whose keys the 3-D views
  // mark: the seed path, or the solved path while the view flags mark solved paths' keys too.
  if (UiState(scene).path_handles && !IsGeoHDragged(scene, object)) {
    // The smoothing's half width; without one the path's own positions give its direction.
    const int halfWidth = GlobalConfig().Integer(FourCC("glob"), FourCC("pthf"));
    const bool seed = !(UiState(scene).view_flags & VIEW_SOLVED_PATH_KEYS);
    if (std::optional<Transform> path = Objects(scene).GetObjPathFrame(object, frame, halfWidth, seed)) {
      path->t = frames.placement.t;
      frames.alongPath = path;
    }
  }
  return frames;
}

bool Perspect::PlaceManipulator(int mesh) {
  const ThingPtr selection = mesh >= 0 ? MakeThing(scene, THING_MESH, mesh) : HandlesThing();
  return PlaceManipulatorAt(manipulator, selection.get());
}

bool Perspect::PlaceManipulatorAt(TransformManipulator& placed, const Thing* selection) const {
  Transform placement;
  const std::optional<Transform> pivot = ManipulatorPivotOf(selection, &placement);
  if (!pivot) return false;
  placed.clickCentred = UiState(scene).click_centered_rotation != 0;
  placed.sizeHandles = UiState(scene).affect_whole != 0;
  placed.axisColours = Db(scene).Get<int>(SCENE, SCENE_AXES) == 0;
  placed.meshHandles = selection->Kind() == THING_MESH;
  // While a drag runs the handles, and the box whose side may be dragged, stay where the press found them.
  if (placed.Dragging()) return true;
  placed.Place(*pivot, display.handles, &placement);
  placed.meshBox.reset();
  placed.meshIndex = placed.meshHandles ? selection->MeshIndex() : -1;
  if (placed.meshHandles) {
    const int mesh = selection->MeshIndex();
    placed.meshBox = TransformManipulator::MeshBox{
        GetMeshTransform(scene, mesh, Frame()), Db(scene).GetOr(Vector(), MESH, mesh, MESH_BBLO),
        Db(scene).GetOr(Vector(), MESH, mesh, MESH_BBHI), Db(scene).GetOr(Vector(1, 1, 1), MESH, mesh, MESH_SCALE)};
  }
  return true;
}

ManipulatorDrawing Perspect::ManipulatorArgs(const TransformManipulator& placed, bool pickPass) const {
  ManipulatorDrawing drawing =
      placed.Drawing(PrefDouble(Pref::manipulatorSize), PrefDouble(Pref::manipulatorLineWidth));
  drawing.pickPass = pickPass;
  drawing.frame = Frame();
  drawing.clickCentred = UiState(scene).click_centered_rotation != 0;
  // The handles of the mesh they stand for are named after it.
  if (placed.meshHandles) {
    int mesh = placed.meshIndex;
    if (mesh < 0)
      if (const ThingPtr selection = HandlesThing(); selection && selection->Kind() == THING_MESH)
        mesh = selection->MeshIndex();
    if (mesh >= 0) drawing.pickNameBase = 4 * (mesh + 1);
  }
  return drawing;
}

namespace {

/// The meshes that an axis scale of the handles scales: the selected mesh, or every selected one.
std::vector<int> ScaledMeshes(const MrvI& scene, const Thing& selection) {
  if (selection.Kind() == THING_MESH) return {selection.MeshIndex()};
  std::vector<int> meshes;
  if (selection.Kind() != THING_MULTI_MESH) return meshes;
  for (int mesh = 0; mesh < Db(scene).CountOrZero(MESH); ++mesh)
    if (IsMeshSelected(Db(scene), mesh)) meshes.push_back(mesh);
  return meshes;
}

}  // namespace

bool Perspect::DragManipulator(const MvPoint& at) {
  const ThingPtr selection = MakeSelectionThing(scene, true);
  // A click-centred drag with nothing to turn or scale ends the mode.
  if (!selection) return LeaveClickCentredMode(), false;
  const TransformChangeList changes = manipulator.Drag(ManipEye(), at);
  if (changes.empty()) return false;
  const int frame = Frame();
  const TransformChange& edit = changes.front();
  const int kind = int(edit.kind);
  // A scale or turn that keeps another point than the pivot where it was comes with the move that does it.
  const Vector keep = changes.size() > 1 ? changes[1].value : Vector();
  const Vector pivot = manipulator.Pivot().t;
  const ManipulatorComponent dragged = manipulator.Dragged();
  Transform change;
  if (dragged >= ManipulatorComponent::SideLowX && dragged <= ManipulatorComponent::SideHighY) {
    // A side of the rectangle: the mesh's own scale along that axis, and the move that keeps the opposite side.
    if (selection->Kind() != THING_MESH) return false;
    Vector scaled = selection->GetScale();
    for (int axis = 0; axis < 2; ++axis) scaled[axis] *= 1 + edit.value[axis];
    selection->SetScale(scaled);
    if (keep != Vector()) selection->ApplyTransform(frame, Transform::Translation(keep));
    return true;
  }
  if (kind >= 1 && kind <= 6) {
    change = Transform::Translation(edit.value);
  } else if (IsRotationEdit(kind, true)) {
    // Points and lights have no orientation to turn, nor are they carried round a clicked point.
    if (const ThingKind turned = selection->Kind();
        turned == THING_TRACKER || turned == THING_EXTRA || turned == THING_LIGHT)
      return false;
    if (Length(edit.value) == 0) return false;
    change = Transform::Translation(keep) * TurnAbout(pivot, edit.value);
  } else if (kind == int(ManipulatorComponent::SizeAlt)) {
    // A uniform scale about the pivot: ApplyTransform scales about the origin, so the change puts the pivot back.
    const double scale = 1 + edit.value.x;
    if (scale <= 0) return false;
    // Several selected meshes each grow in their own scale, where they stand, and move together by what keeps a
    // clicked point in place; a locked one keeps its scale and says so.
    if (selection->Kind() == THING_MULTI_MESH) {
      if (UiState(scene).affect_whole) return false;
      for (const int mesh : ScaledMeshes(scene, *selection)) {
        SetMeshScale(scene, mesh, Db(scene).GetOr(Vector(1, 1, 1), MESH, mesh, MESH_SCALE) * scale);
        if (keep != Vector()) MakeThing(scene, THING_MESH, mesh)->ApplyTransform(frame, Transform::Translation(keep));
      }
      return true;
    }
    change = Transform::Translation(pivot * (1 - scale) + keep);
    if (selection->ObjectIndex() >= 0 && !UiState(scene).affect_whole) return false;
    selection->ApplyTransform(frame, change, scale);
    GeoHEdited(scene, selection->ObjectIndex());
    return true;
  } else if (kind >= 10 && kind <= 15) {
    // While the whole is moved only the outer circle's size acts.
    if (UiState(scene).affect_whole) return false;
    // Along axes only meshes scale, every selected one. The handles' scale along their axes, carried into a mesh's
    // own axes, gives the factor along each of those: the diagonal of S' = R S R^T, R the mesh's unit axes. With local
    // handles that is the handle's factor on the mesh's own axes alone.
    const std::vector<int> meshes = ScaledMeshes(scene, *selection);
    if (meshes.empty()) return false;
    constexpr int kFirst[] = {0, 1, 2, 0, 1, 2}, kSecond[] = {-1, -1, -1, 1, 2, 0};
    const int first = kFirst[kind - 10], second = kSecond[kind - 10];
    const Transform& handles = manipulator.Pivot();
    const double s = 1 + Dot(edit.value, Normalized(handles.row[first]));
    if (s <= 0) return false;
    for (const int mesh : meshes) {
      const Transform placed = GetMeshTransform(scene, mesh, frame);
      Vector scaled = Db(scene).GetOr(Vector(1, 1, 1), MESH, mesh, MESH_SCALE);
      for (int axis = 0; axis < 3; ++axis) {
        const Vector own = Normalized(placed.row[axis]);
        double along = Dot(own, Normalized(handles.row[first])) * Dot(own, Normalized(handles.row[first]));
        if (second >= 0) along += Dot(own, Normalized(handles.row[second])) * Dot(own, Normalized(handles.row[second]));
        scaled[axis] *= 1 + (s - 1) * along;
      }
      // A locked mesh keeps its scale and says so.
      SetMeshScale(scene, mesh, scaled);
    }
    return true;
  } else {
    return false;
  }
  // Several selected meshes move together, each by the handle's move (a multi-mesh selection has no placement of its
  // own to turn or move).
  if (selection->Kind() == THING_MULTI_MESH) {
    if (kind < 1 || kind > 6) return false;
    for (const int mesh : ScaledMeshes(scene, *selection)) {
      if (UiState(scene).edit_pivots)
        MoveMeshPivot(scene, mesh, frame, change * GetMeshTransform(scene, mesh, frame), false);
      else
        MakeThing(scene, THING_MESH, mesh)->ApplyTransform(frame, change);
    }
    return true;
  }
  // While pivots are edited a mesh's placement moves and its vertices stay where they are in the world; a turn is
  // baked into them.
  if (UiState(scene).edit_pivots && selection->Kind() == THING_MESH) {
    const int mesh = selection->MeshIndex();
    MoveMeshPivot(scene, mesh, frame, change * GetMeshTransform(scene, mesh, frame), IsRotationEdit(kind, true));
    return true;
  }
  // A GeoH object moves or turns its pivot, its pose at a key frame, or its whole path, by the scene's GeoH switches.
  if (const int object = selection->ObjectIndex(); IsGeoHDragged(scene, object)) {
    DragGeoHObject(scene, object, frame, change, GeoHDragSwitches::Of(scene));
    return true;
  }
  selection->ApplyTransform(frame, change);
  return true;
}
