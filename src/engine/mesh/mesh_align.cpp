// Placing meshes by their trackers, and moving their pivots.

#include "core/math/euler.h"
#include "core/math/matrix.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_links.h"
#include "engine/mesh/mesh_queries.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/scene_work.h"
#include "scene/items/tracker_access.h"

namespace {

// Fits a mesh to solved trackers and re-bases its pivot, working on the scene database and the
// mesh placement setters. The fitting path gathers linked points, finds the uniform scale, turn
// and shift that take them onto the solved positions, and can then refine the scale by axis.
// Linking a single vertex instead places the mesh step by step, depending on how many links it
// already has. Pivot moves shift or turn the stored vertices against the mesh transform. Several
// steps read the placement back after changing it, so the order of reads and writes matters
// throughout.
constexpr char kNeedsSolvedTracker[] = "The tracker must already be solved for this operation";

// Overwrites the text and returns false, so that a caller can refuse in one return statement.
bool Refuse(std::string& message, const char* reason) {
  message = reason;
  return false;
}

/// A link of either kind: a tracker, and a point in the coordinates of the stored vertices.
struct LinkedPoint {
  int tracker;
  Vector local;
};

// Vertex links come first, then triangle links. Trackers without any solve are dropped, but one
// that stays may still have no position at a given frame, so callers that need one must ask for
// it.
std::vector<LinkedPoint> SolvedLinks(const MrvI& scene, int mesh) {
  const auto at = [&](int vertex) { return Db(scene).Get<Vector>(MESH, mesh, MESH_VTX, vertex); };
  std::vector<LinkedPoint> points;
  for (const auto& link : Db(scene).List<VertexTrackerLink>(MESH, mesh, MESH_TRACKER_LINK))
    points.push_back({link.tracker, at(link.vertex)});
  for (const auto& link : Db(scene).List<TripleLink>(MESH, mesh, MESH_TRILINK)) {
    points.push_back({link.tracker});
    // The point is the weighted sum of the three corners: weights 0.5, 0.25 and 0.25 on x values
    // 0, 4 and 8 give x = 3.
    for (int i = 0; i < 3; ++i) points.back().local += at(link.vertex[i]) * link.weight[i];
  }
  std::erase_if(points, [&](const LinkedPoint& point) {
    return Trackers(scene).GetTkSolveStatus(point.tracker) == TKSOLVE_NONE;
  });
  return points;
}

/// Points relative to their centroid.
struct CentredPoints {
  explicit CentredPoints(std::vector<Vector> all) : points(std::move(all)) {
    // Each point is divided by the count before summing, so an empty set never divides and leaves
    // the centre at its initial value. The centre must be complete before the next loop subtracts
    // it.
    for (const Vector& point : points) centre += point / double(points.size());
    for (Vector& point : points) {
      point -= centre;
      squares += ComponentProduct(point, point);
    }
  }
  double Spread() const { return squares.x + squares.y + squares.z; }

