// Which vertices of a mesh a lasso or brush can reach: where each projects in the view, and whether anything nearer
// hides it, the mesh's own front faces or a card (a plane mesh) in front of it. Built once at a press.
#pragma once

#include <memory>

#include "engine/raster/projected_mesh.h"
#include "ui/perspective/perspect_pemv_buffer.h"

class Perspect;

struct LassoVisibility {
  LassoVisibility(const Perspect& view, int mesh);

  /// Whether the vertex projects into the view with nothing nearer in front of it.
  bool Seen(int vertex) const;

  /// The cards in front and then the edit mesh, rendered in turn; its arrays are the edit mesh's.
  PEMVBuffer depth;
  std::unique_ptr<ProjectedMesh> edit;
};
