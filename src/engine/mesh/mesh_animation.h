// What meshes need from the features that deform, animate and texture them. Those features build on this folder, and
// define these functions.
#pragma once

#include <span>

#include "core/math/vector.h"

class MrvI;
class Scene;

/// Moves scaled vertex positions as the mesh's GeoH hierarchy does at a frame.
void DeformMeshVertices(MrvI& scene, int mesh, int frame, std::span<Vector> positions);
void DeformMeshVertices(MrvI& scene, int mesh, int frame, std::span<Vector3f> positions);
/// Keeps the vertex weights of a host's hierarchy in step with a mesh's new numbering, in which -1 means deleted.
void RenumberGeoVertices(Scene& scene, int host, int mesh, std::span<const int> newIndex);
/// After vertices were added at the end and faces rebuilt, the tables that fitted the mesh before keep their vertices
/// and weights, and fit it again.
void KeepGeoVerticesAfterGrowth(Scene& scene, int host, int mesh, int oldVertices, int oldFaces);

/// Fills scaled positions from the mesh's vertex-cache file. False when that can't be read.
bool ReadVertexCache(MrvI& scene, int mesh, int frame, std::span<Vector> positions);
/// The same in single precision, scaled in single precision, for positions that are only drawn.
bool ReadVertexCache(MrvI& scene, int mesh, int frame, std::span<Vector3f> positions);

/// Loads the image that the mesh's texture file name gives as its texture; `report` records the reading in the usage
/// log. False, with the scene unchanged, when it can't.
bool ReadMeshTexture(MrvI& scene, int mesh, bool report = true);