  std::vector<Vector> points;
  // The squares are sums of squared offsets from the centre, kept by axis: x values -1 and 1 give
  // squares.x = 2. AxisScaleFactors needs them apart, while Spread adds them up.
  Vector centre, squares;
};

/// The rotation that best takes one set onto the other, by Horn's unit-quaternion method.
std::optional<Transform> BestRotation(const CentredPoints& from, const CentredPoints& to) {
  // Both sets must be of equal length and paired by index. Component j of x sums from.x times
  // to[j] over the pairs, and likewise for y and z, which gives the nine correlations that fill
  // the symmetric matrix below.
  Vector x, y, z;
  for (size_t i = 0; i < from.points.size(); ++i) {
    x += to.points[i] * from.points[i].x, y += to.points[i] * from.points[i].y, z += to.points[i] * from.points[i].z;
  }
  Matrix horn = {{x.x + y.y + z.z, y.z - z.y, z.x - x.z, x.y - y.x},
                 {y.z - z.y, x.x - y.y - z.z, x.y + y.x, z.x + x.z},
                 {z.x - x.z, x.y + y.x, -x.x + y.y - z.z, y.z + z.y},
                 {x.y - y.x, z.x + x.z, y.z + z.y, -x.x - y.y + z.z}};
  Matrix values, vectors;
  if (!JacobiEigen(horn, values, vectors)) return std::nullopt;
  // The eigenvector of the largest eigenvalue is the quaternion sought. The eigenvalues are read
  // from the first four entries of `values`, and the eigenvector is column `best` of `vectors`,
  // with its scalar part in row 0.
  const int best = int(std::max_element(values.Data(), values.Data() + 4) - values.Data());
  const Vector axis(vectors.Row(1)[best], vectors.Row(2)[best], vectors.Row(3)[best]);
  // A quaternion holds the half angle, hence the factor 2: a scalar part and an axis length of
  // 0.707 each mean 90 degrees. The minus sign fits the turning sense of RotationAboutAxis, as in
  // TurnAbout.
  return RotationAboutAxis(Normalized(axis), -2 * std::atan2(Length(axis), vectors.Row(0)[best]));
}

// Places the mesh by the links whose trackers have a position at this frame. With `moveWorld` the
// mesh stays put and the inverse motion is handed to that callback instead. A false return can
// come without a message, when the eigenvalue solver fails.
bool FitMeshToLinks(MrvI& scene, int mesh, int frame, bool mayScale, std::string& message, const MoveWorld& moveWorld) {
  if (mesh < 0) return Refuse(message, "Must have a valid mesh");
  std::vector<Vector> onMesh, solved;
  for (const LinkedPoint& link : SolvedLinks(scene, mesh)) {
    if (const std::optional<Vector> world = Trackers(scene).GetTkSolvedWorld(link.tracker, frame)) {
      onMesh.push_back(TransformPoint(link.local, GetScaledMeshTransform(scene, mesh, frame)));
      solved.push_back(*world);
    }
  }
  // One pair is enough for a plain shift, and three or more determine a turn. Two would leave the
  // turn about the line between them open, so they are refused.
  if (solved.empty() || solved.size() == 2)
    return Refuse(message, "Need at least 3 solved and linked trackers for this operation");

  const CentredPoints from(onMesh), to(solved);
  // Spread is a sum of squares, so the ratio needs a root: spreads of 4 on the mesh and 16 among
  // the trackers give scale 2. A single pair has no spread and keeps scale 1.
  const double scale = mayScale && from.Spread() > 0 && to.Spread() > 0 ? std::sqrt(to.Spread() / from.Spread()) : 1;
  const std::optional<Transform> rotation = solved.size() == 1 ? Transform() : BestRotation(from, to);
  if (!rotation) return false;
  if (moveWorld) {
    // The transpose undoes the rotation. The shift is chosen so that a world point p goes to
    // from.centre + back(p - to.centre) / scale, which takes the trackers' centre onto that of the
    // mesh points. A fit of scale 2 passes 0.5.
    Transform back = Transform::Transpose(*rotation);
    back.t = from.centre - TransformDirection(to.centre, back) / scale;
    moveWorld(back, 1 / scale);
    return true;
  }
  if (scale != 1) SetMeshScale(scene, mesh, Db(scene).Get<Vector>(MESH, mesh, MESH_SCALE) * scale);
  Transform worldFromMesh = GetMeshTransform(scene, mesh, frame);
  // The mesh origin must scale about the centre of the linked points, since MESH_SCALE alone works
  // about the origin. Along one axis, with origin 3, centre 1, scale 2, target centre 10 and no
  // turn, the origin goes to (3 - 1) * 2 + 10 = 14, and the point that stood at 1 lands on 10.
  worldFromMesh.t = (worldFromMesh.t - from.centre) * scale;
  // The rotation has no shift of its own, so it turns the mesh about the linked centre, which the
  // line above has brought to zero. The target centre has to be added after this.
  worldFromMesh = *rotation * worldFromMesh;
  worldFromMesh.t += to.centre;
  SetMeshTransform(scene, mesh, frame, worldFromMesh);
  return true;
}

// Takes stored vertices through the scale and then the mesh's own transform, leaving out the
// parent tracker and the host.
Transform ScaledOwnTransform(const Scene& scene, int mesh) {
  return scene.Get<Transform>(MESH, mesh, MESH_TRANSFORM) *
         Transform::Scaling(scene.Get<Vector>(MESH, mesh, MESH_SCALE));
}

/// How much wider the stationary trackers spread than their linked points, along each of the mesh's axes.
Vector AxisScaleFactors(const MrvI& scene, int mesh) {
  // Solved positions are brought back into the coordinates of the stored vertices, where the axes
  // of the scale lie. Both sets can then be compared axis by axis.
  const Transform toLocal = Transform::Invert(ScaledOwnTransform(Db(scene), mesh));
  std::vector<Vector> onMesh, solved;
  for (const LinkedPoint& link : SolvedLinks(scene, mesh)) {
    if (Trackers(scene).GetTkSolveStatus(link.tracker) != TKSOLVE_STATIC) continue;
    onMesh.push_back(link.local);
    solved.push_back(TransformPoint(Db(scene).Get<Vector>(TRACKER, link.tracker, TRACKER_SOLVE), toLocal));
  }
  const CentredPoints from(onMesh), to(solved);
  Vector factors(1, 1, 1);
  for (int axis = 0; axis < 3; ++axis) {
    // An axis along which the linked points are practically flat keeps factor 1, as a ratio there
    // would be division by almost nothing. A zero spread of the trackers is passed over too, since
    // it would squash the mesh to scale 0. Otherwise squares of 8 and 18 give sqrt(18 / 8) = 1.5.
    if (from.squares[axis] > 1e-20 * from.Spread() && to.squares[axis] > 0)
      factors[axis] = std::sqrt(to.squares[axis] / from.squares[axis]);
  }
  return factors;
}

/// The host that a mesh needs to stay with a tracker.
int HostForTracker(const MrvI& scene, int tracker) {
  // A tracker on a camera needs no host, hence -1; one on another object needs that object.
  return Objects(scene).IsCamera(Trackers(scene).GetTkObject(tracker)) ? -1 : Trackers(scene).GetTkObject(tracker);
}

void SeedLinkedTrackers(MrvI& scene, int mesh) {
  Scene& db = Db(scene);
  for (const LinkedPoint& link : SolvedLinks(scene, mesh)) {
    // The seed is written from the mesh's own transform without its host, so it suits a tracker
    // only when both belong to the same host.
    if (HostForTracker(scene, link.tracker) != db.Get<int>(MESH, mesh, MESH_PARENT)) continue;
    const Address tracker(TRACKER, link.tracker);
    db.Put(TransformPoint(link.local, ScaledOwnTransform(db, mesh)), tracker, TRACKER_SEED);
    // Clears the bits of TKLOCK_ANY before setting the new lock, and keeps the other bits of the
    // field.
    db.Put((db.Get<int>(tracker, TRACKER_AXLOCK) & ~TKLOCK_ANY) | TKLOCK_XYZ, tracker, TRACKER_AXLOCK);
  }
}

// The motion is given in world space and applies after the present placement.
void MoveMesh(MrvI& scene, int mesh, int frame, const Transform& motion) {
  SetMeshTransform(scene, mesh, frame, motion * GetMeshTransform(scene, mesh, frame));
}

/// Turns about a unit axis through `pivot`, so that the part of `from` across the axis lines up with that of `to`.
Transform TurnAbout(const Vector& pivot, const Vector& axis, const Vector& from, const Vector& to) {
  if (axis == Vector()) return {};
  // Crossing with the axis drops the part along it and turns both remainders by the same quarter
  // turn, so the angle between them is kept. About z through the origin, from (1, 0, 5) to (0, 2,
  // 0) gives a = (0, 1, 0) and b = (-2, 0, 0), an angle of 90 degrees.
  const Vector a = Cross(axis, from - pivot), b = Cross(axis, to - pivot);
  Transform turn = RotationAboutAxis(axis, -std::atan2(Dot(Cross(a, b), axis), Dot(a, b)));
  // Chooses the shift that leaves the pivot where it is.
  turn.t = pivot - TransformDirection(pivot, turn);
  return turn;
}

// Gives the reason for refusal, or null when AlignMeshByLinking may go on. That method relies on
// these checks when it takes the one selected vertex and dereferences the solved positions.
const char* WhyNotLinkable(const MrvI& scene, int mesh, int tracker, int frame) {
  if (mesh < 0) return "Must have set an edit mesh";
  if (tracker < 0) return "Needs to be exactly one tracker selected";
  if (SelectedVertices(Db(scene), mesh).size() != 1) return "Needs to be exactly one vertex selected";
  const std::span links = Db(scene).List<VertexTrackerLink>(MESH, mesh, MESH_TRACKER_LINK);
  if (links.size() >= 3) return "Too many existing single-tracker links on this mesh for this operation";
  if (!Trackers(scene).GetTkSolvedWorld(tracker, frame)) return kNeedsSolvedTracker;
  // The search is made for the shot of the new tracker.
  if (TrkVLink(Db(scene), mesh, SelectedVertices(Db(scene), mesh)[0], Trackers(scene).GetTkShot(tracker)) >= 0) {
    return "The vertex is already linked, remove that link";
  }
  if (std::ranges::count(links, tracker, &VertexTrackerLink::tracker))
    return "The tracker is already linked, remove that link";
  // The position of the first linked tracker serves as the fixed point of the alignment, so it
  // must exist at this frame.
  for (const VertexTrackerLink& link : links) {
    if (!Trackers(scene).GetTkSolvedWorld(link.tracker, frame))
      return "The linked tracker must already be solved for this operation";
  }
  return nullptr;
}

// Leaves the normals alone: a shift does not affect them, and BakeTurn handles them for a turn.
void TransformVertices(Scene& scene, int mesh, const Transform& change) {
  std::vector<Vector> vertices;
  for (const Vector& vertex : scene.List<Vector>(MESH, mesh, MESH_VTX))
    vertices.push_back(TransformPoint(vertex, change));
  PutMeshList(scene, mesh, MESH_VTX, vertices);
  ComputeVtxBounds(scene, mesh);
}

/// Takes the stored vertices and normals through a rigid change that applies after the mesh's scale.
void BakeTurn(Scene& scene, int mesh, const Transform& change) {
  const Vector scale = scene.Get<Vector>(MESH, mesh, MESH_SCALE), inverse = Reciprocals(scale);
  // Stored vertices lie before the scale, so the change is wrapped as scale, change, unscale. Once
  // the mesh's scale is applied again, the result is the changed placed vertex.
  TransformVertices(scene, mesh, Transform::Scaling(inverse) * (change * Transform::Scaling(scale)));
  std::vector<Vector> normals;
  for (const Vector& normal : scene.List<Vector>(MESH, mesh, MESH_NORMAL)) {
    // Normals go the opposite way to vertices under a scale: they are divided by it to stand on
    // the placed surface, turned, and multiplied by it to return to storage. With an uneven scale,
    // treating them like vertices would tilt them off the surface.
    normals.push_back(
        Normalized(ComponentProduct(TransformDirection(ComponentProduct(normal, inverse), change), scale)));
  }
  PutMeshList(scene, mesh, MESH_NORMAL, normals);
}

// Takes and returns a shift of the stored vertices; the new pivot is the spot that the shift
// brings to zero. Tolerances are a fraction of the box size along each axis.
Vector SnappedShift(const Scene& scene, int mesh, Vector shift) {
  const MeshBounds bounds = GetMeshBounds(scene, mesh);
  const Vector tolerance = (bounds.high - bounds.low) * PrefDouble(Pref::pivBboxSnap);
  for (int axis = 0; axis < 3; ++axis) {
    // Each axis snaps by itself to the high side, the low side or the middle, whichever fits first
    // in that order. With a box from 0 to 10 and a tolerance of 0.5, a shift of -9.7 leaves the
    // high side at 0.3, so the shift becomes -10.
    for (const double place : {bounds.high[axis], bounds.low[axis], (bounds.high[axis] + bounds.low[axis]) / 2}) {
      if (std::abs(place + shift[axis]) >= tolerance[axis]) continue;
      shift[axis] = -place;
      break;
    }
  }
  Vector best = shift;
  double nearest = 1e20;
  // A vertex takes precedence over the box. It must lie within tolerance on all three axes of the
  // shift already snapped to the box, and the nearest such vertex sets the whole shift.
  for (const Vector& vertex : scene.List<Vector>(MESH, mesh, MESH_VTX)) {
    const Vector off = vertex + shift;
    if (std::abs(off.x) < tolerance.x && std::abs(off.y) < tolerance.y && std::abs(off.z) < tolerance.z &&
        Length(off) < nearest) {
      nearest = Length(off);
      best = -vertex;
    }
  }
  return best;
}

}  // namespace

