#pragma once

#include <string>
#include <string_view>

class MrvI;

/// Writes the scene's cameras, objects, trackers, meshes and lights as FBX, with any point caches in a folder beside
/// the file. `options` is a run of letters, each after the value it takes as "$value;": see FbxOptions.
/// On failure the reason is logged as an error, and an earlier file of that name is kept.
bool ExportFbx(MrvI& scene, const std::string& fileName, std::string_view options = {});
