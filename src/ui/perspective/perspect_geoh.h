// What the GeoH modes share.
#pragma once

#include "core/math/transform.h"

class MrvI;
class Perspect;

/// Whether the GeoH panel is open, which shows the GeoH meshes' weights and makes a locked view's wheel track.
bool GeoHPanelOpen(const MrvI& scene);
/// Gives the base object under a GeoH object the vertices of their mesh that the object doesn't own, weighted by what
/// it leaves; an object alone on its mesh owns all of its mesh.
void AssignRemainderVertices(MrvI& scene, int object);
/// Puts a new GeoH object's pivot at the weighted centre of the vertices it owns, turned as its parent.
void PlaceNewGeoHPivot(Perspect& view, int object, int mesh);
/// The orientation of a pivot on a facet with world normal n of a mesh whose transform is `worldFromMesh`: its y axis
/// into the surface, its x axis across the mesh's z axis.
Transform SurfaceFrame(const Vector& n, const Transform& worldFromMesh, const Vector& at);
/// A placement moved onto the plane through its origin, across its axis most along the ray, where the ray meets it.
Transform OnAxisPlane(const Transform& reference, const Vector& origin, const Vector& direction);
/// "Soften weights": the selected GeoH object's weights fall off over the soften range ("g.soften_range") beyond its
/// fully weighted vertices; nothing without a selected moving object. The caller holds the transaction.
void SoftenGeoHWeights(Perspect& view);
/// A new GeoH root object made from a mesh that has no host: its pivot at the mean of the mesh's vertices, turned as
/// the mesh, which keeps its place in the world under it. A camera is no parent. Answers the object.
int CreateGeoHFromMesh(MrvI& scene, int mesh, int frame, int parent);
/// A press on a mesh that no object hosts makes a GeoH object of it (CreateGeoHFromMesh, with the rest of the mesh's
/// vertices its own), tracked at the view's frame and selected, as one step "Create new GeoH object from mesh". False,
/// with nothing done, anywhere else.
bool MakeGeoHFromHostlessMesh(Perspect& view, const MvPoint& at, int parent);
