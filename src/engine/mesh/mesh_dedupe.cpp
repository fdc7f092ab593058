// Large meshes are saved once, in files of their own, which keeps projects and their many backups small.

#include <cctype>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/files/mesh_parsers.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_files.h"
#include "scene/db/node.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/scene_work.h"
#include "scene/items/user_interface.h"
#include "scene/project/path_tokens.h"

namespace {

// The order carries meaning: StoreOutside and OwnFileName compare modes by size, so the import
// modes must stay below the scene modes, and those below the area modes. The scene and the
// preference hold these numbers, which fixes them.
enum class Mode {
  Ask = -1,
  Never,
  Imports,
  ImportsWithMBM,
  ImportsWithLocalMBM,
  SceneSingle,
  SceneVersioned,
  AreaSingle,
  AreaVersioned
};

/// Outlasts the cancelled transaction of a save, so that the next save can use the same file again. Its value is 1
/// when the mesh's geometry is kept outside the project.
struct DeDupeScratch final : NodeScratch {
  static constexpr int kKind = 0x4D444469;  // "MDDi"
  DeDupeScratch(std::string file, bool outside) : NodeScratch(kKind, outside ? 1 : 0), path(std::move(file)) {}
  int64_t Size() const override { return 32 + int64_t(path.size()); }
  std::string path;
};

/// The file that held the mesh's geometry at the last save, or nothing.
std::optional<std::string> PreviousFile(const Scene& scene, int mesh) {
  // The scratch goes first because the attributes fall back to their earlier values when the
  // save's transaction is cancelled. A mesh kept in its source file counts as outside too, but its
  // path is empty and gives nothing here.
  const auto* scratch = static_cast<const DeDupeScratch*>(scene.FindScratch(DeDupeScratch::kKind, {MESH, mesh}));
  const bool outside = scratch ? scratch->value == 1 : scene.GetOr(false, MESH, mesh, MESH_DEDUPED);
  std::string path = scratch ? scratch->path : scene.GetS(MESH, mesh, MESH_DEDUPE_FILE);
  return outside && !path.empty() ? std::optional(std::move(path)) : std::nullopt;
}

bool IsLarge(const Scene& scene, int mesh) {
  MBMHeader header;
  // The preference counts in units of 1,048,576, so 0.5 puts the limit at 524,288.
  return double(MakeMBMHeader(scene, mesh, header)) >= PrefDouble(Pref::meshDeDupeMin) * (1 << 20);
}

std::string AreaFolder() {
  // The preference may name the folder through tokens such as <HOME>.
  std::string folder = PrefFolder(PREF_FOLDER_MESHDDAREA);
  if (!ResolveFolderPath(nullptr, folder) || !folder.starts_with('/')) folder = ApplicationFolder() + "/MeshDeDupe";
  CreateDirectories(folder);
  return folder;
}

/// Ask when the user cancels.
Mode ChooseMode(MrvI& scene) {
  // The scene's own mode wins over the preference, and the user is asked only if both say Ask and
  // some mesh is large. One answer ends the loop and goes into the preference. Without a large
  // mesh the result is Never, and nothing is recorded.
  Mode mode = Db(scene).GetOr(Mode::Ask, SCENE, SCENE_MESH_DEDUPE_MODE);
  if (mode == Mode::Ask) mode = Mode(PrefInt(Pref::meshDeDupeMode));
  for (int mesh = 0; mode == Mode::Ask && mesh < Db(scene).Count(MESH); ++mesh) {
    if (!IsLarge(Db(scene), mesh)) continue;
    const int answer = Windows(scene).UserInterface().ShowMessage(
        "Change mesh de-duplication mode to 'Scene, Versioned'(YES)? Or leave it at 'Never'(NO)?\r"
        "There are several other modes available via the preferences.\rRead 'Mesh De-Duplication' in the manual for details."_tr,
        "Moravelle File Save"_tr, app::kYesNoCancel | app::kIconQuestion);
    if (answer == app::kAnswerCancel) return Mode::Ask;
    mode = answer == app::kAnswerYes ? Mode::SceneVersioned : Mode::Never;
    SetPref(Pref::meshDeDupeMode, int(mode), "Set mesh dedupe mode");
  }
  return mode == Mode::Ask ? Mode::Never : mode;
}

std::string OwnFileName(const MrvI& scene, int mesh, Mode mode) {
  const PathParts project = SplitPath(Focus(scene).ProjectPath() ? Focus(scene).ProjectPath() : "untitled");
  std::string name = mode == Mode::SceneVersioned || mode == Mode::AreaVersioned ? project.name + "_" : "";
  // "Main Hall-2.b" becomes "Main_Hall2_b"; other characters are dropped. The cast is needed
  // because isalnum is undefined for a negative char.
  for (const char c : SceneWide(scene).MeshNameStd(mesh)) {
    if (c == ' ' || c == '.' || c == '_') name += '_';
    if (std::isalnum(uint8_t(c))) name += c;
  }
  // The id in hexadecimal keeps apart meshes whose names come out the same. With SceneVersioned,
  // project tower_v2 and id 255, "Main Hall" gives tower_v2_Main_Hall_ff.mbm.
  AppendPrintf(name, "_%llx", static_cast<unsigned long long>(SceneWide(scene).ItemUniqueId(MESH, mesh)));
  // A project without a path has no folder to offer, so its files go to the area folder in the
  // scene modes too.
  return MakePath(Focus(scene).ProjectPath() && mode <= Mode::SceneVersioned ? project.folder : AreaFolder(), name,
                  ".mbm");
}

/// The file that now holds the mesh, which is empty for its source file; nothing when it stays in the project.
std::optional<std::string> StoreOutside(const MrvI& scene, int mesh, Mode mode) {
  std::string path;
  if (mode >= Mode::SceneSingle) {
    if (!IsLarge(Db(scene), mesh)) return std::nullopt;
    // A file that still matches is used again whatever its name, so in a versioned mode an
    // unchanged mesh stays with the file of an earlier project name.
    if (const std::optional<std::string> previous = PreviousFile(Db(scene), mesh);
        previous && VerifyMBM(Db(scene), mesh, *previous)) {
      return previous;
    }
    path = OwnFileName(scene, mesh, mode);
  } else {
    const std::string source = Db(scene).GetS(MESH, mesh, MESH_FILENAME);
    if (mode < Mode::Imports || FileLength(source) < 1) return std::nullopt;
    // The empty path says that the source file itself holds the mesh; nullopt would leave it in
    // the project.
    if (mode == Mode::Imports) return path;
    path = MakePath(mode == Mode::ImportsWithMBM ? SplitPath(source).folder : AreaFolder(), SplitPath(source).name,
                    ".mbm");
  }
  // A matching file isn't written again. When writing fails the result is nothing, and
  // DeDuplicateMeshes then keeps the geometry.
  return VerifyMBM(Db(scene), mesh, path) || WriteMBM(Db(scene), mesh, path) ? std::optional(path) : std::nullopt;
}

MeshGeometry BoxOf(MeshBounds bounds) {
  if (bounds.IsEmpty()) bounds = {{-5, -5, -5}, {5, 5, 5}};
  MeshGeometry box;
  // Bits 0, 1 and 2 of a corner's number choose high x, y and z: corner 5 has high x, low y and
  // high z.
  for (int i = 0; i < 8; ++i) {
    box.vertices.emplace_back((i & 1 ? bounds.high : bounds.low).x, (i & 2 ? bounds.high : bounds.low).y,
                              (i & 4 ? bounds.high : bounds.low).z);
  }
  constexpr int kSides[6][4] = {{0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}, {4, 5, 7, 6}, {1, 0, 2, 3}};
  // Two triangles a side, wound so that their normals point outwards. Flags 3 show the first two
  // edges of each and hide the third, the diagonal between a and c.
  for (const auto& [a, b, c, d] : kSides) box.faces.insert(box.faces.end(), {{3, {a, b, c}}, {3, {c, d, a}}});
  return box;
}

}  // namespace

