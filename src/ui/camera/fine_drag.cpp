/*
 * Turns mouse travel in window pixels into a scaled travel of a normalised image point. Begin
 * stores the start point, the mouse anchor and the gain, and Point measures from them, so a drag
 * needs a Begin first.
 */
#include "ui/camera/fine_drag.h"

#include <cmath>

#include "core/platform/input.h"
#include "core/platform/window.h"
#include "scene/items/interface_state.h"
#include "ui/camera/cam_view.h"

namespace {
constexpr double kFineGain = 0.019999999552965164, kCoarseGain = 2, kNormalGain = 0.25;
}  // namespace

void FineDrag::Begin(const CamView& view, const MvPoint& at, const MvPoint& start) {
  start_ = start;
  anchor_ = at;
  gain_ = UiState(view.scene).panToFollow == 1 ? -kNormalGain : kNormalGain;
}

MvPoint FineDrag::Begin(const CamView& view, const MvPoint& at) {
  Begin(view, at, view.FromWindow(at));
  return start_;
}

MvPoint FineDrag::Point(const CamView& view, const MvPoint& at, bool shift, bool control, bool reverseWhenFollowing) {
  double gain = control ? kFineGain : shift ? kCoarseGain : kNormalGain;
  // While the view pans to follow the selection in 2-D, the image moves under the dragged point the other way.
  if (reverseWhenFollowing && UiState(view.scene).panToFollow == 1) gain = -gain;
  const MvPoint size = view.ImageSize();
  // Normalised coordinates span 2: in an image drawn 1000 pixels wide, 100 pixels of travel give
  // 0.2, which gain 0.25 turns into 0.05.
  const MvPoint d{2 * (at.x - anchor_.x) / (size.x * view.scaleX), 2 * (at.y - anchor_.y) / (size.y * view.scaleY)};
  const MvPoint result = start_ + d * gain_;
  if (gain != gain_) {
    start_ = result;
    anchor_ = at;
    gain_ = gain;
  }
  return result;
}
