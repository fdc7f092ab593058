// The layout, look, tooltips and menu of the movable toolbars.
#include <cmath>
#include <functional>
#include <ranges>

#include "core/language/language.h"
#include "core/platform/input.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "ui/gl/icon_sheet.h"
#include "ui/gl/movable_toolbar.h"
#include "ui/gl/view_surface.h"

namespace {

constexpr int kCloseWidth = 24, kLabelPadding = 16, kViewMargin = 4;
constexpr Color kPressedShade{1, 1, 1, 0.6f};

const TipRecord kToolbarsMenuText("oglmovable.Toolbars", "Toolbars");
/// The items at the end of the "Toolbars" submenu that every filling keeps.
constexpr int kToolbarsMenuOwnItems = 4;

int Ceil(double value) { return int(std::ceil(value)); }
MvPoint Middle(const MvRect& r) { return {(r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0}; }

/// Hands out the cells of a bar, one after the other.
class CellRun {
 public:
  explicit CellRun(MovableToolbar& bar) : bar_(bar), next_(bar.location) { bar.barRect = {}; }
  MvRect Take(int width, int height) {
    const MvRect cell = MvRect::FromSize(next_.x, next_.y, width, height);
    bar_.stacked ? next_.y += height : next_.x += width;
    bar_.barRect = bar_.barRect.Union(cell);
    return cell;
  }

 private:
  MovableToolbar& bar_;
  IPoint next_;
};

/// Square cells, but a button without an icon is as wide as `labelWidth` says, so that its label shows.
void LayoutIconBar(MovableToolbar& bar, const std::function<int(const MovableButton&)>& labelWidth) {
  CellRun run(bar);
  const MvPoint zoom = bar.set ? bar.set->iconZoom : MvPoint{1, 1};
  const int cell = int(std::lround(bar.iconCell * zoom.x)), cellHeight = int(std::lround(bar.iconCell * zoom.y));
  const IPoint end = bar.stacked ? IPoint{cell, cellHeight / 2} : IPoint{cell / 2, cellHeight};
  bar.gripRect = run.Take(end.x, end.y);
  int widest = cell;
  for (const MovableButton& button : bar.buttons)
    if (!button.HasIcon() && button.stripIcon < 0) widest = std::max(widest, labelWidth(button));
  for (MovableButton& button : bar.buttons) {
    const bool label = !button.HasIcon() && button.stripIcon < 0;
    const int width = bar.stacked ? widest : label ? std::max(cell, labelWidth(button)) : cell;
    button.rect = run.Take(width, cellHeight);
  }
  bar.closeRect = run.Take(bar.stacked ? widest : end.x, end.y);
  if (bar.stacked) bar.gripRect.right = bar.gripRect.left + widest;
}

/// The scale of a double-density icon at the set's zoom.
MvPoint IconScale(const MovableToolbarSet* set) { return set ? set->iconZoom / 2 : MvPoint{0.5, 0.5}; }

MvPoint Scaled(MvPoint size, MvPoint scale) { return {size.x * scale.x, size.y * scale.y}; }

std::string OnOneLine(std::string text) {
  std::ranges::replace(text, '\n', ' ');
  text.erase(std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; }), text.end());
  return text;
}

}  // namespace

int MovableToolbar::TitleFlags() const { return set && !set->Surface().IsOpenGL() ? kBoldText : 0; }

MvRectD MovableToolbar::MeasureLabel(const MovableButton& button) const {
  const GLIconSet* icons = set ? set->iconSet : nullptr;
  // The command icons, and the strip's, are of double density.
  const MvPoint zoom = IconScale(set);
  if (set && set->strip && button.stripIcon >= 0) {
    // At the view's own size a strip picture takes its label's room (it fits in the label's padded cell), so the bar
    // keeps its width and every button stands where its label put it: the hand, and the sessions driven by position,
    // press the same points with or without the pictures. Enlarged pictures (a preview movie's) widen their cells.
    const MvPoint picture = Scaled(set->strip->IconSize(), zoom), label = set->Surface().MeasureText(button.name);
    const bool enlarged = set->iconZoom.x > 1 || set->iconZoom.y > 1;
    return {0, 0, enlarged ? std::max(picture.x, label.x) : label.x, std::max(picture.y, label.y)};
  }
  const MvPoint extent = icons && icons->SlotOf(button.id) >= 0 ? Scaled(icons->IconSize(), zoom)
                                                                : set->Surface().MeasureText(button.name);
  return {0, 0, extent.x, extent.y};
}

