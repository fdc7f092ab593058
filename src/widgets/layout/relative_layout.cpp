#include "widgets/layout/relative_layout.h"

#include <algorithm>
#include <span>

#include "core/os/assertion.h"

namespace {

using Position = RelativeLayout::Position;
using Align = RelativeLayout::Align;
using Side = RelativeLayout::Side;

/// Where along one axis something is anchored.
enum class Edge { Start, Middle, End };

Edge EdgeAcross(Position p) {
  using enum Position;
  if (p == TopLeft || p == BottomLeft || p == Left) return Edge::Start;
  return p == TopRight || p == BottomRight || p == Right ? Edge::End : Edge::Middle;
}

Edge EdgeDown(Position p) {
  using enum Position;
  if (p == TopLeft || p == TopRight || p == Top) return Edge::Start;
  return p == BottomLeft || p == BottomRight || p == Bottom ? Edge::End : Edge::Middle;
}

Edge EdgeOf(Align align, Align start, Align end, Edge automatic) {
  return align == Align::Auto ? automatic : align == start ? Edge::Start : align == end ? Edge::End : Edge::Middle;
}

int Place(Edge edge, int from, int to, int length) {
  return edge == Edge::Start ? from : edge == Edge::End ? to - length : (from + to) / 2 - length / 2;
}

/// Edges that meet count.
bool Touches(const MvRect& a, const MvRect& b) {
  return !a.IsEmpty() && !b.IsEmpty() && a.left <= b.right && b.left <= a.right && a.top <= b.bottom &&
         b.top <= a.bottom;
}

}  // namespace

RelativeLayout* InstallRelativeLayout(Widget* widget) {
  const auto layout = std::make_shared<RelativeLayout>(widget);
  widget->SetLayout(layout);
  return layout.get();
}

RelativeLayout::Item& RelativeLayout::Append(Widget* widget, Position position, Stretching stretch) {
  items.push_back({widget, position, stretch});
  Update(items.back());
  return items.back();
}

RelativeLayout::Item& RelativeLayout::AddRelativeTo(Widget* widget, Side side, Align align, int gap, Widget* sibling,
                                                    Stretching stretch) {
  if (!sibling && !items.empty()) sibling = items.back().widget;
  const auto beside = std::ranges::find(items, sibling, &Item::widget);
  if (beside == items.end()) AssertFailed("siblingInfo.Valid()");
  Position position = beside->position;
  if (beside->stretch.mode == Stretch::Horizontal && (align == Align::Left || align == Align::Right)) {
    const bool left = align == Align::Left;
    if (EdgeDown(position) == Edge::Start) position = left ? Position::TopLeft : Position::TopRight;
    if (EdgeDown(position) == Edge::End) position = left ? Position::BottomLeft : Position::BottomRight;
  }
  items.push_back({widget, position, stretch, sibling, side, align, gap});
  Update(items.back());
  return items.back();
}

void RelativeLayout::AddColumn(std::initializer_list<Widget*> widgets) {
  for (Widget* widget : widgets) {
    if (items.empty()) {
      Append(widget, Position::TopLeft, Stretch::Horizontal);
    } else {
      Add(widget, Side::Below, Stretch::Horizontal);
    }
  }
}

void RelativeLayout::Update(Item& item) {
  const MvRect rect = Compute(item, items.size());
  if (rect != std::exchange(item.rect, rect)) Move(item.widget, rect);
}

void RelativeLayout::Layout() {
  std::vector<size_t> moved;
  for (size_t i = 0; i < items.size(); ++i) {
    const MvRect rect = Compute(items[i], i);
    if (rect != std::exchange(items[i].rect, rect)) moved.push_back(i);
  }
  for (const size_t i : moved) Move(items[i].widget, items[i].rect);
}

