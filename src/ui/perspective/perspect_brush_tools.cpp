// The mesh brushes: "Smudge Mesh" drags the seen vertices under a round brush with the mouse, the centre most
// (Control pushes them along the press point's ray, away or towards the eye), and "Relax Mesh" pulls the vertices under
// the brush towards the mean of their neighbours for as long as the stroke goes on. Both act on the selected mesh, or
// the mesh of the selected GeoH object; a press on another mesh selects it. A stroke is one undo step.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <numeric>

#include "core/base/parallel.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_topology.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "ui/gl/view_canvas.h"
#include "ui/perspective/perspect_lasso_visibility.h"
#include "ui/perspective/perspect_mode_tool.h"
#include "ui/perspective/perspect_modes.h"

namespace {

constexpr double kPi = 3.141592653589793;

/// 1 at the brush's centre, 0 at its edge.
double RaisedCosine(double t) { return 0.5 + 0.5 * std::cos(std::clamp(t, 0.0, 1.0) * kPi); }

int BrushedMesh(MrvI& scene) {
  const ThingPtr selection = MakeSelectionThing(scene);
  if (!selection) return -1;
  if (selection->Kind() == THING_MESH) return selection->MeshIndex();
  if (selection->Kind() == THING_OBJECT && !Objects(scene).IsCamera(selection->ObjectIndex())) {
    int holder = selection->ObjectIndex();
    return GetGeoMesh(scene, holder);
  }
  return -1;
}

/// The press, target and brush outline both brushes share.
class MeshBrushTool : public PerspectMode {
 public:
  using PerspectMode::PerspectMode;

  bool Hover(Perspect& view, const ToolEvent& move) override {
    if (InOwnMode(view)) cursor_ = move.at, view.Redraw();
    return false;
  }
  /// The circle shows during a stroke; a wheel turn between strokes flashes the view's brush outline instead.
  void Draw(const Perspect& view, ViewCanvas& canvas, bool) const override {
    if (!InOwnMode(view) || !Holding(view)) return;
    DrawBrushCircle(canvas, cursor_, Brush().radius);
  }

  /// The wheel sizes the brush by a tenth a notch, also during a stroke, which then steps at the new size.
  bool OnWheel(Perspect& view, int notches, const ToolEvent& at) override {
    if (!InOwnMode(view)) return false;
    Resize(notches);
    cursor_ = at.at;
    if (Holding(view)) {
      WheelStep(view, {ToolButton::Left, at.at, LiveEvent(view, at.at).keys});
    } else {
      FlashBrushOutline(view, at.at);
    }
    Windows(view.scene).RedrawAll();
    return true;
  }

