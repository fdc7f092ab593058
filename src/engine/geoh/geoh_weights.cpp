// Vertex weights of a GeoH hierarchy as a whole: computed from its bones, normalised, painted, read from an image,
// grown, blurred and pictured.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "engine/formats/image_file.h"
#include "engine/geoh/geoh_node.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_topology.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"

namespace {

/// An object's weight at every vertex of a mesh; zeros when its tables don't fit.
struct ObjectWeights {
  int object;
  bool fits = false, weighted = false;
  std::vector<uint8_t> member;
  std::vector<float> weight;
};

ObjectWeights ReadWeights(const MrvI& scene, int object, int mesh, int n) {
  ObjectWeights row{object};
  row.member.assign(n, 0);
  row.weight.assign(n, 0);
  row.fits = Objects(scene).IsGeoMeshValid(object, mesh);
  if (!row.fits) return row;
  const auto vertices = Db(scene).List<int>(OBJECT, object, OBJ_GEO_VERTICES);
  const auto weights = Db(scene).List<float>(OBJECT, object, OBJ_GEO_WEIGHTS);
  row.weighted = !weights.empty() && weights.size() == vertices.size();
  for (size_t i = 0; i < vertices.size(); ++i) {
    if (vertices[i] < 0 || vertices[i] >= n) continue;
    row.member[vertices[i]] = 1;
    row.weight[vertices[i]] = row.weighted ? weights[i] : 1.0f;
  }
  return row;
}

/// An object and its GeoH descendants in pre-order; with `meshless`, only the descendants without meshes of their
/// own, which bend the object's mesh.
std::vector<int> PreOrder(const MrvI& scene, int top, bool meshless = false) {
  std::vector<int> objects;
  const auto visit = [&](auto& self, int object) -> void {
    if (std::ranges::find(objects, object) != objects.end()) return;
    objects.push_back(object);
    for (const int child : Objects(scene).GetGeoChildren(object)) {
      if (!meshless || !Db(scene).Count(OBJECT, child, OBJ_MESHES)) self(self, child);
    }
  };
  visit(visit, top);
  return objects;
}

void StoreWeights(MrvI& scene, int object, int mesh, const std::vector<uint8_t>& member,
                  const std::vector<float>& weight) {
  SetGeoVertices(scene, object, mesh, member, weight);
}

/// Weights that add to 1 with the first taking the residual; snaps near 0 and 1.
void NormalizeShares(std::vector<double>& r) {
  double s = 0;
  for (double& value : r) {
    if (value > 0.99999) {
      value = 1, s += 1;
    } else if (value > 1e-5) {
      s += value;
    } else {
      value = 0;
    }
  }
  if (r.empty()) return;
  if (s > 1.00001) {
    if (r[0] >= s - 1) {
      r[0] -= s - 1;
    } else {
      const double scale = 1 / (s - r[0]);
      for (size_t k = 1; k < r.size(); ++k) r[k] *= scale;
      r[0] = 0;
    }
  } else if (s < 0.99999) {
    r[0] += 1 - s;
  }
}

/// The unique vertices within `rings` edge steps of a start, with the step at which each was first reached.
void CollectVertexRings(const MeshEdgeTable& edges, int start, int rings, std::vector<uint8_t>& visited,
                        std::vector<std::pair<int, int>>& reached) {
  reached.clear();
  reached.push_back({start, 0});
  visited[start] = 1;
  for (size_t at = 0; at < reached.size(); ++at) {
    const auto [vertex, ring] = reached[at];
    if (ring >= rings || vertex >= int(edges.firstEdge.size())) continue;
    for (int e = edges.firstEdge[vertex]; e >= 0 && e < int(edges.edges.size()) && edges.edges[e].from == vertex; ++e) {
      const int to = edges.edges[e].to;
      if (to < 0 || to >= int(visited.size()) || visited[to]) continue;
      visited[to] = 1;
      reached.push_back({to, ring + 1});
    }
  }
  for (const auto& [vertex, ring] : reached) visited[vertex] = 0;
}

enum Mark { kPoint, kEnd, kInside };

/// The working record of one automatic weighting of a mesh: the bones of its hierarchy, each vertex's closest bone,
/// and the weights spread from it over the vertex's rings on the surface.
class JAContext {
 public:
  struct Bone {
    int owner, depth;  ///< the owner's place in `objects`, and its depth below the host
    Vector start, end, direction;
    double length = 0;
    bool point = false;
  };

  JAContext(MrvI& scene, int mesh, int rings) : scene_(scene), mesh_(mesh), rings_(std::max(rings, 0)) {}

  void Run();
  /// The object's bones from its world transform (pivots only, the rest pose), then its meshless children's.
  void AddBones(int object, int depth, const Transform& world);
  /// The bone nearest the point: the deeper one on a tie, and one met inside its length or a point over one met at an
  /// end; -1 without bones.
  int ClosestBone(const Vector& p) const;
  /// Spreads the vertex's weight over the owners of the closest bones within its rings, with the thread's scratch.
  void WeighVertex(int v, int thread);
  void FindClosestBone(int v) { closest_[v] = ClosestBone(positions_[v]); }
  /// Vertices an item: about four chunks a worker, of 16 to 500 vertices.
  int Chunk() const { return std::clamp(count_ / (4 * std::max(1, GetParallelThreadCount())), 16, 500); }
  int VertexCount() const { return count_; }

