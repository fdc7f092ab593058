// The "Fine-Tune Trackers" panel, a floating window over the main one.
#pragma once

#include "core/platform/types.h"
#include "engine/autotrack/auto_track.h"

class DialogTemplate;
class MrvI;

/// "Fine-Tuning in Progress": a progress bar (IDC_FTUNE_PROGRESS) and a Cancel button, also used by other long runs
/// under their own titles.
extern const DialogTemplate kFineRun;

/// Runs each piece of work on a thread behind "Fine-Tuning in Progress", whose Cancel stops it; inline when there is no
/// main window to own the dialog.
WorkRunner FineTuneProgressRunner(MrvI& scene);

/// Opens the panel, or closes it when it is open.
void ToggleFineTunePanel(MrvI& scene);
/// Null while closed.
HWND FineTunePanel();
