#include "widgets/panels/host_panel.h"

#include <algorithm>

#include "core/os/assertion.h"
#include "widgets/controls/scroll.h"
#include "widgets/cursors.h"
#include "widgets/paint/painter.h"

int HostPanel::AvailableWidth() const {
  return std::max(ClientRect().Width() - 2 * margin - (scrollable ? BarWidth() : 0) - 2 * framed, 0);
}

int HostPanel::StackHeight() const {
  int total = items.empty() ? 0 : -spacing;
  for (const Widget* item : items) total += item->Height() + spacing;
  return total;
}

void HostPanel::Grow(const Widget& child, int flags) {
  const MvRect client = ClientRect();
  const int width = flags & kGrowWidth ? child.ClientRect().Width() + BarWidth() : 0;
  int height = flags & kGrowHeight ? contentHeight + child.ClientRect().Height() : 0;
  if (!IsChild()) height = std::min(height, WorkAreaAt(ToScreen({0, 0})).Height() * 9 / 10);
  if (width > client.Width() || height > client.Height())
    Resize({std::max(width, client.Width()), std::max(height, client.Height())});
}

void HostPanel::AddWidget(Widget* child, int flags) {
  if (!child) return;
  MV_ASSERT(child->GetParent() == this);
  if (!scrollBar_) {
    scrollBar_ = Add<ScrollBar>();
    scrollBar_->SetBackgroundColor(background);
    Connect(scrollBar_.get(), &ScrollBar::valueChanged, [this](int position) { ScrollTo(position); });
  }
  if (flags) Grow(*child, flags);
  lastFills_ = flags & kFill;
  child->Resize({AvailableWidth(), lastFills_        ? RemainingHeight(child)
                                   : child->Height() ? child->Height()
                                                     : child->SizeHint().y});
  items.push_back(child);
  connections_.emplace(child, Connect(child, &Resized, [this] { ChildResized(); }));
  connections_.emplace(child, Connect(child, &Destroyed, [this, child] {
                         std::erase(items, child);
                         connections_.erase(child);
                         contentHeight = StackHeight();
                         ScrollTo(position_);
                       }));
  contentHeight = StackHeight();
  ScrollTo(position_);
  child->SetVisible(true);
}

void HostPanel::ForgetItems() {
  for (const auto& [child, connection] : std::exchange(connections_, {})) child->Disconnect(connection);
  items.clear();
}

void HostPanel::ClearItems() {
  ForgetItems();
  contentHeight = 0;
  ScrollTo(0);
}

void HostPanel::DestroyItems() {
  const std::vector<WidgetPtr<>> children(items.begin(), items.end());
  ClearItems();
  for (const WidgetPtr<>& child : children) delete child.get();
}

void HostPanel::ScrollTo(int offset) {
  position_ = scrollable ? std::max(std::min(offset, contentHeight - AvailableHeight()), 0) : 0;
  int y = framed - position_;
  for (Widget* item : std::vector(items)) {
    item->SetGeometry(kKeep, {margin + framed, y});
    y += item->Height() + spacing;
  }
  if (auto* bar = static_cast<ScrollBar*>(scrollBar_.get())) {
    bar->position = position_;
    bar->contentSize = scrollable ? contentHeight : 0;
    bar->SetBounds(MvRect::FromSize(ClientRect().right - framed - BarWidth(), framed, scrollable ? BarWidth() : 0,
                                    AvailableHeight()));
  }
  Invalidate();
}

int HostPanel::RemainingHeight(const Widget* child) const {
  int others = 0;
  for (const Widget* item : items) others += item == child ? 0 : item->Height();
  return others < AvailableHeight() ? AvailableHeight() - others : child->Height();
}

void HostPanel::ChildResized() {
  if (StackHeight() == contentHeight) return;
  contentHeight = StackHeight();
  ScrollTo(position_);
  if (scrollable || IsChild() || minSize != maxSize) return;
  minSize = maxSize = {ClientRect().Width(), contentHeight};
  ChangeStyle(WS_THICKFRAME, WS_BORDER);
  Resize(minSize);
}

bool HostPanel::EnsureVisible(const Widget* child) {
  if (std::ranges::find(items, child) == items.end()) return false;
  const int top = child->Bounds().top - framed;
  if (top >= 0 && top < Height()) return false;
  ScrollTo(position_ + (top < 0 ? top : top - Height() + child->Height()));
  return true;
}

void HostPanel::SetBackgroundColor(Color color) {
  Widget::SetBackgroundColor(color);
  if (scrollBar_) scrollBar_->SetBackgroundColor(GetBackgroundColor());
}

void HostPanel::ResizeEvent(SizeEvent&) {
  for (Widget* item : std::vector(items)) {
    const bool fills = lastFills_ && !scrollable && item == items.back();
    item->Resize({AvailableWidth(), fills ? RemainingHeight(item) : item->Height()});
  }
  ScrollTo(position_);
}

void HostPanel::MouseWheelEvent(WheelEvent& event) {
  constexpr int kWheelPixels = 20;
  event.accepted = true;
  ScrollTo(position_ + (event.delta >= 2 ? -kWheelPixels : kWheelPixels));
}

void HostPanel::PaintEvent() {
  Painter painter(this);
  MvRect filled = ClientRect();
  if (spacing == 0 && !items.empty()) filled.bottom = items.back()->Bounds().bottom;
  painter.Fill(filled, GetBackgroundColor());
  if (framed) painter.Frame(ClientRect(), Lighten(GetBackgroundColor(), 30));
}
