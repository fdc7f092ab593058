#pragma once

#include <string>
#include <string_view>

class MrvI;

/// Writes the scene's cameras, objects, trackers, meshes and lights as FBX, with any point caches in a folder beside
/// the file. `options` is a run of letters, each after the value it takes as "$value;": see FbxOptions.
/// False when the file was not written, which an earlier file of that name then survives; nothing is reported.
bool ExportFbx(MrvI& scene, const std::string& fileName, std::string_view options = {});
