// The Edit menu's changes to which trackers are selected and shown. They work on the active object's trackers, whose
// flags make the selection, and write into the caller's transaction.
#pragma once

class MrvI;

/// Adds to the selection every tracker of the active object that shows the colour of a selected one.
void SelectTrackersOfSameColor(MrvI& scene);

/// Hides the selected trackers, or with `selected` false the active object's trackers that aren't selected. The
/// selection stays as it is, so that revealing the selected ones takes a hide back.
void HideTrackers(MrvI& scene, bool selected);

/// Shows the selected trackers again, or with `all` every tracker of the scene.
void RevealTrackers(MrvI& scene, bool all);

/// Whether any tracker that the command would reveal is hidden.
bool AnyTrackerHidden(const MrvI& scene, bool all);
