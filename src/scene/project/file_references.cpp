#include "scene/project/file_references.h"

#include <algorithm>
#include <map>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/os/clock.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"
#include "scene/project/project_hooks.h"

namespace {

enum class Use { Input, Output };
enum class MissingOutput { Clear, ProjectFolder, Ask };

// The last file that the user pointed out; its neighbours tend to be missing too, also in projects opened later.
std::string lastLocatedFile;

std::string WithSlashes(std::string path) {
  std::ranges::replace(path, '\\', '/');
  return path;
}

// A guess joins a folder that it searches and a piece of the stored path, which is the sender's text: a guess whose
// "..", once collapsed, climbs out of that folder is no guess.
std::string Within(const std::string& folder, const std::string& guess) {
  return LiesWithin(guess, folder) && CollapseDots(guess) != CollapseDots(folder) ? CollapseDots(guess) : "";
}

std::string Beside(const std::string& neighbour, const std::string& file) {
  const std::string folder = neighbour.substr(0, neighbour.rfind('/') + 1);
  return Within(folder, folder + FileNameOf(file));
}

// The project and the file moved together: below the folder that they shared, nothing changed.
std::string InMovedTree(const std::string& file, const std::string& oldProject, const std::string& project) {
  for (size_t shared = oldProject.size(); shared >= 2; --shared) {
    if (oldProject[shared - 1] != '/' || !StartsWithNoCase(file, oldProject.substr(0, shared))) continue;
    const std::string tail = oldProject.substr(shared);
    if (tail.empty() || file.size() == shared || tail.size() >= project.size() || !EndsWithNoCase(project, tail)) break;
    const std::string root = project.substr(0, project.size() - tail.size());
    return Within(root, root + file.substr(shared));
  }
  return {};
}

// The file lay below a folder with the name of the one that now holds the project.
std::string BelowNamesake(const std::string& file, const std::string& project) {
  const size_t end = project.rfind('/');
  const size_t start = end == project.npos || end == 0 ? project.npos : project.rfind('/', end - 1);
  if (start == project.npos) return {};
  const size_t found = FindNoCase(file, project.substr(start, end + 1 - start));
  return found == file.npos ? "" : Within(project.substr(0, end), project.substr(0, start) + file.substr(found));
}

// The chooser's filter list has this much room, as texts that each end in a NUL, closed by one more: a file whose
// extension makes it longer is given up on as if the chooser were cancelled.
constexpr size_t kFilterListRoom = 1024;

size_t FilterListBytes(const std::vector<std::pair<std::string, std::string>>& filters) {
  size_t bytes = 1;
  for (const auto& [description, pattern] : filters) bytes += description.size() + 1 + pattern.size() + 1;
  return bytes;
}

class Remapper {
 public:
  explicit Remapper(MrvI& scene) : scene_(scene), project_(WithSlashes(UiState(scene).save_file)) {}

  /// One file reference of the scene: the path is written back with forward slashes, and a missing file is looked for,
  /// asked for or given up on.
  void RemapFile(Use use, const std::string& label, const Address& at) {
    if (project_.empty() || (use == Use::Output && UiState(scene_).batch) || Db(scene_).ProbeType(at) != DT_STR) return;
    const std::string path = WithSlashes(Db(scene_).GetS(at));
    if (path != Db(scene_).TextAt(at)) Db(scene_).PutS(path, at);
    if (path.empty() || FileExists(path)) return;

    // A path settled earlier in this open is settled alike; one given up on stays missing and counts as bad.
    if (const auto known = settled_.find(ToLower(path)); known != settled_.end()) {
      Db(scene_).PutS(known->second.path, at);
      ++(known->second.repaired ? updated_ : bad_);
      return;
    }
    const std::optional<std::string> replacement = Search(use, label, path, at);
    if (!replacement) return;
    settled_.emplace(ToLower(path), Settled{*replacement, true});
    Db(scene_).PutS(*replacement, at);
    ++updated_;
  }

