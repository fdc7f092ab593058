// "Place on mesh" drags the selected tracker, extra point, mesh or flex point onto whatever lies under the cursor: a
// mesh's surface (a mesh stands up along the surface's normal), a vertex, a tracker or an extra point. "Place Links on
// mesh" links the selected tracker to the vertex or the point of a face under the cursor, on one target mesh. Every
// move places again from the state at the press, so that the drag is one undo step.

#include <cmath>
#include <cstdio>
#include <utility>

#include "core/base/log.h"
#include "core/platform/application.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_links.h"
#include "engine/mesh/mesh_queries.h"
#include "engine/roto/flexes.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/gl/view_canvas.h"
#include "ui/perspective/perspect_mode_tool.h"

namespace {

/// Where on the picked item a placement lands, and the surface's normal when it has one.
struct Target {
  Vector point;
  std::optional<Vector> normal;
  int mesh = -1, vertex = -1, face = -1;
};

std::optional<Target> TargetOf(Perspect& view, const PickHit& hit, const MvPoint& at, bool snap) {
  MrvI& scene = view.scene;
  const int frame = view.Frame();
  switch (hit.kind) {
    case PickClass::Tracker: {
      if (const std::optional<Vector> solved = Trackers(scene).GetTkSolvedWorld(hit.item, frame);
          solved && hit.part != 1)
        return Target{*solved};
      return Target{Trackers(scene).GetTkSeedWorld(hit.item, frame)};
    }
    case PickClass::Extra: return Target{Db(scene).GetOr(Vector(), EXTRA, hit.item, EXTRA_POS)};
    case PickClass::Vertex: {
      Target target{GetVertexWorld(scene, hit.item, hit.part, frame)};
      if (const std::optional<Vector> normal = GetVertexNormal(Db(scene), hit.item, hit.part))
        target.normal = Normalized(TransformDirection(*normal, GetMeshTransform(scene, hit.item, frame)));
      target.mesh = hit.item, target.vertex = hit.part;
      return target;
    }
    case PickClass::Mesh: {
      if (hit.part < 0) return std::nullopt;
      Vector origin, direction, normal;
      view.RayAtPixel(at, origin, direction);
      Target target{PointOnFacet(scene, hit.item, hit.part, frame, -1, origin, direction, snap, &normal)};
      if (Db(scene).CountOrZero(MESH, hit.item, MESH_NORMAL) > 0)
        normal = InterpolatedNormal(scene, hit.item, hit.part, frame, target.point);
      if (Length(normal) > 0) target.normal = Normalized(normal);
      target.mesh = hit.item, target.face = hit.part;
      return target;
    }
    default: return std::nullopt;
  }
}

// The parts of a flex besides its control points (k >= 0): the whole curve, its start and its end marker.
constexpr int kFlexCurve = -1, kFlexStart = -2, kFlexEnd = -3;

/// Puts a flex's control point, or its start or end marker where the flex has one, at a world point; a locked flex
/// warns and stays, and any other part only sounds the alert.
void PlaceFlexPart(MrvI& scene, int flex, int part, int frame, const Vector& world) {
  const Vector local = TransformPoint(world, Transform::Invert(GetFlexTransform(scene, flex, frame)));
  if (part >= 0 && part < Db(scene).CountOrZero(FLEX, flex, FLEX_SEED))
    SetFlexSeedPoint(scene, flex, part, local);
  else if (part == kFlexStart && Db(scene).Get<int>(FLEX, flex, FLEX_HAS_START))
    Db(scene).Put(local, FLEX, flex, FLEX_START);
  else if (part == kFlexEnd && Db(scene).Get<int>(FLEX, flex, FLEX_HAS_END))
    Db(scene).Put(local, FLEX, flex, FLEX_END);
  else
    MessageBeep();
}

/// A mesh standing on a surface: its z axis along the normal, its x level.
Transform StandOn(const Vector& point, const Vector& n) {
  if (std::abs(n.z) > 0.999) return Transform::Translation(point);
  const Vector x = Normalized(Cross(n, Vector(0, 0, 1)));
  return Transform::FromRows(x, Cross(n, x), n, point);
}

/// What both placement modes share: a transaction that every move cancels and opens again, so that only the last
/// placement stays, and the marker of where it lands.
class PlacementTool : public PerspectMode {
 public:
  /// A placement of trackers puts the cursor back where the press was; a placement of links leaves it.
  PlacementTool(std::string_view mode, std::string_view undoName, AfterRelease afterRelease)
      : PerspectMode(mode), undoName_(undoName), afterRelease_(afterRelease) {}

