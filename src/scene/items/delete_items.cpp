#include "scene/items/delete_items.h"

#include <algorithm>
#include <unordered_set>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/item_references.h"
#include "scene/items/mrvi.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing_kind.h"
#include "scene/items/user_interface.h"

namespace {

using IdSet = std::unordered_set<Ruid>;

template <class Test>
std::vector<int> ItemsWhere(const Scene& scene, SceneClass itemClass, Test test) {
  std::vector<int> items;
  for (int item = 0; item < scene.Count(itemClass); ++item) {
    if (test(item)) items.push_back(item);
  }
  return items;
}

// The items of one class that are about to go.
class Doomed {
 public:
  Doomed(const MrvI& scene, SceneClass itemClass, std::span<const int> wanted)
      : itemClass(itemClass), newIndex(scene.Count(itemClass)) {
    for (const int item : wanted) {
      if (item >= 0 && item < std::ssize(newIndex)) newIndex[item] = -1;
    }
    for (int item = 0; item < std::ssize(newIndex); ++item) {
      if (newIndex[item] < 0) {
        items.push_back(item);
        ids.insert(scene.ItemUniqueId(itemClass, item));
      } else {
        newIndex[item] = item - static_cast<int>(items.size());
      }
    }
  }

  // Whether the value at the address names one of them, by index or by id.
  bool IsNamedAt(const Scene& scene, const Address& at) const {
    if (scene.ProbeType(at) == DT_RUID) return ids.contains(scene.Get<Ruid>(at));
    return std::ranges::binary_search(items, scene.GetOr(-1, at));
  }
  std::vector<int> NamedBy(const Scene& scene, SceneClass holder, int attribute) const {
    return ItemsWhere(scene, holder, [&](int item) { return IsNamedAt(scene, {holder, item, attribute}); });
  }

  SceneClass itemClass;
  std::vector<int> newIndex, items;
  IdSet ids;
};

// Takes the ids out of an attribute of every holder: from a list, or by making a single id 0.
void ForgetIds(Scene& scene, const Doomed& doomed, SceneClass holder, int attribute) {
  for (int item = 0; item < scene.Count(holder); ++item) {
    const Address at(holder, item, attribute);
    if (doomed.IsNamedAt(scene, at)) scene.Put(Ruid{0}, at);
    for (int i = scene.CountOrZero(at) - 1; i >= 0; --i) {
      if (doomed.IsNamedAt(scene, {at, i})) scene.Delete(1, at, i);
    }
  }
}

// Takes the id out of a list attribute of every phase.
void ForgetPhaseListId(Scene& scene, int attribute, Ruid id) {
  for (int phase = 0; phase < scene.Count(PHASE); ++phase) {
    const Address at(PHASE, phase, attribute);
    for (int i = scene.CountOrZero(at) - 1; i >= 0; --i) {
      if (scene.ProbeType(at, i) == DT_RUID && scene.Get<Ruid>(Address(at, i)) == id) scene.Delete(1, at, i);
    }
  }
}

// Older records kept constraint texts in the table that now holds the objects' lens parameter 0 tracks. Only a table
// of texts alone is such a record; any other entry there is an object's and stays where it is.
void ForgetLegacyConstraintText(Scene& scene, int phase, int constraint) {
  const Address texts(PHASE, phase, A_PHASE_CNS_TEXT);
  const int count = scene.CountOrZero(texts);
  bool allTexts = count > 0;
  for (int entry = 0; entry < count && allTexts; ++entry) {
    const DataType type = scene.ProbeType(texts, entry);
    allTexts = type == DT_STR || type == DT_NUL;
  }
  if (allTexts && constraint < count) scene.Delete(1, texts, constraint);
}

using TableRanges = std::initializer_list<std::pair<int, int>>;

// A phase's results are tables with an entry for each item, led by the table of the items' ids. Deletes, from every
// phase, the entries of item `item`, or with `item` -1 those whose id is `id`, from each of the tables; `also` is told
// of each phase and entry. An entry at the item's own index that holds no result goes as well, so that the entries of
// the later items stay at their items' indices.
template <class Also>
void ForgetResults(MrvI& scene, SceneClass itemClass, int item, Ruid id, TableRanges tables, Also also) {
  Scene& db = scene;
  if (item >= 0) {
    if (item >= db.Count(itemClass)) return;
    id = scene.ItemUniqueId(itemClass, item);
  }
  for (int phase = 0; phase < db.Count(PHASE); ++phase) {
    const Address ids(PHASE, phase, tables.begin()->first);
    const int count = db.CountOrZero(ids);
    // The item's own entry, or with an id alone every entry from the last down.
    const int from = item >= 0 ? item : count - 1, to = item >= 0 ? item : 0;
    for (int entry = std::min(from, count - 1); entry >= to; --entry) {
      const bool hasResult = db.ProbeType(ids, entry) == DT_RUID;
      if (hasResult ? db.Get<Ruid>(Address(ids, entry)) != id : entry != item) continue;
      for (const auto& [first, last] : tables) {
        for (int table = first; table <= last; ++table) {
          if (entry < db.CountOrZero(PHASE, phase, table)) db.Delete(1, PHASE, phase, table, entry);
        }
      }
      also(phase, entry);
    }
  }
}

void NothingMore(int, int) {}

}  // namespace

