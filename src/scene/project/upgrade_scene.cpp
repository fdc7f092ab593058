/*
 * Brings an older scene up to the present layout: scene-wide settings first, then each shot, then
 * the remaining items. StoredSceneVersion and VersionNumber yield the whole number that the steps
 * compare with their cutoffs. That number has to be taken before UpgradeScene runs, because
 * UpgradeSettings overwrites an older stored version on the way. An AttributeFiller supplies what
 * the scene lacks and keeps a running count of changes, which feeds the total UpgradeScene
 * returns. Many defaults come from the current preferences, so the same old scene can end up with
 * different settings for different users.
 */
#include <algorithm>
#include <cmath>

#include "core/base/user_id.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/geoh_pref_ids.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/project/attribute_filler.h"
#include "scene/project/project_hooks.h"
#include "scene/project/upgrade.h"

namespace {

// Stands in when a scene stores no version. VersionNumber makes it (2004 - 2000) * 100 = 400,
// which is under the old-rooms cutoff.
constexpr double kFirstVersion = 2004.0;
constexpr int kLastVersionWithOldRooms = 1507;

void AddViewSettings(MrvI& scene, AttributeFiller& add) {
  if (add.Needs(SCENE_BIGVTXSIZ)) SceneWide(scene).ViewSettingsFromPrefs(kViewSizeSettings);
  if (add.Needs(SCENE_VERGE_DIST)) SceneWide(scene).ViewSettingsFromPrefs(kViewStereoSettings);
  if (add.Needs(SCENE_SMALLVTXSIZ)) SceneWide(scene).ViewSettingsFromPrefs(kViewSmallVertexSetting);
  add.Text(SCENE_LIVEVIEW, "Quad");
  add.Values({SCENE_MEDIT, SCENE_ANIMS, SCENE_ANIME, SCENE_ROOM, SCENE_FRAME, SCENE_PLANAR_SHAPE_POINT}, -1);
  add.Value(SCENE_PANEL, PANEL_SUMMARY);
  add.Value(SCENE_AMBIENT_COLOR, PrefColor(UiColor::PerspAmbientDefault));
  add.Value(SCENE_SHADOW_COLOR, PrefColor(UiColor::ShadowColor));
  add.Value(SCENE_UNITS, PrefInt(Pref::units));
}

void AddSolverSettings(MrvI& scene, AttributeFiller& add) {
  add.Value(SCENE_SPINAL_WEIGHT, PrefDouble(Pref::spinalWeight));
  add.Value(SCENE_SPINAL_DRAG, PrefDouble(Pref::spinalDragTime));
  add.Value(SCENE_SPINAL_DONE, PrefDouble(Pref::spinalDoneTime));
  add.Value(SCENE_SPINAL_UPDALL, PrefInt(Pref::spinalUpdateAll));
  if (add.Needs(SCENE_HOLD_FRAC)) SceneWide(scene).SetHoldDefaults();
  if (add.Needs(SCENE_FTUNE_VSRCH)) SceneWide(scene).FineTuneFromPrefs();
  add.Value(SCENE_GEO_DENSITY, PrefInt(Pref::geoDensity));
  add.Value(SCENE_GEO_SLOPE, PrefDouble(Pref::geoSlope));
  add.Value(SCENE_GEO_FINE_DENSITY, PrefInt(Pref::geoFineDensity));
  add.Value(SCENE_AUTO_CLEAN, PrefInt(Pref::autoclean));
  add.Value(SCENE_AUTO_PLACE, PrefInt(Pref::autoplace));
  add.Value(SCENE_MAX_ITERS, PrefInt(Pref::maxiters));
  add.Value(SCENE_STOP_ON_ITERS, PrefInt(Pref::stopOnIters));
  add.Value(SCENE_STOP_ON_HPIX, PrefDouble(Pref::stopOnHPix));
  add.Value(SCENE_TROUBLE_MODE, PrefInt(Pref::troubleMode));
  add.Value(SCENE_KEEP_WORLD_SIZE, PrefInt(Pref::keepWorldSize));
  add.Value(SCENE_CNS_ENABLE, 1);
  // The literal's type matters, since slots record whether they hold an int or a double: the
  // weight is 1.0, while the enable switch above is 1.
  add.Value(SCENE_CNS_WEIGHT, 1.0);
}

void StoreCleanupSettings(Scene& scene) {
  scene.Put(PrefDouble(Pref::tc_uithres), SCENE, SCENE_CLEANUP_THRESHOLD);
  scene.Put(PrefDouble(Pref::tc_hierr), SCENE, SCENE_CLEANUP_HIGH_ERROR);
  scene.Put(PrefDouble(Pref::tc_neterr), SCENE, SCENE_CLEANUP_NET_ERROR);
  scene.Put(PrefInt(Pref::tc_short), SCENE, SCENE_CLEANUP_SHORT);
  scene.Put(PrefDouble(Pref::tc_farish), SCENE, SCENE_CLEANUP_FARISH);
  scene.Put(PrefInt(Pref::tc_fixes), SCENE, SCENE_CLEANUP_FIXES);
  scene.Put(PrefInt(Pref::tc_showing), SCENE, SCENE_CLEANUP_SHOWING);
  // Written along with the values because AddSceneSettings tests this flag alone. Without it, the
  // next upgrade would replace the scene's cleanup settings with the preferences again.
  scene.Put(1, SCENE, SCENE_CLEANUP_STORED);
}

int UpgradeLayouts(Scene& scene) {
  if (scene.ProbeType(SCENE, SCENE_LIVEVIEW) != DT_STR) {
    scene.EmptySlot({SCENE, SCENE_LIVEVIEW});
    scene.PutS("Quad", SCENE, SCENE_LIVEVIEW);
  }
  const Address panes(SCENE, SCENE_PANEINFO);
  // The first pane stands for them all: a string type marks the present form. Otherwise layouts
  // and panes are both emptied, not converted.
  if (scene.CountOrZero(panes) == 0 || scene.ProbeType(panes, 0, SCENE_PANEINFO_TYPE) == DT_STR) return 0;
  scene.Clear(SCENE, SCENE_LAYINFO);
  scene.Clear(panes);
  return 1;
}

int UpgradeSettings(MrvI& scene, int versionNumber, const std::string& path) {
  Scene& db = Db(scene);
  // Counted before anything is filled in, so it still shows how far the old table reached. A count
  // at or below an attribute's index means the scene never had that slot, a test that would fail
  // once AddSceneSettings had run.
  const int settingCount = db.Count(SCENE);
  if (settingCount <= SCENE_IS_UTF8) db.ConvertStringsToUtf8(PrefInt(Pref::upgradeCodePage));
  AttributeFiller classes(db, {});
  classes.Tables({PREPSET, FLEX, CURVE, CURVEKEY, PHASE, NOTE, ADVCNS});

  AttributeFiller settings(db, {SCENE});
  int changes = classes.changes + AddSceneSettings(scene, path, settings);
  // The filler leaves an existing version alone, so an older one is replaced here. A scene from a
  // newer version keeps its own number.
  if (versionNumber < kSceneVersionNumber) db.Put(kSceneVersion, SCENE, SCENE_VERSION);
  changes += UpgradeLayouts(db);

  const bool hasOldRooms = versionNumber <= kLastVersionWithOldRooms;
  if (const auto& reloadRooms = GetProjectHooks().reloadRooms;
      reloadRooms && (hasOldRooms || settingCount <= SCENE_ROOM)) {
    // The hook finds -1 here whatever the scene held before, and its result then takes that place.
    db.Put(-1, SCENE, SCENE_ROOM);
    db.Put(reloadRooms(scene, hasOldRooms), SCENE, SCENE_ROOM);
  }
  return changes + hasOldRooms;
}

}  // namespace

