// Which changes of the protected preferences are an AI client's: those made while one of its commands runs, and those
// that a dialog it drove writes, also when the user is the one who accepts the dialog. Main thread.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Notes that an AI client typed, chose or clicked in `control`: the modal dialog that holds it is the AI's until it
/// closes. Controls of the main window and of floating windows are not noted, since they stay open.
void NoteAiDriven(MrvI& scene, HWND control);

/// Installs the preferences' answer to whether the change at hand is an AI client's. Once; on the main thread.
void InstallAiChangeSource();
