#pragma once

#include <string>

class MrvI;

/// What Save Sequence writes for a shot, and how.
struct SaveSeqSettings {
  int shot = 0;
  std::string fileName, compression;
  bool rgb = true, alpha = false, meshes = false;
  std::string presetName;  ///< The preprocessor preset applied to the output; empty for none.
  double frameRate = 0;    ///< Whole frames a second.
  int width = 0, height = 0;
  double pixelAspect = 1;

  // The caller's, and not kept in the shot.
  bool runAtOnce = false;  ///< Starts writing without asking, and doesn't store the settings back.
  bool openWhenDone = true;
  int writerOptions[2] = {1, 0};
};

/// The settings stored in the shot, with its image size and rate.
SaveSeqSettings LoadSaveSeqSettings(const MrvI& scene, int shot);
