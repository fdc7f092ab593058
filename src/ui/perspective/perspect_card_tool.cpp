// "Add Card": a flat plane mesh fitted to solved trackers. With trackers selected beforehand the drag spans the
// card's rectangle on their plane; without, the drag is a lasso that chooses the trackers and outlines the card. With
// Control the lasso only selects trackers (Shift as well adds to the selection). Each move makes the card again from
// the press, so that the drag is one undo step.

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/base/paths.h"
#include "core/base/random.h"
#include "core/prefs/ui_colors.h"
#include "engine/mesh/card_fit.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_links.h"
#include "engine/mesh/primitives.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/gl/view_canvas.h"
#include "ui/perspective/perspect_mode_tool.h"
#include "ui/perspective/perspect_modes.h"

namespace {

enum class CardLasso { Card, Select, AddToSelection };

/// Where a view ray meets the plane n . p = d, or the origin for a ray along it.
Vector OnPlane(const Vector& origin, const Vector& direction, const Vector& n, double d) {
  const double along = Dot(direction, n);
  if (along == 0) return {};
  return origin + direction * ((d - Dot(origin, n)) / along);
}

class AddPlanePMode final : public PerspectMode {
 public:
  AddPlanePMode() : PerspectMode("Add Card") {}

  void Draw(const Perspect& view, ViewCanvas& canvas, bool holding) const override {
    if (holding) lasso.Draw(canvas, view.smoothLineWidth);
  }

 protected:
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    lasso.Clear();
    lasso.rectangular = UiState(scene).rectangular_lasso != 0;
    lassoKind = press.Control() ? (press.Shift() ? CardLasso::AddToSelection : CardLasso::Select) : CardLasso::Card;
    hadSelection = lassoKind == CardLasso::Card && !Trackers(scene).SelectedTrackers().empty();
    if (!hadSelection) lasso.Add(press.at);
    // A colour of its own for each card.
    colour = ColorFromCounter(std::chrono::steady_clock::now().time_since_epoch().count());
    card = -1;
    moved = false;
    Db(scene).Begin();
    return true;
  }

  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    if (!hadSelection) lasso.Add(move.at);
    Db(scene).Cancel();
    Db(scene).Begin();
    card = -1;
    const int frame = view.Frame(), object = Focus(scene).ActiveObject();
    Transform worldFromObject;
    if (!Objects(scene).IsCamera(object)) Objects(scene).GetObjTransform(object, frame, worldFromObject);
    const Transform objectFromEye = Transform::Invert(worldFromObject) * view.Eye().worldFromEye;
    const auto toObject = [&](const Vector& world) {
      return TransformPoint(world, Transform::Invert(worldFromObject));
    };
    const auto rayInObject = [&](const MvPoint& at, Vector& origin, Vector& direction) {
      view.RayAtPixel(at, origin, direction);
      origin = toObject(origin);
      direction = UnrotateDirection(direction, worldFromObject);
    };

