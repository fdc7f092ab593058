// The vertex tables of GeoH objects: building them for a mesh, and carrying them across changes of the mesh.
#include <algorithm>
#include <cmath>
#include <ctime>

#include <filesystem>
#include <limits>
#include <span>
#include "core/base/parallel.h"
#include "core/prefs/ids/geoh_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/geoh/geoh_node.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_animation.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_queries.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/mrvi.h"

namespace {

// The file clock's epoch may differ from the system clock's, so the time is carried over as an
// age. A file written 90 seconds ago gives the system's present time less 90, in whole seconds
// since the epoch. Any error, such as a missing file, gives nullopt rather than an exception.
std::optional<long long> FileModificationTime(const std::string& path) {
  std::error_code error;
  const auto when = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  const auto age = std::filesystem::file_time_type::clock::now() - when;
  return std::chrono::duration_cast<std::chrono::seconds>((std::chrono::system_clock::now() - age).time_since_epoch())
      .count();
}

// Gives the caller values of its own, which stay as read when the same attribute is rewritten
// later.
std::vector<int> CopyInts(const MrvI& scene, int object, int attribute) {
  const auto list = Db(scene).List<int>(OBJECT, object, attribute);
  return {list.begin(), list.end()};
}

/// The objects that bend a mesh below `object`: children without meshes of their own, recursively.
void MeshlessChildren(const MrvI& scene, int object, std::vector<int>& out) {
  for (const int child : Objects(scene).GetGeoChildren(object)) {
    // A child with meshes cuts off its whole branch, as whatever hangs below it is not visited
    // either. The search of `out` keeps an object from being listed twice and ends the recursion
    // should the parent links form a loop; callers put the starting object in first, so it is
    // covered too.
    if (Db(scene).Count(OBJECT, child, OBJ_MESHES) || std::ranges::find(out, child) != out.end()) continue;
    out.push_back(child);
    MeshlessChildren(scene, child, out);
  }
}

}  // namespace

// Works in two ways. A mask replaces the object's vertices and weights; an empty mask keeps the
// stored ones and only makes the face list again for the mesh as it is now. Each refusal comes
// before the first write, so on false the tables are unchanged.
bool SetGeoVertices(MrvI& scene, int object, int mesh, std::span<const uint8_t> mask, std::span<const float> weights) {
  Scene& db = Db(scene);
  if (mesh < 0 || mesh >= db.Count(MESH)) return false;
  const int nv = db.Count(MESH, mesh, MESH_VTX);
  if (Windows(scene).RefusesEdit({OBJECT, object, OBJ_GEO_DONE})) return false;
  std::vector<uint8_t> selected(nv, 0);
  if (!mask.empty()) {
    if (int(mask.size()) != nv || (!weights.empty() && int(weights.size()) != nv)) return false;
    std::vector<int> vertices;
    std::vector<float> kept;
    // Going up through the vertices leaves the stored list ascending, which the binary search in
    // FindGeoVertex depends on. `kept` grows in step with it, so that a weight and its vertex
    // share one position.
    for (int v = 0; v < nv; ++v) {
      if (!mask[v]) continue;
      selected[v] = 1;
      vertices.push_back(v);
      if (!weights.empty()) kept.push_back(weights[v]);
    }
    // The weights are started afresh even when none are given: old ones must not be paired with
    // the new vertices. With no weight list, GeoVertexWeight counts each listed vertex as 1.
    db.NewList(0.0f, OBJECT, object, OBJ_GEO_WEIGHTS);
    if (!kept.empty()) db.PutList(kept, OBJECT, object, OBJ_GEO_WEIGHTS);
    db.NewList(-1, OBJECT, object, OBJ_GEO_VERTICES);
    if (!vertices.empty()) db.PutList(vertices, OBJECT, object, OBJ_GEO_VERTICES);
  } else {
    for (const int v : db.List<int>(OBJECT, object, OBJ_GEO_VERTICES)) {
      if (v < 0 || v >= nv) return false;  // numbers of another mesh, or of this one before it changed
      selected[v] = 1;
    }
  }
  std::vector<int> faces;
  const auto meshFaces = db.List<Face>(MESH, mesh, MESH_FACE);
  for (int f = 0; f < int(meshFaces.size()); ++f) {
    const Face& face = meshFaces[f];
    // A face belongs to the object only with all three corners selected. With vertices 0, 1 and 2
    // selected, face (0, 1, 2) is listed and face (1, 2, 3) is not. Corner numbers outside the
    // mesh count as unselected.
    const auto in = [&](int v) { return v >= 0 && v < nv && selected[v]; };
    if (in(face.v[0]) && in(face.v[1]) && in(face.v[2])) faces.push_back(f);
  }
  db.NewList(-1, OBJECT, object, OBJ_GEO_FACES);
  if (!faces.empty()) db.PutList(faces, OBJECT, object, OBJ_GEO_FACES);
  // Ties the object to this mesh once it has vertices there; an object with an empty list is not
  // tied.
  if (!Objects(scene).IsGeoMeshValid(object, mesh) && db.Count(OBJECT, object, OBJ_GEO_VERTICES))
    Objects(scene).SetGeoConfirmMesh(object, mesh);
  return true;
}

