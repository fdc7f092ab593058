#include "ui/window/fill_views.h"

#include <string>

#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/window.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"

class MrvI;

void ZoomAllViewsToFill(MrvI& scene, bool orthographicOnly, int camViewMode) {
  // A perspective view reads the high word as where the command came from; 1 is a toolbar's.
  const WPARAM frameAll = MAKEWPARAM(IDM_PERSP_FRAMEALL, orthographicOnly ? 1 : 0);
  const auto visit = [frameAll](const auto& self, HWND parent) -> void {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      const std::string kind = GetClassNameStr(child);
      if (kind == "Viewport") SendMessage(child, WM_COMMAND, IDM_VPT_ZOOM2FILL);
      if (kind == "Perspect") SendMessage(child, WM_COMMAND, frameAll);
      self(self, child);
    }
  };
  visit(visit, WindowState(scene).contentWindow);
  // The camera views frame the image itself: centring on the selected trackers would push it aside.
  CallHook(WindowHooks().zoomCamViews, scene, camViewMode);
}
