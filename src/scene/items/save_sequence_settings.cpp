/*
 * Fills the settings from the shot's stored attributes, image size and rates, with fallbacks for
 * what the shot leaves empty.
 */
#include "scene/items/save_sequence_settings.h"

#include <cstdio>

#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"

SaveSeqSettings LoadSaveSeqSettings(const MrvI& scene, int shot) {
  SaveSeqSettings settings;
  settings.shot = shot;
  const ShotImageSize size = scene.GetShotImageSize(shot);
  settings.width = size.width;
  settings.height = size.height;
  settings.pixelAspect = scene.GetShotPixelAspect(shot);
  // A shot rate of 60 with a field factor of 2 gives 30.
  settings.frameRate = scene.GetShotRate(shot) / scene.GetShotFieldFactor(shot);
  settings.fileName = scene.GetS(SHOT, shot, SHOT_RENDER_FILE);
  settings.compression = scene.GetS(SHOT, shot, SHOT_RENDER_COMPR);
  if (settings.compression.empty()) settings.compression = PrefText(Pref::defaultImageOutCompression);

  // sscanf stops at the first mismatch, so what it doesn't reach keeps these defaults: "imp: 0,1"
  // changes only rgb and alpha, and an empty string changes nothing.
  int rgb = 1, alpha = 0, meshes = 0;
  char preset[201] = "";
  std::sscanf(scene.GetS(SHOT, shot, SHOT_RENDER_SET).c_str(), "imp: %d,%d,%d,<%200[^>]>", &rgb, &alpha, &meshes,
              preset);
  settings.rgb = rgb;
  settings.alpha = alpha;
  settings.meshes = meshes;
  settings.presetName = preset;
  return settings;
}