 private:
  /// One worker's reused storage.
  struct Scratch {
    std::vector<uint8_t> visited;
    std::vector<std::pair<int, int>> reached, owners;
  };

  MrvI& scene_;
  const int mesh_, rings_;
  int count_ = 0;
  std::vector<Vector> positions_;  ///< in the host's frame
  const VertexMap* unique_ = nullptr;
  MeshEdgeTable edges_;
  std::vector<int> objects_;  ///< the host first, then in visiting order
  std::vector<Bone> bones_;
  std::vector<int> closest_;
  std::vector<double> falloff_;
  std::vector<Scratch> scratch_;
  std::vector<std::vector<float>> weights_;  ///< a row of vertex weights per object
};

/// Each vertex's closest bone.
class JAClosestBoneTask final : public ParallelTask {
 public:
  explicit JAClosestBoneTask(JAContext& context) : context_(context) {}
  void Run(int first, int count, int) override {
    for (int v = first; v < first + count; ++v) context_.FindClosestBone(v);
  }

 private:
  JAContext& context_;
};

/// Each vertex's weights.
class JAWeightVtxTask final : public ParallelTask {
 public:
  explicit JAWeightVtxTask(JAContext& context) : context_(context) {}
  void Run(int first, int count, int thread) override {
    for (int v = first; v < first + count; ++v) context_.WeighVertex(v, thread);
  }

 private:
  JAContext& context_;
};

void JAContext::Run() {
  Scene& db = Db(scene_);
  if (mesh_ < 0 || mesh_ >= db.Count(MESH)) return;
  const int host = db.Get<int>(MESH, mesh_, MESH_PARENT);
  if (host < 0) return;
  const auto stored = db.List<Vector>(MESH, mesh_, MESH_VTX);
  count_ = int(stored.size());
  const Vector scale = db.Get<Vector>(MESH, mesh_, MESH_SCALE);
  const Transform hostFromMesh = db.Get<Transform>(MESH, mesh_, MESH_TRANSFORM);
  positions_.resize(count_);
  for (int v = 0; v < count_; ++v) positions_[v] = TransformPoint(ComponentProduct(stored[v], scale), hostFromMesh);
  unique_ = &GetUniqueMap(db, mesh_, MeshValueKind::Vertex);
  edges_ = BuildEdges(db, mesh_, true, unique_);
  scratch_.resize(size_t(std::max(1, ParallelSlotCount())));
  for (Scratch& scratch : scratch_) scratch.visited.assign(unique_->from.size(), 0);

  AddBones(host, 0, Transform());
  if (objects_.empty() || bones_.empty()) return;
  closest_.assign(count_, -1);
  weights_.assign(objects_.size(), std::vector<float>(count_, 0));
  JAClosestBoneTask closestBones(*this);
  RunParallel(closestBones, count_, Chunk());

  falloff_.assign(rings_ + 1, 0);
  falloff_[0] = 1;
  for (int i = 1; i <= rings_; ++i) falloff_[i] = 1 - double(i - 1) / rings_;
  JAWeightVtxTask weigh(*this);
  RunParallel(weigh, count_, Chunk());

  for (size_t o = 0; o < objects_.size(); ++o) {
    std::vector<uint8_t> mask(count_);
    for (int v = 0; v < count_; ++v) mask[v] = weights_[o][v] > 0;
    SetGeoVertices(scene_, objects_[o], mesh_, mask, weights_[o]);
  }
  GMCache::DropMesh(db, mesh_);
}

void JAContext::AddBones(int object, int depth, const Transform& world) {
  if (std::ranges::find(objects_, object) != objects_.end()) return;
  objects_.push_back(object);
  const int owner = int(objects_.size()) - 1;
  const std::vector<int> children = Objects(scene_).GetGeoChildren(object);
  if (children.empty()) {
    bones_.push_back({owner, depth, world.t, world.t, {}, 0, true});
    return;
  }
  for (const int child : children) {
    const Transform q = world * Objects(scene_).GetGeoPivot(child);
    const Vector span = q.t - world.t;
    const double length = Length(span);
    bones_.push_back({owner, depth, world.t, q.t, length > 0 ? span * (1 / length) : Vector{}, length, false});
    if (!Db(scene_).Count(OBJECT, child, OBJ_MESHES)) AddBones(child, depth + 1, q);
  }
}

int JAContext::ClosestBone(const Vector& p) const {
  int best = -1;
  double bestDistance = 0;
  Mark bestMark = kEnd;
  for (int b = 0; b < int(bones_.size()); ++b) {
    const Bone& bone = bones_[b];
    Vector closest;
    Mark mark;
    if (bone.point) {
      closest = bone.start, mark = kPoint;
    } else {
      const double t = Dot(p - bone.start, bone.direction);
      if (t <= 0) {
        closest = bone.start, mark = kEnd;
      } else if (t >= bone.length) {
        closest = bone.end, mark = kEnd;
      } else {
        closest = bone.start + bone.direction * t, mark = kInside;
      }
    }
    const double d = Length(p - closest);
    const bool better = best < 0 || d < bestDistance || (d == bestDistance && bone.depth > bones_[best].depth) ||
                        (d == bestDistance && bone.depth == bones_[best].depth && bestMark == kEnd &&
                         (mark == kPoint || mark == kInside));
    if (better) best = b, bestDistance = d, bestMark = mark;
  }
  return best;
}

void JAContext::WeighVertex(int v, int thread) {
  Scratch& scratch = scratch_[size_t(thread)];
  const VertexMap& unique = *unique_;
  const int uniqueCount = int(unique.from.size());
  scratch.reached.clear();
  scratch.owners.clear();
  if (v < int(unique.to.size()) && unique.to[v] >= 0 && unique.to[v] < uniqueCount) {
    CollectVertexRings(edges_, unique.to[v], rings_, scratch.visited, scratch.reached);
  } else {
    scratch.reached.push_back({-1, 0});
  }
  for (const auto& [u, ring] : scratch.reached) {
    const int representative = u >= 0 ? unique.from[u] : v;
    const int bone = representative >= 0 ? closest_[representative] : -1;
    if (bone < 0) continue;
    const int owner = bones_[bone].owner;
    auto it = std::ranges::find(scratch.owners, owner, &std::pair<int, int>::first);
    if (it == scratch.owners.end()) {
      scratch.owners.push_back({owner, ring});
    } else {
      it->second = std::min(it->second, ring);
    }
  }
  double s = 0;
  for (const auto& [owner, ring] : scratch.owners) s += falloff_[ring];
  for (const auto& [owner, ring] : scratch.owners) weights_[owner][v] = float(falloff_[ring] * (1 / s));
}

}  // namespace