// Needs the list in ascending order. In {2, 5, 9}, vertex 5 gives position 1, while 6 gives -1 and
// sets `insertAt` to 2, the place that keeps the order. `insertAt` is left alone when the vertex
// is found.
int FindGeoVertex(const MrvI& scene, int object, int vertex, int* insertAt) {
  const auto list = Db(scene).List<int>(OBJECT, object, OBJ_GEO_VERTICES);
  const auto it = std::ranges::lower_bound(list, vertex);
  if (it != list.end() && *it == vertex) return int(it - list.begin());
  if (insertAt) *insertAt = int(it - list.begin());
  return -1;
}

// Takes a position in the object's list, not a vertex number, and does not check it: the caller
// must know that the weight list reaches that far.
float GetGeoVertexWeight(const MrvI& scene, int object, int position) {
  return Db(scene).List<float>(OBJECT, object, OBJ_GEO_WEIGHTS)[position];
}

// A vertex that isn't listed weighs 0. Weights count only when there are as many as vertices;
// otherwise each listed vertex weighs 1.
float GeoVertexWeight(const MrvI& scene, int object, int vertex) {
  const int position = FindGeoVertex(scene, object, vertex);
  if (position < 0) return 0;
  const bool weighted =
      Db(scene).CountOrZero(OBJECT, object, OBJ_GEO_WEIGHTS) == Db(scene).CountOrZero(OBJECT, object, OBJ_GEO_VERTICES);
  return weighted ? GetGeoVertexWeight(scene, object, position) : 1.0f;
}

// Edits the two parallel lists in place, keeping the vertices ascending. A weight of 0 takes the
// vertex out, and does nothing if it wasn't listed. The face list is not touched here. Without a
// confirmed mesh there is no upper limit to check the vertex against, so only negative numbers are
// refused.
bool SetGeoVertexWeight(MrvI& scene, int object, int vertex, float weight) {
  Scene& db = Db(scene);
  const int mesh = GetGeoConfirmMesh(scene, object);
  if (mesh >= 0 && (vertex < 0 || vertex >= db.Count(MESH, mesh, MESH_VTX))) return false;
  if (vertex < 0 || Windows(scene).RefusesEdit({OBJECT, object, OBJ_GEO_DONE})) return false;
  const Address vertices{OBJECT, object, OBJ_GEO_VERTICES}, weights{OBJECT, object, OBJ_GEO_WEIGHTS};
  // Settled before any insertion or deletion, as those change the counts being compared. Two empty
  // lists also match in length, but hold no weights, hence the second condition.
  const bool weighted = db.Count(weights) == db.Count(vertices) && db.Count(vertices) > 0;
  int insertAt = 0;
  const int position = FindGeoVertex(scene, object, vertex, &insertAt);
  if (weight == 0) {
    if (position < 0) return true;
    db.Delete(1, vertices, position);
    if (weighted) db.Delete(1, weights, position);
    return true;
  }
  if (position >= 0) {
    if (!weighted) {
      // The others weigh 1: give the list its weights before this one differs.
      std::vector<float> ones(db.Count(vertices), 1.0f);
      db.NewList(0.0f, weights);
      db.PutList(ones, weights);
    }
    db.Put(weight, weights, position);
    return true;
  }
  db.Insert(1, vertices, insertAt);
  db.Put(vertex, vertices, insertAt);
  // The count already includes the vertex just inserted, so 1 means it is the first. Its weight
  // list is then started anew, and from there on the weights are stored explicitly, even a weight
  // of 1.
  if (weighted || db.Count(vertices) == 1) {
    if (db.Count(vertices) == 1) db.NewList(0.0f, weights);
    db.Insert(1, weights, insertAt);
    db.Put(weight, weights, insertAt);
  } else if (weight != 1) {
    // The first weight other than 1 forces a full list. Adding vertex 5 at 0.4 to {2, 9} gives
    // vertices {2, 5, 9} and weights {1, 0.4, 1}. Had the new weight been 1, nothing would need
    // storing.
    std::vector<float> ones(db.Count(vertices), 1.0f);
    ones[insertAt] = weight;
    db.NewList(0.0f, weights);
    db.PutList(ones, weights);
  }
  return true;
}

