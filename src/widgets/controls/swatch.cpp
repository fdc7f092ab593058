#include "widgets/controls/swatch.h"

#include <algorithm>
#include <array>

#include "core/os/assertion.h"
#include "core/platform/common_dialogs.h"
#include "widgets/paint/painter.h"
#include "widgets/paint/solid_frame.h"

namespace {
/// The chooser's custom colours, shared by every swatch and PickColor while the program runs.
std::array<COLORREF, 16> customColors;

/// Each component times 255, truncated, as the chooser is given it.
COLORREF TruncatedPacked(const Color& color) {
  const auto byte = [](float value) { return std::clamp(int(value * 255), 0, 255); };
  return PackColor(byte(color.r), byte(color.g), byte(color.b));
}
}  // namespace

Color PickColor(HWND owner, Color initial) {
  if (!owner) AssertFailed("owner");
  COLORREF color = TruncatedPacked(initial);
  ChooseColor(owner, &color, customColors.data(), true);
  return Color::FromPacked(color);
}

COLORREF* ApplicationCustomColors() { return customColors.data(); }

void Swatch::SetBackgroundColor(Color color) {
  color_ = color;
  Invalidate();
}

void Swatch::PaintEvent() {
  Painter painter(this);
  painter.Fill(ClientRect(), color_);
  FrameSolid(painter.dc, ClientRect(), Lighten(ThemeColor(UiColor::ButtonBox), hovering ? 20 : 0));
}

void Swatch::MousePressEvent(MouseEvent& event) {
  if (readOnly) return;
  if (event.Right()) return Tell(kRightClicked, &RightClicked);
  if (!event.Left()) return;
  SetFocus();
  CaptureMouse();
  pressed_ = true;
}

void Swatch::MouseReleaseEvent(MouseEvent& event) {
  if (!event.Left() || !std::exchange(pressed_, false)) return;
  ReleaseMouse();
  if (Contains(event.pos)) Choose();
}

void Swatch::Choose() {
  if (readOnly) return;
  const WidgetPtr alive(this);
  const COLORREF before = TruncatedPacked(color_);
  const Color chosen = PickColor(window, color_).WithAlpha(1);
  if (!alive) return;
  // The chosen colour is kept (opaque) in any case; only a change of its bytes is told.
  color_ = chosen;
  if (chosen.Packed() == before) return;
  Invalidate();
  Tell(kColorChanged, &ColorChanged, chosen);
}