double StoredSceneVersion(const Scene& scene) { return scene.GetOr(kFirstVersion, SCENE, SCENE_VERSION); }

int VersionNumber(double version) {
  // Rounding matters because 2015.07 has no exact binary form: truncating could give 1506 where
  // 1507 is meant. The clamp keeps the result between -200000 and 99800000, within an int, and
  // infinity or NaN gives 0.
  return std::isfinite(version) ? static_cast<int>(std::lround((std::clamp(version, 0.0, 1e6) - 2000) * 100)) : 0;
}

int AddSceneSettings(MrvI& scene, const std::string& path, AttributeFiller& add) {
  add.Value(SCENE_VERSION, kSceneVersion);
  add.FreshId(SCENE_RUID);
  add.FreshId(SCENE_ID_CLOCK);
  if (add.Needs(SCENE_WTIME)) {
    SceneWide(scene).SetSceneInfo("");
    SceneWide(scene).StampTime(true);
    SceneWide(scene).StampTime(false);
  }
  if (add.Lacked(SCENE_WRITER_ID)) add.Values<Ruid>({SCENE_CREATOR_ID, SCENE_WRITER_ID}, GetUserId());
  add.Text(SCENE_SAVED_PATH, path);
  add.EmptyTexts({SCENE_SOLVER_OUTPUT, SCENE_PRESETS, SCENE_MASKML_TEMPLATE, SCENE_BATCH_SOURCE});
  add.Tables({SCENE_KEYSEL, SCENE_ICONS, SCENE_LAYINFO, SCENE_PANEINFO, SCENE_UATTR, SCENE_OLD_ROOMS, SCENE_PHASESEL,
              SCENE_RESERVED_TABLE, SCENE_OLD_VIEW_SETTINGS});
  add.Values({SCENE_SPLCHG, SCENE_RUNTEXTURE, SCENE_GEO_BACKWARD, SCENE_RESERVED_INT}, 0);
  add.Values({SCENE_NEXT_NOTE, SCENE_IS_UTF8}, 1);
  add.Values({SCENE_ROOTPHASE, SCENE_PLANAR_SHAPE_TRACKER}, Ruid{0});
  add.Value(SCENE_MESH_DEDUPE_MODE, -1);
  add.List(SCENE_SELMESH, -1);
  add.Value(SCENE_TXTR_ALTWEAK, Vector(0, 1, 1));
  AddViewSettings(scene, add);
  AddSolverSettings(scene, add);
  if (add.Counted(!Db(scene).GetOr(false, SCENE, SCENE_CLEANUP_STORED))) StoreCleanupSettings(Db(scene));
  // This is the filler's whole count, including changes made before the call, so a caller must not
  // add add.changes again.
  return add.changes;
}

int UpgradeScene(MrvI& scene, int versionNumber, const std::string& path) {
  int changes = UpgradeSettings(scene, versionNumber, path);
  for (int shot = 0; shot < Db(scene).Count(SHOT); ++shot) changes += UpgradeShot(scene, shot, versionNumber);
  return changes + UpgradeItems(scene, versionNumber);
}