 protected:
  /// Opens the transaction and places at the press.
  bool Start(Perspect& view, const ToolEvent& press) {
    Db(view.scene).Begin();
    if (MouseDrag(view, press) == ModeRedraw::All)
      Windows(view.scene).RedrawAll();
    else
      view.Redraw();
    return true;
  }
  /// Takes the previous move's placement back; the selection, or null when there is none.
  ThingPtr Restart(Perspect& view) {
    Db(view.scene).Cancel();
    Db(view.scene).Begin();
    return MakeSelectionThing(view.scene);
  }
  AfterRelease MouseUp(Perspect& view, const ToolEvent&) override {
    view.placementMarker.active = false;
    Db(view.scene).Accept(undoName_);
    return afterRelease_;
  }
  void Abort(Perspect& view) override {
    view.placementMarker.active = false;
    Db(view.scene).Cancel();
  }

 private:
  std::string_view undoName_;
  AfterRelease afterRelease_;
};

class PlacePMode final : public PlacementTool {
 public:
  PlacePMode() : PlacementTool("Place on mesh", "Place on mesh", AfterRelease::BackToPress) {}

 protected:
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
    if (press.Shift()) {
      // Shift picks what to place: whatever the pick finds becomes the selection.
      SelectHit(view, view.Pick(press.at),
                {PickClass::Tracker, PickClass::Extra, PickClass::Mesh, PickClass::Vertex, PickClass::Link,
                 PickClass::Pin, PickClass::Object, PickClass::Light, PickClass::Flex, PickClass::Constraint},
                "Select some thing");
      return false;
    }
    return Start(view, press);
  }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    const ThingPtr selection = Restart(view);
    if (!selection) return ModeRedraw::View;
    const int kind = selection->Kind();
    const bool flexPart = kind == THING_FLEX && selection->PartIndex() != kFlexCurve;
    if (kind != THING_TRACKER && kind != THING_SEED && kind != THING_EXTRA && kind != THING_MESH && !flexPart)
      return ModeRedraw::All;
    const int item = kind == THING_MESH    ? selection->MeshIndex()
                     : kind == THING_EXTRA ? selection->Index()
                     : kind == THING_FLEX  ? selection->FlexIndex()
                                           : selection->TrackerIndex();
    const int frame = view.Frame();
    // A locked extra point shows where it would go, and stays where it is.
    const bool locked = kind == THING_EXTRA && Db(scene).Get<int>(EXTRA, item, EXTRA_LOCK);
    // The selection itself must not be what the pick finds.
    const int mark = Db(scene).SubStart();
    if (kind == THING_MESH) {
      Db(scene).Put(0, MESH, item, MESH_SHOW);
    } else if (locked) {
      Windows(scene).WarnLocked();
    } else if (kind == THING_EXTRA) {
      const Transform& eye = view.Eye().worldFromEye;
      Db(scene).Put(eye.t + eye.row[2] * view.worldSize, EXTRA, item, EXTRA_POS);
    } else if (kind == THING_FLEX) {
      Db(scene).Put(0, FLEX, item, FLEX_SHOW);
    } else {
      Db(scene).Put(0, TRACKER, item, TRACKER_SHOWN);
    }
    const PickHit hit = view.Pick(move.at);
    Db(scene).SubCancel(mark);
    const std::optional<Target> target = TargetOf(view, hit, move.at, move.Control());
    view.placementMarker.active = bool(target);
    if (!target) return ModeRedraw::All;
    view.placementMarker.point = target->point;
    view.placementMarker.normal = target->normal.value_or(Vector(0, 0, 1));
    if (kind == THING_MESH) {
      const Transform worldFromMesh = target->normal ? StandOn(target->point, *target->normal) : [&] {
        Transform moved = GetMeshTransform(scene, item, frame);
        moved.t = target->point;
        return moved;
      }();
      // Placing a mesh shows it, even one that was hidden.
      Db(scene).Put(1, MESH, item, MESH_SHOW);
      SetMeshTransform(scene, item, frame, worldFromMesh);
    } else if (locked) {
      Windows(scene).WarnLocked();
    } else if (kind == THING_EXTRA) {
      Db(scene).Put(target->point, EXTRA, item, EXTRA_POS);
    } else if (kind == THING_FLEX) {
      PlaceFlexPart(scene, item, selection->PartIndex(), frame, target->point);
    } else {
      // Placing a tracker shows it, even one that was hidden.
      Db(scene).Put(1, TRACKER, item, TRACKER_SHOWN);
      Trackers(scene).SetTkSeedWorld(item, frame, target->point);
      // A tracker without a seed or locks becomes a locked seed at the point; one that had them keeps its locks.
      if (!Db(scene).Get<int>(TRACKER, item, TRACKER_ISSEED) &&
          !(Db(scene).Get<int>(TRACKER, item, TRACKER_AXLOCK) & 15)) {
        Db(scene).Put(Db(scene).Get<int>(TRACKER, item, TRACKER_AXLOCK) | 7, TRACKER, item, TRACKER_AXLOCK);
        Db(scene).Put(1, TRACKER, item, TRACKER_ISSEED);
      }
    }
    SetMoved();
    return ModeRedraw::All;
  }
};

