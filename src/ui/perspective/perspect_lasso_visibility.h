// Which vertices of a mesh a lasso or brush can reach: where each projects in the view, and whether anything nearer
// hides it, the mesh's own front faces or a card (a plane mesh) in front of it. Built once at a press.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/base/parallel.h"
#include "engine/raster/projected_mesh.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/perspective/perspect_pemv_buffer.h"

class MrvI;
class Perspect;

struct LassoVisibility {
  /// With `verticesOnly` the mesh hides none of its own vertices: only the cards in front of them do.
  LassoVisibility(const Perspect& view, int mesh, bool verticesOnly = false);

  /// Whether the vertex projects into the view with nothing nearer in front of it, tested at its pixel.
  bool Seen(int vertex) const;
  /// The window pixel a vertex of the depth render falls in: its projection rounded to whole numbers.
  MvPoint Pixel(int vertex) const;

  /// The cards in front and then the edit mesh, rendered in turn; its arrays are the edit mesh's.
  PEMVBuffer depth;
  std::unique_ptr<ProjectedMesh> edit;
};

/// The surface lasso's vertices of a mesh: those seen inside the lasso, less those seen only on back faces (unless the
/// lasso or brush goes through or the mesh is two-sided), with the seam twins of each taken along; 0 marks a vertex
/// left out.
std::vector<int> SurfaceLassoMarks(const MrvI& scene, const LassoVisibility& seen, const Lasso& lasso, int meshIndex,
                                   bool through);

/// The GeoH lasso's vertex test: marks with 1 each vertex of the record's mesh that lies inside the lasso (by the
/// winding number about its pixel polygon), and for the surface lasso is also seen there; a mark once set stays. Each
/// worker tests a range of its own against a copy of the polygon, closed by its first point.
class ParallelJeoLassoVtxTask final : public ParallelTask {
 public:
  ParallelJeoLassoVtxTask(const LassoVisibility& record, const Lasso& lasso, std::span<uint8_t> inside, bool surface);

  void Run(int first, int count, int thread) override;
  /// Every vertex, on the parallel server in chunks of at least 1024 (about four a worker), or here without one.
  void RunOverAll();

 private:
  const LassoVisibility& record_;
  Lasso polygon_;
  std::span<uint8_t> inside_;
  bool surface_;
};

/// The surface rules for a lasso's or brush's marks over the record's mesh (0 out, anything else in): unless `through`
/// or the mesh is two-sided, a vertex seen only on faces turned away is left out; and the vertices that share a place
/// with a marked one, across a seam, are marked too. Afterwards 0 is out, 1 or 3 is marked (3 on a face turned to the
/// eye), 99 a seam twin.
void ApplySurfaceRules(const MrvI& scene, const LassoVisibility& seen, int mesh, bool through, std::vector<int>& marks);
