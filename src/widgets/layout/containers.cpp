#include "widgets/layout/containers.h"

#include <algorithm>

#include "core/base/strings.h"
#include "core/os/assertion.h"
#include "core/platform/gdi.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/paint/dingbat.h"
#include "widgets/paint/painter.h"

namespace {

constexpr int kGroupInset = 8, kGroupFrameTop = 6;

}  // namespace

StackedWidget::StackedWidget(Widget* parent) : Widget(parent), stack_(InstallRelativeLayout(this)) {}

void StackedWidget::AddWidget(Widget* widget) {
  MV_ASSERT(widget->GetParent() == this);
  MV_ASSERT(GetIndex(widget) < 0);
  widget->SetVisible(pages.empty());
  stack_->Append(widget, RelativeLayout::Position::TopLeft, RelativeLayout::Stretch::Both);
  pages.push_back(widget);
  minSize = {std::max(minSize.x, widget->minSize.x), std::max(minSize.y, widget->minSize.y)};
  if (ConstrainSize(Size()) != Size()) Resize(Size());
}

int StackedWidget::GetIndex(const Widget* page) const {
  const auto found = std::ranges::find(pages, page);
  return found == pages.end() ? -1 : int(found - pages.begin());
}

void StackedWidget::SetCurrent(Widget* page) {
  if (GetIndex(page) < 0) return;
  for (Widget* other : pages) other->SetVisible(other == page);
}

Groupr::Groupr(WindowRef ref) : StaticWidgetBase(ref) { EnableWindow(window, false); }

MvRect Groupr::ContentMargins() {
  // An untitled box measures no lines: its children start at the frame's line.
  return {kGroupInset, TextSize().y + kGroupFrameTop, kGroupInset, kGroupInset};
}

void Groupr::ApplyContentMargins() {
  const MvRect margins = ContentMargins();
  layout->SetMargins(margins.left, margins.top, margins.right, margins.bottom);
}

void Groupr::PaintEvent() {
  // No fill: a template's group box may lie over the controls that it frames.
  Painter painter(this);
  const MvRect client = ClientRect();
  const RECT frame{0, kGroupFrameTop, LONG(client.right), LONG(client.bottom)};
  FrameRect(painter.dc, &frame, GetPrefBrush(UiColor::GroupboxRim));
  if (text.empty()) return;
  // The title is drawn opaque on the background colour, so it cuts the frame's line behind it even where that
  // colour is black (which a plain fill leaves out).
  const IPoint size = painter.TextSize(text);
  const RECT title = ToRECT(MvRect::FromSize(kGroupInset, 0, size.x, size.y));
  FillRect(painter.dc, &title, GetPrefBrush(UiColor::UIBackground));
  painter.TextAt({kGroupInset, 0}, text, UiColor::GroupboxText);
}

CollapsiblePanel::CollapsiblePanel(Widget* parent)
    : StaticWidgetBase("", parent), content(InstallRelativeLayout(this)) {
  content->SetMargins(Unit(), HeaderHeight(), Unit() / 4, Unit() / 4);
  content->SetSpacing(Unit() / 4);
}

void CollapsiblePanel::SetCollapsed(bool fold) {
  collapsed = fold;
  SetHeight(collapsed ? HeaderHeight() : content->SizeHint().y);
  Invalidate();
}

void CollapsiblePanel::PaintEvent() {
  Painter painter(this);
  const MvRect client = ClientRect(), header{0, 0, client.right, HeaderHeight()};
  painter.Fill(client, GetBackgroundColor());
  if (headerHot_) painter.Fill(header, Lighten(GetBackgroundColor(), 5));
  if (style & kTopRule) {
    // Framed, not filled, so that a black rim colour still draws its line.
    const RECT rule = ToRECT({0, 0, client.right - content->spacing, 1});
    FrameRect(painter.dc, &rule, GetPrefBrush(UiColor::GroupboxRim));
  }
  // Once shown in upper case the title stays so, in what the panel answers too.
  if (style & kUpperCaseTitle) text = ToUpper(text);
  painter.TextAt({Unit(), (HeaderHeight() - painter.TextSize(text).y) / 2}, text, UiColor::GroupTitleText);
  static RightArrow folded(UiColor::ComboDropArrow);
  static DownArrow open(UiColor::ComboDropArrow);
  const int u = Unit(), s = 2 * u / 3;
  const MvRect triangle = MvRect::FromSize((u - s) / 2, (HeaderHeight() - s) / 2, s, s);
  collapsed ? folded.Draw(painter, triangle) : open.Draw(painter, triangle);
}

void CollapsiblePanel::MouseReleaseEvent(MouseEvent& event) {
  if (!event.Left() || event.pos.y >= HeaderHeight()) return;
  // Folding changes the height alone: whoever holds the panel must lay out its neighbours again.
  MV_ASSERT(HasListeners(Widget::Resized));
  SetCollapsed(!collapsed);
}

void CollapsiblePanel::SetHeaderHot(bool hot) {
  if (hot != std::exchange(headerHot_, hot)) Repaint({0, 0, ClientRect().right, HeaderHeight()});
}

void Gutter::PaintEvent() {
  Painter painter(this);
  const MvRect r = ClientRect();
  painter.Fill(r, GetBackgroundColor());
  if (!showGrip && !hovering) return;
  const Color grip = Lighten(ThemeColor(UiColor::RivadaGutter), hovering ? 15 : 0);
  if (IsHorizontal()) {
    painter.Line({r.right / 4, r.CenterY()}, {3 * r.right / 4, r.CenterY()}, grip);
  } else {
    painter.Line({r.CenterX(), r.bottom / 4}, {r.CenterX(), 3 * r.bottom / 4}, grip);
  }
}

void Gutter::MousePressEvent(MouseEvent& event) {
  if (!event.Left()) return;
  CaptureMouse();
  SetFocus();
  pressed_ = true;
  dragging_ = false;
}

void Gutter::MouseMoveEvent(MouseEvent& event) {
  if (!pressed_) return;
  const IPoint travel = event.pos - event.pressPos;
  dragging_ |= IsHorizontal() ? std::abs(travel.y) > Height() / 5 : std::abs(travel.x) > Width() / 5;
  if (dragging_) Emit(&Dragging, event);
}

void Gutter::MouseReleaseEvent(MouseEvent& event) {
  if (!event.Left()) return;
  pressed_ = false;
  ReleaseMouse();
  if (std::exchange(dragging_, false)) Emit(&Dragged);
}
