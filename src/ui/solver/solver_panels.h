// The Solver panel of the control-panel host.
#pragma once

#include <string>

#include "core/platform/types.h"

class MrvI;
class TipTable;

/// The message texts of the solver panel and its lock dialog, in the interface language.
extern const TipTable kSolverMessageTexts;

HWND CreateSolverPanel(MrvI& scene, HWND host);

/// The solver panel's check before an object leaves tripod mode; false when the user declines.
bool ConfirmLeaveTripod(MrvI& scene, int object);
/// "%d Trackers in common between frames %d and %d", the frames as the user numbers them, and the far and
/// zero-weighted trackers ignored when there are any; far trackers count in tripod modes.
std::string TrackersInCommonText(MrvI& scene);
/// Tells in the status line how many of the working object's trackers are valid on both its begin and end frames.
void ReportTrackersInCommon(MrvI& scene);
