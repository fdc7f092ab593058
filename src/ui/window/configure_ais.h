#pragma once

#include "core/platform/types.h"

class MrvI;

/// "Configure AIs": what AI clients of the command port may do, and the programs it starts for them. Modal.
/// A request of an AI client that is being carried out changes no permission.
void RunConfigureAIsPanel(MrvI& scene);

/// Whether the window is the open Configure AIs panel or one of its controls. The command port refuses an AI
/// client's window words there: a client may not grant itself permissions or name the programs that are started.
bool IsConfigureAIsWindow(HWND window);