  bool Finish() {
    const bool accepted = missing_.empty() || Windows(scene_).UserInterface().RemapMissingFiles(missing_, project_);
    for (const RemapRequest& file : missing_) {
      (file.replacement.empty() ? bad_ : updated_) += static_cast<int>(file.references.size());
      if (file.replacement.empty()) continue;
      for (const Address& place : file.references) Db(scene_).PutS(file.replacement, place);
    }
    if (const auto& record = GetProjectHooks().writeUsageRecord) {
      record("RemapFiles", {{"Updated", std::to_string(updated_)},
                            {"Bad", std::to_string(bad_)},
                            {"Batch", UiState(scene_).batch ? "yes" : "no"},
                            {"Cancelled", accepted ? "no" : "yes"}});
    }
    return accepted;
  }

 private:
  std::optional<std::string> Search(Use use, const std::string& label, const std::string& path, const Address& at) {
    const std::string moved = InMovedTree(path, WithSlashes(Db(scene_).GetS(SCENE, SCENE_SAVED_PATH)), project_);
    const std::string namesake = BelowNamesake(path, project_);
    const std::string located = lastLocatedFile.empty() ? "" : Beside(lastLocatedFile, path);
    for (const std::string& candidate : {moved, namesake, Beside(project_, path), located}) {
      if (!candidate.empty() && FileExists(candidate)) return candidate;
    }
    if (use == Use::Output) return !moved.empty() ? moved : !namesake.empty() ? namesake : PlaceOutput(label, path);

    if (UiState(scene_).batch || UiState(scene_).recordErrors) {
      // Nobody can answer Find Missing for a batch run or a command from outside: the file stays missing, as the
      // log says, and the project opens without it.
      ReportUnavailable(path);
    } else if (PrefBool(Pref::askMissingFiles)) {
      AddMissingFile(label, path, at);
    } else {
      GiveUp(path);
    }
    return std::nullopt;
  }

  /// The same missing path named again adds its place to the request that names it.
  void AddMissingFile(const std::string& label, const std::string& path, const Address& at) {
    const auto listed = std::ranges::find(missing_, path, &RemapRequest::path);
    (listed != missing_.end() ? *listed : missing_.emplace_back(label, path)).references.push_back(at);
  }

  std::optional<std::string> PlaceOutput(const std::string& label, const std::string& path) {
    const auto policy = static_cast<MissingOutput>(PrefInt(Pref::askMissingSaveFiles));
    if (policy != MissingOutput::Ask) return policy == MissingOutput::Clear ? "" : Beside(project_, path);
    // Nor can anyone answer the chooser for a command from outside (a batch run never gets here).
    if (UiState(scene_).recordErrors) {
      ReportUnavailable(path);
      return std::nullopt;
    }

    std::optional<std::string> chosen;
    if (const auto& choose = GetProjectHooks().chooseSaveFile) {
      // Lets the dialog that chose the project finish closing.
      constexpr int kPauseMilliseconds = 500;
      if (!std::exchange(paused_, true)) Sleep(kPauseMilliseconds);
      LogInfo(path);
      const std::string extension = GetExtension(path, true);
      const std::vector<std::pair<std::string, std::string>> filters = {{extension + " File", "*" + extension},
                                                                        {"All files", "*.*"}};
      if (FilterListBytes(filters) <= kFilterListRoom)
        chosen = choose(scene_, {"Find " + label + " : " + FileNameOf(path), path, "", filters});
    }
    chosen ? void(lastLocatedFile = WithSlashes(*chosen)) : GiveUp(path);
    return chosen;
  }

  void ReportUnavailable(const std::string& path) {
    const std::string warning = "Warning: file " + path + " not found, unavailable.";
    LogInfo(warning);
    if (const auto& print = GetProjectHooks().printBatchLine; print && UiState(scene_).batch) print(scene_, warning);
    ++bad_;
  }

  void GiveUp(const std::string& path) {
    settled_.emplace(ToLower(path), Settled{path, false});
    ++bad_;
  }

  struct Settled {
    std::string path;  // Written to every further place of the missing path.
    bool repaired;     // False when the path was given up on and stays missing.
  };

