// Selecting, deleting and subdividing a mesh's vertices and faces. None of these consults the mesh's lock.
#pragma once

#include "engine/mesh/mesh_geometry.h"

// A selection is stored twice: as ascending indices, and as a flag for each element.
std::span<const int> SelectedVertices(const Scene& scene, int mesh);
bool GetVtxSelect(const Scene& scene, int mesh, int vertex);
void SetVtxSelect(Scene& scene, int mesh, int vertex, bool select);
/// Replaces the selection; the indices may be in any order, with repeats.
void SetVtxSelection(Scene& scene, int mesh, std::vector<int> vertices);
/// Lowers the flags of the selected vertices and empties the list; the flag list keeps its length.
void ClearVtxSelect(Scene& scene, int mesh);

std::span<const int> SelectedFaces(const Scene& scene, int mesh);
bool GetFaceSelect(const Scene& scene, int mesh, int face);
void SetFaceSelect(Scene& scene, int mesh, int face, bool select);
void SetFaceSelection(Scene& scene, int mesh, std::vector<int> faces);
void ClearFaceSelect(Scene& scene, int mesh);
/// Before the faces are replaced: empties the face selection and takes out the face flags, one for each face.
void DropFaceSelection(Scene& scene, int mesh);
/// Selects just the faces whose three vertices are selected, and counts them.
int SelectFacesFromVertices(Scene& scene, int mesh);

/// Later faces, their flags and the selection move down one.
void DeleteFace(Scene& scene, int mesh, int face);
/// Takes the vertex's entry out of the vertices and of each per-vertex list that follows them. Faces, links and
/// selections are the caller's to renumber.
void DeleteVertex(Scene& scene, int mesh, int vertex);
void DeleteSelectedFaces(Scene& scene, int mesh);
/// With the faces that use them. Links follow the new numbering, and both selections are emptied.
void DeleteSelectedVertices(Scene& scene, int mesh);
/// Empties both selections even when every vertex is used.
void DeleteUnusedVertices(Scene& scene, int mesh);
// A new numbering of the vertices gives each old vertex its new index, or -1 when it goes; kept vertices keep their
// order.
/// Rebuilds one list with an entry for each vertex as `newCount` entries, each kept entry at its new index.
void CompactVertexList(Scene& scene, int mesh, int attribute, int newCount, std::span<const int> newIndex);
/// Renumbers the vertex links and triangle links, deleting those that lose a vertex.
void RemapVertexLinks(Scene& scene, int mesh, std::span<const int> newIndex);

/// Splits each selected face at its centre, and selects the new vertices.
void SubdivideFacets(Scene& scene, int mesh);
/// Splits each edge whose ends are both selected, and selects the new vertices.
void SubdivideEdges(Scene& scene, int mesh);

/// Appends a vertex whose position, normal, texture coordinate and colour mix those of others. Returns its index.
int AddMixedVertex(MeshGeometry& geometry, std::span<const int> vertices, std::span<const double> weights);

/// Adds the Delaunay triangles of the selected vertices as a view sees them, looking along its z axis. With no
/// selection, those of all vertices replace the faces. `viewFromMesh` applies after the mesh's scale.
void TriangulateMesh(Scene& scene, int mesh, const Transform& viewFromMesh);
/// Removes the faces around the selected vertices and triangulates the hole. The selected vertices that those faces
/// used stay, selected, and used by no face. When no face uses a selected vertex the faces stay as they are.
void RemoveAndRepair(Scene& scene, int mesh, const Transform& viewFromMesh);

/// Counter-clockwise triangles of indices into `points`. Of points that nearly coincide only the first is used.
std::vector<std::array<int, 3>> DelaunayTriangles(std::span<const MvPoint> points);

// The strokes painted into a mesh's texture.
void DeleteAllStrokes(Scene& scene, int mesh);
void DeleteStroke(Scene& scene, int mesh, int stroke);
/// Extends the last stroke, which must exist, and returns its index.
int AddStrokePoint(Scene& scene, int mesh, const MvPoint& point);
