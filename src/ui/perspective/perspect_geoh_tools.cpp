// The GeoH weight brushes, over the seen vertices of the selected GeoH object's mesh. "GeoH Paint" raises the
// object's weights under the brush towards the brush strength, flat over the inner third of its radius (Control
// lowers them); "GeoH Airbrush" raises them (Control lowers them) at a rate set by the strength and flow for as long as
// the stroke lasts; "GeoH Weight Blur" smooths the weights of every object of the hierarchy under the brush towards
// their neighbourhood. A stroke is one undo step; the hierarchy is tracked again at its end. While one of these modes
// is on, the object's vertices show their weights, from blue (none) to red (all).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <span>

#include "core/language/language.h"
#include "core/math/color.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/geoh/geoh_track.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_queries.h"
#include "engine/raster/projected_mesh.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "ui/gl/view_canvas.h"
#include "ui/perspective/perspect_geoh.h"
#include "ui/perspective/perspect_lasso_visibility.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/perspective/perspect_mode_tool.h"
#include "ui/perspective/perspect_modes.h"

namespace {

constexpr double kPi = 3.141592653589793;

/// The selected moving object and the mesh it paints on, when the selection is one.
std::pair<int, int> PaintedObject(MrvI& scene) {
  const ThingPtr selection = MakeSelectionThing(scene);
  if (!selection || selection->Kind() != THING_OBJECT || Objects(scene).IsCamera(selection->ObjectIndex()))
    return {-1, -1};
  const int object = selection->ObjectIndex();
  int holder = object;
  return {object, GetGeoMesh(scene, holder)};
}

/// The object's weight of each vertex of a mesh of `count` vertices. A weight list that doesn't match the vertex list
/// (a damaged file) is passed over: the object shows and paints as owning no vertex yet.
std::vector<float> WeightsOf(const MrvI& scene, int object, int count) {
  std::vector<float> weights(count, 0);
  const std::span<const int> vertices = Db(scene).List<int>(OBJECT, object, OBJ_GEO_VERTICES);
  const std::span<const float> listed = Db(scene).List<float>(OBJECT, object, OBJ_GEO_WEIGHTS);
  if (!listed.empty() && listed.size() != vertices.size()) return weights;
  for (size_t i = 0; i < vertices.size(); ++i)
    if (vertices[i] >= 0 && vertices[i] < count)
      weights[vertices[i]] = listed.empty() ? 1.0f : i < listed.size() ? listed[i] : 0.0f;
  return weights;
}

enum class GeoHBrush { Paint, Airbrush, Blur };

constexpr const char* ModeOf(GeoHBrush brush) {
  return brush == GeoHBrush::Paint ? "GeoH Paint" : brush == GeoHBrush::Airbrush ? "GeoH Airbrush" : "GeoH Weight Blur";
}

/// What the three weight brushes share; each is a mode of its own below.
class GeoHBrushMode : public PerspectMode {
 public:
  explicit GeoHBrushMode(GeoHBrush brush) : PerspectMode(ModeOf(brush)), brush_(brush) {}

  void Draw(const Perspect& view, ViewCanvas& canvas, bool holding) const override {
    if (!view.InMode(ModeOf(brush_))) return;
    const auto [object, mesh] = PaintedObject(view.scene);
    if (object >= 0 && mesh >= 0) {
      const std::unique_ptr<Map3D> map = view.MakeMap();
      const ProjectedMesh projected(view.scene, mesh, view.Frame(), *map);
      const std::vector<float> weights = WeightsOf(view.scene, object, int(projected.screen.size()));
      for (size_t v = 0; v < projected.screen.size(); ++v) {
        if (!projected.visible[v]) continue;
        const float w = weights[v];
        canvas.SetColor(Color{w, 0.2f * (1 - w), 1 - w, 1});
        canvas.Dot({projected.screen[v].x, projected.screen[v].y}, 4);
      }
    }
    // Outside a stroke the outline shows only after a wheel change, which the view keeps for a moment.
    if (holding) DrawBrushCircle(canvas, last_, Brush().radius);
  }