void AutoWeightGeoVertices(MrvI& scene, int mesh, int rings) { JAContext(scene, mesh, rings).Run(); }

namespace {

/// The working record of one balancing of a mesh's weights over its host and the host's meshless GeoH descendants;
/// row o belongs to the object at position o of the list, the host being row 0.
class GeoWeightNormalizer {
 public:
  GeoWeightNormalizer(MrvI& scene, int mesh, bool fill) : scene_(scene), mesh_(mesh), fill_(fill) {}

  /// The number of vertices whose weights changed, or -1 when the mesh has no host or fewer than two objects drive it.
  int Run();
  /// Lists the object and, in pre-order, its GeoH children without meshes of their own.
  void CollectObjects(int object);
  /// Takes from the object's weights what its listed children hold, then does the same for each child.
  void SubtractChildren(int object);

 private:
  int Row(int object) const {
    const auto found = std::ranges::find(objects_, object);
    return found == objects_.end() ? -1 : int(found - objects_.begin());
  }
  void Balance(int v);

  MrvI& scene_;
  const int mesh_;
  const bool fill_;
  int host_ = -1, nv_ = 0, changed_ = 0;
  std::vector<int> objects_;
  std::vector<ObjectWeights> rows_;
};

int GeoWeightNormalizer::Run() {
  Scene& db = Db(scene_);
  if (mesh_ < 0 || mesh_ >= db.Count(MESH)) return -1;
  host_ = db.Get<int>(MESH, mesh_, MESH_PARENT);
  if (host_ < 0) return -1;
  nv_ = db.Count(MESH, mesh_, MESH_VTX);
  CollectObjects(host_);
  if (objects_.size() < 2) return -1;
  for (const int object : objects_) rows_.push_back(ReadWeights(scene_, object, mesh_, nv_));
  if (fill_) {
    std::ranges::fill(rows_[0].member, 1);
    std::ranges::fill(rows_[0].weight, 1.0f);
    SubtractChildren(host_);
  }
  for (int v = 0; v < nv_; ++v) Balance(v);
  for (ObjectWeights& row : rows_) {
    // Normalising, and an older project's conversion, reach locked objects too: the lock is lifted for the writes and
    // put back, so that every object's weights keep adding up with the others'.
    const int done = db.Get<int>(OBJECT, row.object, OBJ_GEO_DONE);
    if (done) db.Put(0, OBJECT, row.object, OBJ_GEO_DONE);
    StoreWeights(scene_, row.object, mesh_, row.member, row.weight);
    if (fill_) db.Put(2, OBJECT, row.object, OBJ_GEO_FANCY_BONES);
    if (done) db.Put(done, OBJECT, row.object, OBJ_GEO_DONE);
  }
  return changed_;
}

void GeoWeightNormalizer::CollectObjects(int object) {
  if (Row(object) >= 0) return;
  objects_.push_back(object);
  for (const int child : Objects(scene_).GetGeoChildren(object)) {
    if (!Db(scene_).Count(OBJECT, child, OBJ_MESHES)) CollectObjects(child);
  }
}

void GeoWeightNormalizer::SubtractChildren(int object) {
  const int own = Row(object);
  for (const int child : Objects(scene_).GetGeoChildren(object)) {
    const int found = Row(child);
    if (own >= 0 && found >= 0) {
      ObjectWeights &parentRow = rows_[own], &childRow = rows_[found];
      for (int v = 0; v < nv_; ++v) {
        if (!childRow.member[v]) continue;
        parentRow.weight[v] = std::max(0.0f, parentRow.weight[v] - childRow.weight[v]);
        parentRow.member[v] = parentRow.weight[v] > 0;
      }
    }
    // Children outside the list are looked through: they change nothing, but their own children may be listed.
    SubtractChildren(child);
  }
}

void GeoWeightNormalizer::Balance(int v) {
  double sum = 0;
  for (ObjectWeights& row : rows_) {
    float& w = row.weight[v];
    if (!row.member[v]) w = 0;
    if (w > 0.99999f) {
      w = 1, sum += 1;
    } else if (w > 1e-5f) {
      sum += w;
    } else {
      w = 0;
    }
  }
  bool touched = false;
  if (sum > 1.00001) {
    const double e = rows_[0].weight[v];
    if (sum - 1 <= e) {
      rows_[0].weight[v] = float(e - (sum - 1));
    } else {
      rows_[0].weight[v] = 0;
      for (size_t o = 1; o < rows_.size(); ++o) rows_[o].weight[v] = float(rows_[o].weight[v] * (1 / (sum - e)));
    }
    touched = true;
  } else if (sum < 0.99999) {
    rows_[0].weight[v] = float(rows_[0].weight[v] + (1 - sum));
    touched = true;
  }
  changed_ += touched;
  for (ObjectWeights& row : rows_) row.member[v] = row.weight[v] > 0;
}

}  // namespace