std::string NameText(const char* format, const std::string& name) {
  char text[320];
  std::snprintf(text, sizeof text, format, name.c_str());
  return text;
}

class PlaceLinkPMode final : public PlacementTool {
 public:
  PlaceLinkPMode() : PlacementTool("Place Links on mesh", "Place Link on mesh", AfterRelease::Stays) {}

 protected:
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    const PickHit hit = view.Pick(press.at);
    if (hit.kind == PickClass::Tracker) {
      SelectHit(view, hit, {PickClass::Tracker}, "Select a tracker");
      return false;
    }
    if ((hit.kind == PickClass::Mesh || hit.kind == PickClass::Vertex) &&
        Db(scene).Get<Ruid>(MESH, hit.item, MESH_RUID) != view.targetMeshId) {
      if (view.targetMeshId == 0 || press.Shift()) {
        view.targetMeshId = Db(scene).Get<Ruid>(MESH, hit.item, MESH_RUID);
        ShowStatus(NameText("Place links on: %s", Db(scene).GetS(MESH, hit.item, MESH_NAME)));
      } else {
        // The target stays until Shift sets another, even once its mesh is gone.
        const int target = SceneWide(scene).FindByUniqueId(MESH, view.targetMeshId);
        ShowStatus(target >= 0 ? NameText("Wrong mesh, place links on: %s", Db(scene).GetS(MESH, target, MESH_NAME))
                               : std::string("Wrong mesh, re-set target."));
        MessageBeep();
      }
      Windows(scene).RedrawAll();
      return false;
    }
    return Start(view, press);
  }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    const ThingPtr selection = Restart(view);
    if (!selection) return ModeRedraw::View;
    if (selection->Kind() != THING_TRACKER && selection->Kind() != THING_SEED) return ModeRedraw::All;
    const int tracker = selection->TrackerIndex(), frame = view.Frame();
    const int mark = Db(scene).SubStart();
    Db(scene).Put(0, TRACKER, tracker, TRACKER_SHOWN);
    // The link dots are not in the way of the surface the link is moved over (its own old dot least of all).
    const Ruid placing = std::exchange(view.targetMeshId, 0);
    const PickHit hit = view.Pick(move.at);
    view.targetMeshId = placing;
    Db(scene).SubCancel(mark);
    view.placementMarker.active = false;
    if (hit.kind != PickClass::Mesh && hit.kind != PickClass::Vertex) return ModeRedraw::All;
    const int target = SceneWide(scene).FindByUniqueId(MESH, view.targetMeshId);
    if (hit.item != target) {
      if (target >= 0) {
        MessageBeep();
        ShowStatus(NameText("Wrong mesh, place links on: %s", Db(scene).GetS(MESH, target, MESH_NAME)));
        return ModeRedraw::All;
      }
      view.targetMeshId = Db(scene).Get<Ruid>(MESH, hit.item, MESH_RUID);
    }
    const std::optional<Target> spot = TargetOf(view, hit, move.at, move.Control());
    if (!spot) return ModeRedraw::All;
    const int mesh = hit.item;
    if (spot->vertex >= 0) {
      UnlinkTracker(Db(scene), tracker);
      AddVLink(scene, mesh, spot->vertex, tracker);
    } else {
      const Face face = Db(scene).Get<Face>(MESH, mesh, MESH_FACE, spot->face);
      std::array<Vector, 3> corners;
      for (int i = 0; i < 3; ++i) corners[i] = GetVertexWorld(scene, mesh, face.v[i], frame);
      Vector weights;
      // A face too thin to weigh the point on leaves the tracker's links as they were.
      if (!ComputeMixingCoefficients(corners, spot->point, weights)) return ModeRedraw::All;
      UnlinkTracker(Db(scene), tracker);
      TripleLink link;
      link.tracker = tracker;
      link.shot = Trackers(scene).GetTkShot(tracker);
      const double w[3] = {weights.x, weights.y, weights.z};
      for (int i = 0; i < 3; ++i) link.vertex[i] = face.v[i], link.weight[i] = float(w[i]);
      Db(scene).Append(link, MESH, mesh, MESH_TRILINK);
    }
    view.placementMarker = {true, spot->point, spot->normal.value_or(Vector(0, 0, 1))};
    Db(scene).Put(1, TRACKER, tracker, TRACKER_SHOWN);
    SetMoved();
    return ModeRedraw::All;
  }
};

}  // namespace

std::unique_ptr<PerspectTool> MakePlaceOnMeshTool() { return std::make_unique<PlacePMode>(); }
std::unique_ptr<PerspectTool> MakePlaceLinksTool() { return std::make_unique<PlaceLinkPMode>(); }
