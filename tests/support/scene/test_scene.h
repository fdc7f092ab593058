#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "scene/items/mrvi.h"
#include "scene/items/user_interface.h"

/// Records what a scene tells the user, and answers as the test says.
class ScriptedUserInterface : public app::UnattendedUserInterface {
 public:
  int ShowMessage(std::string_view text, std::string_view caption, int flags, const std::any& owner) override;

  std::vector<std::string> messages;
  std::deque<int> answers;  ///< Used up in order; then comes the answer that changes least.
};

/// A new scene under the factory preferences: camera 0 on shot 0, which has no footage. A test fixture may derive
/// from it. Writes need a transaction (`scene.Begin()`) or a Scene::Unrecorded.
struct TestScene {
  explicit TestScene(int frames = 10);

  std::shared_ptr<ScriptedUserInterface> ui = std::make_shared<ScriptedUserInterface>();
  MrvI scene{false, ui};
};