 protected:
  virtual bool InOwnMode(const Perspect& view) const = 0;
  virtual void Resize(int notches) = 0;
  virtual void WheelStep(Perspect& view, const ToolEvent& at) { StepAt(view, at); }
  /// Finds the mesh and opens the stroke; false when the press selected another mesh or found none.
  bool Open(Perspect& view, const ToolEvent& press) {
    MrvI& scene = view.scene;
    mesh_ = BrushedMesh(scene);
    const PickHit hit = view.Pick(press.at);
    if ((hit.kind == PickClass::Mesh || hit.kind == PickClass::Vertex) && hit.item != mesh_) {
      SelectHit(view, hit, {PickClass::Mesh, PickClass::Vertex}, "Select different mesh");
      return false;
    }
    if (mesh_ < 0) return false;
    PrepareVisibility(view);
    cursor_ = press.at;
    // The stroke shows only its own circle: an outline left by a wheel turn just before goes now.
    view.brushOutline.reset();
    Db(scene).Begin();
    mark_ = Db(scene).SubStart();
    SetMoved();
    return true;
  }
  /// What the brush can reach: the blocking planes, and the mesh's own faces unless the brush goes through it.
  virtual void PrepareVisibility(const Perspect& view) {
    visibility_ = std::make_unique<LassoVisibility>(view, mesh_, Brush().through);
  }
  /// The brush test: the surface lasso of the brush circle about a window point, with its back-face rule and the seam
  /// twins taken along. Non-zero marks a brushed vertex.
  std::vector<int> BrushMarks(const Perspect& view, const MvPoint& at) const {
    Lasso circle;
    SetBrushCircle(at, circle.points, Brush().radius);
    return SurfaceLassoMarks(view.scene, *visibility_, circle, mesh_, Brush().through);
  }
  /// The brush's pull on each brushed vertex: the raised cosine of its distance from the window point.
  std::vector<double> BrushWeights(const Perspect& view, const MvPoint& at) const {
    const ProjectedMesh& projected = *visibility_->edit;
    const std::vector<int> marks = BrushMarks(view, at);
    std::vector<double> weights(projected.screen.size(), 0);
    const double radius = Brush().radius;
    for (size_t v = 0; v < weights.size() && v < marks.size(); ++v) {
      if (marks[v] <= 0) continue;
      weights[v] = RaisedCosine(std::hypot(projected.screen[v].x - at.x, projected.screen[v].y - at.y) / radius);
    }
    return weights;
  }
  /// In soft mode, the brush's pull on every vertex: whole on the brushed vertices, falling off along the surface to
  /// nothing at the soft range from them.
  std::vector<double> SoftWeights(const Perspect& view, const MvPoint& at) const {
    const std::vector<int> brushed = BrushMarks(view, at);
    std::vector<uint8_t> marks(brushed.size());
    for (size_t v = 0; v < brushed.size(); ++v) marks[v] = brushed[v] > 0;
    const std::vector<float> falloff = SurfaceFalloff(Db(view.scene), mesh_, marks, float(Brush().softRange));
    std::vector<double> weights(brushed.size(), 0);
    for (size_t v = 0; v < weights.size() && v < falloff.size(); ++v) weights[v] = RaisedCosine(1 - falloff[v]);
    return weights;
  }
  void Abort(Perspect& view) override {
    Db(view.scene).Cancel();
    if (mesh_ >= 0 && mesh_ < Db(view.scene).Count(MESH)) view.DropMeshCache(mesh_);
    visibility_.reset();
  }
  void Finish(Perspect& view, std::string_view undoName) {
    ComputeVtxBounds(Db(view.scene), mesh_);
    Db(view.scene).Accept(undoName);
    view.DropMeshCache(mesh_);
    visibility_.reset();
  }

  int mesh_ = -1, mark_ = -1;
  MvPoint cursor_{-1000, -1000};
  std::unique_ptr<LassoVisibility> visibility_;
};

class SmudgePMode final : public MeshBrushTool {
 public:
  SmudgePMode() : MeshBrushTool("Smudge Mesh") {}