void ClearGeoVertices(MrvI& scene, int object) {
  Db(scene).Clear(OBJECT, object, OBJ_GEO_VERTICES);
  Db(scene).Clear(OBJECT, object, OBJ_GEO_WEIGHTS);
}

void ClearGeoFaces(MrvI& scene, int object) { Db(scene).Clear(OBJECT, object, OBJ_GEO_FACES); }

// Writes local time followed by the same moment in GMT in parentheses. With four-digit years the
// parts take 19 and 25 characters, well within the buffers.
std::string GeoWeightStamp(long long seconds) {
  const std::time_t when = std::time_t(seconds);
  std::tm local{}, gmt{};
  localtime_r(&when, &local);
  gmtime_r(&when, &gmt);
  char text[80], utc[48];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(utc, sizeof utc, " (%Y-%m-%dT%H:%M:%SGMT)", &gmt);
  return std::string(text) + utc;
}

// The path is stored whether or not the file can be read; if its modification time isn't
// available, the stamp takes the present time.
void SetGeoWeightMapFile(MrvI& scene, int object, std::string_view path) {
  Db(scene).PutS(path, OBJECT, object, OBJ_GEO_WEIGHT_FILE);
  const std::optional<long long> changed = FileModificationTime(std::string(path));
  Db(scene).PutS(GeoWeightStamp(changed ? *changed : std::time(nullptr)), OBJECT, object, OBJ_GEO_WEIGHT_STAMP);
}

// The link is kept as a unique id and turned into a mesh number at each call. A mesh that no
// longer exists, or that the object's tables no longer fit, gives -1.
int GetGeoConfirmMesh(const MrvI& scene, int object) {
  const int mesh = SceneWide(scene).FindByUniqueId(MESH, Db(scene).Get<Ruid>(OBJECT, object, OBJ_GEO_CONFIRM_MESH));
  return mesh >= 0 && Objects(scene).IsGeoMeshValid(object, mesh) ? mesh : -1;
}

// `object` is also a result. A confirmed mesh leaves it as it is; otherwise it becomes the nearest
// object, going up from itself through the parents, that has a shown mesh, or -1 if there is none.
// Callers that still need the original number must pass a copy, as GetGeoCOG does.
int GetGeoMesh(const MrvI& scene, int& object) {
  if (object < 0) return -1;
  if (const int mesh = GetGeoConfirmMesh(scene, object); mesh >= 0) return mesh;
  // The step count bounds the climb by the number of objects, so a loop in the parent links can't
  // keep it going forever.
  for (int at = object, steps = 0; at >= 0 && steps <= Db(scene).Count(OBJECT);
       at = Objects(scene).GetGeoParent(at), ++steps) {
    for (const int mesh : Objects(scene).GetObjectMeshes(at)) {
      if (Db(scene).Get<int>(MESH, mesh, MESH_SHOW)) {
        object = at;
        return mesh;
      }
    }
  }
  object = -1;
  return -1;
}

Vector GetGeoCOG(MrvI& scene, int object, int frame) {
  int owner = object;
  const int mesh = GetGeoMesh(scene, owner);
  if (mesh < 0) return {};
  GMCacheMesh* cached = GMCache::GetMesh(scene, mesh, frame);
  if (!cached) return {};
  const std::span<const Vector> positions = cached->Positions();
  Vector sum;
  double total = 0;
  // An object bending a mesh hosted elsewhere is averaged over its own vertices by weight; the
  // mesh's host, or an object whose tables don't fit, over the whole mesh equally.
  if (Db(scene).Get<int>(MESH, mesh, MESH_PARENT) != object && Objects(scene).IsGeoMeshValid(object, mesh)) {
    const auto vertices = Db(scene).List<int>(OBJECT, object, OBJ_GEO_VERTICES);
    const auto weights = Db(scene).List<float>(OBJECT, object, OBJ_GEO_WEIGHTS);
    for (size_t i = 0; i < vertices.size(); ++i) {
      if (vertices[i] < 0 || vertices[i] >= int(positions.size())) continue;
      const double w = weights.empty() ? 1.0 : i < weights.size() ? weights[i] : 0.0;
      sum = sum + positions[vertices[i]] * w;
      total += w;
    }
  } else {
    for (const Vector& p : positions) sum = sum + p, total += 1;
  }
  // Weights 1 and 0.5 at x = 0 and x = 3 give 1.5 / 1.5 = 1. A total of 0 would divide by zero, so
  // it gives the default vector instead.
  return total != 0 ? sum * (1 / total) : Vector{};
}

