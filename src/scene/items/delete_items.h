#pragma once

// Deleting items and solves, inside the caller's transaction. Later items move down, and every reference follows.

#include <span>
#include <vector>

#include "scene/db/address.h"
#include "scene/db/data_type.h"

class MrvI;

/// Deletes items, whatever their locks, with what exists only for them (a flex's curves, a tracker's light rays, the
/// results that phases keep). Indices out of range or repeated are ignored. Shots, objects, meshes and phases have
/// functions of their own.
void DeleteItems(MrvI& scene, SceneClass itemClass, std::span<const int> items);
void DeleteItem(MrvI& scene, SceneClass itemClass, int item);

void DeleteTrackers(MrvI& scene, std::span<const int> trackers);

/// Remove every phase's stored results of a shot, object, tracker or constraint: of the item at an index, or with
/// index -1 of the item whose unique id is `id`. Deleting an item calls them before the item goes; the entries of the
/// later items move down with them. Forgetting a tracker also takes its id out of every phase's tracker lists.
void ForgetShotResults(MrvI& scene, int shot, Ruid id = 0);
void ForgetObjectResults(MrvI& scene, int object, Ruid id = 0);
void ForgetTrackerResults(MrvI& scene, int tracker, Ruid id = 0);
void ForgetConstraintResults(MrvI& scene, int constraint, Ruid id = 0);
/// Every tracker whose flag is set, on whichever object.
void DeleteSelectedTrackers(MrvI& scene);
/// The automatic trackers of a shot.
void DeleteAutoTrackers(MrvI& scene, int shot);

/// Deletes objects with their trackers, splines and constraints; a camera takes its shot and that shot's objects
/// along. Meshes and GeoH children stay, unattached. The active object stays active if it can, else its camera.
/// The last camera is refused with a message, and the result is then false.
bool DeleteObjects(MrvI& scene, std::span<const int> objects);
bool DeleteSceneObject(MrvI& scene, int object);
/// The objects together with their GeoH descendants.
bool DeleteGeoHObjects(MrvI& scene, std::span<const int> objects);

enum class SolveReset {
  AskAboutRefine = 0,  ///< Asks whether an object in a Refine mode should go back to the plain mode, or be skipped.
  All = 1,
  ForReload = 2,  ///< Keeps the solver's output text, and leaves paths of empty keys to be filled.
};
/// Forgets the solve of every object that the solver works on, of its trackers, and of the constraints not frozen.
void ResetSolve(MrvI& scene, SolveReset mode);
