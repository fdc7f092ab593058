/*
 * Clears a shot's stale frames through one routine, Validate, reached from three places: the push
 * after a change, the undo of the record made before it and the redo of the record made after it.
 */
#include "ui/preprocess/prepset_validate.h"

#include <memory>

#include "engine/frames/shot_reload.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "ui/preprocess/prep_ui.h"

void PSMValidateShot::Undo() {
  if (!after_) Validate(scene_, shot_);
}

void PSMValidateShot::Redo() {
  if (after_) Validate(scene_, shot_);
}

void PSMValidateShot::Validate(MrvI& scene, int shot) {
  // For -1 the loop runs over 0 to count - 1; with no shots last is -1 and nothing is invalidated.
  const int first = shot < 0 ? 0 : shot, last = shot < 0 ? Db(scene).CountOrZero(SHOT) - 1 : shot;
  for (int s = first; s <= last; ++s) InvalidateShotFrames(scene, s, true);
  Windows(scene).FlushGLCaches();
  RebuildLensPage(scene);
}

void PushPrepSetValidate(MrvI& scene, int shot, bool after) {
  const int first = shot < 0 ? 0 : shot, last = shot < 0 ? Db(scene).CountOrZero(SHOT) - 1 : shot;
  for (int s = first; s <= last; ++s) Db(scene).AddUndo(std::make_unique<PSMValidateShot>(scene, s, after));
  if (after) PSMValidateShot::Validate(scene, shot);
}