void ForgetShotResults(MrvI& scene, int shot, Ruid id) {
  ForgetResults(
      scene, SHOT, shot, id,
      {{A_PHASE_SHOT_RUID, A_PHASE_SHOT_BIASTIME}, {A_PHASE_SHOT_STEREO0, A_PHASE_SHOT_STEREO0 + STEREO_CHANNELS - 1}},
      NothingMore);
}

void ForgetObjectResults(MrvI& scene, int object, Ruid id) {
  ForgetResults(scene, OBJECT, object, id,
                {{A_PHASE_OBJ_RUID, A_PHASE_OBJ_ANADIST}, {A_PHASE_OBJ_ADVPARM0, A_PHASE_PARAM0 - 1}}, NothingMore);
}

void ForgetTrackerResults(MrvI& scene, int tracker, Ruid id) {
  if (tracker >= scene.Count(TRACKER)) return;
  if (tracker >= 0) id = scene.ItemUniqueId(TRACKER, tracker);
  ForgetResults(scene, TRACKER, tracker, id, {{A_PHASE_TK_RUID, A_PHASE_TK_ISZWT}}, NothingMore);
  for (const int list : {A_PHASE_TKSEL, A_PHASE_SELECTION}) ForgetPhaseListId(scene, list, id);
}

void ForgetConstraintResults(MrvI& scene, int constraint, Ruid id) {
  if (constraint >= scene.Count(ADVCNS)) return;
  // An older record's text goes by the constraint's index, whether or not the record has results for it.
  ForgetResults(scene, ADVCNS, constraint, id, {{A_PHASE_CNS_RUID, A_PHASE_CNS_OWN_TEXT}}, [&](int phase, int entry) {
    if (constraint < 0) ForgetLegacyConstraintText(scene, phase, entry);
  });
  if (constraint >= 0)
    for (int phase = 0; phase < scene.Count(PHASE); ++phase) ForgetLegacyConstraintText(scene, phase, constraint);
}

