// Drop onto Mesh and Seed From Mesh: the selected trackers take 3-D positions where the ray from their camera through
// their tracked 2-D position meets a chosen mesh. Drop onto Mesh does it on every frame and presents the trackers as
// motion-captured; Seed From Mesh does it on one frame and presents them as seed trackers of an object solved from its
// seed points. Both keep what they find in their own record; which trackers they drop is the selection that their
// input presents.
#include <cmath>
#include <optional>
#include <vector>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/phasekinds/stored_trackers.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/tracker_access.h"

namespace {

// Rays that meet nothing nearer than this miss.
constexpr double kFarthestHit = 1e10;

/// A mesh placed at one frame: its vertices scaled, and the inverse of its placement, so that rays are cast in the
/// mesh's own space.
struct PlacedMesh {
  std::vector<Vector> vertices;
  std::vector<Face> faces;
  Transform meshFromWorld;
};

PlacedMesh PlaceMesh(const Phase& phase, int mesh, int frame) {
  const MrvI& scene = phase.Scene();
  PlacedMesh placed;
  Transform worldFromMesh = Db(scene).GetOr(Transform{}, MESH, mesh, MESH_TRANSFORM);
  const int parent = Db(scene).GetOr(-1, MESH, mesh, MESH_PARENT);
  if (parent >= 0) {
    Transform host;
    phase.GetObjTransform(parent, frame, host);
    if (Db(scene).GetOr(0, MESH, mesh, MESH_ISFAR))
      worldFromMesh.t += host.t;
    else
      worldFromMesh = host * worldFromMesh;
  }
  const Vector scale = Db(scene).GetOr(Vector(1, 1, 1), MESH, mesh, MESH_SCALE);
  for (const Vector& v : Db(scene).List<Vector>(MESH, mesh, MESH_VTX))
    placed.vertices.push_back({v.x * scale.x, v.y * scale.y, v.z * scale.z});
  const auto faces = Db(scene).List<Face>(MESH, mesh, MESH_FACE);
  placed.faces.assign(faces.begin(), faces.end());
  // A placement without an inverse gives zeros, and a ray of zero length meets no face.
  placed.meshFromWorld = Transform::Invert(worldFromMesh);
  return placed;
}

bool VertexIndexValid(const PlacedMesh& mesh, int v) { return v >= 0 && v < std::ssize(mesh.vertices); }

/// The nearest face hit along origin + tau * direction, in mesh space: faces are two-sided, a point on an edge does
/// not count, and an equally near later face does not replace an earlier one.
std::optional<double> NearestHit(const PlacedMesh& mesh, const Vector& origin, const Vector& direction) {
  double best = kFarthestHit;
  bool hit = false;
  for (const Face& face : mesh.faces) {
    if (!VertexIndexValid(mesh, face.v[0]) || !VertexIndexValid(mesh, face.v[1]) || !VertexIndexValid(mesh, face.v[2]))
      continue;
    const Vector &a = mesh.vertices[face.v[0]], &b = mesh.vertices[face.v[1]], &c = mesh.vertices[face.v[2]];
    Vector n = Cross(b - a, c - a);
    if (const double length = Length(n); length != 0) n = n / length;
    const double den = Dot(n, direction);
    if (den == 0) continue;
    const double tau = Dot(n, a - origin) / den;
    if (!(tau >= 0 && tau < best)) continue;
    const Vector p = origin + direction * tau;
    const auto inside = [&](const Vector& start, const Vector& end, const Vector& opposite) {
      Vector e = Cross(end - start, n);
      if (Dot(opposite - start, e) < 0) e = -e;
      return Dot(p - start, e) > 0;
    };
    if (inside(a, b, c) && inside(a, c, b) && inside(b, c, a)) {
      best = tau;
      hit = true;
    }
  }
  return hit ? std::optional(best) : std::nullopt;
}

class MeshDropPhase : public CoordinatePhase {
 public:
  using CoordinatePhase::CoordinatePhase;

