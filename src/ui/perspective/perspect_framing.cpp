// The way a frame-on command takes the view to its new eye: a few drawn steps, so that the artist sees where the view
// went.

#include <cmath>

#include "core/os/clock.h"
#include "scene/items/motion_blur_sample.h"
#include "ui/perspective/perspect.h"

namespace {

// Steps drawn between the old eye and the new, and how long each stays.
constexpr int kFramingSteps = 6;
constexpr uint32_t kFramingPauseMilliseconds = 20;

}  // namespace

Transform FramingStep(const Transform& from, const Transform& to, double k) {
  return InterpolatePlacement(from, to, k);
}

double FramingZoomStep(double from, double to, double k) { return std::exp(std::log(from) + k * std::log(to / from)); }

void Perspect::AnimateFraming(const std::function<void()>& framing) {
  const Transform fromEye = viewTransform;
  const double fromZoom = zoom2D;
  const MvPoint fromOffset = offset2D;
  framing();
  if (!window) return;
  const Transform toEye = viewTransform;
  const double toZoom = zoom2D;
  const MvPoint toOffset = offset2D;
  if (toEye == fromEye && toZoom == fromZoom && toOffset == fromOffset) return;
  for (int step = 1; step < kFramingSteps; ++step) {
    const double k = double(step) / kFramingSteps;
    if (IsLocked()) {
      offset2D = fromOffset + (toOffset - fromOffset) * k;
      zoom2D = fromZoom > 0 && toZoom > 0 ? FramingZoomStep(fromZoom, toZoom, k) : toZoom;
    } else {
      viewTransform = FramingStep(fromEye, toEye, k);
    }
    SetupView(Frame());
    Redraw();
    Sleep(kFramingPauseMilliseconds);
  }
  viewTransform = toEye, zoom2D = toZoom, offset2D = toOffset;
  SetupView(Frame());
}
