/*
 * Wraps engine calls on blips, links, trackers and fine-tune settings into named steps, mostly for
 * the shot, frame or object in focus. A typical command opens a transaction, calls the engine or
 * writes a setting, and accepts. Range blipping, peeling and, by preference, relinking use the
 * MondoBegin and MondoAccept pair instead. Preferences have a Begin and Accept of their own, apart
 * from the scene's. The work inside a range step comes from a driver passed in by the caller, so
 * the code here fixes only what happens around it.
 */
#include "engine/autotrack/feature_commands.h"

#include <algorithm>

#include "core/base/config.h"
#include "core/image/resample_kernels.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/blips/find_blips.h"
#include "engine/autotrack/trails/linking.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/delete_items.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"

namespace {

/// A trail of one frame can't be as long as a profile wants, so a partial run stops asking for it.
void StopEnforcingTrailLength(std::string_view undoName) {
  // The preference is written in a step of its own, so both callers come here only after accepting
  // their scene step.
  const WFPrefs prefs;
  prefs.Begin();
  prefs.SetInt(Pref::enforceBlipTrail, 0);
  prefs.Accept(undoName);
}

void ClearSplinesChanged(MrvI& scene) {
  // Writes only when the flag is set; a scene where it is absent or off gets no needless change.
  if (Db(scene).GetOr(false, SCENE, SCENE_SPLCHG)) Db(scene).Put(false, SCENE, SCENE_SPLCHG);
}

}  // namespace

void BlipsThisFrame(MrvI& scene) {
  const int shot = Focus(scene).ActiveShot(), frame = Focus(scene).CurrentFrame();
  SceneTransaction transaction(Db(scene));
  // Linking works on the blips just found, so it comes second. The range includes its last frame:
  // the same number twice means one frame.
  FindBlips(scene, shot, frame, frame);
  LinkShot(scene, shot, frame, frame);
  transaction.Accept("Blips this frame");
  StopEnforcingTrailLength("Don't use minimum trail length");
}

bool BlipRangeInline(MrvI& scene, int shot, int first, int last) { return FindAndLinkBlips(scene, shot, first, last); }

bool FindShotBlipsInRange(MrvI& scene, int shot, int first, int last, const BlipRangeDriver& drive) {
  Db(scene).MondoBegin();
  // The comparison comes first, so a range such as 10 to 9 never reaches the driver. Whatever the
  // driver returns, the step below is still accepted, so a stopped run keeps what it had written.
  const bool finished = first <= last && drive(scene, shot, first, last);
  ClearSplinesChanged(scene);
  Db(scene).MondoAccept("Find Blips");
  StopEnforcingTrailLength("Don't use minimum trail setting");
  return finished;
}

bool FindBlipsInRange(MrvI& scene, int first, int last, const BlipRangeDriver& drive) {
  return FindShotBlipsInRange(scene, Focus(scene).ActiveShot(), first, last, drive);
}

void RelinkFrames(MrvI& scene) {
  Scene& db = Db(scene);
  // Linking a long shot writes every blip list; a whole-tree step copies the tree once instead.
  const bool wholeTree = PrefBool(Pref::mondoLink);
  if (wholeTree)
    db.MondoBegin();
  else
    db.Begin();
  RelinkShot(scene, Focus(scene).ActiveShot());
  // The flag was read once, before the step was opened, so the closing call matches the opening
  // one even if the preference changes meanwhile.
  if (wholeTree)
    db.MondoAccept("Relink frame");
  else
    db.Accept("Relink frame");
}

void ClearAllBlips(MrvI& scene) {
  SceneTransaction transaction(Db(scene));
  ClearBlips(scene, Focus(scene).ActiveShot());
  transaction.Accept("Clear all blips");
}

void PeelAll(MrvI& scene, bool relink) {
  const int shot = Focus(scene).ActiveShot();
  Db(scene).MondoBegin();
  // Calls RelinkShot rather than RelinkFrames, which would open a second step inside this one.
  // Peeling then starts from the new links.
  if (relink) RelinkShot(scene, shot);
  PeelShot(scene, shot);
  Db(scene).MondoAccept("Peel All");
}

void DeleteLeadenTrackers(MrvI& scene) {
  SceneTransaction transaction(Db(scene));
  DeleteAutoTrackers(scene, Focus(scene).ActiveShot());
  transaction.Accept("Delete Leaden Trackers");
}

