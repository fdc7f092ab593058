#include "ui/window/time_scrub.h"

#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/platform/input.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "widgets/cursors.h"

void TimeScrub::BeginScrub(MrvI& scene, HWND window, int object, WPARAM keys, IPoint point) {
  SetCapture(window);
  ShowCursor(false);
  scene_ = &scene;
  window_ = window;
  shot_ = Objects(scene).GetObjShot(object);
  modifiers_ = keys & (MK_SHIFT | MK_CONTROL);
  press_ = point;
  anchorX_ = point.x;
  baseFrame_ = CurrentFrame();
}

void TimeScrub::ScrubTo(WPARAM keys, IPoint point) {
  if (!window_) return;
  if (const WPARAM modifiers = keys & (MK_SHIFT | MK_CONTROL); modifiers != modifiers_) {
    modifiers_ = modifiers;
    // The scrub starts again from here, and a cancel comes back here.
    anchorX_ = point.x;
    baseFrame_ = CurrentFrame();
  }
  const double framesPerPixel = modifiers_ & MK_SHIFT ? 0.5 : modifiers_ & MK_CONTROL ? 0.02 : 0.1;
  const int target = baseFrame_ + int(std::lrint(framesPerPixel * (point.x - anchorX_)));
  anchorX_ += WrapCursorAtScreenEdge(window_, point).x;
  ShowFrame("Scrub to Frame %d",
            std::max(std::min(target, Shots(*scene_).GetShotEnd(shot_)), Shots(*scene_).GetShotStart(shot_)));
}

void TimeScrub::EndScrub() {
  ReleaseCapture();
  const HWND window = std::exchange(window_, nullptr);
  if (!window) return;
  POINT press{press_.x, press_.y};
  ClientToScreen(window, &press);
  SetCursorPos(press.x, press.y);
  ShowCursor(true);
}

void TimeScrub::CancelScrub() {
  ReleaseCapture();
  if (!window_) return;
  EndScrub();
  ShowFrame("Back to Frame %d", baseFrame_);
}

void TimeScrub::ShowFrame(const char* format, int frame) {
  ShowStatus(StringPrintf(format, frame + Shots(*scene_).GetFrameUIOffset(shot_)));
  SetCurrentFrame(frame);
  FrameChanged();
}

int TimeScrub::CurrentFrame() const { return Focus(*scene_).CurrentFrame(); }
void TimeScrub::SetCurrentFrame(int frame) { Focus(*scene_).SetFrame(frame); }
void TimeScrub::FrameChanged() { Windows(*scene_).RedrawAll(); }
