#include "ui/perspective/perspect_lasso_visibility.h"

#include <algorithm>
#include <cmath>

#include "engine/mesh/mesh_access.h"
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
LassoVisibility::LassoVisibility(const Perspect& view, int editMesh) {
  MrvI& scene = view.scene;
  const int frame = view.Frame();
  depth.Clear(std::max(view.Eye().width, 1), std::max(view.Eye().height, 1));
  const std::unique_ptr<Map3D> map = view.MakeMap();
  const auto draw = [&](const ProjectedMesh& projected) {
    for (size_t face = 0; face < projected.faces.size(); ++face) {
      if (!projected.drawn[face]) continue;
      const auto corner = [&](int v) {
        const Vector3f s = projected.screen[v];
        return FragPoint{int(std::lrint(s.x)), int(std::lrint(s.y)), s.z};
      };
      const auto [a, b, c] = projected.faces[face].v;
      depth.AddTriangle(corner(a), corner(b), corner(c), {0, FRAG_ZONLY, 0});
    }
  };
  for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh) {
    if (mesh == editMesh || Db(scene).Get<int>(MESH, mesh, MESH_TYPENO) != kPlaneType || IsMeshAnimated(scene, mesh) ||
        !Db(scene).Get<int>(MESH, mesh, MESH_SHOW))
      continue;
    draw(ProjectedMesh(scene, mesh, frame, *map));
  }
  edit = std::make_unique<ProjectedMesh>(scene, editMesh, frame, *map);
  draw(*edit);
  depth.Render();
}

bool LassoVisibility::Seen(int vertex) const {
  if (!edit->visible[vertex]) return false;
  const IPoint p = edit->Pixel(vertex);
  if (p.x < 0 || p.y < 0 || p.x >= depth.Width() || p.y >= depth.Height()) return false;
  return depth.DepthAt(p.x, p.y) >= kVisibleDepth * edit->screen[vertex].z;
}
