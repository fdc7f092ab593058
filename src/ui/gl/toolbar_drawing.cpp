// The layout, look, tooltips and menu of the movable toolbars.
#include <functional>
#include <ranges>

#include "core/language/language.h"
#include "core/platform/input.h"
#include "core/platform/menu.h"
#include "ui/gl/icon_sheet.h"
#include "ui/gl/movable_toolbar.h"
#include "ui/gl/view_surface.h"

namespace {

constexpr int kCloseWidth = 24, kLabelPadding = 16, kViewMargin = 4;
constexpr Color kPressedShade{1, 1, 1, 0.6f};

const TipRecord kToolbarsMenuText("oglmovable.Toolbars", "Toolbars");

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
  const int cell = bar.iconCell;
  const IPoint end = bar.stacked ? IPoint{cell, cell / 2} : IPoint{cell / 2, cell};
  bar.gripRect = run.Take(end.x, end.y);
  int widest = cell;
  for (const MovableButton& button : bar.buttons)
    if (button.normalIcon < 0) widest = std::max(widest, labelWidth(button));
  for (MovableButton& button : bar.buttons) {
    const int width = bar.stacked ? widest : button.normalIcon < 0 ? std::max(cell, labelWidth(button)) : cell;
    button.rect = run.Take(width, cell);
  }
  bar.closeRect = run.Take(bar.stacked ? widest : end.x, end.y);
  if (bar.stacked) bar.gripRect.right = bar.gripRect.left + widest;
}

std::string OnOneLine(std::string text) {
  std::ranges::replace(text, '\n', ' ');
  text.erase(std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; }), text.end());
  return text;
}

}  // namespace

MvPoint MovableToolbarSet::MeasureLabel(const MovableButton& button) const {
  return iconSet && iconSet->SlotOf(button.id) >= 0 ? iconSet->IconSize() : surface_.MeasureText(button.name);
}

void MovableToolbarSet::Layout(MovableToolbar& bar) const {
  if (!bar.textMode)
    return LayoutIconBar(
        bar, [&](const MovableButton& button) { return Ceil(surface_.MeasureText(button.name).x) + kLabelPadding; });
  const MvPoint title = surface_.MeasureText(bar.name, kBoldText);
  int width = Ceil(title.x) + kCloseWidth, height = Ceil(title.y);
  for (const MovableButton& button : bar.buttons) {
    const MvPoint label = MeasureLabel(button);
    width = std::max(width, Ceil(label.x));
    height = std::max(height, Ceil(label.y));
  }
  const int row = height + 4;
  CellRun run(bar);
  const auto take = [&](double label) { return run.Take((bar.stacked ? width : Ceil(label)) + kLabelPadding, row); };
  bar.gripRect = take(title.x);
  for (MovableButton& button : bar.buttons) button.rect = take(MeasureLabel(button).x);
  bar.closeRect =
      bar.stacked ? MvRect::FromSize(bar.location.x, bar.location.y, kCloseWidth, row) : run.Take(kCloseWidth, row);
  if (bar.stacked) bar.gripRect.left += kCloseWidth;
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
    Layout(bar);
  }
  nominalSize = clientSize;
  SeparateBars(clientSize);
}

// Corners come from definitions and saved arrangements that were made with other fonts and view sizes, and the
// margin rule above can push several bars onto the same place. A shown bar that covers one shown before it (in
// definition order) therefore moves to the right of that bar, or below it where the view is too narrow.
void MovableToolbarSet::SeparateBars(IPoint clientSize) {
  const auto overlaps = [](const MvRect& a, const MvRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  };
  for (size_t i = 0; i < bars.size(); ++i) {
    MovableToolbar& bar = bars[i];
    if (!bar.visible) continue;
    // Each move puts the bar past one earlier bar, so this many moves always suffice.
    for (size_t moves = 0; moves < i; ++moves) {
      const auto covered = std::ranges::find_if(bars.begin(), bars.begin() + long(i), [&](const MovableToolbar& other) {
        return other.visible && overlaps(other.barRect, bar.barRect);
      });
      if (covered == bars.begin() + long(i)) break;
      const MvRect& other = covered->barRect;
      const int right = int(other.right) + kViewMargin;
      if (right + int(bar.barRect.Width()) + kViewMargin <= clientSize.x)
        bar.location = {right, int(other.top)};
      else
        bar.location = {kViewMargin, int(other.bottom) + kViewMargin};
      Layout(bar);
    }
  }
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
  for (const int index : frontToBack_ | std::views::reverse) {
    if (bars[index].visible) bars[index].textMode ? DrawTextBar(canvas, index) : DrawIconBar(canvas, index);
  }
}

