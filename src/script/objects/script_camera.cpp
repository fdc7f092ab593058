/*
 * Runs a pick's callbacks through a local shared pointer, so the pick outlives its own removal or
 * replacement by the script.
 */
#include "script/objects/script_camera.h"

#include <utility>

void ScriptCameraState::CompletePick(const ScriptPickResult& result) {
  // The script's function may itself start another pick.
  const std::shared_ptr<ScriptPick> current = pick;
  if (current && !current->picked(result) && pick == current) pick.reset();
}

void ScriptCameraState::CancelPick() {
  if (const std::shared_ptr<ScriptPick> ended = std::exchange(pick, nullptr)) ended->cancelled();
}
