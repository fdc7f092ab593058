// A modal progress dialog that stays up while work runs on a thread of its own.
#pragma once

#include <functional>
#include <string>

#include "core/base/progress.h"
#include "core/platform/window.h"

class DialogTemplate;
class MrvI;

/// Shows `dialog`, titled `title`, with its bar `progressBar` and a Cancel button, while `work` runs on a thread of
/// its own; the scene counts as busy meanwhile. Cancel or closing the dialog asks `work` to stop through the Progress
/// it is handed. Returns once the thread is done.
void RunWithProgressDialog(MrvI& scene, HWND parent, const DialogTemplate& dialog, int progressBar,
                           const std::string& title, const std::function<void(Progress&)>& work);