int NormalizeGeoWeights(MrvI& scene, int mesh, bool fill) { return GeoWeightNormalizer(scene, mesh, fill).Run(); }

namespace {

/// Paints one object's weight at a set of vertices while the other objects of its hierarchy give way, so that the
/// weights of each vertex still add up to 1. Run reads the scene only; StoreObject writes an object's tables.
class WLCacher final : public ParallelTask {
 public:
  /// `painted` marks the vertices to paint, `weights` holds a weight for every vertex of the mesh.
  WLCacher(MrvI& scene, int object, int mesh, std::span<const uint8_t> painted, std::vector<float> weights)
      : scene_(scene), mesh_(mesh), weights_(std::move(weights)), vertexCount_(int(weights_.size())) {
    for (int v = 0; v < vertexCount_; ++v) {
      if (painted[v]) vertices_.push_back(v);
    }
    const int host = Db(scene).Get<int>(MESH, mesh, MESH_PARENT);
    for (const int o : PreOrder(scene, host >= 0 ? host : object)) {
      if (o == object) position_ = int(members_.size());
      members_.push_back({ReadWeights(scene, o, mesh, vertexCount_), std::vector<float>(vertices_.size())});
    }
    scratch_.assign(std::max(1, ParallelSlotCount()), Scratch{{}, {}, std::vector<uint8_t>(members_.size(), 0)});
  }

  /// False when the painted object is not in the hierarchy of the mesh's host.
  bool Valid() const { return position_ >= 0; }
  int PaintedCount() const { return int(vertices_.size()); }
  int ObjectCount() const { return int(members_.size()); }
  /// Whether painting changed any of the object's weights.
  bool Changed(int k) const {
    return std::ranges::any_of(scratch_, [k](const Scratch& scratch) { return scratch.changed[k] != 0; });
  }

  void Run(int first, int count, int thread) override {
    for (int index = first; index < first + count; ++index) PaintVertex(index, scratch_[thread]);
  }

  void StoreObject(int k) {
    Member& member = members_[k];
    std::vector<float> full = member.current.weight;
    for (size_t index = 0; index < vertices_.size(); ++index) full[vertices_[index]] = member.painted[index];
    std::vector<uint8_t> listed(vertexCount_);
    for (int v = 0; v < vertexCount_; ++v) listed[v] = full[v] > 0;
    SetGeoVertices(scene_, member.current.object, mesh_, listed, full);
  }

 private:
  struct Member {
    ObjectWeights current;
    /// The new weight at each painted vertex.
    std::vector<float> painted;
  };
  /// Each worker's current and new weights of the objects at a vertex, and which objects it changed.
  struct Scratch {
    std::vector<double> p, r;
    std::vector<uint8_t> changed;
  };

