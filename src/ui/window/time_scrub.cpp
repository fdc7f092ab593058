/*
 * Turns horizontal mouse travel into a frame, measured from an anchor and a base frame rather than
 * from the previous move, so rounding does not build up. BeginScrub sets the scene, window and
 * shot that the other methods rely on, ScrubTo follows the mouse, and then EndScrub keeps the
 * frame reached or CancelScrub restores the base frame. A non-null window marks a scrub as
 * running.
 */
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
  scene_ = &scene;
  window_ = window;
  shot_ = Objects(scene).GetObjShot(object);
  modifiers_ = keys & (MK_SHIFT | MK_CONTROL);
  press_ = point;
  anchorX_ = point.x;
  baseFrame_ = CurrentFrame();
  SetCapture(window);
  ShowCursor(false);
}

void TimeScrub::ScrubTo(WPARAM keys, IPoint point) {
  if (!window_) return;
  if (const WPARAM modifiers = keys & (MK_SHIFT | MK_CONTROL); modifiers != modifiers_) {
    modifiers_ = modifiers;
    // The scrub starts again from here, and a cancel comes back here.
    anchorX_ = point.x;
    baseFrame_ = CurrentFrame();
  }
  // Shift wins when both keys are down. A travel of 100 pixels gives 10 frames plain, 50 with
  // Shift and 2 with Control.
  const double framesPerPixel = modifiers_ & MK_SHIFT ? 0.5 : modifiers_ & MK_CONTROL ? 0.02 : 0.1;
  const int target = baseFrame_ + int(std::lrint(framesPerPixel * (point.x - anchorX_)));
  const int frame = std::max(std::min(target, Shots(*scene_).GetShotEnd(shot_)), Shots(*scene_).GetShotStart(shot_));
  // The offset is added for the text alone; the frame that is set stays in the shot's own
  // numbering.
  ShowStatus(StringPrintf("Scrub to Frame %d", frame + Shots(*scene_).GetFrameUIOffset(shot_)));
  SetCurrentFrame(frame);
  // A cursor carried across the screen keeps the travel it had.
  if (window_) anchorX_ += WrapCursorAtScreenEdge(window_, point).x;
  FrameChanged();
}

void TimeScrub::PutCursorBack() {
  POINT press{press_.x, press_.y};
  ClientToScreen(window_, &press);
  SetCursorPos(press.x, press.y);
  ShowCursor(true);
}

void TimeScrub::EndScrub() {
  ReleaseCapture();
  if (!window_) return;
  PutCursorBack();
  // Cleared last, because PutCursorBack converts the press point through this window.
  window_ = nullptr;
}

void TimeScrub::CancelScrub() {
  ReleaseCapture();
  if (!window_) return;
  PutCursorBack();
  ShowStatus(StringPrintf("Back to Frame %d", baseFrame_ + Shots(*scene_).GetFrameUIOffset(shot_)));
  SetCurrentFrame(baseFrame_);
  FrameChanged();
  window_ = nullptr;
}

int TimeScrub::CurrentFrame() const { return Focus(*scene_).CurrentFrame(); }
void TimeScrub::SetCurrentFrame(int frame) { Focus(*scene_).SetFrame(frame); }
void TimeScrub::FrameChanged() { Windows(*scene_).RedrawAll(); }
