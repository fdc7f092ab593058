/*
 * Keeps the main window's list of floating tools and reports dialogs opening and closing. Joining
 * twice lists a window once but reports each call; leaving with an unlisted window erases nothing.
 */
#include "ui/tracking/floating_tool.h"

#include <algorithm>

#include "ui/window/main_window.h"
#include "widgets/toolkit_host.h"

class MrvI;

void JoinFloatingWindows(MrvI& scene, HWND window, int dialogId) {
  auto& floating = WindowState(scene).floatingWindows;
  if (std::ranges::find(floating, window) == floating.end()) floating.push_back(window);
  ReportUIEvent(dialogId, window, UIEventType::DialogOpened);
}

void LeaveFloatingWindows(MrvI& scene, HWND window, int dialogId) {
  ReportUIEvent(dialogId, window, UIEventType::DialogClosed);
  std::erase(WindowState(scene).floatingWindows, window);
}
