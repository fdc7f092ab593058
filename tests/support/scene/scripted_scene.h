#pragma once

#include <memory>

#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/scene/recorded_messages.h"

/// A new scene with no transaction open, whose messages are recorded.
struct ScriptedScene {
  ScriptedScene() { NewScene(scene); }

  MrvI scene;
  std::shared_ptr<RecordedMessages> ui = RecordedMessages::InstallIn(scene);
};
