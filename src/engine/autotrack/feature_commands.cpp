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
#include "scene/items/mrvi.h"

namespace {

/// A trail of one frame can't be as long as a profile wants, so a partial run stops asking for it.
void StopEnforcingTrailLength(std::string_view undoName) {
  const WFPrefs prefs;
  prefs.Begin();
  prefs.SetInt(Pref::enforceBlipTrail, 0);
  prefs.Accept(undoName);
}

void ClearSplinesChanged(MrvI& scene) {
  if (scene.GetOr(false, SCENE, SCENE_SPLCHG)) scene.Put(false, SCENE, SCENE_SPLCHG);
}

}  // namespace

void BlipsThisFrame(MrvI& scene) {
  const int shot = scene.ActiveShot(), frame = scene.CurrentFrame();
  SceneTransaction transaction(scene);
  FindBlips(scene, shot, frame, frame);
  LinkShot(scene, shot, frame, frame);
  transaction.Accept("Blips this frame");
  StopEnforcingTrailLength("Don't use minimum trail length");
}

bool FindShotBlipsInRange(MrvI& scene, int shot, int first, int last, const WorkRunner& run) {
  scene.MondoBegin();
  bool finished = false;
  if (first <= last) run([&](Progress& progress) { finished = FindAndLinkBlips(scene, shot, first, last, progress); });
  ClearSplinesChanged(scene);
  scene.MondoAccept("Find Blips");
  StopEnforcingTrailLength("Don't use minimum trail setting");
  return finished;
}

bool FindBlipsInRange(MrvI& scene, int first, int last, const WorkRunner& run) {
  return FindShotBlipsInRange(scene, scene.ActiveShot(), first, last, run);
}

void RelinkFrames(MrvI& scene) {
  // Linking a long shot writes every blip list; a whole-tree step copies the tree once instead.
  const bool wholeTree = PrefBool(Pref::mondoLink);
  if (wholeTree)
    scene.MondoBegin();
  else
    scene.Begin();
  RelinkShot(scene, scene.ActiveShot());
  if (wholeTree)
    scene.MondoAccept("Relink frame");
  else
    scene.Accept("Relink frame");
}

void ClearAllBlips(MrvI& scene) {
  SceneTransaction transaction(scene);
  ClearBlips(scene, scene.ActiveShot());
  transaction.Accept("Clear all blips");
}

void PeelAll(MrvI& scene, bool relink) {
  const int shot = scene.ActiveShot();
  scene.MondoBegin();
  if (relink) RelinkShot(scene, shot);
  PeelShot(scene, shot);
  scene.MondoAccept("Peel All");
}

void DeleteLeadenTrackers(MrvI& scene) {
  SceneTransaction transaction(scene);
  DeleteAutoTrackers(scene, scene.ActiveShot());
  transaction.Accept("Delete Leaden Trackers");
}

void ChangeSelectedToGolden(MrvI& scene) {
  SceneTransaction transaction(scene);
  MakeSelectedTrackersGolden(scene);
  transaction.Accept("Changed to golden");
}

std::vector<int32_t> MotionProfiles() { return ConfigSectionsWithKey(GlobalConfig(), FourCC("ccft")); }

void SetObjectMotionProfile(MrvI& scene, int32_t profile) {
  SceneTransaction transaction(scene);
  const std::vector<int32_t> profiles = MotionProfiles();
  const int object = scene.ActiveObject();
  if (object >= 0 && std::ranges::find(profiles, profile) != profiles.end()) {
    scene.Put(profile, OBJECT, object, OBJ_COCO);
    scene.SetObjCoarseCoefs(object);
  }
  transaction.Accept("Object Motion Configuration");
}

void SkipCurrentFrame(MrvI& scene) {
  SceneTransaction transaction(scene);
  ToggleSkipFrame(scene, scene.ActiveShot(), scene.CurrentFrame());
  transaction.Accept("Skip frame");
}

void KillSkipFrames(MrvI& scene, bool wholeShot) {
  SceneTransaction transaction(scene);
  ClearSkipFrames(scene, scene.ActiveShot(), wholeShot ? 0 : scene.CurrentFrame());
  transaction.Accept("Kill skip-frame track");
}

void ToggleFineTuneDuringAutoTrack(MrvI& scene) {
  SceneTransaction transaction(scene);
  scene.Put(int(!scene.Get<bool>(SCENE, SCENE_FTUNE_AUTO)), SCENE, SCENE_FTUNE_AUTO);
  transaction.Accept("Set fine-tune automode");
}

void SetFineTuneToFactory(MrvI& scene) {
  SceneTransaction transaction(scene);
  ResetFineTuneSettings(scene);
  transaction.Accept("Set fine-tune to factory");
}

void SetFineTuneFromPrefs(MrvI& scene) {
  SceneTransaction transaction(scene);
  scene.FineTuneFromPrefs();
  transaction.Accept("Set Fine-tune from prefs");
}

void SaveFineTuneToPrefs(const MrvI& scene) {
  const WFPrefs prefs;
  prefs.Begin();
  scene.FineTuneToPrefs();
  prefs.Accept("Save fine-tuning preferences");
}

std::span<const HiRezChoice> HiRezChoices() {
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
  const int shot = scene.ActiveShot();
  return ResamplingIndexOf(
      {scene.Get<int>(SHOT, shot, SHOT_HIREZ), ResampleKernel(scene.Get<int>(SHOT, shot, SHOT_SUPVFILT))});
}

void SetHiRezChoice(MrvI& scene, int choice) {
  const ResamplingMethod chosen = ResamplingMethodAt(choice);
  SceneTransaction transaction(scene);
  scene.Put(chosen.factor, SHOT, scene.ActiveShot(), SHOT_HIREZ);
  scene.Put(int(chosen.kernel), SHOT, scene.ActiveShot(), SHOT_SUPVFILT);
  transaction.Accept("Set supv filtering");
}