 protected:
  /// The selected trackers of one object, with that object's shot; nothing after a failure reported to the log.
  struct Selection {
    std::vector<int> trackers;
    int first = 0, last = -1;
  };
  std::optional<Selection> SelectedOnOneObject(int mesh) {
    if (mesh < 0) return Fail("No mesh to drop trackers onto"), std::nullopt;
    Selection selection;
    // An entry of the selection that names no tracker any more is passed over.
    for (int i = 0; i < Input().SelTkCount(); ++i) {
      if (const int tk = Input().SelTkAt(i); tk >= 0 && Db(Scene()).Has(TRACKER, tk)) selection.trackers.push_back(tk);
    }
    if (selection.trackers.empty()) return Fail("No selected trackers to drop onto the mesh"), std::nullopt;
    const int obj = Trackers(Scene()).GetTkObject(selection.trackers.front());
    for (const int tk : selection.trackers) {
      if (Trackers(Scene()).GetTkObject(tk) != obj)
        return Fail("Selected trackers to drop must all be on the same object"), std::nullopt;
    }
    const int shot = Objects(Scene()).GetObjShot(obj);
    selection.first = GetShotStart(shot);
    selection.last = GetShotEnd(shot);
    return selection;
  }

  /// Where the tracker's ray at the frame meets the placed mesh, in world coordinates.
  std::optional<Vector> CastRay(const PlacedMesh& mesh, int tk, int frame) const {
    const MrvI& scene = Scene();
    if (!(Trackers(scene).GetTkStatus(tk, frame) & TK_VALID)) return std::nullopt;
    const int camera = TopParentObject(scene, Trackers(scene).GetTkObject(tk));
    const MvPoint uv = Trackers(scene).GetTkUV(tk, frame);
    double fov = 0;
    GetObjActiveFOV(camera, frame, fov);
    const double aspect = Db(scene).GetOr(1.0, SHOT, Objects(scene).GetObjShot(camera), SHOT_ASPECT);
    const double k = 1 / std::tan(fov / 2);
    const double x = uv.x / k, y = -uv.y / (k * aspect), s = 1 / std::sqrt(x * x + y * y + 1);
    Transform worldFromCamera;
    GetObjTransform(camera, frame, worldFromCamera);
    // The camera looks along its -Z axis.
    const Vector direction = TransformDirection({x * s, y * s, -s}, worldFromCamera), origin = worldFromCamera.t;
    const std::optional<double> tau =
        NearestHit(mesh, TransformPoint(origin, mesh.meshFromWorld), TransformDirection(direction, mesh.meshFromWorld));
    return tau ? std::optional(origin + direction * *tau) : std::nullopt;
  }
};

constexpr std::string_view kDropGroup = "DropOnMesh Phase";
/// Drop onto Mesh's slots: the mesh, and whether gaps in the data are filled by a spline.
enum DropSlot : int { kDropMeshSlot = 0, kFillGapsSlot = 1 };

constexpr PhaseParamDesc kDropParams[] = {
    {ParamAttribute(kDropMeshSlot), "mesh", "msh", PhaseControl::ObjectChooser, "Mesh", "0",
     "Project trackers onto this mesh", kDropGroup},
    CheckBoxRow(kFillGapsSlot, "fill", "Fill gaps", "Spline to fill gaps with missing data", kDropGroup),
};
constexpr PhaseKindInfo kDropInfo{
    kKindDropOnMesh, "Drop onto Mesh", "Tracker",
    "Drop selected trackers onto a mesh in 3D, producing mo-cap-style animated paths for the trackers.", kDropParams};
const bool dropTableNamed = NameKindTable(kDropInfo, "droponmesh_phase");

class DropOnMeshPhase final : public MeshDropPhase {
 public:
  DropOnMeshPhase(MrvI& scene, int number) : MeshDropPhase(scene, number, kDropInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetParamMesh(kDropMeshSlot, -1);
    SetParamInt(kFillGapsSlot, 1);
  }
  // A record saved before the gaps could be filled fills them.
  int UpgradeParams() override {
    if (ParamCount() > kFillGapsSlot) return 0;
    SetParamInt(kFillGapsSlot, 1);
    return 1;
  }