void MovableToolbar::Layout() {
  if (!textMode)
    return LayoutIconBar(*this, [&](const MovableButton& button) {
      return Ceil(set->Surface().MeasureText(button.name).x) + kLabelPadding;
    });
  // The row height and a stack's width take the plain title; a row's grip shows it bold, so is as wide as that.
  const MvPoint title = set->Surface().MeasureText(name, TitleFlags());
  const double gripText = stacked ? title.x : set->Surface().MeasureText(name, kBoldText).x;
  int width = Ceil(title.x) + (stacked ? kCloseWidth : 0), height = Ceil(title.y);
  for (const MovableButton& button : buttons) {
    const MvRectD label = MeasureLabel(button);
    width = std::max(width, Ceil(label.Width()));
    height = std::max(height, Ceil(label.Height()));
  }
  const int row = height + 4;
  CellRun run(*this);
  const auto take = [&](double label) { return run.Take((stacked ? width : Ceil(label)) + kLabelPadding, row); };
  gripRect = take(gripText);
  for (MovableButton& button : buttons) button.rect = take(MeasureLabel(button).Width());
  closeRect = stacked ? MvRect::FromSize(location.x, location.y, kCloseWidth, row) : run.Take(kCloseWidth, row);
  if (stacked) gripRect.left += kCloseWidth;
}

void MovableToolbarSet::Resize(IPoint clientSize) {
  if (clientSize == IPoint()) return;
  const auto follow = [](int at, int extent, int before, int now) {
    if (at >= before / 2) at += now - before;
    return std::max(std::min(at, now - kViewMargin - extent), kViewMargin);
  };
  for (MovableToolbar& bar : bars) {
    bar.location = {follow(bar.location.x, bar.barRect.Width(), nominalSize.x, clientSize.x),
                    follow(bar.location.y, bar.barRect.Height(), nominalSize.y, clientSize.y)};
    bar.Layout();
  }
  nominalSize = clientSize;
}

void MovableToolbarSet::RefreshButtons(OGLMovableOracle& oracle) {
  for (MovableToolbar& bar : bars) {
    if (!bar.visible) continue;
    for (MovableButton& button : bar.buttons) {
      if (button.id <= 0) continue;
      const ToolbarButtonState state = oracle.Query(button.id);
      button.checked = state.checked.value_or(button.checked);
      button.highlight = state.color.value_or(button.highlight);
      button.highlightAlpha = state.alpha.value_or(button.highlightAlpha);
    }
  }
}

void MovableToolbarSet::Draw(ViewCanvas& canvas) {
  RefreshButtons();
  canvas.SetDashes(0);
  // The bars' texts take their colour's alpha.
  const bool modulated = canvas.SetTextModulate(true);
  for (const int index : frontToBack_ | std::views::reverse) {
    if (index >= int(bars.size()) || !bars[index].visible) continue;
    canvas.DC() ? bars[index].PaintGdi(canvas) : bars[index].Draw(canvas);
  }
  canvas.SetTextModulate(modulated);
}

/// The colours of one of the two painters.
struct MovableToolbar::Palette {
  Color bar, grip, gripHover, gripPressed, close, evenButton, oddButton, hover, buttonPressed;
  bool translucentHighlight;
  Color crossPressed, crossHover, cross;
  double crossWidth;
  bool smooth;
  Color frame, text;
  bool centreFlatTitle;  ///< A horizontal bar's title in the middle of its grip, not 10 pixels in.
  int textDrop;          ///< Pixels the texts sit below the middle of their cells.
  bool textBarIcons;     ///< A text bar shows the set's icon in place of a button's name where it has one.
};

namespace {

constexpr Color Packed(PackedColor color) { return Color::FromPacked(color); }

// With OpenGL the shades are blended over the view.
const MovableToolbar::Palette kGlPalette = {
    .bar = {0.2f, 0.2f, 0.2f, 0.9f},
    .grip = {0.4f, 0.4f, 0.4f, 0.4f},
    .gripHover = {0.5f, 0.5f, 0.5f, 0.5f},
    .gripPressed = kPressedShade,
    .close = {0.4f, 0.4f, 0.4f, 0.4f},
    .evenButton = {0.6f, 0.6f, 0.5f, 0.4f},
    .oddButton = {0.5f, 0.5f, 0.6f, 0.4f},
    .hover = {0.5f, 0.5f, 0.5f, 0.5f},
    .buttonPressed = kPressedShade,
    .translucentHighlight = true,
    .crossPressed = {0.95f, 0.4f, 0.4f},
    .crossHover = {0.8f, 0.4f, 0.4f},
    .cross = {0.6f, 0.4f, 0.4f},
    .crossWidth = 2.5,
    .smooth = true,
    .frame = {0.95f, 0.95f, 0.95f},
    .text = {0.9f, 0.9f, 0.9f},
    .centreFlatTitle = false,
    .textDrop = 1,
    .textBarIcons = true,
};

// Through a device context they are opaque (0x00BBGGRR).
const MovableToolbar::Palette kGdiPalette = {
    .bar = Packed(0x323232),
    .grip = Packed(0x646464),
    .gripHover = Packed(0x808080),
    .gripPressed = Packed(0xFAFAFA),
    .close = Packed(0x646464),
    .evenButton = Packed(0x809A9A),
    .oddButton = Packed(0x9A8080),
    .hover = Packed(0x8C8C8C),
    .buttonPressed = Packed(0xFFFFFF),
    .translucentHighlight = false,
    .crossPressed = Packed(0x6666FF),
    .crossHover = Packed(0x6666CC),
    .cross = Packed(0x66669A),
    .crossWidth = 2,
    .smooth = false,
    .frame = Packed(0xF4F4F4),
    .text = Packed(0xE0E0E0),
    .centreFlatTitle = true,
    .textDrop = 0,
    .textBarIcons = false,
};

}  // namespace

