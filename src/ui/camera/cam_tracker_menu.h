// What the camera view's right-click menu shows of the selected trackers, and the tracker commands it carries out
// itself.
#pragma once

#include <optional>
#include <vector>

class CamView;
class MrvI;

/// The common value of a tracker property over the selected trackers: the key is the tracker panel control that
/// shows the property (IDC_TRK_ENA, IDC_S3D_SEED ...). -1 when the trackers differ, -2 when there is nothing to show:
/// `object` is not the active object, nothing is selected, or every selected tracker is locked and the property is
/// one that a locked tracker doesn't show. A key that names no tracker property fails a fatal check.
int CommonTrackerValue(MrvI& scene, int object, int key, int frame);

/// The menu state of a tracker item: -2 greyed, positive checked, 0 enabled. Nothing for an item that isn't one.
std::optional<int> TrackerItemState(const CamView& view, int id);

/// The ten "Coordinates" items: the seven that name a whole axis-lock code, then the three that each name one axis.
std::vector<int> AxisLockItems();

/// Whether RunTrackerItem carries out the command.
bool IsOwnTrackerItem(int id);
/// Seed, pegged, far, exportable, cliffhanger, tracker type and axis locks over the selected trackers, each one undo
/// step. False for another command.
bool RunTrackerItem(CamView& view, int id);