  /// The wheel sizes the brush by a tenth a notch; during a stroke it paints at the new size at once.
  bool OnWheel(Perspect& view, int notches, const ToolEvent& at) override {
    if (!view.InMode(ModeOf(brush_))) return false;
    // Unbounded, unlike the parameter drag; only a size that would fall to zero or overflow, from which no notch
    // brings it back, is not taken.
    const double radius = Brush().radius * std::exp(notches * kWheelGrowth);
    if (std::isnormal(radius)) Brush().radius = radius;
    if (Holding(view)) {
      StepAt(view, {ToolButton::Left, at.at, LiveEvent(view, at.at).keys});
    } else {
      FlashBrushOutline(view, at.at);
    }
    Windows(view.scene).RedrawAll();
    return true;
  }
  /// The airbrush and the blur go on while the button is held and the mouse stands still.
  void OnTimer(Perspect& view, int id) override {
    if (id == kBrushStepTimer && Holding(view) && visibility_) StepAt(view, LiveEvent(view, last_));
  }

 protected:
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    // Shift on a mesh that no object hosts makes a GeoH object of it, a child of the selected object.
    if (brush_ != GeoHBrush::Blur && press.Shift() &&
        MakeGeoHFromHostlessMesh(view, press.at, PaintedObject(scene).first))
      return false;
    if (SelectPressedObject(view, press.at)) return false;
    std::tie(object_, mesh_) = PaintedObject(scene);
    if (object_ < 0 || mesh_ < 0) return false;
    See(view);
    view.brushOutline.reset();
    paint_ = !press.Control();
    frame_ = view.Frame();
    // Shift paints into a new child of the selected object.
    newObject_ = press.Shift() && brush_ != GeoHBrush::Blur;
    last_ = press.at;
    lastTime_ = view.brushClock();
    Db(scene).Begin();
    if (newObject_) {
      object_ = Objects(scene).NewGeoHObject(Objects(scene).GetObjShot(object_), frame_, object_, mesh_, true);
      paint_ = true;
    }
    if (brush_ != GeoHBrush::Paint) StartStepTimer(view);
    StepFromPress(view, press, mark_);
    // The first dab shows in every view at once.
    Windows(scene).RedrawAll();
    return true;
  }

  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    last_ = move.at;
    const auto now = view.brushClock();
    // With updating on, the mesh is seen again now and then as the stroke changes it.
    if (Brush().updating && std::chrono::duration<double>(now - seen_).count() >= PrefDouble(Pref::airUpdate))
      See(view);
    const double dt = std::chrono::duration<double>(now - lastTime_).count();
    lastTime_ = now;
    const ProjectedMesh& projected = *visibility_->edit;
    const int n = int(projected.screen.size());
    const double radius = Brush().radius, strength = Brush().strength / 100;
    const std::vector<uint8_t> brushed = BrushedVertices(view, move.at);
    // The brush's reach over each brushed vertex: 0 at the centre, 1 at the edge and beyond (a seam twin's own).
    std::vector<double> reach(n, -1);
    for (int v = 0; v < n; ++v)
      if (brushed[v])
        reach[v] = std::hypot(projected.screen[v].x - move.at.x, projected.screen[v].y - move.at.y) / radius;
    if (brush_ == GeoHBrush::Blur) {
      std::vector<uint8_t> mask(n, 0);
      std::vector<float> falloff(n, 0);
      for (int v = 0; v < n; ++v)
        if (reach[v] >= 0 && reach[v] < 1) mask[v] = 1, falloff[v] = float(std::cos(reach[v] * kPi / 2));
      // Flow 2 blends 99% of the way in a second.
      const double blend = 1 - std::pow(0.01, dt * std::pow(10.0, Brush().flow - 2));
      BlurGeoWeights(scene, mesh_, mask, falloff, blend, Brush().kernel);
      // The blur builds on itself, so what it reached is read, the stroke's records taken back and that written again:
      // the drag's step holds one set of the weights.
      const GeoHierarchyWeights reached = ReadGeoHierarchyWeights(scene, mesh_);
      Db(scene).SubCancel(mark_);
      WriteGeoHierarchyWeights(scene, reached);
      // The mesh is drawn afresh from the blurred weights.
      view.DropMeshCache(mesh_);
      return ModeRedraw::All;
    }
    // What the stroke has painted so far, then the stroke's records taken back so that one set stays pending. Tables
    // that no longer fit the mesh count for nothing: they are cleared below.
    std::vector<float> weights(n, 0);
    std::vector<uint8_t> used(n, 0);
    const std::span<const int> listed = Db(scene).List<int>(OBJECT, object_, OBJ_GEO_VERTICES);
    const size_t listedWeights = Db(scene).List<float>(OBJECT, object_, OBJ_GEO_WEIGHTS).size();
    if (GetGeoConfirmMesh(scene, object_) == mesh_ && (listedWeights == 0 || listedWeights == listed.size())) {
      weights = WeightsOf(scene, object_, n);
      for (const int v : listed)
        if (v >= 0 && v < n) used[v] = 1;
    }
    Db(scene).SubCancel(mark_);
    view.DropMeshCache(mesh_);
    const double rate = dt * 0.1 * strength * std::pow(10.0, Brush().flow - 1);
    for (int v = 0; v < n; ++v) {
      if (reach[v] < 0) continue;
      const double t = std::min(1.0, reach[v]);
      if (brush_ == GeoHBrush::Paint) {
        const float k = float(std::min(1.0, 1.5 * (1 - t)));
        weights[v] = paint_ ? std::max(weights[v], float(k * strength))
                            : std::min(weights[v], 1.0f - k * float(Brush().strength) / 100.0f);
      } else {
        const double k = std::cos(t * kPi / 2);
        weights[v] =
            float(move.Control() ? std::max(0.0, weights[v] - k * rate) : std::min(1.0, weights[v] + k * rate));
      }
      // A brushed vertex is the object's while it has weight; the others listed stay.
      used[v] = weights[v] > 0;
    }
    if (newObject_) PlaceBrushedPivot(view, used, weights, move.at);
    if (GetGeoConfirmMesh(scene, object_) != mesh_) {
      ClearGeoVertices(scene, object_);
      Objects(scene).SetGeoConfirmMesh(object_, mesh_);
    }
    // An additive-bones object takes its vertices with the weighted writer: the rest of the hierarchy gives way.
    if (Db(scene).Get<int>(OBJECT, object_, OBJ_GEO_FANCY_BONES) == 2)
      PaintGeoWeights(scene, object_, mesh_, used, weights);
    else
      SetGeoVertices(scene, object_, mesh_, used, weights);
    if (newObject_) GeoHTrack(scene, object_, frame_, -99, true);
    return ModeRedraw::All;
  }

  AfterRelease MouseUp(Perspect& view, const ToolEvent&) override {
    if (newObject_) AssignRemainderVertices(view.scene, object_);
    GeoHTrack(view.scene, object_, frame_, -99, true);
    const bool paint = brush_ == GeoHBrush::Paint;
    Db(view.scene)
        .Accept(newObject_ ? (paint ? "Paint Surface to NEW GeoHTrack object" : "Airbrush to NEW GeoHTrack object")
                           : (paint ? "Paint Surface verts to GeoHTrack object" : "Airbrush to GeoHTrack object"));
    if (brush_ == GeoHBrush::Blur) view.DropMeshCache(mesh_);
    visibility_.reset();
    view.brushOutline.reset();
    return AfterRelease::BackToPress;
  }

  void Abort(Perspect& view) override {
    Db(view.scene).Cancel();
    // The weights are back as they were before the blur.
    if (brush_ == GeoHBrush::Blur) view.DropMeshCache(mesh_);
    visibility_.reset();
    view.brushOutline.reset();
  }

 private:
  /// The visibility record of the stroke, seen afresh.
  void See(Perspect& view) {
    // Through, the mesh hides none of its own vertices, but the cards in front still do.
    visibility_ = std::make_unique<LassoVisibility>(view, mesh_, Brush().through != 0);
    seen_ = view.brushClock();
  }

  /// The vertices seen inside the brush circle, with the through brush also those behind the mesh's own faces but not
  /// those behind a card; the surface brush leaves out those seen only on faces turned away, unless the mesh is
  /// two-sided; and a seam twin of a brushed vertex is brushed too.
  std::vector<uint8_t> BrushedVertices(const Perspect& view, const MvPoint& at) const {
    const int n = int(visibility_->edit->screen.size());
    Lasso circle;
    SetBrushCircle(at, circle.points, Brush().radius);
    const std::vector<int> marks = SurfaceLassoMarks(view.scene, *visibility_, circle, mesh_, Brush().through != 0);
    std::vector<uint8_t> brushed(n);
    for (int v = 0; v < n; ++v) brushed[v] = marks[v] > 0;
    return brushed;
  }

  /// A new object's pivot, placed again at each step from what it owns so far: where the view's ray through the
  /// weighted centre of its vertices meets the mesh, turned as the surface there (the surface brush); or at that centre
  /// (or, with nothing painted yet, where the cursor's ray meets the parent's or mesh's plane most across it), turned
  /// as the parent. Relative to the GeoH parent; a finished object keeps its pivot.
  void PlaceBrushedPivot(Perspect& view, std::span<const uint8_t> used, std::span<const float> weights,
                         const MvPoint& cursor) {
    MrvI& scene = view.scene;
    Transform parent;
    const int p = Objects(scene).GetGeoParent(object_);
    if (p >= 0) Objects(scene).GetObjTransform(p, frame_, parent);
    const std::vector<Vector3f>& inEye = visibility_->depth.cam;
    Vector centre;
    double total = 0;
    for (size_t v = 0; v < used.size() && v < inEye.size(); ++v)
      if (used[v]) centre += ToVector(inEye[v]) * weights[v], total += weights[v];
    if (total != 0) centre = centre / total;
    const Transform& worldFromEye = view.Eye().worldFromEye;
    std::optional<Transform> pivot;
    if (!Brush().through && total != 0 && Length(centre) > 0) {
      const Vector direction = TransformDirection(centre / Length(centre), worldFromEye);
      if (const std::optional<MeshFacetHit> hit = IntersectMesh(scene, mesh_, frame_, -1, worldFromEye.t, direction);
          hit && hit->distance > 0)
        pivot = SurfaceFrame(Normalized(hit->normal), GetMeshTransform(scene, mesh_, frame_),
                             worldFromEye.t + direction * hit->distance);
    }
    if (!pivot) {
      pivot = parent;
      if (total != 0) {
        pivot->t = TransformPoint(centre, worldFromEye);
      } else {
        Vector origin, direction;
        view.RayAtPixel(cursor, origin, direction);
        pivot->t = OnAxisPlane(p >= 0 ? parent : GetMeshTransform(scene, mesh_, frame_), origin, direction).t;
      }
    }
    if (Db(scene).Get<int>(OBJECT, object_, OBJ_GEO_DONE))
      Windows(scene).WarnLocked();
    else
      Db(scene).Put(Transform::Invert(parent) * *pivot, OBJECT, object_, OBJ_GEO_PIVOT);
  }

  GeoHBrush brush_;
  int object_ = -1, mesh_ = -1, mark_ = -1, frame_ = 0;
  bool paint_ = true, newObject_ = false;
  std::chrono::steady_clock::time_point lastTime_, seen_;
  MvPoint last_{};
  std::unique_ptr<LassoVisibility> visibility_;
};

