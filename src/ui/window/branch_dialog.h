#pragma once

#include "scene/db/undo_history.h"

/// "Select Branch to Redo": which path to follow at a fork of the undo history. The user may also rename the paths
/// and delete the stored ones there. Closing the dialog in any way takes the entry selected then.
BranchPoint::Choice RunBranchDialog(BranchPoint& point, bool toLeaf);

/// Lets redo through a fork ask with this dialog.
void InstallBranchDialog();
