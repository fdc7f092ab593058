#include "widgets/controls/swatch.h"

#include <array>

#include "core/os/assertion.h"
#include "core/platform/common_dialogs.h"
#include "widgets/paint/painter.h"
#include "widgets/paint/solid_frame.h"

namespace {
/// The chooser's custom colours, shared by every swatch and PickColor while the program runs.
std::array<COLORREF, 16> customColors;
}  // namespace

Color PickColor(HWND owner, Color initial) {
  if (!owner) AssertFailed("owner");
  COLORREF color = initial.Packed();
  ChooseColor(owner, &color, customColors.data());
  return Color::FromPacked(color);
}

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
  if (event.Right()) return Notify(kRightClicked, &RightClicked);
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
  const Color chosen = PickColor(window, color_);
  if (!alive || chosen.Packed() == color_.Packed()) return;
  SetBackgroundColor(chosen);
  Notify(kColorChanged, &ColorChanged, chosen);
}