void ChangeSelectedToGolden(MrvI& scene) {
  SceneTransaction transaction(Db(scene));
  MakeSelectedTrackersGolden(scene);
  transaction.Accept("Changed to golden");
}

std::vector<int32_t> MotionProfiles() { return ConfigSectionsWithKey(GlobalConfig(), FourCC("ccft")); }

void SetObjectMotionProfile(MrvI& scene, int32_t profile) {
  SceneTransaction transaction(Db(scene));
  const std::vector<int32_t> profiles = MotionProfiles();
  const int object = Focus(scene).ActiveObject();
  // The object is negative when none is active. In that case, or with an unknown code, the step is
  // accepted without a change.
  if (object >= 0 && std::ranges::find(profiles, profile) != profiles.end()) {
    // The code must be stored first: SetObjCoarseCoefs is given only the object, not the profile.
    Db(scene).Put(profile, OBJECT, object, OBJ_COCO);
    Objects(scene).SetObjCoarseCoefs(object);
  }
  transaction.Accept("Object Motion Configuration");
}

void SkipCurrentFrame(MrvI& scene) {
  SceneTransaction transaction(Db(scene));
  ToggleSkipFrame(scene, Focus(scene).ActiveShot(), Focus(scene).CurrentFrame());
  transaction.Accept("Skip frame");
}

void KillSkipFrames(MrvI& scene, bool wholeShot) {
  SceneTransaction transaction(Db(scene));
  // Starting at frame 0 covers the whole shot.
  ClearSkipFrames(scene, Focus(scene).ActiveShot(), wholeShot ? 0 : Focus(scene).CurrentFrame());
  transaction.Accept("Kill skip-frame track");
}

void ToggleFineTuneDuringAutoTrack(MrvI& scene) {
  SceneTransaction transaction(Db(scene));
  Db(scene).Put(int(!Db(scene).Get<bool>(SCENE, SCENE_FTUNE_AUTO)), SCENE, SCENE_FTUNE_AUTO);
  transaction.Accept("Set fine-tune automode");
}

void SetFineTuneToFactory(MrvI& scene) {
  SceneTransaction transaction(Db(scene));
  ResetFineTuneSettings(scene);
  transaction.Accept("Set fine-tune to factory");
}

void SetFineTuneFromPrefs(MrvI& scene) {
  SceneTransaction transaction(Db(scene));
  SceneWide(scene).FineTuneFromPrefs();
  transaction.Accept("Set Fine-tune from prefs");
}

void SaveFineTuneToPrefs(const MrvI& scene) {
  const WFPrefs prefs;
  prefs.Begin();
  SceneWide(scene).FineTuneToPrefs();
  prefs.Accept("Save fine-tuning preferences");
}

std::span<const HiRezChoice> HiRezChoices() {
  // The choices hold string views into these names, so the list must be static, be built first and
  // never change afterwards. A choice's position is also the index that ResamplingMethodAt takes.
  static const std::vector<std::string> names = GetResamplingNames();
  static const std::vector<HiRezChoice> choices = [] {
    std::vector<HiRezChoice> made;
    for (int index = 0; index < int(names.size()); ++index) {
      const ResamplingMethod method = ResamplingMethodAt(index);
      made.push_back({names[size_t(index)], method.factor, int(method.kernel)});
    }
    return made;
  }();
  return choices;
}

int CurrentHiRezChoice(const MrvI& scene) {
  const int shot = Focus(scene).ActiveShot();
  return ResamplingIndexOf(
      {Db(scene).Get<int>(SHOT, shot, SHOT_HIREZ), ResampleKernel(Db(scene).Get<int>(SHOT, shot, SHOT_SUPVFILT))});
}

void SetHiRezChoice(MrvI& scene, int choice) {
  const ResamplingMethod chosen = ResamplingMethodAt(choice);
  SceneTransaction transaction(Db(scene));
  // Factor and filter change in one step because CurrentHiRezChoice looks the choice up by the
  // pair.
  Db(scene).Put(chosen.factor, SHOT, Focus(scene).ActiveShot(), SHOT_HIREZ);
  Db(scene).Put(int(chosen.kernel), SHOT, Focus(scene).ActiveShot(), SHOT_SUPVFILT);
  transaction.Accept("Set supv filtering");
}
