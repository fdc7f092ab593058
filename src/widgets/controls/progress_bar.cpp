#include "widgets/controls/progress_bar.h"

#include <algorithm>

#include "widgets/paint/painter.h"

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
  MvRect strip = MvRect::FromSize(0, (client.Height() - height) / 2, client.Width(), height);
  const Color empty = background.IsSet() ? background : ThemeColor(UiColor::ProgressBackground);
  const Color filled =
      empty.Mixed(barColor_.IsSet() ? barColor_ : ThemeColor(UiColor::ProgressBar), IsEnabled() ? 1 : 0.25f);
  painter.Fill(client, UiColor::UIBackground);
  painter.RoundBox(strip, empty, Lighten(empty, kRimLevels));
  strip.right = (client.Width() * position_ + kFull / 2) / kFull;
  painter.RoundBox(strip, filled, Lighten(filled, kRimLevels));
}