  bool Validate() override {
    const int mesh = GetParamMesh(kDropMeshSlot);
    const std::optional<Selection> selection = SelectedOnOneObject(mesh);
    if (!selection) return false;
    for (const int tk : selection->trackers) ClearTkIndiv(tk);
    for (int frame = selection->first; frame <= selection->last; ++frame) {
      const PlacedMesh placed = PlaceMesh(*this, mesh, frame);
      for (const int tk : selection->trackers) {
        if (const std::optional<Vector> hit = CastRay(placed, tk, frame)) SetTkIndivAt(tk, frame, *hit, KEY_KEYED);
      }
    }
    for (const int tk : selection->trackers) {
      if (GetParamInt(kFillGapsSlot)) FillTkIndividual(tk);
      SetTkSolvePos(tk, {}, TKSOLVE_PER_FRAME);
    }
    return true;
  }
};

constexpr std::string_view kSeedGroup = "SeedFromMesh Phase";
/// Seed From Mesh's slots: the mesh, the frame dropped on, and whether the seeded trackers become pegged and solved.
enum SeedFromMeshSlot : int { kSeedMeshSlot = 0, kSeedFrameSlot = 1, kMakePeggedSlot = 2, kMakeSolvedSlot = 3 };

constexpr PhaseParamDesc kSeedParams[] = {
    {ParamAttribute(kSeedMeshSlot), "mesh", "msh", PhaseControl::ObjectChooser, "Mesh", "0",
     "Project trackers onto this mesh", kSeedGroup},
    {ParamAttribute(kSeedFrameSlot), "frame", "0 2000000000", PhaseControl::FrameSpinner, "Drop-on Frame", "0",
     "Frame on which the trackers are projected onto the mesh", kSeedGroup},
    {-1, "getf", "0", PhaseControl::Button, "Set frame", "", "Store the current frame# as the drop-on frame",
     kSeedGroup},
    CheckBoxRow(kMakePeggedSlot, "peg", "Make pegged", "Mark seeded trackers as pegged", kSeedGroup),
    CheckBoxRow(kMakeSolvedSlot, "solved", "Make solved", "Mark seeded trackers as solved also", kSeedGroup),
};
constexpr PhaseKindInfo kSeedInfo{
    kKindSeedFromMesh, "Seed From Mesh", "Tracker",
    "Create seed coordinates for selected trackers by dropping them onto a mesh in 3D on a single frame ", kSeedParams};
const bool seedTableNamed = NameKindTable(kSeedInfo, "seedfrommesh_phase");

class SeedFromMeshPhase final : public MeshDropPhase {
 public:
  SeedFromMeshPhase(MrvI& scene, int number) : MeshDropPhase(scene, number, kSeedInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetParamMesh(kSeedMeshSlot, -1);
    SetParamInt(kSeedFrameSlot, Focus(Scene()).CurrentFrame());
    SetParamInt(kMakePeggedSlot, 0);
    SetParamInt(kMakeSolvedSlot, 0);
  }
  void DoAction(int) override { SetFrameFromCurrent(kSeedFrameSlot); }

  // These follow the selection the input presents, whether or not the tracker's ray met the mesh.
  bool IsTkSeed(int tk) const override { return Input().IsTkSelected(tk) || Input().IsTkSeed(tk); }
  bool GetTkAxisLockBit4(int tk) const override {
    return GetParamInt(kMakePeggedSlot) && Input().IsTkSelected(tk) ? true : Input().GetTkAxisLockBit4(tk);
  }
  int GetObjSolveMode(int obj) const override {
    if (Input().SelTkCount() > 0) {
      const int first = Input().SelTkAt(0);
      if (first >= 0 && Db(Scene()).Has(TRACKER, first) && Trackers(Scene()).GetTkObject(first) == obj)
        return SOLVEMD_SEED_POINTS;
    }
    return Input().GetObjSolveMode(obj);
  }

  bool Validate() override {
    const int mesh = GetParamMesh(kSeedMeshSlot);
    const std::optional<Selection> selection = SelectedOnOneObject(mesh);
    if (!selection) return false;
    const int frame = GetParamInt(kSeedFrameSlot);
    if (frame < selection->first || frame > selection->last)
      return Fail("Selected frame is not in the range of the shot");
    const bool solved = GetParamInt(kMakeSolvedSlot) != 0;
    const PlacedMesh placed = PlaceMesh(*this, mesh, frame);
    for (const int tk : selection->trackers) {
      const std::optional<Vector> hit = CastRay(placed, tk, frame);
      if (!hit) continue;
      SetTkSeedPos(tk, *hit);
      SetTkAxisLock(tk, TKLOCK_XYZ);
      if (solved) SetTkSolvePos(tk, *hit, TKSOLVE_STATIC);
    }
    return true;
  }
};

}  // namespace

void AddMeshDropKinds(PhaseMakerTable& table) {
  table[kKindDropOnMesh] = &MakeKind<DropOnMeshPhase>;
  table[kKindSeedFromMesh] = &MakeKind<SeedFromMeshPhase>;
}