/// "GeoH Paint".
class JeoPaintLassoPMode final : public GeoHBrushMode {
 public:
  JeoPaintLassoPMode() : GeoHBrushMode(GeoHBrush::Paint) {}
};

/// "GeoH Airbrush".
class JeoAirBrushPMode final : public GeoHBrushMode {
 public:
  JeoAirBrushPMode() : GeoHBrushMode(GeoHBrush::Airbrush) {}
};

/// "GeoH Weight Blur".
class JeoWeiBlurPMode final : public GeoHBrushMode {
 public:
  JeoWeiBlurPMode() : GeoHBrushMode(GeoHBrush::Blur) {}
};

}  // namespace

void AssignRemainderVertices(MrvI& scene, int object) {
  Scene& db = Db(scene);
  int target = object, owner = object;
  if (!(db.CountOrZero(OBJECT, object, OBJ_MESHES) == 1 && db.CountOrZero(OBJECT, object, OBJ_GEO_CHILDREN) == 0)) {
    const int base = Objects(scene).GetGeoParent(object);
    if (base < 0 || db.CountOrZero(OBJECT, base, OBJ_MESHES) != 1 ||
        db.CountOrZero(OBJECT, base, OBJ_GEO_CHILDREN) != 1 || db.CountOrZero(OBJECT, object, OBJ_GEO_CHILDREN) != 0 ||
        db.Get<int>(OBJECT, base, OBJ_SOLVEMD) == SOLVEMD_GEOH)
      return;
    target = base;
  } else {
    owner = -1;
  }
  const int mesh = Objects(scene).GetObjectMesh(target, 0);
  if (mesh < 0) return;
  const int n = db.CountOrZero(MESH, mesh, MESH_VTX);
  std::vector<uint8_t> mask(n, 1);
  std::vector<float> weights(n, 1.0f);
  if (owner >= 0 && GetGeoConfirmMesh(scene, owner) == mesh) {
    const std::vector<float> taken = WeightsOf(scene, owner, n);
    for (int v = 0; v < n; ++v) {
      weights[v] -= taken[v];
      if (weights[v] < 1e-6f) weights[v] = 0, mask[v] = 0;
    }
  }
  SetGeoVertices(scene, target, mesh, mask, weights);
}