bool AlignViaLinksWithScaling(MrvI& scene, int mesh, int frame, int options, std::string& message,
                              const MoveWorld& moveWorld) {
  // What each fit says goes after what the text holds, so that a caller aligning several meshes keeps every reason.
  const auto fit = [&](bool mayScale, const MoveWorld& move) {
    std::string said;
    const bool fitted = FitMeshToLinks(scene, mesh, frame, mayScale, said, move);
    if (!said.empty()) message += (message.empty() ? "" : "\n") + said;
    return fitted;
  };
  // When the world moves instead, the mesh must not change, so stretching by axis and seeding
  // trackers are switched off.
  if (moveWorld) options &= kAlignUniformScale;
  // Scaling by axis also starts from a uniform fit, so that the loop below has only the remaining
  // differences between axes to settle.
  if (!fit(options & (kAlignUniformScale | kAlignAxisScale), moveWorld)) return false;
  // A locked mesh keeps its scale: the fit has moved it, and the user is told why it was not stretched.
  if (options & kAlignAxisScale && Db(scene).Get<bool>(MESH, mesh, MESH_LOCK)) Windows(scene).WarnLocked();
  // Stretching an axis changes which turn fits best, and a new turn changes the factors, so the
  // two alternate until each factor is within 1e-7 of 1 or 50 passes are done.
  for (int pass = 0; pass < 50 && options & kAlignAxisScale && !Db(scene).Get<bool>(MESH, mesh, MESH_LOCK); ++pass) {
    const Vector factors = AxisScaleFactors(scene, mesh);
    if (std::abs(factors.x - 1) <= 1e-7 && std::abs(factors.y - 1) <= 1e-7 && std::abs(factors.z - 1) <= 1e-7) break;
    SetMeshScale(scene, mesh, ComponentProduct(Db(scene).Get<Vector>(MESH, mesh, MESH_SCALE), factors));
    fit(true, {});
  }
  // Comes last because the seeds are computed from the final transform and scale.
  if (options & kAlignSeedTrackers) SeedLinkedTrackers(scene, mesh);
  return true;
}

