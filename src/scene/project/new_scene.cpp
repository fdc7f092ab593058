// What a new scene and a new shot hold. The values written here are those in which they differ from an upgraded one.

#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_access.h"
#include "scene/items/shot_access.h"
#include "scene/project/attribute_filler.h"
#include "scene/project/project.h"
#include "scene/project/scene_presets.h"
#include "scene/project/upgrade.h"

namespace {

void AddFootageDefaults(AttributeFiller& add) {
  constexpr int kFrames = 10;
  add.Text(SHOT_NAME, "");
  // The 16.0 keeps the division in floating point; 16 / 9 would give 1.
  add.Values({SHOT_ASPECT, SHOT_SRCASP, SHOT_REFASP}, 16.0 / 9);
  add.Values({SHOT_START, SHOT_INTLC, SHOT_HANDHELD, SHOT_ALFLEV}, 0);
  // The range includes both ends: from 0, ten frames end at 9.
  add.Value(SHOT_END, kFrames - 1);
  add.Value(SHOT_QLEN, 10);
  add.Value(SHOT_RATE, 30.0);
  add.Value(SHOT_HIREZ, 4);
  add.Value(SHOT_SQEZ, 1.0);
  add.Value(SHOT_PREINTERP, 1);
  add.List(SHOT_SPLINES, -1);
  add.Tables({SHOT_BLIPAR});
}

void AddPreferredSettings(AttributeFiller& add) {
  // The two tables differ in how the preference is read, by PrefInt or by PrefDouble, so a new
  // entry belongs in the one that fits its preference. The shot gets the values of this moment,
  // and a preference changed later doesn't alter it.
  const std::pair<int, PrefId> wholeNumbers[] = {{SHOT_16BITSRC, Pref::save16},
                                                 {SHOT_DO_CORNERS, Pref::corners},
                                                 {SHOT_ENABLE_ROLLING, Pref::enableRolling},
                                                 {SHOT_NN_TILE_WIDTH, Pref::nnTileWidth},
                                                 {SHOT_NN_TILE_HEIGHT, Pref::nnTileHeight},
                                                 {SHOT_NN_TILES_PER_BATCH, Pref::nnTilesPerBatch},
                                                 {SHOT_LI_TRACKING, Pref::litracking}};
  const std::pair<int, PrefId> realNumbers[] = {{SHOT_RANGEADJ, Pref::expose},
                                                {SHOT_PLATEW, Pref::defaultPlateWidth},
                                                {SHOT_NN_MIN_AMPLITUDE, Pref::nnMinAmplitude},
                                                {SHOT_NN_MIN_CONTRAST, Pref::nnUnusedShotSetting},
                                                {SHOT_NN_BLIP_DENSITY, Pref::nnBlipDensity}};
  for (const auto& [attribute, pref] : wholeNumbers) add.Value(attribute, PrefInt(pref));
  for (const auto& [attribute, pref] : realNumbers) add.Value(attribute, PrefDouble(pref));
  add.Text(SHOT_NN_MODEL, PrefText(Pref::nnModel));
}

}  // namespace

int ShotAccess::NewShot() {
  MrvI& scene = self();
  Shots(scene).PushReloadShotsUndo(0);
  // The count before the shot is added is its index. BLIP gets an entry at the same index, since
  // the two classes run in step: sorting after a merge asserts that their counts agree.
  const int shot = scene.Count(SHOT);
  scene.NewNodeTab(SHOT, shot);
  scene.NewNodeTab(BLIP, shot);
  AttributeFiller add(scene, {SHOT, shot});
  AddFootageDefaults(add);
  AddPreferredSettings(add);
  SetShotCoarseCoefDefaults(scene, shot);
  // The upgrade code adds its attributes through the same filler, after the values particular to a
  // new shot are written.
  AddShotAttributes(scene, shot, add);
  Shots(scene).PushReloadShotsUndo(1);
  // The caches are looked up by shot index, so they are rebuilt once the new shot is complete.
  RebuildShotCaches();
  return shot;
}

void ClearScene(MrvI& scene) {
  // The caches belong to the shots that ClearRoot is about to discard.
  scene.shotCaches.clear();
  scene.ClearRoot();
  const Scene::Unrecorded unrecorded(scene);
  scene.NewClassTables();
  AttributeFiller add(scene, {SCENE});
  add.Value(SCENE_NEXT_TRACKER, 1);
  add.Values({SCENE_ONLYSEL, SCENE_ACTOBJ, SCENE_CAMVUTYPE}, 0);
  // No item has the index -1, so nothing is selected.
  add.Values({SCENE_SELECTEDKIND, SCENE_SELECTEDTHING, SCENE_SELSPLINE}, -1);
  add.Value(SCENE_AXES, PrefInt(Pref::axes));
  add.Value(SCENE_CONSTRAIN, PrefInt(Pref::constrain));
  add.EmptyTexts({SCENE_EXPFIL, SCENE_EXPTYPE});
  AddSceneSettings(scene, "", add);
  // A fresh scene's view sizes follow the preferences (0) and its stereo view starts at the factory values; only an
  // older file takes the preferences' present values.
  SceneWide(scene).ResetViewSettings();
  // Comes last, when every setting is in place.
  scene.NotifySceneReplaced();
}

int NewScene(MrvI& scene) {
  ClearScene(scene);
  // The guard inside ClearScene ended with that call, so the changes from here on need their own.
  const Scene::Unrecorded unrecorded(scene);
  const int camera = scene.NewCamera();
  scene.save_file.clear();
  UiState(scene).userProjectFile.clear();
  UiState(scene).sentOutputFiles.clear();
  // Set after the camera is added, so that the new document counts as unchanged.
  scene.SetChangeCount(0);
  scene.SyncActiveObject();
  scene.SetFrame(0);
  // The preset store isn't reached through the scene, so without this test a scratch scene would
  // flush the undo steps of presets in use elsewhere.
  if (!scene.IsLightweight()) {
    ResetScenePresets(scene);
    // The preset steps before refer to the scene that is gone.
    PresetStore().FlushUndo();
  }
  return camera;
}