MvRect RelativeLayout::Compute(const Item& item, size_t known) const {
  IPoint size = item.widget->Size();
  const bool naturalWidth = size.x == 0 || item.stretch.Horizontal(),
             naturalHeight = size.y == 0 || item.stretch.Vertical();
  const IPoint natural = naturalWidth || naturalHeight ? item.widget->NaturalSize() : size;
  size = {naturalWidth ? natural.x : size.x, naturalHeight ? natural.y : size.y};

  IPoint at;
  if (item.sibling) {
    const auto earlier = std::span(items).first(known);
    const auto found = std::ranges::find(earlier, item.sibling, &Item::widget);
    const MvRect s = found == earlier.end() ? MvRect{} : found->rect;
    const Position anchor = found == earlier.end() ? Position::TopLeft : found->position;
    if (item.side == Side::LeftOf || item.side == Side::RightOf) {
      at.x = item.side == Side::LeftOf ? s.left - Gap(item) - size.x : s.right + Gap(item);
      at.y = Place(EdgeOf(item.align, Align::Top, Align::Bottom, EdgeDown(anchor)), s.top, s.bottom, size.y);
    } else {
      at.x = Place(EdgeOf(item.align, Align::Left, Align::Right, EdgeAcross(anchor)), s.left, s.right, size.x);
      at.y = item.side == Side::Above ? s.top - Gap(item) - size.y : s.bottom + Gap(item);
    }
  } else {
    const MvRect inner = InnerArea();
    at = {Place(EdgeAcross(item.position), inner.left, inner.right, size.x),
          Place(EdgeDown(item.position), inner.top, inner.bottom, size.y)};
  }
  MvRect rect = MvRect::FromSize(at.x, at.y, size.x, size.y);
  if (item.stretch.Horizontal()) StretchAcross(item, known, natural.x, rect);
  if (item.stretch.Vertical()) StretchDown(item, known, natural.y, rect);
  return rect;
}

void RelativeLayout::StretchAcross(const Item& item, size_t known, int natural, MvRect& rect) const {
  const MvRect inner = InnerArea();
  const auto share = [&](int length) { return int(std::max(0, length) * item.stretch.fraction); };
  const Edge from = item.sibling && item.align == Align::Right ? Edge::End : EdgeAcross(item.position);
  if (from == Edge::Middle) {
    rect.left = rect.CenterX() - share(inner.Width()) / 2;
    rect.right = rect.left + share(inner.Width());
    return;
  }
  MvRect reach = rect;
  if (from == Edge::Start) reach.right = std::max(rect.left + natural, inner.right);
  if (from == Edge::End) reach.left = std::min(rect.right - natural, inner.left);
  for (const Item& other : std::span(items).first(known)) {
    if (other.widget == item.widget || !Touches(reach, other.rect)) continue;
    const Edge anchored = EdgeAcross(other.position);
    if (from == Edge::Start && anchored == Edge::End) reach.right = std::min(reach.right, other.rect.left - Gap(item));
    if (from == Edge::End && anchored == Edge::Start) reach.left = std::max(reach.left, other.rect.right + Gap(item));
  }
  if (from == Edge::Start) rect.right = rect.left + share(reach.Width());
  if (from == Edge::End) rect.left = rect.right - share(reach.Width());
}

void RelativeLayout::StretchDown(const Item& item, size_t known, int natural, MvRect& rect) const {
  const Position from = item.sibling && item.align == Align::Bottom ? Position::BottomLeft : item.position;
  const auto blocks = [&](const Item& other, Edge anchored) {
    return other.widget != item.widget && EdgeDown(other.position) == anchored && Touches(rect, other.rect);
  };
  if (EdgeDown(from) == Edge::Start || from == Position::Center) {
    rect.bottom = std::max(rect.top + natural, InnerArea().bottom);
    for (const Item& other : std::span(items).first(known))
      if (blocks(other, Edge::End)) rect.bottom = std::min(rect.bottom, other.rect.top - Gap(item));
  }
  if (EdgeDown(from) == Edge::End || from == Position::Center) {
    rect.top = std::min(rect.bottom - natural, InnerArea().top);
    for (const Item& other : std::span(items).first(known))
      if (blocks(other, Edge::Start)) rect.top = std::max(rect.top, other.rect.bottom + Gap(item));
  }
}

IPoint RelativeLayout::SizeHint() {
  MvRect all;
  for (const Item& item : items) {
    MvRect box = item.rect;
    if (item.stretch.Horizontal()) box.right = box.left + item.widget->NaturalSize().x;
    if (item.stretch.Vertical()) box.bottom = box.top + item.widget->NaturalSize().y;
    if (all.Width() == 0 && all.Height() == 0) all = box;
    all = {std::min(all.left, box.left), std::min(all.top, box.top), std::max(all.right, box.right),
           std::max(all.bottom, box.bottom)};
  }
  return IPoint{all.Width(), all.Height()} + MarginSize();
}