// Moves the mesh so that its one selected vertex meets the tracker as far as the existing links
// allow, then records the link. No link fixes the position, the first adds scale and direction,
// and the second leaves a turn about one line.
bool AlignMeshByLinking(MrvI& scene, int mesh, int tracker, int frame, std::string& message) {
  if (const char* reason = WhyNotLinkable(scene, mesh, tracker, frame)) return Refuse(message, reason);
  const int vertex = SelectedVertices(Db(scene), mesh)[0];
  const Vector target = *Trackers(scene).GetTkSolvedWorld(tracker, frame);
  // Reads the present placement at every call, so each step below sees the result of the one
  // before.
  const auto at = [&](int index) { return GetVertexWorld(scene, mesh, index, frame); };
  const std::span links = Db(scene).List<VertexTrackerLink>(MESH, mesh, MESH_TRACKER_LINK);
  if (links.empty()) {
    MoveMesh(scene, mesh, frame, Transform::Translation(target - at(vertex)));
  } else if (const Vector anchor = *Trackers(scene).GetTkSolvedWorld(links[0].tracker, frame); links.size() == 1) {
    // World distance between the two vertices; if they are 2 apart and their trackers 5, the scale
    // grows by 2.5. Coinciding vertices give no ratio, and the scale stays.
    const double span = Distance(at(vertex), at(links[0].vertex));
    if (span > 0)
      SetMeshScale(scene, mesh, Db(scene).Get<Vector>(MESH, mesh, MESH_SCALE) * (Distance(target, anchor) / span));
    // Scaling works about the mesh origin and so carries the linked vertex away. It must be back
    // on its tracker before the mesh is turned about that point.
    MoveMesh(scene, mesh, frame, Transform::Translation(anchor - at(links[0].vertex)));
    MoveMesh(scene, mesh, frame,
             TurnAbout(anchor, Normalized(Cross(at(vertex) - anchor, target - anchor)), at(vertex), target));
  } else {
    // Turning about the line through the two linked vertices leaves both in place. The new vertex
    // swings to the side of the target but need not reach it, so the tracker is linked to the
    // triangle of the three vertices rather than to the vertex.
    MoveMesh(scene, mesh, frame, TurnAbout(anchor, Normalized(at(links[1].vertex) - anchor), at(vertex), target));
    return AddTriangleLink(scene, mesh, tracker, frame, {links[0].vertex, links[1].vertex, vertex});
  }
  AddVLink(scene, mesh, vertex, tracker);
  return true;
}