  MrvI& scene_;
  std::string project_;
  std::map<std::string, Settled> settled_;  // By the missing path in lower case.
  std::vector<RemapRequest> missing_;
  int updated_ = 0, bad_ = 0;
  bool paused_ = false;
};

void OfferShotFiles(MrvI& scene, Remapper& remapper, const Address& shot) {
  // The stand-in for missing footage is kept beside the project.
  if (const std::string name = Db(scene).GetS(shot, SHOT_NAME);
      Focus(scene).ProjectPath() && FileNameOf(name).starts_with("empty_shot_")) {
    Db(scene).PutS(Beside(WithSlashes(UiState(scene).save_file), name), shot, SHOT_NAME);
  } else {
    remapper.RemapFile(Use::Input, "Image sequence/movie", {shot, SHOT_NAME});
  }
  remapper.RemapFile(Use::Input, "Alpha sequence", {shot, SHOT_ALPHANAME});
  // A preset may be given by its name alone.
  const auto isPath = [&](int attribute) {
    return Db(scene).GetS(shot, attribute).find_first_of("/\\") != std::string::npos;
  };
  if (isPath(SHOT_PRELENSNAME)) remapper.RemapFile(Use::Input, "Lens preset", {shot, SHOT_PRELENSNAME});
  if (isPath(SHOT_PRECOLORNAME)) remapper.RemapFile(Use::Input, "Color preset", {shot, SHOT_PRECOLORNAME});
  remapper.RemapFile(Use::Output, "Render File", {shot, SHOT_RENDER_FILE});
  remapper.RemapFile(Use::Output, "Perspective Preview File", {shot, SHOT_PREVIEW_FILE});
  remapper.RemapFile(Use::Output, "UVMap Output File", {shot, SHOT_UVMAP_FILE});
  remapper.RemapFile(Use::Output, "UVMap Undistort Sequence", {shot, SHOT_UNDISTORT_SEQUENCE});
  remapper.RemapFile(Use::Output, "UVMap Redistort Sequence", {shot, SHOT_REDISTORT_SEQUENCE});
}

void OfferMeshFiles(const Scene& scene, Remapper& remapper, const Address& mesh) {
  remapper.RemapFile(Use::Input, "Mesh import file", {mesh, MESH_FILENAME});
  remapper.RemapFile(Use::Input, "De-duplication file", {mesh, MESH_DEDUPE_FILE});
  const bool extracted = scene.GetOr(false, mesh, MESH_TXTR_CREATE);
  remapper.RemapFile(extracted ? Use::Output : Use::Input, "Texture file", {mesh, MESH_TXTR_FNAME});
  remapper.RemapFile(Use::Input, "Vertex cache", {mesh, MESH_VTXCACHE_FILE});
}

}  // namespace

bool RemapProjectFiles(MrvI& scene) {
  Scene& db = Db(scene);
  constexpr int kZuveDarizOutputPhase = 51;
  Remapper remapper(scene);
  const std::string exportType = SceneWide(scene).GetExportType();
  const std::string exportLabel = exportType.empty() ? "Export file" : exportType + " export file";
  for (const int file : {SCENE_EXPFIL, SCENE_BATCH_SOURCE}) remapper.RemapFile(Use::Output, exportLabel, {SCENE, file});
  for (int shot = 0; shot < db.Count(SHOT); ++shot) OfferShotFiles(scene, remapper, {SHOT, shot});
  for (int spline = 0; spline < db.Count(SPLINE); ++spline) {
    remapper.RemapFile(Use::Input, "Spline alpha source file", {SPLINE, spline, SPLINE_IMAGEFILE});
  }
  for (int mesh = 0; mesh < db.Count(MESH); ++mesh) OfferMeshFiles(db, remapper, {MESH, mesh});
  for (int object = 0; object < db.Count(OBJECT); ++object) {
    remapper.RemapFile(Use::Input, "Vertex weight map", {OBJECT, object, OBJ_GEO_WEIGHT_FILE});
  }
  for (int phase = 0; phase < db.Count(PHASE); ++phase) {
    if (db.GetOr(-1, PHASE, phase, A_PHASE_KIND) != kZuveDarizOutputPhase) continue;
    remapper.RemapFile(Use::Output, "ZuveDariz Output File", {PHASE, phase, A_PHASE_PARAM0});
  }
  return remapper.Finish();
}