void PlaceNewGeoHPivot(Perspect& view, int object, int mesh) {
  MrvI& scene = view.scene;
  const int frame = view.Frame();
  Transform parent;
  if (const int p = Objects(scene).GetGeoParent(object); p >= 0) Objects(scene).GetObjTransform(p, frame, parent);
  const int n = Db(scene).CountOrZero(MESH, mesh, MESH_VTX);
  const std::vector<float> weights = WeightsOf(scene, object, n);
  Vector sum;
  double total = 0;
  for (int v = 0; v < n; ++v)
    if (weights[v] > 0) sum += GetVertexWorld(scene, mesh, v, frame) * weights[v], total += weights[v];
  if (!(total > 0)) return;
  Transform pivot = parent;
  pivot.t = sum / total;
  if (Db(scene).Get<int>(OBJECT, object, OBJ_GEO_DONE))
    Windows(scene).WarnLocked();
  else
    Db(scene).Put(Transform::Invert(parent) * pivot, OBJECT, object, OBJ_GEO_PIVOT);
}

std::unique_ptr<PerspectTool> MakeGeoHPaintTool() { return std::make_unique<JeoPaintLassoPMode>(); }
std::unique_ptr<PerspectTool> MakeGeoHAirbrushTool() { return std::make_unique<JeoAirBrushPMode>(); }
std::unique_ptr<PerspectTool> MakeGeoHWeightBlurTool() { return std::make_unique<JeoWeiBlurPMode>(); }