namespace {

void Remove(MrvI& scene, const Doomed& doomed);

// Last first, so that the indices of those still to come stay as they are.
template <class Forget>
void ForgetEach(const Doomed& doomed, Forget forget) {
  for (auto item = doomed.items.rbegin(); item != doomed.items.rend(); ++item) forget(*item);
}

void RemoveDependants(MrvI& scene, const Doomed& doomed, SceneClass holder, int attribute) {
  Remove(scene, {scene, holder, doomed.NamedBy(scene, holder, attribute)});
}

void ReleaseObjects(MrvI& scene, const Doomed& objects) {
  RemoveDependants(scene, objects, TRACKER, TRACKER_OBJ);
  RemoveDependants(scene, objects, ADVCNS, ADVCNS_OBJ);
  RemoveDependants(scene, objects, SPLINE, SPLINE_OBJ);
  RemoveDependants(scene, objects, CURVE, CURVE_OBJ);
  for (const int link : {OBJ_GEO_PARENT, OBJ_GEO_CHILDREN}) ForgetIds(scene, objects, OBJECT, link);
  ForgetEach(objects, [&](int object) { ForgetObjectResults(scene, object); });
}

void ReleaseShots(MrvI& scene, const Doomed& shots) {
  RemoveDependants(scene, shots, SPLINE, SPLINE_SHOT);
  RemoveDependants(scene, shots, PREPSET, PREPSET_SHOT);
  RemoveDependants(scene, shots, NOTE, NOTE_SHOT);
  ForgetEach(shots, [&](int shot) { ForgetShotResults(scene, shot); });
  // One eye alone is no pair.
  for (const int shot : shots.items) {
    for (const int eye : {scene.GetStereoLeft(shot), scene.GetStereoRight(shot)}) {
      if (eye >= 0 && eye != shot) scene.Put(STEREO_MONO, SHOT, eye, SHOT_STEREO);
    }
  }
}

// A mesh that follows one of the trackers stops following it where it stands at the current frame: its own placement
// is kept without the tracker's solved position, which would otherwise be lost with the tracker.
void ReleaseFollowingMeshes(MrvI& scene, const Doomed& trackers) {
  for (int mesh = 0; mesh < scene.Count(MESH); ++mesh) {
    const Address follows(MESH, mesh, MESH_PARENT_TRACKER);
    if (!trackers.IsNamedAt(scene, follows)) continue;
    const std::optional<Vector> at =
        scene.GetTkSolvedWorld(scene.FindTkByUid(scene.Get<Ruid>(follows)), scene.CurrentFrame());
    if (!at) continue;
    Transform own = scene.GetOr(Transform{}, MESH, mesh, MESH_TRANSFORM);
    own.t += *at;
    scene.Put(own, MESH, mesh, MESH_TRANSFORM);
  }
}

// Deletes or unlinks what refers to the items other than by index.
void Release(MrvI& scene, const Doomed& doomed) {
  switch (doomed.itemClass) {
    case OBJECT: return ReleaseObjects(scene, doomed);
    case SHOT: return ReleaseShots(scene, doomed);
    case TRACKER:
      ForgetIds(scene, doomed, ADVCNS, ADVCNS_TRACKERS);
      ReleaseFollowingMeshes(scene, doomed);
      ForgetIds(scene, doomed, MESH, MESH_PARENT_TRACKER);
      return ForgetEach(doomed, [&](int tracker) { ForgetTrackerResults(scene, tracker); });
    case ADVCNS:
      ForgetIds(scene, doomed, ADVCNS, ADVCNS_CHILDREN);
      ForgetIds(scene, doomed, OBJECT, OBJ_CONSTRAINTS);
      return ForgetEach(doomed, [&](int constraint) { ForgetConstraintResults(scene, constraint); });
    case FLEX: return RemoveDependants(scene, doomed, CURVE, CURVE_FLEX);
    case SPLINE: return scene.Put(1, SCENE, SCENE_SPLCHG);
    default: return;
  }
}

void Remove(MrvI& scene, const Doomed& doomed) {
  if (doomed.items.empty()) return;
  const SceneClass itemClass = doomed.itemClass;
  Release(scene, doomed);
  RenumberReferences(scene, itemClass, doomed.newIndex);
  const SceneClass companion = itemClass == SHOT     ? BLIP
                               : itemClass == SPLINE ? SPLINK
                               : itemClass == CURVE  ? CURVEKEY
                                                     : itemClass;
  for (auto item = doomed.items.rbegin(); item != doomed.items.rend(); ++item) {
    scene.Delete(1, itemClass, *item);
    if (companion != itemClass) scene.Delete(1, companion, *item);
  }
  // These name items by index too, and are cheap to make again.
  scene.ClearKeySels();
  if (SceneClassOfThing(scene.Get<int>(SCENE, SCENE_SELECTEDKIND)) == itemClass) {
    scene.Put(-1, SCENE, SCENE_SELECTEDKIND);
    scene.Put(-1, SCENE, SCENE_SELECTEDTHING);
  }
  BumpSelectionSerial();
  if (itemClass == TRACKER) scene.UpdateTkCache();
}

// Returns false to leave the object as it is.
bool LeavesRefineMode(MrvI& scene, int object) {
  const int mode = scene.GetObjSolveMode(object);
  if (mode != SOLVEMD_REFINE && mode != SOLVEMD_REFINE_TRIPOD) return true;
  std::string question =
      "Cameras/Objects in Refine mode are not reset. Click YES to restore %s mode and reset, or NO to not reset this camera or object."_tr;
  ReplaceAll(question, "%s", mode == SOLVEMD_REFINE ? "Automatic" : "Tripod");
  if (scene.UserInterface().ShowMessage(question, "Moravelle", app::kYesNo | app::kIconQuestion) != app::kAnswerYes)
    return false;
  scene.Put(mode == SOLVEMD_REFINE ? SOLVEMD_AUTOMATIC : SOLVEMD_TRIPOD, OBJECT, object, OBJ_SOLVEMD);
  return true;
}

void ResetObjectSolve(MrvI& scene, int object, SolveReset mode) {
  constexpr int kLensValues = 0xFF;
  scene.ClearObjSolvedPath(object);
  if (mode == SolveReset::ForReload) {
    const std::vector path(scene.GetShotLength(scene.GetObjShot(object)), EmptyHexKey());
    scene.PutList(path, OBJECT, object, OBJ_PATHHIST);
  }
  scene.ClearObjSolvedFOV(object);
  scene.Put(0.0, OBJECT, object, OBJ_SCNERR);
  // Values that the user typed are no part of the solve.
  scene.ResetObjLensValues(object, scene.Get<int>(OBJECT, object, OBJ_CALCLD) & kLensValues);
  scene.ResetObjAdvParms(object, kResetSolvedParms);
  for (const int tracker : scene.ObjTrackers(object)) {
    scene.Put(Vector(), TRACKER, tracker, TRACKER_SOLVE);
    scene.Put(TKSOLVE_NONE, TRACKER, tracker, TRACKER_ISSOLVED);
    scene.Put(0.0, TRACKER, tracker, TRACKER_ERR);
    scene.Clear(TRACKER, tracker, TRACKER_INDPATH);
  }
}

void ResetConstraintSolve(Scene& scene, const Address& constraint) {
  if (scene.Get<bool>(constraint, ADVCNS_FREEZE)) return;
  scene.Put(0, constraint, ADVCNS_ISSOLVED);
  scene.PutS("", constraint, ADVCNS_ERROR);
  for (int result = ADVCNS_RESULT; result < ADVCNS_ERROR; ++result) scene.Put(Vector(), constraint, result);
}

}  // namespace

