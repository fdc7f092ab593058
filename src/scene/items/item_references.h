#pragma once

#include <span>

#include "scene/db/address.h"

class Scene;

/// Rewrites every stored index of an item of class `referred` as `newIndex[index]`. Where that is -1, a single
/// reference becomes -1, and a list element, mesh link or light ray is removed. The items themselves don't move.
void RenumberReferences(Scene& scene, SceneClass referred, std::span<const int> newIndex);

/// Gives every vertex and triangle link of every mesh the tracker `newTracker[tracker]`, and removes the links whose
/// tracker maps to a negative number. Tracker deletion calls it, through RenumberReferences.
void RenumberLinkTrackers(Scene& scene, std::span<const int> newTracker);