// A bar in icon mode draws its buttons' icons alone. A button whose command has no icon keeps its label: the views
// have icons for some commands only, and without it such a button would be an invisible gap in the bar.
void MovableToolbar::Draw(ViewCanvas& canvas) const {
  textMode ? DrawTextBar(canvas, kGlPalette) : DrawIconBar(canvas);
}

// Through a device context every bar is drawn as a text bar: the views draw their icon bars with OpenGL only.
void MovableToolbar::PaintGdi(ViewCanvas& canvas) const { DrawTextBar(canvas, kGdiPalette); }

void MovableToolbar::DrawBar(ViewCanvas& canvas, const Palette& palette) const {
  const auto shade = [&](const MvRect& rect, const Color& color) {
    canvas.SetColor(color);
    canvas.Fill(rect);
  };
  shade(barRect, palette.bar);
  shade(gripRect, gripPressed ? palette.gripPressed : gripHover ? palette.gripHover : palette.grip);
  shade(closeRect, palette.close);
  for (size_t i = 0; i < buttons.size(); ++i) {
    const MovableButton& button = buttons[i];
    shade(button.rect, i % 2 ? palette.oddButton : palette.evenButton);
    if (button.checked)
      shade(button.rect, Color::FromPacked(button.highlight, palette.translucentHighlight ? button.highlightAlpha : 1));
    if (button.hover) {
      shade(button.rect, palette.hover);
    } else if (button.pressedLook) {
      shade(button.rect, palette.buttonPressed);
    }
  }

  canvas.SetColor(closePressed ? palette.crossPressed : closeHover ? palette.crossHover : palette.cross);
  canvas.SetSmooth(palette.smooth);
  canvas.SetLineWidth(palette.crossWidth);
  const int right = closeRect.right, middle = (closeRect.top + closeRect.bottom) / 2;
  canvas.Line({right - 16.0, middle - 4.0}, {right - 8.0, middle + 4.0});
  canvas.Line({right - 8.0, middle - 4.0}, {right - 16.0, middle + 4.0});
  canvas.SetSmooth(false);
  canvas.SetLineWidth(1);

  canvas.SetColor(palette.frame);
  canvas.Box({barRect.left, barRect.top}, {barRect.right, barRect.bottom});
  stacked ? canvas.Line({barRect.left, gripRect.bottom}, {barRect.right, gripRect.bottom})
          : canvas.Line({gripRect.right, barRect.top}, {gripRect.right, barRect.bottom});
}

void MovableToolbar::DrawTextBar(ViewCanvas& canvas, const Palette& palette) const {
  DrawBar(canvas, palette);
  canvas.SetColor(palette.text);
  const auto middle = [&](const MvRect& rect) { return Middle(rect) + MvPoint{0, double(palette.textDrop)}; };
  if (palette.centreFlatTitle && !stacked) {
    canvas.Text(middle(gripRect), name, kAnchorCenter | kAnchorMiddle | kBoldText);
  } else {
    canvas.Text({gripRect.left + 10, middle(gripRect).y}, name, kAnchorMiddle | kBoldText);
  }
  // Through a device context a text bar writes every button's name; only the OpenGL palette puts a set's icons in.
  const GLIconSet* icons = set && palette.textBarIcons ? set->iconSet : nullptr;
  const ButtonStrip* strip = set && palette.textBarIcons ? set->strip.get() : nullptr;
  const MvPoint zoom = IconScale(set);
  for (const MovableButton& button : buttons) {
    if (button.enabled < 0) continue;
    const IPoint at{button.rect.CenterX(), button.rect.CenterY()};
    if (strip && button.stripIcon >= 0) {
      strip->DrawIcon(canvas, button.stripIcon, at, zoom.x, zoom.y);
      continue;
    }
    const int slot = icons ? icons->SlotOf(button.id) : -1;
    slot >= 0 ? icons->DrawIcon(canvas, slot, at, zoom.x, zoom.y)
              : canvas.Text(middle(button.rect), button.name, kAnchorCenter | kAnchorMiddle);
  }
}