    const std::vector<int> trackers = Trackers(scene).ObjTrackers(object);
    const auto solved = [&](int tracker) { return Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSOLVED) != 0; };
    // The lasso picks only what it can be seen to go round (a tracker behind the eye has no place in the window, not
    // a mirrored one); the card is fitted to every selected solved tracker.
    if (lasso.IsArea() && !hadSelection) {
      if (lassoKind == CardLasso::Select) Trackers(scene).ClearTkSelection();
      for (const int tracker : trackers) {
        if (!solved(tracker) || !Db(scene).Get<int>(TRACKER, tracker, TRACKER_SHOWN)) continue;
        const Vector p = TransformPoint(Db(scene).Get<Vector>(TRACKER, tracker, TRACKER_SOLVE), worldFromObject);
        if (const std::optional<MvPoint> at = view.ToWindow(p); at && lasso.Contains(*at))
          Trackers(scene).SetTkSelected(tracker, true);
      }
    }
    if (std::abs(move.at.x - start_.x) > 3 || std::abs(move.at.y - start_.y) > 3) moved = true;
    if (!moved || lassoKind != CardLasso::Card) return ModeRedraw::All;

    // The plane of the selected solved trackers, facing the eye.
    std::vector<int> chosen;
    std::vector<Vector> points;
    for (const int tracker : trackers)
      if (solved(tracker) && Trackers(scene).IsTkSelected(tracker))
        chosen.push_back(tracker), points.push_back(Db(scene).Get<Vector>(TRACKER, tracker, TRACKER_SOLVE));
    if (points.empty()) return ModeRedraw::All;
    std::optional<CardPlane> plane =
        points.size() >= 3 ? FitCardToTrackers(points, objectFromEye.t, hadSelection) : std::nullopt;
    if (!plane) {
      Vector centroid;
      for (const Vector& p : points) centroid += p;
      centroid = centroid / double(points.size());
      plane = CardPlane{Normalized(centroid - objectFromEye.t), 0, std::vector<char>(points.size(), 0)};
      plane->offset = Dot(plane->normal, centroid);
    }
    if (Dot(plane->normal, objectFromEye.row[2]) < 0) plane->normal = -plane->normal, plane->offset = -plane->offset;
    const Vector n = plane->normal;
    const double d = plane->offset;

    // Three corners of the card's rectangle.
    Vector k1, k2, k3;
    if (hadSelection) {
      Vector o1, d1, o2, d2;
      rayInObject(start_, o1, d1);
      rayInObject(move.at, o2, d2);
      const Vector p1 = OnPlane(o1, d1, n, d), p2 = OnPlane(o2, d2, n, d), delta = p2 - p1;
      const Vector axis = std::abs(delta.x) > std::abs(delta.y) && std::abs(delta.x) > std::abs(delta.z)
                              ? Vector(1, 0, 0)
                          : std::abs(delta.z) < std::abs(delta.y) ? Vector(0, 1, 0)
                                                                  : Vector(0, 0, 1);
      const Vector u = Normalized(Cross(axis, n)), v = Normalized(Cross(n, u));
      k1 = p1, k3 = p2, k2 = p1 + v * Dot(p2 - p1, v);
    } else if (Trackers(scene).SelectedTrackers().size() < 3) {
      if (lasso.points.size() < 2) return ModeRedraw::All;
      double x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
      for (const MvPoint& p : lasso.points)
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
      // Window y runs down: the box's upper left, upper right and lower right.
      const MvPoint corners[3] = {{x0, y0}, {x1, y0}, {x1, y1}};
      Vector* out[3] = {&k1, &k2, &k3};
      for (int i = 0; i < 3; ++i) {
        Vector o, dir;
        rayInObject(corners[i], o, dir);
        *out[i] = OnPlane(o, dir, n, d);
      }
    } else {
      if (!lasso.IsArea()) return ModeRedraw::All;
      const bool upright = std::abs(n.z) >= std::abs(n.x) && std::abs(n.z) >= std::abs(n.y);
      const Vector u = Normalized(Cross(upright ? Vector(0, 1, 0) : Vector(0, 0, 1), n)), v = Cross(n, u);
      const Vector origin = n * d;
      double s0 = 1e30, s1 = -1e30, t0 = 1e30, t1 = -1e30;
      for (const MvPoint& p : lasso.points) {
        Vector o, dir;
        rayInObject(p, o, dir);
        const Vector on = OnPlane(o, dir, n, d) - origin;
        s0 = std::min(s0, Dot(on, u)), s1 = std::max(s1, Dot(on, u));
        t0 = std::min(t0, Dot(on, v)), t1 = std::max(t1, Dot(on, v));
      }
      k1 = origin + u * s0 + v * t0, k3 = origin + u * s1 + v * t1;
      k2 = s1 - s0 >= t1 - t0 ? origin + u * s1 + v * t0 : origin + u * s0 + v * t1;
    }
    card = MakeCard(view, object);
    Place(scene, card, k1, k2, k3, objectFromEye.row[2]);
    for (size_t i = 0; i < chosen.size(); ++i) {
      if (plane->inliers[i])
        TrilinkPlaneCorners(scene, card, chosen[i], frame);
      else if (!hadSelection)
        Trackers(scene).SetTkSelected(chosen[i], false);
    }
    return ModeRedraw::All;
  }

  AfterRelease MouseUp(Perspect& view, const ToolEvent&) override {
    MrvI& scene = view.scene;
    lasso.Clear();
    if (!moved) {
      // A click, with the selection locked: the view leaves it to the mode.
      Trackers(scene).ClearTkSelection();
      Db(scene).Accept("Clear Selection");
    } else if (lassoKind != CardLasso::Card) {
      Db(scene).Accept("Select Trackers");
    } else {
      Db(scene).Accept("Add Card");
      if (card >= 0) {
        Db(scene).Begin();
        const ThingPtr thing = MakeThing(scene, THING_MESH, card);
        SelectThing(scene, thing.get());
        Db(scene).Accept("Select Card");
      }
    }
    return AfterRelease::BackToPress;
  }

  void Abort(Perspect& view) override {
    lasso.Clear();
    moved = false;
    Db(view.scene).Cancel();
  }

 private:
  int MakeCard(Perspect& view, int object) {
    MrvI& scene = view.scene;
    const int mesh = NewMesh(scene);
    Db(scene).PutS(SceneWide(scene).FirstFreeName(MESH, "Card", 2), MESH, mesh, MESH_NAME);
    Db(scene).Put(int(MeshKind::Plane), MESH, mesh, MESH_TYPENO);
    Db(scene).PutS(MeshKindTypeText(MeshKind::Plane), MESH, mesh, MESH_TYPE);
    Db(scene).Put(1, MESH, mesh, MESH_BACKF);
    Db(scene).Put(0, MESH, mesh, MESH_SHADOW);
    Db(scene).Put(colour, MESH, mesh, MESH_COLOR);
    if (!Objects(scene).IsCamera(object)) Meshes(scene).SetMeshObject(mesh, object);
    // A new card takes the texture settings of the newest earlier mesh that makes a texture.
    int model = -1;
    for (int earlier = mesh - 1; earlier >= 0 && model < 0; --earlier)
      if (Db(scene).GetOr(0, MESH, earlier, MESH_TXTR_CREATE)) model = earlier;
    std::string extension = ".png";
    if (model >= 0) {
      extension = SplitPath(Db(scene).GetS(MESH, model, MESH_TXTR_FNAME)).extension;
      for (const int attribute : kCopiedTextureSettings)
        Db(scene).CopyNodes(1, Db(scene), Address(MESH, mesh, attribute), Address(MESH, model, attribute));
    }
    BuildPrimitiveMesh(Db(scene), mesh, MeshKind::Plane, model < 0);
    if (const char* project = Focus(scene).ProjectPath()) {
      const PathParts parts = SplitPath(project);
      Db(scene).PutS(parts.folder + parts.name + Db(scene).GetS(MESH, mesh, MESH_NAME) + extension, MESH, mesh,
                     MESH_TXTR_FNAME);
      Db(scene).Put(1, MESH, mesh, MESH_TXTR_CREATE);
      const int shot = view.IsLocked() ? Objects(scene).GetObjShot(view.lockedObject) : Focus(scene).ActiveShot();
      Db(scene).Put(shot, MESH, mesh, MESH_TXTR_SHOT);
    }
    Windows(scene).FlushGLCaches();
    return mesh;
  }

  static constexpr int kCopiedTextureSettings[] = {
      MESH_SEGMENTS,     MESH_BACKF,       MESH_NORI,         MESH_SHADOW,      MESH_OPACITY,   MESH_TXTR_XRES,
      MESH_TXTR_YRES,    MESH_TXTR_FORMAT, MESH_TXTR_CMPRS,   MESH_TXTR_FILTER, MESH_TXTR_FLIP, MESH_TXTR_WANTALPHA,
      MESH_TXTR_GARMASK, MESH_TXTR_BMODE,  MESH_TXTR_ALTWEAK, MESH_TILTLIMIT};

  /// The card's placement in its object's frame: its x along the first edge, turned to face the eye.
  static void Place(MrvI& scene, int mesh, const Vector& k1, const Vector& k2, const Vector& k3, const Vector& eyeZ) {
    const double l1 = Length(k2 - k1), l2 = Length(k3 - k2);
    // An edge of zero length would be divided by and store broken axes: the card keeps its scale and placement.
    if (!(l1 > 0) || !(l2 > 0)) return;
    Vector x = (k2 - k1) / l1, y = (k3 - k2) / l2, z = Cross(x, y);
    if (Dot(z, eyeZ) < 0) {
      z = -z;
      if (l1 >= l2)
        y = -y;
      else
        x = -x;
    }
    if (Db(scene).Get<int>(MESH, mesh, MESH_LOCK)) return Windows(scene).WarnLocked();
    SetMeshScale(scene, mesh, {l1, l2, 1});
    SetMeshOwnTransform(scene, mesh, Transform::FromRows(x, y, z, (k1 + k3) / 2));
  }

  Lasso lasso;
  /// What the drag does: make a card, or only select trackers, replacing or adding to the selection.
  CardLasso lassoKind = CardLasso::Card;
  /// Trackers were selected at the press, so the drag spans the card's rectangle; else it is a lasso. `moved` is set
  /// once the mouse has left the three-pixel box about the press.
  bool hadSelection = false, moved = false;
  /// The card's colour, drawn at the press, and the card the last step made (-1 for none).
  int colour = 0, card = -1;
};

}  // namespace

std::unique_ptr<PerspectTool> MakeAddCardTool() { return std::make_unique<AddPlanePMode>(); }
