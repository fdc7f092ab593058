// The solved scene as an Alembic archive for other 3-D applications: cameras with their placements and lenses,
// moving objects with their GeoH hierarchies, meshes and trackers. It only reads the scene.
#pragma once

#include <string>

class MrvI;

/// `options` is the exporter script's text of one-letter commands, each value in front of its letter as "$value;"
/// (an empty text takes every default). 1 when the export ran to its end; 0, with an earlier file at the path left
/// as it was, when it couldn't be written.
int AbcExportScene(MrvI& scene, const std::string& fileName, const std::string& options);
