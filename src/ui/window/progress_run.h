// A modal progress dialog that stays up while work runs on a thread of its own.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "core/base/progress.h"
#include "core/platform/window.h"

class DialogTemplate;
class MrvI;

/// Progress kept by the work itself as a percentage and a flag, which the dialog's bar shows and its Cancel sets.
struct ProgressLink {
  std::atomic<double>* percent = nullptr;
  std::atomic<bool>* cancelled = nullptr;
};

/// Shows `dialog`, titled `title`, with its bar `progressBar` and a Cancel button, while `work` runs on a thread of
/// its own; the scene counts as busy meanwhile. Cancel or closing the dialog asks `work` to stop through the Progress
/// it is handed. Returns once the thread is done.
void RunWithProgressDialog(MrvI& scene, HWND parent, const DialogTemplate& dialog, int progressBar,
                           const std::string& title, const std::function<void(Progress&)>& work,
                           ProgressLink link = {});