 protected:
  bool InOwnMode(const Perspect& view) const override { return view.InMode("Smudge Mesh"); }
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
    if (!Open(view, press)) return false;
    start_ = press.at;
    PickBrushVertices(view);
    Windows(view.scene).RedrawAll();
    return true;
  }
  // In soft mode the wheel widens the soft range instead.
  void Resize(int notches) override {
    const double growth = std::exp(notches * kWheelGrowth);
    if (Brush().softly)
      Brush().softRange = std::clamp(Brush().softRange * growth, 1e-8, 1e8);
    else
      Brush().radius = std::clamp(Brush().radius * growth, 1.0, 1000.0);
  }
  /// The brush takes the vertices of its new size about the press.
  void WheelStep(Perspect& view, const ToolEvent& at) override {
    PickBrushVertices(view);
    StepAt(view, at);
  }
  /// The weights are those about the press; they carry the vertex's depth so that it follows the cursor.
  void PickBrushVertices(const Perspect& view) {
    weights_ = Brush().softly ? SoftWeights(view, start_) : BrushWeights(view, start_);
    const ProjectedMesh& projected = *visibility_->edit;
    const bool orthographic = view.Eye().orthographic;
    for (size_t v = 0; v < weights_.size(); ++v)
      weights_[v] *= Brush().strength / 100 * (orthographic ? 1.0 : std::abs(projected.screen[v].z));
  }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    cursor_ = move.at;
    MvPoint to = move.at;
    double g = 0;
    if (move.Control()) {
      g = (move.at.x - start_.x) - (move.at.y - start_.y);
      to = {start_.x + g, start_.y - g};
    }
    const PerspEye& eye = view.Eye();
    const Transform& worldFromEye = eye.worldFromEye;
    // The press and drag points in the eye's frame: on its z = -1 plane, or as world lengths when orthographic. The
    // orthographic rays are parallel, so their origins lie apart by the pixel offset times the view's world length a
    // pixel: the motion of the pixel offset scaled by the view's width, the same at every depth, which is why the
    // weights carry no depth there.
    const auto inEye = [&](const MvPoint& at) {
      Vector origin, direction;
      view.RayAtPixel(at, origin, direction);
      if (eye.orthographic) return UnrotateDirection(origin - worldFromEye.t, worldFromEye);
      const Vector d = UnrotateDirection(direction, worldFromEye);
      return d / -d.z;
    };
    const Vector p0 = inEye(start_), p1 = inEye(to);
    const double dx = p1.x - p0.x, dy = p1.y - p0.y;
    Vector m{dx, dy, 0};
    if (move.Control()) {
      const double length = std::hypot(dx, dy);
      const Vector along = eye.orthographic ? Vector(0, 0, -1) : Vector(p0.x, p0.y, -1);
      m = along * (g >= 0 ? length : -length);
    }
    const int frame = view.Frame();
    const Transform meshFromEye = Transform::Invert(GetMeshTransform(scene, mesh_, frame)) * worldFromEye;
    const Vector shift = meshFromEye.row[0] * m.x + meshFromEye.row[1] * m.y + meshFromEye.row[2] * m.z;
    Db(scene).SubCancel(mark_);
    view.DropMeshCache(mesh_);
    const Vector s = Db(scene).Get<Vector>(MESH, mesh_, MESH_SCALE);
    const auto unscale = [](double value, double scale) { return scale != 0 ? value / scale : 0.0; };
    for (size_t v = 0; v < weights_.size(); ++v) {
      if (weights_[v] == 0) continue;
      const Vector p = Db(scene).Get<Vector>(MESH, mesh_, MESH_VTX, int(v));
      const Vector moved{p.x * s.x + weights_[v] * shift.x, p.y * s.y + weights_[v] * shift.y,
                         p.z * s.z + weights_[v] * shift.z};
      Db(scene).Put(Vector(unscale(moved.x, s.x), unscale(moved.y, s.y), unscale(moved.z, s.z)), MESH, mesh_, MESH_VTX,
                    int(v));
    }
    // The box follows the vertices at every step, for what picks or frames the mesh during the stroke.
    ComputeVtxBounds(Db(scene), mesh_);
    return ModeRedraw::All;
  }
  AfterRelease MouseUp(Perspect& view, const ToolEvent&) override {
    Finish(view, "Smudge mesh");
    return AfterRelease::BackToPress;
  }

 private:
  std::vector<double> weights_;
  MvPoint start_{};
};

class RelaxPMode final : public MeshBrushTool {
 public:
  RelaxPMode() : MeshBrushTool("Relax Mesh") {}