void SetDedupeState(Scene& scene, int mesh, const std::string& path, bool outside) {
  const Address at(MESH, mesh);
  scene.Put(outside, at, MESH_DEDUPED);
  scene.PutS(path, at, MESH_DEDUPE_FILE);
  // An old scratch left beside the new one could be the one that PreviousFile finds.
  if (const NodeScratch* old = scene.FindScratch(DeDupeScratch::kKind, at)) scene.RemoveScratch(old, at);
  scene.AddScratch(std::make_unique<DeDupeScratch>(path, outside), at);
}

int DeDuplicateMeshes(MrvI& scene) {
  const Mode mode = ChooseMode(scene);
  if (mode == Mode::Ask) return -1;
  int moved = 0;
  for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh) {
    const std::optional<std::string> path = StoreOutside(scene, mesh, mode);
    // Only after StoreOutside, which measures, compares and writes this geometry. The state is
    // then put for meshes that stay as well, which wipes an earlier path.
    if (path) ClearMeshGeometry(Db(scene), mesh);
    SetDedupeState(Db(scene), mesh, path.value_or(""), path.has_value());
    moved += path.has_value();
  }
  return moved;
}

int RestoreDedupedMeshes(MrvI& scene) {
  Scene& db = Db(scene);
  // Reading a mesh selects it, which loading a project should not.
  const std::span<const int> stored = db.List<int>(SCENE, SCENE_SELMESH);
  const std::vector<int> selected(stored.begin(), stored.end());
  const int kind = db.Get<int>(SCENE, SCENE_SELECTEDKIND), thing = db.Get<int>(SCENE, SCENE_SELECTEDTHING);
  int boxes = 0;
  for (int mesh = 0; mesh < db.Count(MESH); ++mesh) {
    const Address at(MESH, mesh);
    if (!db.GetOr(false, at, MESH_DEDUPED)) continue;
    const std::string source = db.GetS(at, MESH_FILENAME), note = db.GetS(at, MESH_FILEDATE),
                      binary = db.GetS(at, MESH_DEDUPE_FILE);
    // Tries the binary file, then the source, then a box of the recorded bounds. Source name and
    // note were copied beforehand, because reading the binary file replaces them and they must go
    // back.
    if (!binary.empty() && ReadMBM(scene, binary, mesh)) {
      SetMeshSource(db, mesh, source, note);
    } else if (!ImportMesh(scene, source, mesh)) {
      SetMeshGeometry(db, mesh, BoxOf(GetMeshBounds(db, mesh)));
      // A refused binary file has taken the source's place; the box still stands for the source.
      SetMeshSource(db, mesh, source, note);
      ++boxes;
    }
  }
  db.PutList(selected, SCENE, SCENE_SELMESH);
  db.Put(kind, SCENE, SCENE_SELECTEDKIND);
  db.Put(thing, SCENE, SCENE_SELECTEDTHING);
  return boxes;
}

namespace {

// What opening and saving a project ask of the meshes.
void ReloadExternalMeshes(MrvI& scene) { RestoreDedupedMeshes(scene); }
// A negative count means that the user cancelled, which makes this false; moving 0 meshes is still
// a success.
bool DeDupeMeshesForSave(MrvI& scene) { return DeDuplicateMeshes(scene) >= 0; }

// Initialising this constant installs both hooks at program start, without a call from elsewhere.
const bool kInstalled = [] {
  InstalledSceneWork().reloadExternalMeshes = ReloadExternalMeshes;
  InstalledSceneWork().deDupeMeshesForSave = DeDupeMeshesForSave;
  return true;
}();

}  // namespace