bool ParentMeshToTracker(MrvI& scene, int mesh, int tracker, int frame, bool zeroOffset, std::string& message) {
  if (mesh >= 0 && Windows(scene).RefusesEdit({MESH, mesh, MESH_LOCK})) return false;
  // A negative tracker means detaching, which needs a parent tracker to detach from.
  if (mesh < 0 || (tracker < 0 && Meshes(scene).GetParentTracker(mesh) < 0))
    return Refuse(message, "Please select one mesh and one tracker");
  if (tracker >= 0 && Trackers(scene).GetTkSolveStatus(tracker) == TKSOLVE_NONE)
    return Refuse(message, kNeedsSolvedTracker);

  // Must be read before the host and the parent tracker change, as both take part in it. It is put
  // back below so that the mesh does not jump.
  const Transform worldFromMesh = GetMeshTransform(scene, mesh, frame);
  // A tracker solved frame by frame gets a mesh without host. On detaching, the host stays as it
  // is.
  if (tracker >= 0)
    Meshes(scene).SetMeshObject(
        mesh, Trackers(scene).GetTkSolveStatus(tracker) == TKSOLVE_PER_FRAME ? -1 : HostForTracker(scene, tracker));
  Meshes(scene).SetParentTracker(mesh, tracker);
  if (tracker >= 0 && zeroOffset) {
    auto own = Db(scene).Get<Transform>(MESH, mesh, MESH_TRANSFORM);
    // Drops just the shift of the own transform, so the mesh origin sits at the tracker; its own
    // rotation and the separate scale remain.
    own.t = {};
    SetMeshOwnTransform(scene, mesh, own);
  } else {
    SetMeshTransform(scene, mesh, frame, worldFromMesh);
  }
  return true;
}

