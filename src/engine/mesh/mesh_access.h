// Meshes as items of the scene: making, deleting, placing and selecting them. Their relations to objects and trackers,
// and cloning, are members of MrvI. The setters of placement and scale refuse a locked mesh, with the usual warning.
//
// A stored vertex v stands in the world at worldFromMesh * (v * MESH_SCALE, by component), where worldFromMesh is
// GetMeshTransform at the frame.
#pragma once

#include <string>

#include "core/math/color.h"
#include "engine/lens/anamorphic.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/primitives.h"

class MrvI;

/// Empty, and named "Unknown".
int NewMesh(MrvI& scene);
/// A built-in shape at its default counts and unit size, named after its kind.
int NewShapeMesh(MrvI& scene, MeshKind kind);
/// Later meshes move down one index.
void DeleteMesh(MrvI& scene, int mesh);
void DeleteSelectedMeshes(MrvI& scene);

/// Parts of SetTextureDefaults.
inline constexpr int kTextureSettings = 1, kTextureTiltLimit = 2, kTextureCompact = 4;
void SetTextureDefaults(Scene& scene, int mesh, int parts = ~0);
/// The file the texture is read from or extracted to, and the options of its format. Neither consults the lock.
void SetTextureFile(Scene& scene, int mesh, std::string_view file);
void SetTextureCompression(Scene& scene, int mesh, std::string_view options);
std::span<const uint8_t> GetTextureBlob(const Scene& scene, int mesh);
std::span<const uint8_t> GetCompactBlob(const Scene& scene, int mesh);
bool HasTexture(const Scene& scene, int mesh);
/// Drops the extracted texture, the shadow map and the per-texel alpha data; the settings stay.
void ClearMeshTexture(Scene& scene, int mesh);

bool IsMeshSelected(const Scene& scene, int mesh);
/// Selected and drawn in the selection colour: not while the texture panel hides the selection.
bool DrawnAsSelected(const MrvI& scene, int mesh);
/// Ends any single-item selection.
void SelectMesh(Scene& scene, int mesh, bool select = true);
void InvertMeshSelection(Scene& scene);

/// World from mesh: its own transform, moved by the tracker it follows, then carried by its host.
Transform GetMeshTransform(const MrvI& scene, int mesh, int frame);
/// World from stored vertices: the same with the mesh's scale applied first.
Transform GetScaledMeshTransform(const MrvI& scene, int mesh, int frame);
/// Without the host; the identity for a negative frame.
Transform GetMeshTrackerTransform(const MrvI& scene, int mesh, int frame);
/// Stores the own transform that gives this world-from-mesh transform at the frame.
void SetMeshTransform(MrvI& scene, int mesh, int frame, const Transform& worldFromMesh);
void SetMeshOwnTransform(MrvI& scene, int mesh, const Transform& transform);
void SetMeshScale(MrvI& scene, int mesh, const Vector& scale);

Vector GetVertexWorld(const MrvI& scene, int mesh, int vertex, int frame);
/// Leaves the bounds to the caller.
void SetVertexWorld(MrvI& scene, int mesh, int vertex, const Vector& world, int frame);
/// Of the placed vertices, taken through one more transform.
MeshBounds GetPlacedBounds(const MrvI& scene, int mesh, int frame, const Transform& then = {});

/// For placed points of the mesh: with its scale already applied, or `withScale` not yet. `first` applies before all.
/// Inactive for a far mesh and for camera -1.
ADCompensation SetupADCompensation(const MrvI& scene, int camera, int mesh, int frame, bool withScale = false,
                                   const Transform& first = {});

/// Whether it has a vertex cache or is deformed by its host's GeoH hierarchy.
bool IsMeshAnimated(const MrvI& scene, int mesh);
/// The object that carries the mesh; -1 for none, and for a mesh or host index that is not in the scene.
int MeshHost(const MrvI& scene, int mesh);
/// Its host has a GeoH child without meshes of its own, which bends it. False for a mesh without host.
bool IsMeshDeformed(const MrvI& scene, int mesh);
/// It is pinned to a tracker that is solved with a position of its own on every frame.
bool HasAnimatedParentTracker(const MrvI& scene, int mesh);

/// Records the file that the mesh came from; the note is the present time unless given.
void SetMeshSource(Scene& scene, int mesh, std::string_view file, const std::optional<std::string>& note = {});
/// The file and the note that SetMeshSource recorded; empty texts for a mesh made here.
struct MeshSource {
  std::string file, note;
};
MeshSource GetMeshSource(const Scene& scene, int mesh);

/// The illumination tracks are those of MrvI::GetIllumination at this address.
inline Address MeshIllumination(int mesh) { return {MESH, mesh, MESH_ILLUM}; }
/// Each channel at the frame, never below 0.
Vector GetMeshIllumination(const MrvI& scene, int mesh, int frame);
void SetMeshIlluminationKey(MrvI& scene, int mesh, int frame, const Vector& rgb);
/// Whether any channel has a key.
bool IsMeshIlluminated(const MrvI& scene, int mesh);
/// Deletes every key of every channel.
void ClearMeshIllumination(MrvI& scene, int mesh);
/// The illumination where that has keys, else the mesh's colour.
PackedColor GetMeshDrawColor(const MrvI& scene, int mesh, int frame);
/// -1 for none.
int GetIllumShot(const MrvI& scene, int mesh);
void SetIllumShot(MrvI& scene, int mesh, int shot);

std::string GetMeshTipText(const MrvI& scene, int mesh);