bool MakeGeoHFromHostlessMesh(Perspect& view, const MvPoint& at, int parent) {
  MrvI& scene = view.scene;
  const PickHit hit = view.Pick(at);
  if (hit.kind != PickClass::Mesh && hit.kind != PickClass::Vertex) return false;
  if (Db(scene).Get<int>(MESH, hit.item, MESH_PARENT) >= 0) return false;
  Db(scene).Begin();
  const int object = CreateGeoHFromMesh(scene, hit.item, view.Frame(), parent);
  AssignRemainderVertices(scene, object);
  GeoHTrack(scene, object, view.Frame(), -99, true);
  const ThingPtr made = MakeThing(scene, THING_OBJECT, object);
  SelectThing(scene, made.get());
  Db(scene).Accept("Create new GeoH object from mesh");
  Windows(scene).RedrawAll();
  return true;
}

int CreateGeoHFromMesh(MrvI& scene, int mesh, int frame, int parent) {
  if (parent >= 0 && Objects(scene).IsCamera(parent)) parent = -1;
  const int object = Objects(scene).NewGeoHObject(Focus(scene).ActiveShot(), frame, parent, mesh, true);
  const Transform worldFromMesh = GetMeshTransform(scene, mesh, frame);
  // The centre of the vertices as the mesh is drawn at the frame: a vertex cache moves them from where they rest.
  Vector sum;
  GMCacheMesh* const cached = GMCache::GetMesh(scene, mesh, frame);
  const std::span<const Vector> positions = cached ? cached->Positions() : std::span<const Vector>();
  for (const Vector& position : positions) sum += position;
  Transform worldFromPivot = worldFromMesh;
  worldFromPivot.t = TransformPoint(positions.empty() ? Vector{} : sum / double(positions.size()), worldFromMesh);
  Objects(scene).SetGeoPivotW(object, frame, worldFromPivot, false);
  if (Db(scene).Get<int>(MESH, mesh, MESH_LOCK))
    Windows(scene).WarnLocked();
  else
    Db(scene).Put(Transform::Invert(worldFromPivot) * worldFromMesh, MESH, mesh, MESH_TRANSFORM);
  Meshes(scene).SetMeshObject(mesh, object);
  return object;
}

Transform SurfaceFrame(const Vector& n, const Transform& worldFromMesh, const Vector& at) {
  Vector x = Cross(worldFromMesh.row[2], n);
  x = Length(x) > 0 ? Normalized(x) : worldFromMesh.row[0];
  return Transform::FromRows(x, -n, Normalized(Cross(n, x)), at);
}

