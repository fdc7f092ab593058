#include "engine/mesh/mesh_files.h"

#include <chrono>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/progress.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/files/mesh_parsers.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_animation.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"

std::function<std::optional<LidarCloud>(MrvI&, const LidarSurvey&, double)> runLidarDialog;

namespace {

void Tell(MrvI& scene, bool quiet, const std::string& text, int flags = app::kOk) {
  if (quiet) {
    LogQuietText(text);
  } else {
    Windows(scene).UserInterface().ShowMessage(text, "Moravelle", flags);
  }
}

/// A read that failed: the user is told as for Tell, and a command from outside (the command port), which asked
/// quietly, gets the text as its answer.
void Fail(MrvI& scene, bool quiet, const std::string& text) {
  Tell(scene, quiet, text, app::kIconWarning);
  if (InterfaceState& ui = UiState(scene); quiet && ui.recordErrors)
    ui.errorText += (ui.errorText.empty() ? "" : "\n") + text;
}

std::optional<std::string> ReadMeshFile(const std::string& path) {
  return IsDirectory(path) ? std::nullopt : ReadWholeFile(path);
}

std::optional<ParsedMesh> ParseFile(MrvI& scene, const std::string& path, bool quiet,
                                    const std::function<ParsedMesh(std::string_view)>& parse) {
  const std::optional<std::string> bytes = ReadMeshFile(path);
  if (!bytes) {
    Fail(scene, quiet, "Import failed, the file can't be read: " + path);
    return std::nullopt;
  }
  try {
    ParsedMesh parsed = parse(*bytes);
    if (const std::optional<std::string> error = parsed.geometry.FaceError()) throw MeshFileError(*error);
    if (!parsed.warning.empty()) Tell(scene, quiet, parsed.warning);
    return parsed;
  } catch (const MeshFileError& error) {
    Fail(scene, quiet, StringPrintf("Import failed, mesh is unchanged: %s\n%s", error.what(), path.c_str()));
    return std::nullopt;
  }
}

int ImportGeometry(MrvI& scene, const std::string& path, int mesh, const MeshGeometry& geometry) {
  mesh = PrepareImportMesh(scene, path, mesh);
  SetMeshGeometry(Db(scene), mesh, geometry);
  return mesh;
}

void ShowAsCloud(Scene& scene, int mesh) {
  scene.PutS("Lidar", MESH, mesh, MESH_TYPE);
  scene.Put(true, MESH, mesh, MESH_SHOW_VERTICES);
}

/// Into a mesh made ready by PrepareImportMesh.
void StoreSurface(MrvI& scene, int mesh, ParsedMesh& parsed) {
  MeshGeometry& geometry = parsed.geometry;
  if (geometry.normals.empty() && !geometry.faces.empty() && PrefBool(Pref::ensureNormals)) {
    geometry.normals = AverageFaceNormals(geometry.vertices, geometry.faces);
  }
  SetMeshGeometry(Db(scene), mesh, geometry);
  if (!parsed.name.empty()) Db(scene).PutS(parsed.name, MESH, mesh, MESH_NAME);
}

/// The texture file that a mesh file names, in the mesh file's folder.
void UseTextureFile(MrvI& scene, int mesh, const std::string& texture) {
  Db(scene).PutS(texture, MESH, mesh, MESH_TXTR_FNAME);
  ReadMeshTexture(scene, mesh);
}

std::string TextureBeside(const std::string& path, const ParsedMesh& parsed) {
  return parsed.textureFile.empty() ? std::string() : SplitPath(path).folder + parsed.textureFile;
}

using MeshReader = std::optional<int> (*)(MrvI&, const std::string&, int, bool);

std::vector<std::pair<std::string, MeshFileReader>>& RegisteredReaders() {
  static std::vector<std::pair<std::string, MeshFileReader>> readers;
  return readers;
}

MeshReader ReaderFor(const std::string& path) {
  for (const auto& [extension, reader] : RegisteredReaders()) {
    if (HasExtension(path, extension)) return reader;
  }
  constexpr std::pair<const char*, MeshReader> kReaders[] = {{".dxf", ReadDXF},   {".obj", ReadOBJ},
                                                             {".ply", ReadPLY},   {".mbm", ReadMBM},
                                                             {".xyz", ReadLidar}, {".pts", ReadLidar}};
  for (const auto& [extension, reader] : kReaders) {
    if (HasExtension(path, extension)) return reader;
  }
  return nullptr;
}

}  // namespace

int PrepareImportMesh(MrvI& scene, const std::string& path, int mesh) {
  Scene& db = Db(scene);
  if (mesh >= 0) {
    ClearMeshGeometry(db, mesh);
  } else {
    mesh = NewMesh(scene);
    db.PutS(SplitPath(path).name, MESH, mesh, MESH_NAME);
    db.Put(int(std::chrono::steady_clock::now().time_since_epoch().count() & 0xFFFFFF), MESH, mesh, MESH_COLOR);
    if (!Objects(scene).IsCamera(Focus(scene).ActiveObject()))
      Meshes(scene).SetMeshObject(mesh, Focus(scene).ActiveObject());
  }
  SetMeshSource(db, mesh, path);
  db.Clear(SCENE, SCENE_SELMESH);
  SelectMesh(db, mesh);
  return mesh;
}