void MovableToolbarSet::DrawBarFrame(ViewCanvas& canvas, int index) const {
  const MovableToolbar& bar = bars[index];
  const Element grip{index, Element::kGrip}, close{index, Element::kClose};
  const auto shade = [&](const MvRect& rect, const Color& color) {
    canvas.SetColor(color);
    canvas.Fill(rect);
  };
  const float gripLevel = hover_ == grip ? 0.5f : 0.4f;
  shade(bar.barRect, {0.2f, 0.2f, 0.2f, 0.9f});
  shade(bar.gripRect, LooksPressed(grip) ? kPressedShade : Color{gripLevel, gripLevel, gripLevel, gripLevel});
  shade(bar.closeRect, {0.4f, 0.4f, 0.4f, 0.4f});
  for (int i = 0; i < int(bar.buttons.size()); ++i) {
    const MovableButton& button = bar.buttons[i];
    shade(button.rect, i % 2 ? Color{0.5f, 0.5f, 0.6f, 0.4f} : Color{0.6f, 0.6f, 0.5f, 0.4f});
    if (button.checked) shade(button.rect, Color::FromPacked(button.highlight, button.highlightAlpha));
    if (hover_ == Element{index, i}) {
      shade(button.rect, {0.5f, 0.5f, 0.5f, 0.5f});
    } else if (LooksPressed({index, i})) {
      shade(button.rect, kPressedShade);
    }
  }

  canvas.SetColor(Color{LooksPressed(close) ? 0.95f : hover_ == close ? 0.8f : 0.6f, 0.4f, 0.4f});
  canvas.SetSmooth(true);
  canvas.SetLineWidth(2.5);
  canvas.Cross(Middle(bar.closeRect), 3);
  canvas.SetSmooth(false);
  canvas.SetLineWidth(1);

  const MvRect& frame = bar.barRect;
  canvas.SetColor(Color{0.95f, 0.95f, 0.95f});
  canvas.Box({frame.left, frame.top}, {frame.right, frame.bottom});
  bar.stacked ? canvas.Line({frame.left, bar.gripRect.bottom}, {frame.right, bar.gripRect.bottom})
              : canvas.Line({bar.gripRect.right, frame.top}, {bar.gripRect.right, frame.bottom});
}

void MovableToolbarSet::DrawTextBar(ViewCanvas& canvas, int index) const {
  const MovableToolbar& bar = bars[index];
  DrawBarFrame(canvas, index);
  canvas.SetColor(Color{0.9f, 0.9f, 0.9f});
  canvas.Text({bar.gripRect.left + 9, Middle(bar.gripRect).y}, bar.name, kAnchorMiddle | kBoldText);
  for (const MovableButton& button : bar.buttons) {
    if (button.enabled < 0) continue;
    const int slot = iconSet ? iconSet->SlotOf(button.id) : -1;
    slot >= 0 ? iconSet->DrawIcon(canvas, slot, IPoint{button.rect.CenterX(), button.rect.CenterY()})
              : canvas.Text(Middle(button.rect), button.name, kAnchorCenter | kAnchorMiddle);
  }
}

void MovableToolbarSet::DrawIconBar(ViewCanvas& canvas, int index) const {
  DrawBarFrame(canvas, index);
  canvas.SetColor(Color{0.9f, 0.9f, 0.9f});
  for (int i = 0; i < int(bars[index].buttons.size()); ++i) {
    const MovableButton& button = bars[index].buttons[i];
    if (button.enabled < 0) continue;
    const IPoint at{button.rect.CenterX(), button.rect.CenterY()};
    // A command without an icon keeps its label.
    if (!iconSheet || button.normalIcon < 0) {
      canvas.Text(Middle(button.rect), button.name, kAnchorCenter | kAnchorMiddle);
      continue;
    }
    const bool greyed = !button.enabled && button.disabledIcon >= 0;
    const bool hovered = hover_ == Element{index, i} && button.hoverIcon >= 0;
    const int resting = button.checked ? button.checkedIcon : button.normalIcon;
    iconSheet->DrawIcon(canvas, greyed ? button.disabledIcon : hovered ? button.hoverIcon : resting, at);
    if (size_t(button.overlayIndex) < button.overlays.size() && !(greyed && button.overlays.size() == 1))
      iconSheet->DrawIcon(canvas, button.overlays[button.overlayIndex], at);
  }
}

std::optional<std::string> MovableToolbarSet::TipText(IPoint point) const {
  const Element hit = HitTest(point);
  if (!hit) return std::nullopt;
  if (hit.part == Element::kGrip) return "Drag to move bar, double-click to change orientation horizontal/vertical."_tr;
  if (hit.part == Element::kClose) return "Click to close bar. Reopen from the right-click menu"_tr;
  const MovableButton& button = bars[hit.bar].buttons[hit.part];
  const auto known = FindLanguageText(XmlTools(), bars[hit.bar].key + "::" + button.name);
  if (!known || known->translated.empty() || OnOneLine(known->english) != OnOneLine(button.tip)) return button.tip;
  return GetAsyncKeyState(VK_SHIFT) < 0 || GetAsyncKeyState(VK_CONTROL) < 0 ? known->english : known->translated;
}

void MovableToolbarSet::FillToolbarsMenu(HMENU menu) const {
  constexpr int kFixedItems = 4;
  for (int position = 0; position < GetMenuItemCount(menu); ++position) {
    const std::string title = GetMenuItemText(menu, position, true);
    if (title != kToolbarsMenuText.Get().translated && title != kToolbarsMenuText.Get().english) continue;
    const HMENU list = GetSubMenu(menu, position);
    while (GetMenuItemCount(list) > kFixedItems) DeleteMenu(list, 0, MF_BYPOSITION);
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
  Redraw();
  return true;
}