Transform OnAxisPlane(const Transform& reference, const Vector& origin, const Vector& direction) {
  int axis = 0;
  for (int i = 1; i < 3; ++i)
    if (std::abs(Dot(reference.row[i], direction)) > std::abs(Dot(reference.row[axis], direction))) axis = i;
  Transform placed = reference;
  const double along = Dot(reference.row[axis], direction);
  if (along != 0) placed.t = origin + direction * (Dot(reference.row[axis], reference.t - origin) / along);
  return placed;
}

namespace {

/// "GeoH Create": a Shift press makes a new GeoH object, a child of the selected moving object, and the drag places its
/// pivot on the surface of the mesh under the cursor (Control: on the nearest corner of its facet), or with Shift
/// held on a plane of the parent or the mesh. A press on a mesh without a host hands that mesh to the new object.
/// Without Shift a press only selects. The whole creation is one undo step.
class JeoCreatePMode final : public PerspectMode {
 public:
  JeoCreatePMode() : PerspectMode("GeoH Create") {}

 protected:
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    const ThingPtr selection = MakeSelectionThing(scene);
    const int selected =
        selection && selection->Kind() == THING_OBJECT && !Objects(scene).IsCamera(selection->ObjectIndex())
            ? selection->ObjectIndex()
            : -1;
    const PickHit hit = view.Pick(press.at);
    const bool onMesh = hit.kind == PickClass::Mesh || hit.kind == PickClass::Vertex;
    if (!press.Shift()) {
      if (hit.kind == PickClass::Object && !Objects(scene).IsCamera(hit.item)) {
        SelectHit(view, hit, {PickClass::Object}, "Select different object");
      } else if (onMesh) {
        const int host = Db(scene).Get<int>(MESH, hit.item, MESH_PARENT);
        if (host >= 0 && host < Db(scene).Count(OBJECT))
          SelectHit(view, {PickClass::Object, host}, {PickClass::Object}, "Select mesh's GeoH object");
      } else if (hit.kind == PickClass::None) {
        SelectHit(view, hit, {}, "Clear selection");
      }
      return false;
    }
    int parent = selected;
    mesh_ = -1;
    if (onMesh) {
      mesh_ = hit.item;
      const int host = Db(scene).Get<int>(MESH, mesh_, MESH_PARENT);
      int holder = selected;
      parent = host < 0 || (selected >= 0 && GetGeoMesh(scene, holder) == mesh_) ? selected : host;
    } else if (selected >= 0) {
      int holder = selected;
      mesh_ = GetGeoMesh(scene, holder);
    }
    frame_ = view.Frame();
    Db(scene).Begin();
    const int shot = parent >= 0 ? Objects(scene).GetObjShot(parent) : Focus(scene).ActiveShot();
    object_ = Objects(scene).NewGeoHObject(shot, frame_, parent, mesh_, true);
    StepFromPress(view, press, mark_);
    // The camera view, the hierarchy and the graph editor show the new object from the press.
    Windows(scene).RedrawAll();
    return true;
  }

  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    Db(scene).SubCancel(mark_);
    const bool onSurface = !move.Shift();
    const bool hosted = mesh_ >= 0 && Db(scene).Get<int>(MESH, mesh_, MESH_PARENT) >= 0;
    if (mesh_ >= 0) view.DropMeshCache(mesh_);
    const bool flip = mesh_ >= 0 ? (!hosted) != move.Control() : move.Control();
    Transform parent;
    if (const int p = Objects(scene).GetGeoParent(object_); p >= 0) Objects(scene).GetObjTransform(p, frame_, parent);
    Vector origin, direction;
    view.RayAtPixel(move.at, origin, direction);
    std::optional<Transform> placed;
    if (onSurface && mesh_ >= 0) {
      if (const std::optional<MeshFacetHit> hit = IntersectMesh(scene, mesh_, frame_, -1, origin, direction);
          hit && hit->distance > 0) {
        const Vector at = move.Control() ? PointOnFacet(scene, mesh_, hit->facet, frame_, -1, origin, direction, true)
                                         : origin + direction * hit->distance;
        placed = SurfaceFrame(hit->normal, GetMeshTransform(scene, mesh_, frame_), at);
      }
    }
    if (!placed) {
      if (mesh_ >= 0 && !hosted) {
        const Transform reference = GetMeshTransform(scene, mesh_, frame_);
        placed = flip ? reference : OnAxisPlane(reference, origin, direction);
      } else if (mesh_ >= 0 && flip) {
        placed = GetMeshTransform(scene, mesh_, frame_);
      } else {
        placed = flip ? parent : OnAxisPlane(parent, origin, direction);
      }
    }
    if (Db(scene).Get<int>(OBJECT, object_, OBJ_GEO_DONE))
      Windows(scene).WarnLocked();
    else
      Db(scene).Put(Transform::Invert(parent) * *placed, OBJECT, object_, OBJ_GEO_PIVOT);
    if (mesh_ >= 0 && !hosted) {
      // The mesh keeps its place in the world under the new pivot.
      const Transform meshPlacement = GetMeshTransform(scene, mesh_, frame_);
      Meshes(scene).SetMeshObject(mesh_, object_);
      if (Db(scene).Get<int>(MESH, mesh_, MESH_LOCK))
        Windows(scene).WarnLocked();
      else
        Db(scene).Put(Transform::Invert(*placed) * meshPlacement, MESH, mesh_, MESH_TRANSFORM);
    }
    GeoHTrack(scene, object_, frame_, -99, true);
    return ModeRedraw::All;
  }

  AfterRelease MouseUp(Perspect& view, const ToolEvent&) override {
    AssignRemainderVertices(view.scene, object_);
    GeoHTrack(view.scene, object_, frame_, -99, true);
    Db(view.scene).Accept("Create GeoHTrack object");
    return AfterRelease::BackToPress;
  }
  void Abort(Perspect& view) override { Db(view.scene).Cancel(); }

 private:
  int object_ = -1, mesh_ = -1, mark_ = -1, frame_ = 0;
};

}  // namespace

