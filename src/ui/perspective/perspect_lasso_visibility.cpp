#include "ui/perspective/perspect_lasso_visibility.h"

#include <algorithm>
#include <cmath>

#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_topology.h"
#include "engine/raster/map3d.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"
#include "ui/perspective/perspect.h"

namespace {

// A vertex is hidden only by something nearer than this fraction of its own depth.
constexpr float kVisibleDepth = 0.99999f;
// A plane mesh's MESH_TYPENO: cards hide what lies behind them.
constexpr int kPlaneType = 2;

}  // namespace

/// Where the edit mesh's vertices lie in the view and which of them can be seen: the depth of the nearest face of the
/// edit mesh and of the cards in front of it, at every pixel. A one-sided mesh hides only with the faces turned to the
/// eye; a two-sided one with both sides of every face whose corners are all in view.
LassoVisibility::LassoVisibility(const Perspect& view, int editMesh, bool verticesOnly) : depth(view) {
  MrvI& scene = view.scene;
  const int frame = view.Frame();
  for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh) {
    if (mesh == editMesh || Db(scene).Get<int>(MESH, mesh, MESH_TYPENO) != kPlaneType || IsMeshAnimated(scene, mesh) ||
        !Db(scene).Get<int>(MESH, mesh, MESH_SHOW))
      continue;
    depth.Render(mesh, frame, false);
  }
  depth.Render(editMesh, frame, verticesOnly);
  // The modes read the edit mesh's faces and places as the view draws them.
  const std::unique_ptr<Map3D> map = view.MakeMap();
  edit = std::make_unique<ProjectedMesh>(scene, editMesh, frame, *map);
}

MvPoint LassoVisibility::Pixel(int vertex) const {
  const Vector3f& at = depth.proj[size_t(vertex)];
  return {double(std::lrint(at.x)), double(std::lrint(at.y))};
}

bool LassoVisibility::Seen(int vertex) const {
  if (!depth.IsVisible(vertex)) return false;
  const MvPoint pixel = Pixel(vertex);
  const int x = int(pixel.x), y = int(pixel.y);
  if (x < 0 || y < 0 || x >= depth.frags->Width() || y >= depth.frags->Height()) return false;
  return depth.frags->DepthAt(x, y) >= kVisibleDepth * depth.proj[size_t(vertex)].z;
}

ParallelJeoLassoVtxTask::ParallelJeoLassoVtxTask(const LassoVisibility& record, const Lasso& lasso,
                                                 std::span<uint8_t> inside, bool surface)
    : record_(record), polygon_{lasso.points, false}, inside_(inside), surface_(surface) {
  if (!polygon_.points.empty()) polygon_.points.push_back(polygon_.points.front());
}

void ParallelJeoLassoVtxTask::Run(int first, int count, int) {
  const ProjectedMesh& mesh = *record_.edit;
  const int end = std::min(first + count, int(std::min(inside_.size(), mesh.screen.size())));
  for (int v = first; v < end; ++v) {
    // The through lasso takes what is hidden too, but not what lies behind the eye, which has no place in the view.
    if (surface_ ? !record_.Seen(v) : !mesh.visible[v]) continue;
    if (polygon_.Contains({mesh.screen[v].x, mesh.screen[v].y})) inside_[v] = 1;
  }
}

void ParallelJeoLassoVtxTask::RunOverAll() {
  const int n = int(std::min(inside_.size(), record_.edit->screen.size()));
  const int threads = GetParallelThreadCount();
  RunParallel(*this, n, threads > 0 ? std::max(1024, n / (threads * 4)) : 0);
}

void ApplySurfaceRules(const MrvI& scene, const LassoVisibility& seen, int meshIndex, bool through,
                       std::vector<int>& marks) {
  const ProjectedMesh& mesh = *seen.edit;
  const int n = int(std::min(marks.size(), mesh.screen.size()));
  if (!through && !Db(scene).Get<int>(MESH, meshIndex, MESH_BACKF))
    for (size_t face = 0; face < mesh.faces.size(); ++face) {
      // A face that names a vertex the mesh lacks, as a damaged file or a script may leave one, is passed over.
      if (!FaceWithin(mesh.faces[face], size_t(n))) continue;
      for (const int v : mesh.faces[face].v) {
        if (mesh.FacesEye(int(face)) && mesh.drawn[face] && marks[v]) marks[v] = 3;
        if (!(mesh.FacesEye(int(face)) && mesh.drawn[face]) && marks[v] == 1) marks[v] = -1;
      }
    }
  const std::span<const int> twins = RepeatedVertexLoops(Db(scene), meshIndex);
  if (int(twins.size()) == n)
    for (int v = 0; v < n; ++v)
      if (marks[v] > 0 && marks[v] != 99)
        for (int twin = twins[v]; twin >= 0 && twin != v; twin = twins[twin]) marks[twin] = 99;
  for (int& mark : marks) mark = std::max(mark, 0);
}

std::vector<int> SurfaceLassoMarks(const MrvI& scene, const LassoVisibility& seen, const Lasso& lasso, int meshIndex,
                                   bool through) {
  const int n = int(seen.edit->screen.size());
  std::vector<uint8_t> inside(n, 0);
  ParallelJeoLassoVtxTask(seen, lasso, inside, true).RunOverAll();
  std::vector<int> marks(inside.begin(), inside.end());
  ApplySurfaceRules(scene, seen, meshIndex, through, marks);
  return marks;
}