// Shoots a ray from the tracker's object through the tracker's solved position, splits the facet
// it hits into three and pulls the new vertex onto the tracker. Returns false, with the mesh
// unchanged, when there is no position, no hit or no valid mixing weights.
bool PunchTrackerIntoMesh(MrvI& scene, int mesh, int tracker, int frame) {
  const std::optional<Vector> position = Trackers(scene).GetTkSolvedWorld(tracker, frame);
  if (!position) return false;
  const int object = Trackers(scene).GetTkObject(tracker);
  const ADCompensation compensation = SetupADCompensationXform(scene, object, {}, frame);
  const Vector origin = Objects(scene).GetObjTransformValue(object, frame).t,
               direction = Normalized(compensation.Compensate(*position) - origin);
  const std::optional<MeshFacetHit> hit = IntersectMesh(scene, mesh, frame, object, origin, direction);
  if (!hit) return false;
  const auto [a, b, c] = Db(scene).Get<Face>(MESH, mesh, MESH_FACE, hit->facet).v;
  const auto at = [&](int vertex) { return GetVertexWorld(scene, mesh, vertex, frame); };
  Vector weights;
  // The ray runs in compensated space while the corners are plain world positions, so the hit
  // point is taken back before the weights are found.
  if (!ComputeMixingCoefficients({at(a), at(b), at(c)}, compensation.Decompensate(origin + direction * hit->distance),
                                 weights))
    return false;

  // The face selection stays as it was, but for the face taken out; the vertex selection becomes the new vertex.
  std::vector<int> selectedFaces(SelectedFaces(Db(scene), mesh).begin(), SelectedFaces(Db(scene), mesh).end());
  std::erase(selectedFaces, hit->facet);
  // Faces after the removed one move down by one: with facet 4 hit, a selection of 2, 4 and 7
  // becomes 2 and 6. This holds because the new faces are appended at the end.
  for (int& face : selectedFaces) face -= face > hit->facet;
  MeshGeometry geometry = GetMeshGeometry(Db(scene), mesh);
  // The weights blend the new vertex from the corners at the hit point. Its final position is set
  // only after the geometry is stored.
  const int added = AddMixedVertex(geometry, std::array{a, b, c}, std::array{weights.x, weights.y, weights.z});
  // The file that the mesh came from has no number for the new vertex.
  geometry.originalVertices = geometry.originalNormals = geometry.originalTextures = {};
  if (!geometry.normals.empty())
    geometry.normals.back() = FaceNormal(geometry.vertices[a], geometry.vertices[b], geometry.vertices[c]);
  geometry.faces.erase(geometry.faces.begin() + hit->facet);
  // Each new face keeps one edge of the old one in its original direction, so the facing is
  // preserved.
  geometry.faces.insert(geometry.faces.end(),
                        {{kAllEdges, {added, a, b}}, {kAllEdges, {added, b, c}}, {kAllEdges, {added, c, a}}});
  SetMeshGeometry(Db(scene), mesh, geometry);
  SetFaceSelection(Db(scene), mesh, std::move(selectedFaces));
  // The tracker may lie in front of or behind the surface, so the vertex leaves the facet here.
  // The bounds have to be computed after this.
  SetVertexWorld(scene, mesh, added, *position, frame);
  ComputeVtxBounds(Db(scene), mesh);
  SetVtxSelect(Db(scene), mesh, added, true);
  // A link is added just when the mesh already has vertex links.
  if (Db(scene).Count(MESH, mesh, MESH_TRACKER_LINK)) AddVLink(scene, mesh, added, tracker);
  return true;
}

