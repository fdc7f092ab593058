// Reading mesh files into the scene, and keeping large meshes outside the project file.
//
// `mesh` is the mesh to read into, or -1 for a new one. Each reader gives the mesh's index, having selected it; or
// nothing, having left the scene as it was and told the user why. `quiet` asks and shows nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/mesh/files/lidar.h"

class MrvI;

/// By the file's extension; nothing, and no message, for one that has no reader.
std::optional<int> ImportMesh(MrvI& scene, const std::string& path, int mesh = -1, bool quiet = false);
bool IsMeshFileName(const std::string& path);
/// Formats whose readers live above this folder register here; the extension has its dot.
using MeshFileReader = std::optional<int> (*)(MrvI& scene, const std::string& path, int mesh, bool quiet);
void RegisterMeshReader(std::string extension, MeshFileReader reader);

std::optional<int> ReadOBJ(MrvI& scene, const std::string& path, int mesh = -1, bool quiet = false);
std::optional<int> ReadPLY(MrvI& scene, const std::string& path, int mesh = -1, bool quiet = false);
std::optional<int> ReadDXF(MrvI& scene, const std::string& path, int mesh = -1, bool quiet = false);
std::optional<int> ReadLidar(MrvI& scene, const std::string& path, int mesh = -1, bool quiet = false);
/// Logs a failure instead of showing it.
std::optional<int> ReadMBM(MrvI& scene, const std::string& path, int mesh = -1, bool quiet = false);

/// The interface sets this to its dialog, which asks for the options and calls ReadLidarCloud. Without it ReadLidar
/// uses the current options.
extern std::function<std::optional<LidarCloud>(MrvI& scene, const LidarSurvey& survey, double worldSize)>
    runLidarDialog;

/// Never replaces a file.
bool WriteMBM(const Scene& scene, int mesh, const std::string& path);
/// Whether the file holds just what WriteMBM would write.
bool VerifyMBM(const Scene& scene, int mesh, const std::string& path);

/// Records whether a mesh's geometry is kept outside the project: in a binary file or, without one, in its source file.
void SetMeshBinaryFile(Scene& scene, int mesh, const std::string& path, bool outside);
/// Before a save, in a transaction that is cancelled after it: empties the meshes that are kept outside. Gives how
/// many, or -1 when the user cancels the save.
int DeDuplicateMeshes(MrvI& scene);
/// After a load: brings their geometry back. Gives how many were lost and are shown as boxes.
int ReloadBinaryMeshes(MrvI& scene);
