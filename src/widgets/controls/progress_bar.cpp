#include "widgets/controls/progress_bar.h"

#include <algorithm>

#include "widgets/paint/painter.h"
#include "widgets/paint/solid_frame.h"

namespace {
constexpr int kFull = 100, kRimLevels = 30;
}

void ProgressBar::SetPosition(int percent) {
  percent = std::clamp(percent, 0, kFull);
  if (std::exchange(position_, percent) != percent) Repaint();
}

LRESULT ProgressBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case PBM_SETPOS: SetPosition(int(wParam)); return 0;
    case PBM_GETPOS: return position_;
    case PBM_SETBARCOLOR: barColor_ = Color::FromPacked(PackedColor(lParam)); return 0;
    case kMsgSetProgressBackground: SetBackgroundColor(Color::FromPacked(PackedColor(lParam))); return 0;
    default: return Widget::WindowProc(message, wParam, lParam);
  }
}

void ProgressBar::PaintEvent() {
  Painter painter(this);
  const MvRect client = ClientRect();
  const int height = std::min(Unit() / 2, client.Height());
  const MvRect strip = MvRect::FromSize(0, (client.Height() - height) / 2, client.Width(), height);
  const Color empty = background.IsSet() ? background : ThemeColor(UiColor::ProgressBackground);
  const Color filled =
      empty.Mixed(barColor_.IsSet() ? barColor_ : ThemeColor(UiColor::ProgressBar), IsEnabled() ? 1 : 0.25f);
  painter.Fill({client.left, client.top, client.right, strip.top}, UiColor::UIBackground);
  painter.Fill({client.left, strip.bottom, client.right, client.bottom}, UiColor::UIBackground);
  // The filled and the empty part each get their own frame, and a part of no width is not drawn at all.
  const int split = (client.Width() * position_ + kFull / 2) / kFull;
  const MvRect done{0, strip.top, split, strip.bottom}, left{split, strip.top, client.right, strip.bottom};
  for (const auto& [part, color] : {std::pair{done, filled}, std::pair{left, empty}}) {
    if (part.Width() <= 0) continue;
    painter.Fill(part, color);
    FrameSolid(painter.dc, part, Lighten(color, kRimLevels));
  }
}