bool IsMeshGeoDriven(const MrvI& scene, int mesh) {
  const int host = MeshHost(scene, mesh);
  if (host < 0) return false;
  return Objects(scene).GetObjSolveMode(host) == SOLVEMD_GEOH || IsMeshDeformed(scene, mesh);
}

bool IsMeshLiveDeformed(const MrvI& scene, int mesh) {
  if (!IsMeshDeformed(scene, mesh)) return false;
  const int host = MeshHost(scene, mesh);
  // A host below a live-previewed object is posed live as well.
  return (Objects(scene).GetObjSolveMode(host) == SOLVEMD_GEOH && IsGeoLiveSolved(scene, host)) ||
         Objects(scene).HasLivePreviewInSubtree(host);
}

// Renumbering after vertices of a mesh went away.

void RenumberGeoVertices(Scene& base, int host, int mesh, std::span<const int> map) {
  // Scenes of another kind are left alone. `map` holds the new number for each old vertex,
  // negative for one that is gone. The mesh must already have its new vertex count, as `n` is read
  // from it below.
  auto* found = dynamic_cast<MrvI*>(&base);
  if (!found) return;
  MrvI& scene = *found;
  std::vector<int> objects{host};
  MeshlessChildren(scene, host, objects);
  const int n = Db(scene).Count(MESH, mesh, MESH_VTX);
  for (const int object : objects) {
    std::vector<uint8_t> member(n, 0);
    std::vector<float> weights(n, 0);
    const std::vector<int> vertices = CopyInts(scene, object, OBJ_GEO_VERTICES);
    const auto stored = Db(scene).List<float>(OBJECT, object, OBJ_GEO_WEIGHTS);
    const bool weighted = stored.size() == vertices.size() && !stored.empty();
    for (size_t i = 0; i < vertices.size(); ++i) {
      const int v = vertices[i];
      if (v < 0 || v >= int(map.size())) continue;
      // With the map {0, -1, 1}, the list {0, 2} weighing {0.3, 0.8} becomes {0, 1} with the same
      // weights. If two old vertices land on one new number, the later one's weight stays.
      const int w = map[v];
      if (w < 0 || w >= n) continue;
      member[w] = 1;
      if (weighted) weights[w] = stored[i];
    }
    // Every object of the walk, one that drives no vertex too: its face list is made again from its (empty) set.
    SetGeoVertices(scene, object, mesh, member, weighted ? std::span<const float>(weights) : std::span<const float>());
    const Address dontTrack{OBJECT, object, OBJ_GEO_DONT_TRACK};
    // No step in the loop header: a deletion brings the next entry to position `i`, which must be
    // looked at in turn, so `i` moves on only past an entry that is kept.
    for (int i = 0; i < Db(scene).CountOrZero(dontTrack);) {
      const int v = Db(scene).Get<int>(dontTrack, i);
      const int w = v >= 0 && v < int(map.size()) ? map[v] : -1;
      if (w < 0 || w >= n) {
        Db(scene).Delete(1, dontTrack, i);
      } else {
        Db(scene).Put(w, dontTrack, i++);
      }
    }
  }
}