std::optional<int> ImportMesh(MrvI& scene, const std::string& path, int mesh, bool quiet) {
  const MeshReader reader = ReaderFor(path);
  if (!reader) return std::nullopt;
  // Only the OBJ, PLY and USD readers take the flag; the others ask and tell as on any import.
  bool takesFlag = false;
  for (const char* extension : {".obj", ".ply", ".usd", ".usda", ".usdc", ".usdz"})
    takesFlag = takesFlag || HasExtension(path, extension);
  return reader(scene, path, mesh, quiet && takesFlag);
}

bool IsMeshFileName(const std::string& path) { return ReaderFor(path); }

void RegisterMeshReader(std::string extension, MeshFileReader reader) {
  RegisteredReaders().emplace_back(std::move(extension), reader);
}

std::optional<int> ReadOBJ(MrvI& scene, const std::string& path, int mesh, bool quiet) {
  const auto ask = [&](const std::string& question) {
    return !quiet && Windows(scene).UserInterface().ShowMessage(question, "Moravelle",
                                                                app::kYesNo | app::kIconQuestion) != app::kAnswerNo;
  };
  std::optional<ParsedMesh> parsed = ParseFile(scene, path, quiet, [&](std::string_view text) {
    return ParseOBJ(
        text, ask, [&](const std::string& text) { Tell(scene, quiet, text); },
        [&](const std::string& name) { return CanOpenForReading(SplitPath(path).folder + name); });
  });
  if (!parsed) return std::nullopt;
  mesh = PrepareImportMesh(scene, path, mesh);
  StoreSurface(scene, mesh, *parsed);
  // Also without positions: a mesh read again from a file that gives none has the empty, inverted box.
  ComputeVtxBounds(Db(scene), mesh);
  if (const std::string texture = TextureBeside(path, *parsed); !texture.empty() && FileExists(texture))
    UseTextureFile(scene, mesh, texture);
  return mesh;
}

std::optional<int> ReadPLY(MrvI& scene, const std::string& path, int mesh, bool quiet) {
  const std::optional<std::string> bytes = ReadMeshFile(path);
  if (!bytes) {
    Fail(scene, quiet, "Import failed, the file can't be read: " + path);
    return std::nullopt;
  }
  mesh = PrepareImportMesh(scene, path, mesh);
  ParsedMesh parsed;
  try {
    parsed = ParsePLY(*bytes);
  } catch (const MeshFileError& error) {
    const char* reason = *error.what() ? error.what() : "indeterminate cause";
    Fail(scene, quiet, StringPrintf("Import failed, mesh will be empty: %s", reason));
    return std::nullopt;
  }
  // A PLY file's normals grow with (1, 0, 0), where other meshes' grow with (0, 0, 1).
  const bool fileNormals = !parsed.geometry.normals.empty();
  StoreSurface(scene, mesh, parsed);
  if (fileNormals) Db(scene).SetListDefault(Vector(1, 0, 0), MESH, mesh, MESH_NORMAL);
  if (!parsed.warning.empty()) Tell(scene, quiet, parsed.warning);
  if (parsed.geometry.faces.empty()) ShowAsCloud(Db(scene), mesh);
  // Also without vertices: an empty mesh then has the empty, inverted box.
  ComputeVtxBounds(Db(scene), mesh);
  // The name is kept when the texture file is missing, so that the texture can be read once it is there.
  if (const std::string texture = TextureBeside(path, parsed); !texture.empty()) UseTextureFile(scene, mesh, texture);
  return mesh;
}

std::optional<int> ReadDXF(MrvI& scene, const std::string& path, int mesh, bool quiet) {
  const std::optional<ParsedMesh> parsed = ParseFile(scene, path, quiet, ParseDXF);
  if (!parsed) return std::nullopt;
  const int target = ImportGeometry(scene, path, mesh, parsed->geometry);
  if (mesh < 0) Db(scene).Put(true, MESH, target, MESH_BACKF);
  ComputeVtxBounds(Db(scene), target);
  return target;
}

std::optional<int> ReadLidar(MrvI& scene, const std::string& path, int mesh, bool quiet) {
  if (!CanOpenForReading(path)) return std::nullopt;
  // The target is made ready before the dialog, so a read that is cancelled or fails leaves it empty.
  const int target = PrepareImportMesh(scene, path, mesh);
  if (mesh < 0) ShowAsCloud(Db(scene), target);
  const std::optional<LidarSurvey> survey = SurveyLidarFile(path);
  if (!survey) return std::nullopt;
  const double worldSize = Objects(scene).GetObjWorldSize(Focus(scene).ActiveCamera());
  const std::optional<LidarCloud> cloud =
      runLidarDialog && !quiet ? runLidarDialog(scene, *survey, worldSize)
                               : ReadLidarCloud(*survey, LidarOptions::Current(), worldSize, NoProgress());
  if (!cloud) return std::nullopt;
  // A read that went to the end of the file is stored, also when no line held a point.
  SetMeshGeometry(Db(scene), target, cloud->geometry);
  // Also without points: an empty cloud has the empty, inverted box.
  ComputeVtxBounds(Db(scene), target);
  Tell(scene, quiet, cloud->report, app::kIconWarning);
  return target;
}