  void PaintVertex(int index, Scratch& scratch) {
    const int v = vertices_[index], i = position_, n = ObjectCount();
    std::vector<double>& p = scratch.p;
    std::vector<double>& r = scratch.r;
    p.resize(n);
    for (int k = 0; k < n; ++k) p[k] = members_[k].current.weight[v];
    r = p;
    const double m = std::clamp<double>(weights_[v], 0, 1);
    if (p[i] != m) {
      NormalizeShares(r);
      double s = 0;
      for (int k = 1; k < n; ++k) s += k == i ? 0 : r[k];
      double mine = m;
      if (n == 1) {
        mine = 1;
      } else if (i == 0) {
        if (s != 0) {
          for (int k = 1; k < n; ++k) r[k] *= (1 - m) / s;
        } else {
          mine = 1;
        }
      } else if (s == 0) {
        r[0] = 1 - m;
      } else if (r[0] < 1e-5) {
        for (int k = 1; k < n; ++k) r[k] *= (1 - m) / s;
      } else if (m >= r[i]) {
        if (s + m < 1) {
          r[0] = 1 - (s + m);
        } else {
          r[0] = 0;
          for (int k = 1; k < n; ++k) r[k] *= (1 - m) / s;
        }
      } else {
        // Lowering a child's share while the root holds some: the root takes what the child gives up.
        r[0] += r[i] - m;
      }
      r[i] = mine;
    }
    for (int k = 0; k < n; ++k) {
      if (float(r[k]) != float(p[k])) scratch.changed[k] = 1;
      members_[k].painted[index] = float(r[k]);
    }
  }

  MrvI& scene_;
  const int mesh_;
  const std::vector<float> weights_;
  const int vertexCount_;
  std::vector<int> vertices_;
  std::vector<Member> members_;
  int position_ = -1;
  std::vector<Scratch> scratch_;
};

}  // namespace

void PaintGeoWeights(MrvI& scene, int object, int mesh, std::span<const uint8_t> mask, std::span<const float> weights) {
  if (mesh < 0 || mesh >= Db(scene).Count(MESH)) return;
  const int n = Db(scene).Count(MESH, mesh, MESH_VTX);
  if (int(mask.size()) != n || (!weights.empty() && int(weights.size()) != n)) return;
  std::vector<float> painted =
      weights.empty() ? std::vector<float>(n, 1.0f) : std::vector<float>(weights.begin(), weights.end());
  // A vertex painted with the weight it has needs nothing; one the object has but that is not painted leaves it.
  std::vector<uint8_t> changes(mask.begin(), mask.end());
  const ObjectWeights self = ReadWeights(scene, object, mesh, n);
  if (self.fits) {
    for (int v = 0; v < n; ++v) {
      if (self.member[v] && mask[v] && painted[v] == self.weight[v]) changes[v] = 0;
      if (self.member[v] && !mask[v]) changes[v] = 1, painted[v] = 0;
    }
  }
  WLCacher cacher(scene, object, mesh, changes, std::move(painted));
  if (!cacher.Valid()) return;
  constexpr int kVerticesPerChunk = 10;
  RunParallel(cacher, cacher.PaintedCount(), kVerticesPerChunk);
  for (int k = 0; k < cacher.ObjectCount(); ++k) {
    if (cacher.Changed(k)) cacher.StoreObject(k);
  }
}

const char* ReadGeoVertexWeights(MrvI& scene, int object) {
  Scene& db = Db(scene);
  if (Objects(scene).GetObjSolveMode(object) != SOLVEMD_GEOH) return "not a GeoHTrack object";
  const std::unique_ptr<JeoNode> tree = BuildGeoHTree(scene, object);
  JeoNode* node = tree ? tree->Find(object) : nullptr;
  if (!node) return "couldn't build GeoHTrack structure";
  const int mesh = node->mesh;
  if (mesh < 0) return "no attached mesh";
  const std::string file = db.GetS(OBJECT, object, OBJ_GEO_WEIGHT_FILE);
  if (file.empty()) return "no file name";
  // The alpha plane is asked for; a file without one gives an image that says it is missing.
  const ImgPtr image = ReadImageFile(file, {.wantAlpha = 1});
  if (!image) return "couldn't read image";
  const int channel = db.Get<int>(OBJECT, object, OBJ_GEO_WEIGHT_CHANNEL);
  if (channel == 3 && !image->HasAlpha()) return "no alpha data";
  const int n = db.Count(MESH, mesh, MESH_VTX), w = image->Width(), h = image->Height();
  const auto texcos = db.List<MvPoint>(MESH, mesh, MESH_TEXC);
  std::vector<uint8_t> mask(n, 0);
  std::vector<float> weights(n, 0);
  for (int v = 0; v < n && v < int(texcos.size()); ++v) {
    const int x = std::clamp(int(std::floor(w * texcos[v].x)), 0, w - 1);
    const int y = std::clamp(int(std::floor((1 - texcos[v].y) * h)), 0, h - 1);
    uint8_t value = 0;
    if (channel == 3) {
      image->ReadAlphaSpan(x, y, 1, &value);
    } else {
      // The row holds blue, green, red: channel 0 is red.
      uint8_t bgr[3];
      image->GetRow8(x, y, 1, bgr);
      value = bgr[2 - std::clamp(channel, 0, 2)];
    }
    if (value) mask[v] = 1, weights[v] = value / 255.0f;
  }
  SetGeoVertices(scene, object, mesh, mask, weights);
  return nullptr;
}