void KeepGeoVerticesAfterGrowth(Scene& base, int host, int mesh, int oldVertices, int oldFaces) {
  auto* found = dynamic_cast<MrvI*>(&base);
  if (!found) return;
  MrvI& scene = *found;
  std::vector<int> objects{host};
  MeshlessChildren(scene, host, objects);
  const Ruid id = SceneWide(scene).ItemUniqueId(MESH, mesh);
  for (const int object : objects) {
    // The mesh has already grown, so the object's tables are held against the counts from before.
    // Only those that fitted then are renewed; others could hold numbers meant for something else.
    // SetGeoVertices without a mask keeps the vertices and adds the faces that now lie among them.
    const bool fitted = Db(scene).Get<Ruid>(OBJECT, object, OBJ_GEO_CONFIRM_MESH) == id &&
                        Db(scene).Get<int>(OBJECT, object, OBJ_GEO_CONFIRM_VERTICES) == oldVertices &&
                        Db(scene).Get<int>(OBJECT, object, OBJ_GEO_CONFIRM_FACES) == oldFaces;
    if (fitted && Db(scene).Count(OBJECT, object, OBJ_GEO_VERTICES)) SetGeoVertices(scene, object, mesh);
  }
}

// Replacing a mesh by another.

namespace {

// Can't be mistaken for a match: faces are 0 or more, and a complemented vertex number stays above
// this value, since ~v reaches it only for the largest int, which no index into an int-counted
// list can be.
constexpr int kUnmatched = std::numeric_limits<int>::min();

// The sort of the old vertices and the search among them must both use this order, or the search
// would miss matches.
bool ByPosition(const Vector& a, const Vector& b) {
  return a.z != b.z ? a.z < b.z : a.y != b.y ? a.y < b.y : a.x < b.x;
}

/// What a replacement knows of the two meshes' vertices: the old ones also in position order, and for each new vertex
/// the old vertex at exactly its place (complemented), the old face it falls on, or kUnmatched.
struct GeoHReplaceState {
  std::span<const Vector> oldVertices, newVertices;
  std::vector<int> order;
  // For example, -8 is ~7, old vertex 7, while 12 is old face 12.
  std::vector<int> code;
};

/// Finds, for each new vertex of its range, an old vertex at exactly the same place.
class ReplaceSameVertexTask final : public ParallelTask {
 public:
  explicit ReplaceSameVertexTask(GeoHReplaceState& state) : state_(state) {}

  // Chunks write only the entries of their own range and share the rest read-only, so no locking
  // is needed.
  void Run(int first, int count, int) override {
    const std::span<const Vector> old = state_.oldVertices;
    for (int j = first; j < first + count; ++j) {
      const Vector& at = state_.newVertices[j];
      const auto it = std::ranges::lower_bound(state_.order, at, ByPosition, [&](int v) { return old[v]; });
      // The search gives the first old vertex not ordered before the place, which may lie
      // elsewhere, so equality is still checked.
      if (it != state_.order.end() && old[*it] == at) state_.code[j] = ~*it;
    }
  }

 private:
  GeoHReplaceState& state_;
};

}  // namespace

