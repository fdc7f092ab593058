// What the GeoH modes share.
#pragma once

class MrvI;
class Perspect;

/// Whether the GeoH panel is open, which shows the GeoH meshes' weights and makes a locked view's wheel track.
bool GeoHPanelOpen(const MrvI& scene);
/// Gives the base object under a GeoH object the vertices of their mesh that the object doesn't own, weighted by what
/// it leaves; an object alone on its mesh owns all of its mesh.
void AssignRemainderVertices(MrvI& scene, int object);
/// Puts a new GeoH object's pivot at the weighted centre of the vertices it owns, turned as its parent.
void PlaceNewGeoHPivot(Perspect& view, int object, int mesh);
