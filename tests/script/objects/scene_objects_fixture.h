// The scene objects of scripts: a scene with a ten-frame shot, and scripts run against it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "core/base/files.h"
#include "core/prefs/wf_prefs.h"
#include "engine/planar/planar_keys.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "script/objects/batch_messages.h"
#include "script/objects/scene_interp.h"
#include "support/core/test_folders.h"
#include "support/scene/recorded_messages.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"
#include "support/script/run_tessel.h"

// Runs each script in an interpreter of its own over the one scene of the test, so a script's
// variables end with its run while its edits to the scene stay for the next.
class SceneObjectsTest : public SceneTest {
 protected:
  // Shot 0 here is Shot[1] in scripts, and its ten frames are 0 to 9.
  SceneObjectsTest() { SetShotLength(0, 10); }

  std::string Run(const std::string& script) {
    SceneInterp interp(&scene);
    return RunTessel(interp, script);
  }
};

struct Case {
  const char* script;
  // Some tests compare the whole output with this; others look for it anywhere in the output,
  // where an empty text matches whatever the script gives.
  const char* output;
};