void GeoHReplace(MrvI& scene, int oldMesh, int newMesh, double limit) {
  Scene& db = Db(scene);
  if (oldMesh == newMesh || oldMesh < 0 || newMesh < 0) return;
  const auto oldVertices = db.List<Vector>(MESH, oldMesh, MESH_VTX);
  const auto newVertices = db.List<Vector>(MESH, newMesh, MESH_VTX);
  const int nOld = int(oldVertices.size()), nNew = int(newVertices.size());
  if (limit == 0) {
    // A limit of 0 asks for one in proportion to the old mesh: with a factor of 0.1, a box of 2 by
    // 1 by 4 gives 0.4.
    const Vector extent = db.Get<Vector>(MESH, oldMesh, MESH_BBHI) - db.Get<Vector>(MESH, oldMesh, MESH_BBLO);
    limit = PrefDouble(Pref::dmaxFactor) * std::max({extent.x, extent.y, extent.z});
  }
  GeoHReplaceState state{oldVertices, newVertices, std::vector<int>(nOld), std::vector<int>(nNew, kUnmatched)};
  for (int i = 0; i < nOld; ++i) state.order[i] = i;
  std::ranges::sort(state.order, [&](int a, int b) { return ByPosition(oldVertices[a], oldVertices[b]); });
  ReplaceSameVertexTask exact(state);
  const int threads = GetParallelThreadCount();
  // About four chunks a thread, but at least 256 vertices each: 64000 vertices on 8 threads go in
  // chunks of 2000, and 1000 vertices in chunks of 256.
  RunParallel(exact, nNew, threads > 0 ? std::max(256, nNew / (4 * threads)) : 0);
  std::vector<int>& code = state.code;
  std::vector<Vector> corner(nNew);
  for (int j = 0; j < nNew; ++j) {
    // Only vertices without an exact partner go through the surface search. Those with nothing
    // within the limit stay unmatched and join no object.
    if (code[j] != kUnmatched) continue;
    if (const std::optional<ClosestMeshPoint> closest = ClosestOnMesh(db, oldMesh, newVertices[j], limit)) {
      code[j] = closest->face;
      corner[j] = closest->weights;
    }
  }
  const auto oldFaces = db.List<Face>(MESH, oldMesh, MESH_FACE);
  const std::vector<Face> faces(oldFaces.begin(), oldFaces.end());

  const int host = db.Get<int>(MESH, oldMesh, MESH_PARENT);
  std::vector<int> objects;
  if (host >= 0) {
    objects.push_back(host);
    MeshlessChildren(scene, host, objects);
  }
  for (const int object : objects) {
    const std::vector<int> listed = CopyInts(scene, object, OBJ_GEO_VERTICES);
    if (!faces.empty() && !listed.empty()) {
      const auto stored = db.List<float>(OBJECT, object, OBJ_GEO_WEIGHTS);
      const std::vector<float> weightList(stored.begin(), stored.end());
      const bool weighted = weightList.size() == listed.size();
      const auto weightOf = [&](int v) -> double {
        const auto it = std::ranges::lower_bound(listed, v);
        if (it == listed.end() || *it != v) return 0;
        return weighted ? weightList[it - listed.begin()] : 1.0;
      };
      std::vector<uint8_t> member(nNew, 0);
      std::vector<float> weights(nNew, 0);
      bool anyPartial = false;
      for (int j = 0; j < nNew; ++j) {
        double e;
        // Must come before the sign test, as kUnmatched is negative too and would be taken for a
        // vertex.
        if (code[j] == kUnmatched) continue;
        if (code[j] < 0) {
          e = weightOf(~code[j]);
        } else {
          const Face& face = faces[code[j]];
          // Blends the corners' old weights by the closest point's shares: corners weighing 1, 1
          // and 0 with shares 0.5, 0.25 and 0.25 give 0.75.
          e = std::clamp(
              weightOf(face.v[0]) * corner[j].x + weightOf(face.v[1]) * corner[j].y + weightOf(face.v[2]) * corner[j].z,
              0.0, 1.0);
        }
        if (e > 0.000001) {
          member[j] = 1, weights[j] = float(e);
          // If each weight came out as exactly 1, none are passed on, and the object is stored
          // without a weight list.
          anyPartial = anyPartial || weights[j] != 1;
        }
      }
      SetGeoVertices(scene, object, newMesh, member,
                     anyPartial ? std::span<const float>(weights) : std::span<const float>());
    }
    const std::vector<int> dontTrack = CopyInts(scene, object, OBJ_GEO_DONT_TRACK);
    if (!dontTrack.empty()) {
      std::vector<int> kept;
      for (const int v : dontTrack) {
        if (v >= 0 && v < nOld) kept.push_back(v);
      }
      std::ranges::sort(kept);
      std::vector<int> carried;
      for (int j = 0; j < nNew; ++j) {
        // Only exact matches carry the mark over; a vertex that merely falls on an old face
        // doesn't. `kept` is sorted above for this search.
        if (code[j] != kUnmatched && code[j] < 0 && std::ranges::binary_search(kept, ~code[j])) carried.push_back(j);
      }
      db.NewList(-1, OBJECT, object, OBJ_GEO_DONT_TRACK);
      if (!carried.empty()) db.PutList(carried, OBJECT, object, OBJ_GEO_DONT_TRACK);
    }
  }
  // A locked new mesh keeps its own placement, but still changes parent below.
  if (!Windows(scene).RefusesEdit({MESH, newMesh, MESH_LOCK})) {
    db.Put(db.Get<Transform>(MESH, oldMesh, MESH_TRANSFORM), MESH, newMesh, MESH_TRANSFORM);
    db.Put(db.Get<Vector>(MESH, oldMesh, MESH_SCALE), MESH, newMesh, MESH_SCALE);
  }
  Meshes(scene).SetMeshObject(newMesh, host);
  Meshes(scene).SetMeshObject(oldMesh, -1);
  // Has to follow the change of parent: the normaliser finds the objects to balance through the
  // mesh's parent. Without filling, it starts from the weights just carried over.
  NormalizeGeoWeights(scene, newMesh, false);
}