// Gives the mesh a new origin and axes. With `snap`, a turn is baked into the vertices so that the
// mesh stands still; without it, the vertices are only shifted, and a differing rotation turns the
// mesh about its new pivot.
void MoveMeshPivot(MrvI& scene, int mesh, int frame, const Transform& worldFromNewMesh, bool snap) {
  if (Windows(scene).RefusesEdit({MESH, mesh, MESH_LOCK})) return;
  const Transform worldFromOldMesh = GetMeshTransform(scene, mesh, frame),
                  newFromOld = Transform::Invert(worldFromNewMesh) * worldFromOldMesh;
  if (snap && Length(TransformToAnglesXYZ(newFromOld)) > 1e-6) {
    BakeTurn(Db(scene), mesh, newFromOld);
    return SetMeshTransform(scene, mesh, frame, worldFromNewMesh);
  }
  const Vector scale = Db(scene).Get<Vector>(MESH, mesh, MESH_SCALE);
  // The new origin is expressed in old mesh coordinates, then unscaled and negated to give the
  // vertex shift. An origin 4 along x with scale 2 gives a shift of -2.
  Vector shift =
      -ComponentProduct(TransformPoint(worldFromNewMesh.t, Transform::Invert(worldFromOldMesh)), Reciprocals(scale));
  if (snap) shift = SnappedShift(Db(scene), mesh, shift);
  TransformVertices(Db(scene), mesh, Transform::Translation(shift));
  // Worked back from the shift because snapping may have changed it: a shift of -2 at scale 2
  // means the origin moved by 4. Placing the origin there cancels the vertex shift.
  const Vector moved = -ComponentProduct(shift, scale);
  SetMeshTransform(scene, mesh, frame,
                   Transform::FromRows(worldFromNewMesh[0], worldFromNewMesh[1], worldFromNewMesh[2],
                                       TransformPoint(moved, worldFromOldMesh)));
  // The offset adds up moves made with snapping. SetMeshPivot calls without snapping and stores
  // its offset itself, so adding here would count that move twice.
  if (snap) Db(scene).Put(Db(scene).Get<Vector>(MESH, mesh, MESH_PIVOT_OFFSET) + moved, MESH, mesh, MESH_PIVOT_OFFSET);
}

// The offset is the total, so the origin moves by its difference from the stored one: from x = 1
// to x = 3 moves it by 2 along the mesh's x axis. The old value must be read before the new one is
// stored.
void SetMeshPivot(MrvI& scene, int mesh, const Vector& offset) {
  if (Windows(scene).RefusesEdit({MESH, mesh, MESH_LOCK})) return;
  Transform worldFromMesh = GetMeshTransform(scene, mesh, Focus(scene).CurrentFrame());
  worldFromMesh.t = TransformPoint(offset - Db(scene).Get<Vector>(MESH, mesh, MESH_PIVOT_OFFSET), worldFromMesh);
  Db(scene).Put(offset, MESH, mesh, MESH_PIVOT_OFFSET);
  MoveMeshPivot(scene, mesh, Focus(scene).CurrentFrame(), worldFromMesh, false);
}

namespace {

// Runs during static initialisation and hooks SetMeshPivot into the scene work table, through
// which it can be called without this header; the comma expression merely gives the constant a
// value.
const bool kInstalled = (InstalledSceneWork().setMeshPivot = SetMeshPivot, true);

}  // namespace
