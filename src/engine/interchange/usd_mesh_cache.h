// Animated USD meshes become a static mesh (the first shape) and a ".pc2" vertex cache holding every vertex on every
// frame, in the stage's own axes and units; the mesh record names the file and its axis so that the import attaches
// it. Changing faces drop the animation, a changing vertex count abandons the file, each with a warning.
#pragma once

#include <string>

#include "engine/interchange/scene_import_log.h"
#include "engine/interchange/shared_scene.h"
#include "engine/interchange/usd/usd_layer.h"
#include "engine/interchange/usd_scene_import.h"

/// The folder joined with the base, the prim path with each "/" as "_", and ".pc2": "walk" and /Root/Body/Skin give
/// "walk_Root_Body_Skin.pc2"; an empty base drops the leading "_".
std::string VertexCacheFilePath(const std::string& folder, const std::string& base, const std::string& primPath);

/// Writes the mesh prim's point animation when `options.writeVertexCaches` is set and it has two or more samples a
/// whole frame apart; on success the record's cache path and axis code are set. `upAxis` is the stage's code.
void WriteUSDVertexCache(const UsdPrim& prim, SharedScene::Mesh& mesh, const std::string& base,
                         const USDImportOptions& options, int upAxis, const ImportLogCallback& log,
                         double framesPerTimeCode);

/// The text as an error, when there is a callback.
void LogImportError(const ImportLogCallback& log, const std::string& text);

/// Whether an integer-array attribute holds two samples that differ (in length or in any element).
bool ArrayAttributeVaries(const UsdProperty& property);