bool ExpandGeoWeights(MrvI& scene, int object, double distance) {
  if (Objects(scene).GetObjSolveMode(object) != SOLVEMD_GEOH) return false;
  int owner = object;
  const int mesh = GetGeoMesh(scene, owner);
  if (mesh < 0 || !Objects(scene).IsGeoMeshValid(object, mesh)) return false;
  const int n = Db(scene).Count(MESH, mesh, MESH_VTX);
  const ObjectWeights row = ReadWeights(scene, object, mesh, n);
  std::vector<uint8_t> seeds(n);
  for (int v = 0; v < n; ++v) seeds[v] = row.member[v] && row.weight[v] >= 1;
  const std::vector<float> grown = SurfaceFalloff(Db(scene), mesh, seeds, float(distance));
  std::vector<uint8_t> mask(n);
  for (int v = 0; v < n && v < int(grown.size()); ++v) mask[v] = grown[v] != 0;
  PaintGeoWeights(scene, object, mesh, mask,
                  grown.size() == size_t(n) ? std::span<const float>(grown) : std::span<const float>());
  return true;
}

std::vector<GeoBoneWeight> GetGeoVertexWeights(const MrvI& scene, int mesh, int vertex) {
  const Scene& db = Db(scene);
  std::vector<GeoBoneWeight> out;
  if (mesh < 0 || mesh >= db.Count(MESH)) return out;
  const int host = db.Get<int>(MESH, mesh, MESH_PARENT);
  if (host < 0) return out;
  const int n = db.Count(MESH, mesh, MESH_VTX);
  const auto weightAt = [&](int object) -> double {
    if (vertex < 0 || vertex >= n || !Objects(scene).IsGeoMeshValid(object, mesh)) return 0;
    return GeoVertexWeight(scene, object, vertex);
  };
  const int kind = db.Get<int>(OBJECT, host, OBJ_GEO_FANCY_BONES);
  if (kind == 1) {
    // Each object follows its children's subtrees, which take their share first; it keeps what they leave of its
    // own weight. Children that take more than all are scaled to share it, and their subtree then adds up to 1, so
    // that no parent above divides them again.
    const auto blend = [&](auto& self, int object) -> double {
      const size_t subtree = out.size();
      double d = 0;
      for (const int child : Objects(scene).GetGeoChildren(object)) d += self(self, child);
      double mine = 0;
      if (d > 1) {
        for (size_t k = subtree; k < out.size(); ++k) out[k].weight = float(out[k].weight / d);
        d = 1;
      } else if (d < 1) {
        const double own = object == host ? 1 : weightAt(object);
        mine = float(std::max(own - d, 0.0));
      }
      out.push_back({object, float(mine)});
      return d + mine;
    };
    blend(blend, host);
  } else if (kind == 2) {
    std::vector<int> objects = PreOrder(scene, host);
    std::vector<double> shares;
    for (const int object : objects) shares.push_back(weightAt(object));
    NormalizeShares(shares);
    for (size_t k = 0; k < objects.size(); ++k) out.push_back({objects[k], float(shares[k])});
  } else {
    std::vector<double> shares{1};
    std::vector<int> objects = PreOrder(scene, host);
    for (size_t k = 1; k < objects.size(); ++k) {
      shares.push_back(0);
      if (FindGeoVertex(scene, objects[k], vertex) < 0 || !Objects(scene).IsGeoMeshValid(objects[k], mesh)) continue;
      const double x = weightAt(objects[k]);
      if (x == 0) continue;
      for (size_t j = 0; j < k; ++j) shares[j] *= 1 - x;
      shares[k] = x;
    }
    for (size_t k = 0; k < objects.size(); ++k) out.push_back({objects[k], float(shares[k])});
  }
  return out;
}

namespace {

/// One step of the blur brush: the weights of every object of the hierarchy at each brushed vertex move toward their
/// average over the vertex's rings on the surface, nearer rings counting more.
class JeoWeightBlur {
 public:
  JeoWeightBlur(MrvI& scene, int mesh, std::span<const uint8_t> brush, std::span<const float> falloff, double strength,
                const VertexMap& unique, const MeshEdgeTable& edges, int rings)
      : scene_(scene),
        mesh_(mesh),
        vertexCount_(Db(scene).Count(MESH, mesh, MESH_VTX)),
        brush_(brush),
        falloff_(falloff),
        strength_(strength),
        unique_(unique),
        edges_(edges),
        rings_(rings) {}

  /// Blurs and writes the weights of the brushed vertices into the scene.
  void Run() {
    const int host = Db(scene_).Get<int>(MESH, mesh_, MESH_PARENT);
    if (host < 0) return;
    for (const int object : PreOrder(scene_, host)) {
      if (Objects(scene_).IsGeoMeshValid(object, mesh_))
        rows_.push_back(ReadWeights(scene_, object, mesh_, vertexCount_));
    }
    for (int v = 0; v < vertexCount_; ++v) {
      if (brush_[v]) brushed_.push_back(v);
    }
    if (rows_.empty() || brushed_.empty()) return;
    table_.resize(rings_ + 1);
    for (int d = 0; d <= rings_; ++d) table_[d] = std::cos(d * kPi / 2 / (rings_ + 1));
    results_.assign(rows_.size(), std::vector<float>(brushed_.size()));
    scratch_.resize(std::max(1, ParallelSlotCount()));
    for (Scratch& scratch : scratch_) {
      scratch.visited.assign(unique_.from.size(), 0);
      scratch.reached.reserve(128);
    }
    RunTask();
    GMCache::DropMesh(Db(scene_), mesh_);
    for (size_t k = 0; k < rows_.size(); ++k) {
      std::vector<float> full = rows_[k].weight;
      for (size_t i = 0; i < brushed_.size(); ++i) full[brushed_[i]] = std::max(0.0f, results_[k][i]);
      std::vector<uint8_t> member(vertexCount_);
      for (int v = 0; v < vertexCount_; ++v) member[v] = full[v] > 0;
      SetGeoVertices(scene_, rows_[k].object, mesh_, member, full);
    }
  }

