#pragma once

#include "widgets/widget.h"

inline constexpr UINT kMsgSetProgressBackground = 0x40A;  ///< lParam is a COLORREF

/// A thin strip filled to a position from 0 to 100. Window class "ProgressBar"; answers PBM_SETPOS, PBM_GETPOS and
/// PBM_SETBARCOLOR.
class ProgressBar : public Widget {
 public:
  explicit ProgressBar(Widget* parent) : Widget(parent, "ProgressBar") {}
  explicit ProgressBar(WindowRef ref) : Widget(ref) {}

  void SetPosition(int percent);
  IPoint SizeHint() override { return {0, Unit()}; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PaintEvent() override;

 private:
  int position_ = 0;
  Color barColor_ = Color::Unset();
};
