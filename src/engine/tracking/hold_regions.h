// Prepares the trackers that run from a camera's moving frames into frames on which it only turns.
#pragma once

#include <any>

class MrvI;

/// Values of SCENE_HOLD_MODE.
enum class HoldMode { Truncate = 0, MakeFar = 1, CloneToFar = 2, ConvertSome = 3 };

// Each tells the user why when it answers false. An `owner` is the window for such messages.

/// Whether the object is a camera with hold regions.
bool CanPrepareHolds(MrvI& scene, int object, const std::any& owner = {});
/// Applies the scene's hold settings inside the caller's transaction, which the tool names "Hold Region Prep.".
bool PrepareHoldTrackers(MrvI& scene, int camera, int currentFrame, const std::any& owner = {});

/// The tool's Apply: prepares the active object as one step "Hold Region Prep.", or changes nothing.
bool ApplyHoldPreparation(MrvI& scene, const std::any& owner = {});
// The tool's choices, each an undo step of its own.
void SetHoldMode(MrvI& scene, HoldMode mode);
void SetHoldAllTrackers(MrvI& scene, bool all);
void SetHoldAllTransitions(MrvI& scene, bool all);
void SetHoldCombineFar(MrvI& scene, bool combine);