  /// Frees the step's weights, results and scratch.
  void Release() { rows_ = {}, brushed_ = {}, results_ = {}, scratch_ = {}; }

  /// The new weights of every object at brushed vertex `i`, with worker `worker`'s scratch.
  void BlurVertex(int i, int worker) {
    Scratch& scratch = scratch_[worker];
    const int v = brushed_[i];
    scratch.reached.clear();
    if (v < int(unique_.to.size()) && unique_.to[v] >= 0)
      CollectVertexRings(edges_, unique_.to[v], rings_, scratch.visited, scratch.reached);
    scratch.row.assign(rows_.size(), 0);
    double total = 0;
    for (const auto& [u, d] : scratch.reached) {
      const int representative = unique_.from[u];
      if (representative < 0) continue;
      for (size_t k = 0; k < rows_.size(); ++k) scratch.row[k] += table_[d] * rows_[k].weight[representative];
      total += table_[d];
    }
    const double s = falloff_[v] * strength_;
    double sum = 0;
    for (size_t k = 0; k < rows_.size(); ++k) {
      const double e = rows_[k].weight[v];
      const double average = total != 0 ? scratch.row[k] / total : e;
      double& f = scratch.row[k];
      f = e + (average - e) * s;
      if (f > 0.999999) f = 1;
      if (f < 1e-6) f = 0;
      sum += f;
    }
    for (size_t k = 0; k < rows_.size(); ++k)
      results_[k][i] = float(rows_.size() == 1 ? scratch.row[k] : sum != 0 ? scratch.row[k] / sum : 0);
  }

 private:
  /// A worker's visited set over the unique vertices, the vertices it reached with their rings, and its output row.
  struct Scratch {
    std::vector<uint8_t> visited;
    std::vector<std::pair<int, int>> reached;
    std::vector<double> row;
  };

  void RunTask();

  MrvI& scene_;
  const int mesh_, vertexCount_;
  const std::span<const uint8_t> brush_;
  const std::span<const float> falloff_;
  const double strength_;
  const VertexMap& unique_;
  const MeshEdgeTable& edges_;
  const int rings_;
  std::vector<ObjectWeights> rows_;
  std::vector<int> brushed_;
  std::vector<std::vector<float>> results_;
  /// Entry d weighs ring d: cos(d pi / 2 / (rings + 1)).
  std::vector<double> table_;
  std::vector<Scratch> scratch_;
};

class JeoWBlurVtxTask final : public ParallelTask {
 public:
  explicit JeoWBlurVtxTask(JeoWeightBlur& blur) : blur_(blur) {}
  void Run(int first, int count, int thread) override {
    for (int i = first; i < first + count; ++i) blur_.BlurVertex(i, thread);
  }

 private:
  JeoWeightBlur& blur_;
};

void JeoWeightBlur::RunTask() {
  const int m = int(brushed_.size());
  JeoWBlurVtxTask task(*this);
  RunParallel(task, m, std::max(10, m / (4 * std::max(1, GetParallelThreadCount()))));
}

}  // namespace

void BlurGeoWeights(MrvI& scene, int mesh, std::span<const uint8_t> brush, std::span<const float> falloff,
                    double strength, int rings) {
  if (mesh < 0 || mesh >= Db(scene).Count(MESH)) return;
  const int n = Db(scene).Count(MESH, mesh, MESH_VTX);
  if (Db(scene).Get<int>(MESH, mesh, MESH_PARENT) < 0 || int(brush.size()) != n || int(falloff.size()) != n) return;
  const VertexMap& unique = GetUniqueMap(Db(scene), mesh, MeshValueKind::Vertex);
  const MeshEdgeTable edges = BuildEdges(Db(scene), mesh, true, &unique);
  JeoWeightBlur blur(scene, mesh, brush, falloff, strength, unique, edges, rings);
  blur.Run();
  blur.Release();
}

GeoHierarchyWeights ReadGeoHierarchyWeights(const MrvI& scene, int mesh) {
  GeoHierarchyWeights all{mesh, {}};
  if (mesh < 0 || mesh >= Db(scene).Count(MESH)) return all;
  const int host = Db(scene).Get<int>(MESH, mesh, MESH_PARENT);
  if (host < 0) return all;
  const int n = Db(scene).Count(MESH, mesh, MESH_VTX);
  for (const int object : PreOrder(scene, host)) {
    if (Objects(scene).IsGeoMeshValid(object, mesh))
      all.objects.emplace_back(object, ReadWeights(scene, object, mesh, n).weight);
  }
  return all;
}

