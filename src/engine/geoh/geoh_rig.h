// The rig of a GeoH hierarchy: which vertices of its mesh each object drives, and how strongly.
//
// An object's vertex tables (OBJ_GEO_VERTICES, OBJ_GEO_WEIGHTS, OBJ_GEO_FACES) hold vertex numbers of one mesh, the
// confirmed mesh (OBJ_GEO_CONFIRM_MESH and its vertex and face counts). Every user asks IsGeoMeshValid before it
// reads a vertex number. The objects that deform a mesh are its host and the host's GeoH descendants that have no mesh
// of their own; with the additive deformer their weights at a vertex add up to 1, the host taking what is left.
//
// None of these opens an undo transaction: the caller does.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/math/vector.h"

class MrvI;

/// One object's share of a vertex.
struct GeoBoneWeight {
  int object = -1;
  float weight = 0;
};

/// Rebuilds an object's tables for a mesh. With a mask (a byte per vertex, non-zero selected) the selected vertices
/// become the object's, with `weights` (a float per vertex) or, without, weight 1; without a mask only the face list
/// is rebuilt from the vertices listed. False, with nothing written, when the object is done (with the locked warning)
/// or the mask, weights or the listed vertices don't fit the mesh's vertex count.
bool SetGeoVertices(MrvI& scene, int object, int mesh, std::span<const uint8_t> mask = {},
                    std::span<const float> weights = {});
/// The position of the vertex in the object's list, or -1 with the place it would go in `insertAt`.
int FindGeoVertex(const MrvI& scene, int object, int vertex, int* insertAt = nullptr);
/// The weight at a position of the object's weight list.
float GetGeoVertexWeight(const MrvI& scene, int object, int position);
/// The weight of a vertex: 0 when the object doesn't list it, 1 when it has no weight list.
float GeoVertexWeight(const MrvI& scene, int object, int vertex);
/// Lists the vertex with the weight, or takes it out for a weight of 0. False when refused or out of range.
bool SetGeoVertexWeight(MrvI& scene, int object, int vertex, float weight);
void ClearGeoVertices(MrvI& scene, int object);
void ClearGeoFaces(MrvI& scene, int object);
/// The weight-map file and, as text, the time it was last changed.
void SetGeoWeightMapFile(MrvI& scene, int object, std::string_view path);
/// "%Y-%m-%dT%H:%M:%S" in local time, then the same in GMT in brackets.
std::string GeoWeightStamp(long long secondsSinceEpoch);
/// The mesh the tables were made for, when they still fit it; else -1.
int GetGeoConfirmMesh(const MrvI& scene, int object);
/// The mesh an object works on: its confirmed mesh, else the first shown mesh of it or its nearest ancestor with one.
/// `object` is left at the object where the mesh was found (-1 when none was).
int GetGeoMesh(const MrvI& scene, int& object);
/// The weighted centre of the driven vertices, in the mesh's scaled vertex coordinates at the frame.
Vector GetGeoCOG(MrvI& scene, int object, int frame);

/// Whether it is drawn as a GeoH mesh: its host is a GeoH object, or it is deformed (IsMeshDeformed, engine/mesh).
bool IsMeshGeoDriven(const MrvI& scene, int mesh);
/// Deformed, by a hierarchy in live preview.
bool IsMeshLiveDeformed(const MrvI& scene, int mesh);

/// Weights from the rest pose of the hierarchy's bones, spread over `rings` rings of the surface.
void AutoWeightGeoVertices(MrvI& scene, int mesh, int rings);
/// Makes every vertex's weights add up to 1; with `fill` the host first takes everything its descendants don't.
/// Returns the number of vertices changed, or -1 when the mesh has no host or fewer than two objects drive it.
int NormalizeGeoWeights(MrvI& scene, int mesh, bool fill);
/// Paints a weight on the masked vertices (null weights: 1), the other objects of the hierarchy giving way.
void PaintGeoWeights(MrvI& scene, int object, int mesh, std::span<const uint8_t> mask, std::span<const float> weights);
/// Reads the object's weights from its weight-map image; null on success, else the reason.
const char* ReadGeoVertexWeights(MrvI& scene, int object);
/// Grows the fully weighted vertices outward over the surface. False when the object has no mesh it fits.
bool ExpandGeoWeights(MrvI& scene, int object, double distance);
/// The objects acting on a vertex, with their effective weights under the host's deformer.
std::vector<GeoBoneWeight> GetGeoVertexWeights(const MrvI& scene, int mesh, int vertex);
/// A picture of the texture layout whose edges take the mixed colours of the objects owning their ends (24-bit BMP).
bool WriteGeoWeightMap(const MrvI& scene, int mesh, const std::string& path, int width, int height);
/// Smooths the weights of every object of the hierarchy under a brush toward each vertex's neighbourhood.
void BlurGeoWeights(MrvI& scene, int mesh, std::span<const uint8_t> brush, std::span<const float> falloff,
                    double strength, int rings);
/// The weights of every object of a mesh's hierarchy at each of its vertices (0 where an object has none), so that a
/// stroke can take back its records and write what it reached as one set.
struct GeoHierarchyWeights {
  int mesh = -1;
  std::vector<std::pair<int, std::vector<float>>> objects;
};
GeoHierarchyWeights ReadGeoHierarchyWeights(const MrvI& scene, int mesh);
void WriteGeoHierarchyWeights(MrvI& scene, const GeoHierarchyWeights& weights);
/// Carries the hierarchy's weights from one mesh to another by position, and hands it the placement and the host.
/// A limit of 0 takes a small fraction of the old mesh's size.
void GeoHReplace(MrvI& scene, int oldMesh, int newMesh, double limit);
