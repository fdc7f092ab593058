// Reading mesh files into the scene, and keeping large meshes outside the project file.
//
// `mesh` is the mesh to read into, or -1 for a new one. Each reader gives the mesh's index, having selected it; or
// nothing, having left the scene as it was and told the user why. `quiet` asks and shows nothing; through ImportMesh
// (a custom primitive's file) it reaches the OBJ, PLY and USD readers only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/mesh/files/lidar.h"

class MrvI;
class Scene;

/// Makes the target of a read: empties the given mesh's geometry, or makes a new mesh named after the file; then
/// records the file as its source and selects it. Gives the mesh's index.
int PrepareImportMesh(MrvI& scene, const std::string& path, int mesh = -1);

/// By the file's extension; nothing, and no message, for one that has no reader.
std::optional<int> ImportMesh(MrvI& scene, const std::string& path, int mesh = -1, bool quiet = false);
bool IsMeshFileName(const std::string& path);
/// Formats whose readers live above this folder register here; the extension has its dot.
using MeshFileReader = std::optional<int> (*)(MrvI& scene, const std::string& path, int mesh, bool quiet);
void RegisterMeshReader(std::string extension, MeshFileReader reader);

std::optional<int> ReadOBJ(MrvI& scene, const std::string& path, int mesh = -1, bool quiet = false);
std::optional<int> ReadPLY(MrvI& scene, const std::string& path, int mesh = -1, bool quiet = false);
std::optional<int> ReadDXF(MrvI& scene, const std::string& path, int mesh = -1, bool quiet = false);
/// Unless `quiet`, asks for the options through runLidarDialog and shows what was read. A file that can't be opened
/// changes nothing; otherwise the target is made ready first (a new one is a "Lidar" mesh that shows its vertices),
/// so an empty file or a cancelled or failed read leaves it empty. A read that reached the end of the file is stored,
/// though it found no point.
std::optional<int> ReadLidar(MrvI& scene, const std::string& path, int mesh = -1, bool quiet = false);
/// Logs a failure instead of showing it. A file too short for a header changes nothing; any other refused file leaves
/// the target empty.
std::optional<int> ReadMBM(MrvI& scene, const std::string& path, int mesh = -1, bool quiet = false);

/// The interface sets this to its dialog, which asks for the options and calls ReadLidarCloud. Without it ReadLidar
/// uses the current options.
extern std::function<std::optional<LidarCloud>(MrvI& scene, const LidarSurvey& survey, double worldSize)>
    runLidarDialog;

/// The 64 bytes that start a binary mesh file, little-endian as they lie there.
struct MBMHeader {
  static constexpr int32_t kMagic = 0x4D76424D;  // "MvBM"
  static constexpr int32_t kVersion = 1;
  int32_t magic = 0;
  int32_t version = 0;
  /// The sections that follow, in this order: vertices, faces, normals, texture coordinates, vertex colours, and the
  /// original vertex, normal and texture numbers. Each after the faces has no entries or one for each vertex.
  int32_t counts[8] = {};
  uint8_t reserved[24] = {};
};
static_assert(sizeof(MBMHeader) == 64);

/// The length of the file that a header describes.
int64_t MBMFileSize(const MBMHeader& header);
/// Fills the header that WriteMBM would write now, and gives the file's length.
int64_t MakeMBMHeader(const Scene& scene, int mesh, MBMHeader& header);
/// Never replaces a file.
bool WriteMBM(const Scene& scene, int mesh, const std::string& path);
/// Whether the file holds just what WriteMBM would write.
bool VerifyMBM(const Scene& scene, int mesh, const std::string& path);

/// Records whether a mesh's geometry is kept outside the project: in a binary file or, without one, in its source file.
void SetDedupeState(Scene& scene, int mesh, const std::string& path, bool outside);
/// Before a save, in a transaction that is cancelled after it: empties the meshes that are kept outside. Gives how
/// many, or -1 when the user cancels the save.
int DeDuplicateMeshes(MrvI& scene);
/// After a load: brings their geometry back. Gives how many were lost and are shown as boxes.
int RestoreDedupedMeshes(MrvI& scene);
