// Drawing meshes in software, and finding the one under a click. Each function sets `map` up as it needs.
#pragma once

#include <optional>

#include "engine/raster/frag_buffer.h"
#include "engine/raster/map3d.h"

inline constexpr uint32_t kOpaqueBits = 0xFF000000;

/// Shaded faces, which hide each other and those of earlier meshes. `outlined` adds their shown edges. With `blend` the
/// faces are laid over what lies behind them by their alpha and hide nothing drawn later, as a transparent mesh is
/// drawn after the opaque ones, the farthest first.
void RenderMeshSolid(MrvI& scene, int mesh, int frame, Map3D& map, FragBuffer& buffer, bool outlined = false,
                     uint32_t alphaBits = kOpaqueBits, bool blend = false);
/// Edges and the dots of vertices, over all that is drawn already.
void RenderMeshWire(MrvI& scene, int mesh, int frame, Map3D& map, FragBuffer& buffer, uint32_t alphaBits = kOpaqueBits);
/// A viewport's software wireframe through its projector: the edges and dots of RenderMeshWire in the selection or draw
/// colour, opaque, then the big dots of the selected vertices when this is the mesh being edited.
void RenderMeshVptWire(MrvI& scene, int mesh, int frame, Map3D& map, FragBuffer& buffer);
/// Only the depths of its faces, for telling what is hidden.
void RenderMeshDepth(MrvI& scene, int mesh, int frame, Map3D& map, FragBuffer& buffer);

enum class MeshDisplay { Wire, Solid, Toon };
/// What a camera view's VIEW_ flags ask for.
MeshDisplay MeshDisplayOf(int viewFlags);

/// The shown mesh at a click: the nearest of solid ones; otherwise the first, selected ones before the others.
/// In a viewport every mesh is tried by the viewport's wireframe test, whatever `display` says.
std::optional<int> HitTestMeshes(MrvI& scene, int frame, IPoint click, Map3D& map, MeshDisplay display,
                                 bool viewport = false);
/// The depth of the nearest face or shown vertex there.
std::optional<double> HitTestMeshSolid(MrvI& scene, int mesh, int frame, IPoint click, Map3D& map);
/// Whether the click is on a drawn edge or a shown vertex.
bool HitTestMeshWire(MrvI& scene, int mesh, int frame, IPoint click, Map3D& map, bool outlineOnly = false);
/// Whether the click falls on the mesh's outline, or on its wireframe when it shows its vertices.
bool HitTestMeshToon(MrvI& scene, int mesh, int frame, IPoint click, Map3D& map);
/// A viewport's test: its shown edges and dots, after a pre-test of the projected box grown by 6 pixels.
bool HitTestMeshVpt(MrvI& scene, int mesh, int frame, IPoint click, Map3D& map);
