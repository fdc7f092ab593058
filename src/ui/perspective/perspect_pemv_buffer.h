// The perspective view's software visibility render for its mesh modes: where each vertex of a mesh lands in the
// view, which vertices and faces the camera sees, and the depth of every mesh rendered since the buffer was made.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/vector.h"
#include "engine/raster/frag_buffer.h"

class Perspect;

struct PEMVBuffer {
  explicit PEMVBuffer(const Perspect& view) : view(view) {}

  /// Projects mesh `mesh` at `frame`; unless `verticesOnly`, marks its front faces and adds its faces to the depth,
  /// which keeps what earlier renders put there. The arrays describe this mesh afterwards.
  void Render(int mesh, int frame, bool verticesOnly);

  /// False for a vertex the mesh lacks, as a damaged face may name.
  bool IsVisible(int vertex) const {
    return vertex >= 0 && size_t(vertex) < proj.size() && (visible[size_t(vertex) / 8] >> (vertex % 8) & 1);
  }
  bool IsFront(int face) const { return front[size_t(face) / 8] >> (face % 8) & 1; }

  const Perspect& view;
  int width = 0, height = 0;
  /// Made, and cleared, at the first render.
  std::unique_ptr<FragBuffer> frags;
  /// Per vertex: x and y pixel and depth; camera-space position; a bit each.
  std::vector<Vector3f> proj, cam;
  std::vector<uint8_t> visible;
  /// A bit per face turned to the eye, with all its corners visible.
  std::vector<uint8_t> front;
};