 protected:
  bool InOwnMode(const Perspect& view) const override { return view.InMode("Relax Mesh"); }
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
    if (!Open(view, press)) return false;
    MrvI& scene = view.scene;
    // Vertices at one position (seams) move as one: each gets the index of its group.
    const std::span<const Vector> vertices = Db(scene).List<Vector>(MESH, mesh_, MESH_VTX);
    const int n = int(vertices.size());
    const std::span<const int> twins = RepeatedVertexLoops(Db(scene), mesh_);
    merged_.assign(n, -1);
    int groups = 0;
    for (int v = 0; v < n; ++v) {
      if (merged_[v] >= 0) continue;
      merged_[v] = groups;
      if (int(twins.size()) == n)
        for (int twin = twins[v]; twin >= 0 && twin != v; twin = twins[twin]) merged_[twin] = groups;
      ++groups;
    }
    positions_.assign(groups, {});
    for (int v = 0; v < n; ++v) positions_[merged_[v]] = vertices[v];
    // Neighbours over the drawn edges.
    neighbours_.assign(groups, {});
    for (const Face& face : Db(scene).List<Face>(MESH, mesh_, MESH_FACE))
      for (int edge = 0; edge < 3; ++edge) {
        if (!(face.flags & (1 << edge))) continue;
        const int a = merged_[face.v[edge]], b = merged_[face.v[(edge + 1) % 3]];
        if (a == b) continue;
        neighbours_[a].push_back(b);
        neighbours_[b].push_back(a);
      }
    for (std::vector<int>& list : neighbours_) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    // Each drawn edge names the face that draws it and a second face that draws it too, if any: a drawn edge with
    // no second face is an open edge, and its ends are the boundary. A vertex's faces are those its drawn edges
    // name; a face that meets it only through hidden edges is not among them.
    std::map<std::pair<int, int>, std::pair<int, int>> edgeFaces;
    const std::span<const Face> faces = Db(scene).List<Face>(MESH, mesh_, MESH_FACE);
    faceList_.assign(faces.begin(), faces.end());
    for (size_t f = 0; f < faces.size(); ++f)
      for (int edge = 0; edge < 3; ++edge) {
        if (!(faces[f].flags & (1 << edge))) continue;
        const int a = merged_[faces[f].v[edge]], b = merged_[faces[f].v[(edge + 1) % 3]];
        if (a == b) continue;
        const auto [at, fresh] = edgeFaces.try_emplace({std::min(a, b), std::max(a, b)}, int(f), -1);
        if (!fresh && at->second.second < 0) at->second.second = int(f);
      }
    boundary_.assign(groups, 0);
    facesOf_.assign(groups, {});
    for (const auto& [edge, named] : edgeFaces) {
      if (named.second < 0) boundary_[edge.first] = boundary_[edge.second] = 1;
      for (const int end : {edge.first, edge.second}) {
        facesOf_[end].push_back(named.first);
        if (named.second >= 0) facesOf_[end].push_back(named.second);
      }
    }
    // Normals are kept only when the mesh has one for each vertex.
    const std::span<const Vector> normals = Db(scene).List<Vector>(MESH, mesh_, MESH_NORMAL);
    normals_.assign(normals.begin(), normals.end());
    if (int(normals_.size()) != n) normals_.clear();
    last_ = view.brushClock();
    StartStepTimer(view);
    // A first step at the press: the brush test and the positions there, shown in every view.
    StepAt(view, press);
    return true;
  }
  // The relax brush has no upper or lower limit on the wheel.
  void Resize(int notches) override { Brush().radius *= std::exp(notches * kWheelGrowth); }
  /// Relaxing goes on while the button is held and the mouse stands still.
  void OnTimer(Perspect& view, int id) override {
    if (id == kBrushStepTimer && Holding(view) && visibility_) StepAt(view, LiveEvent(view, cursor_));
  }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    cursor_ = move.at;
    const auto now = view.brushClock();
    const double dt = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    // With updating on, the mesh is seen again now and then as it changes under the brush.
    if (Brush().updating && std::chrono::duration<double>(now - seen_).count() >= PrefDouble(Pref::airUpdate))
      PrepareVisibility(view);
    const double k = Brush().strength * 0.01 * 2 * dt * std::pow(10.0, Brush().flow - 1);
    const std::vector<double> brushed = Brush().softly ? SoftWeights(view, move.at) : BrushWeights(view, move.at);
    weights_.assign(positions_.size(), 0);
    for (size_t v = 0; v < brushed.size(); ++v)
      // A step takes a vertex at most all the way to its rings' mean, however long the step.
      if (brushed[v] > 0) weights_[merged_[v]] = std::min(1.0, brushed[v] * k);
    next_ = positions_;
    ParallelRelaxStepTask(*this).RunOver(int(positions_.size()));
    for (size_t a = 0; a < positions_.size(); ++a)
      if (weights_[a] != 0) positions_[a] = next_[a];
    if (!normals_.empty()) ParallelRelaxNrmStepTask(*this).RunOver(int(merged_.size()));
    Db(scene).SubCancel(mark_);
    view.DropMeshCache(mesh_);
    std::vector<Vector> vertices(merged_.size());
    for (size_t v = 0; v < merged_.size(); ++v) vertices[v] = positions_[merged_[v]];
    Db(scene).PutList(vertices, MESH, mesh_, MESH_VTX);
    if (!normals_.empty()) Db(scene).PutList(normals_, MESH, mesh_, MESH_NORMAL);
    return ModeRedraw::All;
  }
  AfterRelease MouseUp(Perspect& view, const ToolEvent&) override {
    Finish(view, "Relax Mesh");
    return AfterRelease::BackToPress;
  }
  /// The record, stamped with the time it was made.
  void PrepareVisibility(const Perspect& view) override {
    MeshBrushTool::PrepareVisibility(view);
    seen_ = view.brushClock();
  }

 private:
  /// A worker's own marks and list, cleared again after each vertex, so that a step costs what the rings hold.
  struct Scratch {
    std::vector<char> marks;
    std::vector<int> list;
  };

  /// A merged vertex's next position: its blend with the mean of its kernel's rings, ring j weighted 1/j. Reads the
  /// positions and writes only its own next position.
  void RelaxVertex(int a, Scratch& scratch) {
    if (neighbours_[a].empty() || (Brush().lockBoundary && boundary_[a])) {
      next_[a] = positions_[a];
      return;
    }
    scratch.marks.resize(positions_.size(), 0);
    scratch.list.assign(1, a);
    scratch.marks[a] = 1;
    Vector sum;
    double total = 0;
    size_t ringStart = 0;
    for (int j = 1; j <= Brush().kernel; ++j) {
      const size_t ringEnd = scratch.list.size();
      for (size_t i = ringStart; i < ringEnd; ++i)
        for (const int e : neighbours_[scratch.list[i]]) {
          if (scratch.marks[e]) continue;
          scratch.marks[e] = 1;
          scratch.list.push_back(e);
          sum += positions_[e] / double(j);
          total += 1.0f / float(j);
        }
      ringStart = ringEnd;
    }
    for (const int e : scratch.list) scratch.marks[e] = 0;
    const Vector mean = total != 0 ? sum / total : sum * 0.0;
    const double w = weights_[a];
    next_[a] = mean * w + positions_[a] * (1 - w);
  }

  /// A brushed vertex's unit normal: the normalised sum of the unit normals of the faces round it, each once, from
  /// the relaxed positions; zero where they cancel. Writes only that vertex's normal.
  void RelaxVertexNormal(int v, Scratch& scratch) {
    const int a = merged_[v];
    if (weights_[a] == 0 || neighbours_[a].empty()) return;
    scratch.marks.resize(faceList_.size(), 0);
    scratch.list.clear();
    Vector sum;
    for (const int f : facesOf_[a]) {
      if (scratch.marks[f]) continue;
      scratch.marks[f] = 1;
      scratch.list.push_back(f);
      const Face& face = faceList_[f];
      const Vector p0 = positions_[merged_[face.v[0]]], p1 = positions_[merged_[face.v[1]]],
                   p2 = positions_[merged_[face.v[2]]];
      const Vector n = Cross(p1 - p0, p2 - p0);
      if (const double length = Length(n); length > 0) sum += n / length;
    }
    for (const int f : scratch.list) scratch.marks[f] = 0;
    const double length = Length(sum);
    normals_[v] = length > 0 ? sum / length : Vector();
  }

  void RelaxVertexIfBrushed(int a, Scratch& scratch) {
    if (weights_[a] != 0) RelaxVertex(a, scratch);
  }

  /// Runs a member over a range of items on the parallel server, one scratch record for each worker; in chunks of
  /// at least 32, about four for each worker, or here without a server.
  template <void (RelaxPMode::*kStep)(int, Scratch&)>
  class RelaxTask : public ParallelTask {
   public:
    explicit RelaxTask(RelaxPMode& mode) : mode_(mode), scratch_(std::max(ParallelSlotCount(), 1)) {}
    void Run(int first, int count, int worker) override {
      Scratch& scratch = scratch_[size_t(worker) % scratch_.size()];
      for (int item = first; item < first + count; ++item) (mode_.*kStep)(item, scratch);
    }
    void RunOver(int count) {
      const int threads = GetParallelThreadCount();
      RunParallel(*this, count, threads > 0 ? std::max(32, int(mode_.positions_.size()) / (threads * 4)) : 0);
    }

   private:
    RelaxPMode& mode_;
    std::vector<Scratch> scratch_;
  };
  /// `RelaxVertex` over the merged vertices; a vertex without weight keeps its place.
  struct ParallelRelaxStepTask final : RelaxTask<&RelaxPMode::RelaxVertexIfBrushed> {
    using RelaxTask::RelaxTask;
  };
  /// `RelaxVertexNormal` over the vertices.
  struct ParallelRelaxNrmStepTask final : RelaxTask<&RelaxPMode::RelaxVertexNormal> {
    using RelaxTask::RelaxTask;
  };

  std::vector<int> merged_;
  std::vector<Vector> positions_, next_;
  std::vector<double> weights_;  ///< of the merged vertices, this step
  std::vector<std::vector<int>> neighbours_;
  std::vector<std::vector<int>> facesOf_;
  std::vector<char> boundary_;
  std::vector<Vector> normals_;
  std::vector<Face> faceList_;
  std::chrono::steady_clock::time_point seen_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

std::unique_ptr<PerspectTool> MakeSmudgeTool() { return std::make_unique<SmudgePMode>(); }
std::unique_ptr<PerspectTool> MakeRelaxTool() { return std::make_unique<RelaxPMode>(); }