void DeleteItems(MrvI& scene, SceneClass itemClass, std::span<const int> items) {
  MV_ASSERT(itemClass != SHOT && itemClass != OBJECT && itemClass != MESH && itemClass != PHASE);
  Remove(scene, {scene, itemClass, items});
}

void DeleteItem(MrvI& scene, SceneClass itemClass, int item) { DeleteItems(scene, itemClass, {&item, 1}); }

void DeleteTrackers(MrvI& scene, std::span<const int> trackers) { DeleteItems(scene, TRACKER, trackers); }

void DeleteSelectedTrackers(MrvI& scene) {
  DeleteTrackers(scene, ItemsWhere(scene, TRACKER, [&](int tracker) { return scene.IsTkSelected(tracker); }));
}

void DeleteAutoTrackers(MrvI& scene, int shot) {
  DeleteTrackers(scene, ItemsWhere(scene, TRACKER, [&](int tracker) {
                   return scene.GetTkShot(tracker) == shot && scene.Get<int>(TRACKER, tracker, TRACKER_BLIP) >= 0;
                 }));
}

bool DeleteObjects(MrvI& scene, std::span<const int> objects) {
  const auto isListed = [&](int object) { return std::ranges::find(objects, object) != objects.end(); };
  const std::vector<int> cameras = ItemsWhere(scene, OBJECT, [&](int object) { return scene.IsCamera(object); });
  const int spared = std::ranges::all_of(cameras, isListed) ? cameras.front() : -1;
  if (spared >= 0 && scene.recordErrors) {
    scene.errorText += "The last camera can not be deleted"_tr;
  } else if (spared >= 0) {
    scene.UserInterface().ShowMessage("The last camera can not be deleted"_tr, "Moravelle", app::kIconWarning);
  }

  const auto isDeleted = [&](int object) { return object != spared && isListed(object); };
  const Doomed shots(scene, SHOT,
                     ItemsWhere(scene, SHOT, [&](int shot) { return isDeleted(scene.GetShotCamera(shot)); }));
  const Doomed doomed(scene, OBJECT, ItemsWhere(scene, OBJECT, [&](int object) {
                        return isDeleted(object) || shots.IsNamedAt(scene, {OBJECT, object, OBJ_SHOT});
                      }));
  if (doomed.items.empty()) return spared < 0;
  const int stillActive = doomed.newIndex[scene.ActiveObject()];
  const int nextActive = stillActive >= 0 ? stillActive : std::max(doomed.newIndex[scene.ActiveCamera()], 0);

  scene.ClearTkSelection();
  // Object 0 exists before and after, so the active object is valid at every step, and of an undo too.
  scene.SetActiveObject(0);
  if (!shots.items.empty()) Shots(scene).PushReloadShotsUndo(0);
  Remove(scene, doomed);
  Remove(scene, shots);
  if (!shots.items.empty()) Shots(scene).PushReloadShotsUndo(1);
  scene.SetActiveObject(nextActive);
  return spared < 0;
}

bool DeleteSceneObject(MrvI& scene, int object) { return DeleteObjects(scene, {&object, 1}); }

bool DeleteGeoHObjects(MrvI& scene, std::span<const int> objects) {
  std::vector<int> all;
  for (const int object : objects) std::ranges::copy(scene.GetGeoSubtree(object), std::back_inserter(all));
  return DeleteObjects(scene, all);
}

void ResetSolve(MrvI& scene, SolveReset mode) {
  if (mode != SolveReset::ForReload) scene.PutS("", SCENE, SCENE_SOLVER_OUTPUT);
  for (int object = 0; object < scene.Count(OBJECT); ++object) {
    const int solveMode = scene.GetObjSolveMode(object);
    if (solveMode == SOLVEMD_DISABLED || solveMode == SOLVEMD_MOCAP) continue;
    if (mode != SolveReset::AskAboutRefine || LeavesRefineMode(scene, object)) ResetObjectSolve(scene, object, mode);
  }
  for (int constraint = 0; constraint < scene.Count(ADVCNS); ++constraint)
    ResetConstraintSolve(scene, {ADVCNS, constraint});
}