void MovableToolbar::DrawIconBar(ViewCanvas& canvas) const {
  const GLIconSheet* sheet = set ? set->iconSheet : nullptr;
  canvas.SetColor(Color{0.9f, 0.9f, 0.9f});
  for (const MovableButton& button : buttons) {
    if (button.enabled < 0) continue;
    if (set && set->strip && button.stripIcon >= 0) {
      const MvPoint zoom = IconScale(set);
      set->strip->DrawIcon(canvas, button.stripIcon, {button.rect.CenterX(), button.rect.CenterY()}, zoom.x, zoom.y);
      continue;
    }
    if (!sheet || !button.HasIcon()) {
      canvas.Text(Middle(button.rect), button.name, kAnchorCenter | kAnchorMiddle);
      continue;
    }
    // The icon offset places an icon's centre in its cell, so it counts from the cell's corner: counted from the
    // cell's centre it would put the icon on the corner it shares with the next button.
    const IPoint at{button.rect.left + iconOffset.x, button.rect.top + iconOffset.y};
    const bool greyed = button.enabled == 0 && button.disabledIcon >= 0;
    const int icon = greyed                                  ? button.disabledIcon
                     : button.hover && button.hoverIcon >= 0 ? button.hoverIcon
                     : button.checked                        ? button.checkedIcon
                                                             : button.normalIcon;
    sheet->DrawIcon(canvas, icon, at, iconScale.x, iconScale.y);
    if (size_t(button.overlayIndex) < button.overlays.size() && !(greyed && button.overlays.size() == 1))
      sheet->DrawIcon(canvas, button.overlays[button.overlayIndex], at, iconScale.x, iconScale.y);
  }
}

std::optional<std::string> MovableToolbar::TipText(IPoint point) const {
  const int hit = HitTest(point);
  if (hit == kNothingId) return std::nullopt;
  if (hit == kGripId) return "Drag to move bar, double-click to change orientation horizontal/vertical."_tr;
  if (hit == kCloseId) return "Click to close bar. Reopen from the right-click menu"_tr;
  const MovableButton& button = *ButtonById(hit);
  auto known = FindLanguageText(XmlTools(), button.fullName);
  if (!known) return button.tip;
  const bool english = GetAsyncKeyState(VK_SHIFT) < 0 || GetAsyncKeyState(VK_CONTROL) < 0;
  std::string& chosen = english ? known->english : known->translated;
  // A tip edited away from the delivered text keeps its own words: the translation was made for the delivered one.
  if (chosen.empty() || OnOneLine(button.tip) != known->english) return button.tip;
  return std::move(chosen);
}

std::optional<std::string> MovableToolbarSet::TipText(IPoint point) const {
  for (const int index : frontToBack_) {
    if (index >= int(bars.size()) || !bars[index].visible) continue;
    // The bar under the point answers, with its tip or none: the bars behind it are hidden there.
    if (bars[index].barRect.Contains(point.x, point.y)) return bars[index].TipText(point);
  }
  return std::nullopt;
}

void MovableToolbarSet::FillToolbarsMenu(HMENU menu) const {
  for (int position = 0; position < GetMenuItemCount(menu); ++position) {
    const std::string title = GetMenuItemText(menu, position, true);
    if (title != kToolbarsMenuText.Get().translated && title != kToolbarsMenuText.Get().english) continue;
    const HMENU list = GetSubMenu(menu, position);
    // Everything above the submenu's last four items goes (the toolbars' items of the last filling, and on the first
    // filling the separator that heads the fixed items): "Save as defaults", "Restore to defaults", "Restore to
    // factory" and the closing separator stay.
    for (int at = GetMenuItemCount(list) - 1 - kToolbarsMenuOwnItems; at >= 0; --at)
      DeleteMenu(list, at, MF_BYPOSITION);
    for (int i = 0; i < std::min(int(bars.size()), kToolbarCommandCount); ++i) {
      std::string name = bars[i].name;
      const MENUITEMINFO item{.fMask = MIIM_STATE | MIIM_ID | MIIM_TYPE,
                              .fState = bars[i].visible ? MFS_CHECKED : MFS_ENABLED,
                              .wID = UINT(kFirstToolbarCommand + i),
                              .dwTypeData = name.data()};
      InsertMenuItem(list, i, true, &item);
    }
    return;
  }
}

bool MovableToolbarSet::HandleCommand(int id) {
  const int index = id - kFirstToolbarCommand;
  if (index < 0 || index >= std::min(int(bars.size()), kToolbarCommandCount)) return false;
  bars[index].visible = !bars[index].visible;
  InvalidateRect(Window());
  return true;
}
