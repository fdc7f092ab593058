// Questions about an object's place in a GeoH hierarchy.
#pragma once

class MrvI;

/// Whether the object's GeoH parent chain reaches `ancestor` (the object itself does not count).
bool GeoHDescends(const MrvI& scene, int object, int ancestor);
/// Whether the object or one of its GeoH ancestors is solved live, which moves it every frame: it has no path to show.
bool UnderLiveSolve(const MrvI& scene, int object);
