#pragma once

#include <gtest/gtest.h>

#include "scene/items/mrvi.h"

/// A new scene, with camera 0 on shot 0, inside an open transaction.
class SceneTest : public testing::Test {
 protected:
  SceneTest();
  ~SceneTest() override;

  /// Makes the shot run from frame 0 for that many frames, and spreads its objects' seeds over them.
  void SetShotLength(int shot, int frames);
  /// A tracker that is enabled and valid at `uv` from `first` to `last`.
  int AddTracker(int object, const MvPoint& uv, int first, int last);
  /// Adds a second camera, whose shot is the right eye of shot 0.
  int AddRightEye();

  MrvI scene;
};