void WriteGeoHierarchyWeights(MrvI& scene, const GeoHierarchyWeights& weights) {
  GMCache::DropMesh(Db(scene), weights.mesh);
  for (const auto& [object, weight] : weights.objects) {
    std::vector<uint8_t> member(weight.size());
    for (size_t v = 0; v < weight.size(); ++v) member[v] = weight[v] > 0;
    SetGeoVertices(scene, object, weights.mesh, member, weight);
  }
}

bool WriteGeoWeightMap(const MrvI& scene, int mesh, const std::string& path, int width, int height) {
  const Scene& db = Db(scene);
  // The sides are the script's: held to what a texture layout can be, as the mesh's own layout is, so that no row
  // size overflows and no picture of gigabytes is asked for.
  constexpr int kLargestSide = 16384;
  if (mesh < 0 || mesh >= db.Count(MESH) || width <= 0 || height <= 0) return false;
  if (width > kLargestSide || height > kLargestSide) return false;
  const auto texcos = db.List<MvPoint>(MESH, mesh, MESH_TEXC);
  if (texcos.empty()) return false;
  const int n = db.Count(MESH, mesh, MESH_VTX);
  std::vector<Vector> colour(n);
  const int host = db.Get<int>(MESH, mesh, MESH_PARENT);
  if (host >= 0) {
    for (const int object : PreOrder(scene, host)) {
      if (!Objects(scene).IsGeoMeshValid(object, mesh)) continue;
      const int packed = db.Get<int>(OBJECT, object, OBJ_COLOR);
      const Vector rgb{(packed & 255) / 255.0, (packed >> 8 & 255) / 255.0, (packed >> 16 & 255) / 255.0};
      const ObjectWeights row = ReadWeights(scene, object, mesh, n);
      for (int v = 0; v < n; ++v) {
        if (row.member[v]) colour[v] = colour[v] + rgb * row.weight[v];
      }
    }
    for (const int v : db.List<int>(OBJECT, host, OBJ_GEO_VERTICES)) {
      if (v >= 0 && v < n) colour[v] = colour[v] * 0.35;
    }
  }
  const int rowBytes = (3 * width + 3) / 4 * 4;
  std::vector<uint8_t> pixels(size_t(rowBytes) * height, 0);
  const auto plot = [&](long x, long y, const Vector& c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* pixel = &pixels[size_t(height - 1 - y) * rowBytes + size_t(x) * 3];
    pixel[0] = uint8_t(std::lround(c.z * 255) & 255);
    pixel[1] = uint8_t(std::lround(c.y * 255) & 255);
    pixel[2] = uint8_t(std::lround(c.x * 255) & 255);
  };
  const auto at = [&](int v) {
    const MvPoint t = v >= 0 && v < int(texcos.size()) ? texcos[v] : MvPoint{};
    return MvPoint{std::floor(t.x * width), std::floor((1 - t.y) * height)};
  };
  const auto line = [&](int a, int b) {
    if (a < 0 || b < 0 || a >= n || b >= n) return;
    MvPoint p = at(a), q = at(b);
    Vector cp = colour[a], cq = colour[b];
    const bool steep = std::abs(q.y - p.y) > std::abs(q.x - p.x);
    double p0 = steep ? p.y : p.x, q0 = steep ? q.y : q.x;
    if (p0 > q0) std::swap(p, q), std::swap(cp, cq), std::swap(p0, q0);
    const long from = std::lround(p0), to = std::lround(q0);
    for (long s = from; s <= to; ++s) {
      const double t = to != from ? double(s - from) / (to - from) : 0;
      const double other = steep ? p.x + (q.x - p.x) * t : p.y + (q.y - p.y) * t;
      const Vector c = cp + (cq - cp) * t;
      if (steep) {
        plot(std::lround(other), s, c);
      } else {
        plot(s, std::lround(other), c);
      }
    }
  };
  for (const Face& face : db.List<Face>(MESH, mesh, MESH_FACE)) {
    if (face.flags & 1) line(face.v[0], face.v[1]);
    if (face.flags & 2) line(face.v[1], face.v[2]);
    if (face.flags & 4) line(face.v[0], face.v[2]);
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) return false;
  const auto put16 = [](std::vector<uint8_t>& out, uint32_t v) { out.push_back(v & 255), out.push_back(v >> 8 & 255); };
  const auto put32 = [&](std::vector<uint8_t>& out, uint32_t v) { put16(out, v & 0xFFFF), put16(out, v >> 16); };
  std::vector<uint8_t> header{'B', 'M'};
  put32(header, uint32_t(rowBytes) * height + 54);
  put32(header, 0);
  put32(header, 54);
  put32(header, 40);
  put32(header, width);
  put32(header, height);
  put16(header, 1);
  put16(header, 24);
  for (int i = 0; i < 6; ++i) put32(header, 0);
  if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size()) return false;
  for (int y = 0; y < height; ++y) {
    if (std::fwrite(&pixels[size_t(y) * rowBytes], 1, rowBytes, file.get()) != size_t(rowBytes)) return false;
  }
  return std::fflush(file.get()) == 0;
}
