#include "ui/camera/fine_drag.h"

#include <cmath>

#include "core/platform/input.h"
#include "core/platform/window.h"
#include "ui/camera/cam_view.h"

namespace {
constexpr double kFineGain = 0.019999999552965164, kCoarseGain = 2, kNormalGain = 0.25;
}  // namespace

void FineDrag::Begin(const MvPoint& at, const MvPoint& start) {
  start_ = start;
  anchor_ = at;
  gain_ = kNormalGain;
}

MvPoint FineDrag::Begin(const CamView& view, const MvPoint& at) {
  Begin(at, view.FromWindow(at));
  return start_;
}

MvPoint FineDrag::Point(const CamView& view, const MvPoint& at, bool shift, bool control) {
  const double gain = control ? kFineGain : shift ? kCoarseGain : kNormalGain;
  const MvPoint size = view.ImageSize();
  const MvPoint d{2 * (at.x - anchor_.x) / (size.x * view.scaleX), 2 * (at.y - anchor_.y) / (size.y * view.scaleY)};
  const MvPoint result = start_ + d * gain_;
  if (gain != gain_) {
    start_ = result;
    anchor_ = at;
    gain_ = gain;
  }
  return result;
}

void WarpCursorToPoint(const CamView& view, const MvPoint& uv) {
  const MvPoint p = view.ToWindow(uv);
  POINT screen{int(std::lround(p.x)), int(std::lround(p.y))};
  ClientToScreen(view.hwnd, &screen);
  SetCursorPos(screen.x, screen.y);
}