std::unique_ptr<PerspectTool> MakeGeoHCreateTool() { return std::make_unique<JeoCreatePMode>(); }

bool RunGeoHCommand(Perspect& view, int id) {
  if (id != IDM_PERSP_JEOCLRPAINT) return false;
  MrvI& scene = view.scene;
  const ThingPtr selection = MakeSelectionThing(scene);
  if (!selection || selection->Kind() != THING_OBJECT) return true;
  const int object = selection->ObjectIndex();
  if (Db(scene).Get<int>(OBJECT, object, OBJ_SOLVEMD) != SOLVEMD_GEOH &&
      Db(scene).CountOrZero(OBJECT, object, OBJ_GEO_CHILDREN) == 0)
    return true;
  const int answer = MessageBox(
      view.window,
      Translate("Remove GeoH vertex painting from all the object's children too (YES), or just the object (NO)?"),
      "Moravelle", MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDYES || answer == IDNO) {
    Db(scene).Begin();
    std::vector<int> cleared{object};
    for (size_t i = 0; answer == IDYES && i < cleared.size(); ++i)
      for (const int child : Objects(scene).GetGeoChildren(cleared[i])) cleared.push_back(child);
    for (const int each : cleared) ClearGeoVertices(scene, each);
    // The weights of the objects sharing the mesh of the nearest ancestor with one mesh are balanced again.
    for (int up = object; up >= 0; up = Objects(scene).GetGeoParent(up))
      if (Db(scene).CountOrZero(OBJECT, up, OBJ_MESHES) == 1) {
        if (const int mesh = Objects(scene).GetObjectMesh(up, 0); mesh >= 0) NormalizeGeoWeights(scene, mesh, false);
        break;
      }
    Db(scene).Accept("Clear GeoH weight painting");
  }
  if (Db(scene).CountOrZero(OBJECT, object, OBJ_GEO_DONT_TRACK) > 0 &&
      MessageBox(view.window, Translate("Remove do-not-track vertex list from the object?"), "Moravelle",
                 MB_YESNO | MB_ICONQUESTION) == IDYES) {
    Db(scene).Begin();
    Db(scene).NewList(-1, OBJECT, object, OBJ_GEO_DONT_TRACK);
    Db(scene).Accept("Clear do-not-track vertices");
  }
  return true;
}

void SoftenGeoHWeights(Perspect& view) {
  MrvI& scene = view.scene;
  const ThingPtr selection = MakeSelectionThing(scene);
  if (!selection || selection->Kind() != THING_OBJECT || Objects(scene).IsCamera(selection->ObjectIndex())) return;
  ExpandGeoWeights(scene, selection->ObjectIndex(), Brush().softRange);
}
