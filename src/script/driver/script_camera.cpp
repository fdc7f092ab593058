/*
 * Keeps the line groups that scripts draw in the camera view and the one pick that may be running.
 * Lookup and removal rely on AddGroup keeping the groups sorted by owner and name. Pick callbacks
 * run script code, which may replace the pick while they run.
 */
#include "script/driver/script_camera.h"

#include <algorithm>

// The sort order puts matches side by side, so one span covers them: "box*" takes "box1" and
// "box2", and "*" alone all the owner's groups. Adding or removing groups invalidates it.
std::span<ScriptGraphicsGroup> ScriptCameraState::FindGroups(const std::string& owner, const std::string& name) {
  const bool isPrefix = name.ends_with('*');
  const std::string stem = name.substr(0, name.size() - isPrefix);
  const auto matches = [&](const ScriptGraphicsGroup& group) {
    return group.owner == owner && (isPrefix ? group.name.starts_with(stem) : group.name == stem);
  };
  const auto first = std::ranges::find_if(graphicsGroups, matches);
  return {first, std::find_if_not(first, graphicsGroups.end(), matches)};
}

void ScriptCameraState::AddGroup(ScriptGraphicsGroup group) {
  const auto key = [](const ScriptGraphicsGroup& g) { return std::tie(g.owner, g.name); };
  const auto at = std::ranges::lower_bound(graphicsGroups, key(group), {}, key);
  if (at != graphicsGroups.end() && key(*at) == key(group)) {
    *at = std::move(group);
  } else {
    graphicsGroups.insert(at, std::move(group));
  }
}

void ScriptCameraState::RemoveGroups(const std::string& owner, const std::string& name) {
  const std::span<ScriptGraphicsGroup> found = FindGroups(owner, name);
  const auto first = graphicsGroups.begin() + (found.data() - graphicsGroups.data());
  graphicsGroups.erase(first, first + std::ssize(found));
}

void ScriptCameraState::CompletePick(const ScriptPickResult& result) {
  // The script's function may itself start another pick.
  const std::shared_ptr<ScriptPick> current = pick;
  // The local copy keeps the pick alive during its own call.
  if (current && !current->picked(result) && pick == current) pick.reset();
}

void ScriptCameraState::CancelPick() {
  // Cleared before the call, so a pick that the callback starts survives.
  if (const std::shared_ptr<ScriptPick> ended = std::exchange(pick, nullptr)) ended->cancelled();
}
