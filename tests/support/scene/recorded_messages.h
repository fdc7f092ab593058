#pragma once

#include <deque>

#include "scene/items/mrvi.h"
#include "scene/items/user_interface.h"

/// Records what a scene tells the user, and answers as the test says.
struct RecordedMessages : app::UnattendedUserInterface {
  static std::shared_ptr<RecordedMessages> InstallIn(MrvI& scene) {
    auto recorder = std::make_shared<RecordedMessages>();
    scene.ExchangeUserInterface(recorder);
    return recorder;
  }

  int ShowMessage(std::string_view text, std::string_view caption, int flags, const std::any& owner) override {
    messages.emplace_back(text);
    captions.emplace_back(caption);
    shownFlags.push_back(flags);
    if (answers.empty()) return UnattendedUserInterface::ShowMessage(text, caption, flags, owner);
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::vector<std::string> messages, captions;
  std::vector<int> shownFlags;
  /// Used up in order; then comes the answer that changes least.
  std::deque<int> answers;
};
