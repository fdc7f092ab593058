#pragma once

#include "widgets/layout/layout.h"

/// Anchors widgets in the owner's area or beside earlier ones:
///
///   using enum RelativeLayout::Position;  // and Side, Stretch
///   auto* layout = InstallRelativeLayout(this);
///   layout->Append(ok, BottomRight);
///   layout->Add(cancel, LeftOf);
///   layout->Append(list, TopLeft, Both);
///
/// A stretched widget grows from its anchor until it meets an earlier one anchored on the other side. A widget that is
/// not stretched keeps the size it has, or takes its natural size when it has none.
class RelativeLayout : public WidgetLayout {
 public:
  enum class Position { TopLeft, TopRight, BottomLeft, BottomRight, Center, Left, Right, Top, Bottom };
  enum class Side { LeftOf, RightOf, Above, Below };
  enum class Align { Auto, Left, Bottom, Right, Top, Center };
  enum class Stretch { None, Horizontal, Vertical, Both };

  struct Stretching {
    Stretching(Stretch stretch = Stretch::None, float share = 1) : mode(stretch), fraction(share) {}
    bool Horizontal() const { return mode == Stretch::Horizontal || mode == Stretch::Both; }
    bool Vertical() const { return mode == Stretch::Vertical || mode == Stretch::Both; }
    Stretch mode;
    float fraction;  ///< of the free width
  };

  struct Item {
    Widget* widget;
    Position position;
    Stretching stretch;
    Widget* sibling = nullptr;
    Side side = Side::Below;
    Align align = Align::Auto;
    int spacing = -1;  ///< negative for the layout's
    MvRect rect = {};
  };

  using WidgetLayout::WidgetLayout;

  Item& Append(Widget* widget, Position position, Stretching stretch = {});
  /// A null sibling is the widget added last.
  Item& AddRelativeTo(Widget* widget, Side side, Align align = Align::Auto, int gap = -1, Widget* sibling = nullptr,
                      Stretching stretch = {});
  /// Beside the widget added last.
  Item& Add(Widget* widget, Side side, Stretching stretch = {}) {
    return AddRelativeTo(widget, side, Align::Auto, -1, nullptr, stretch);
  }
  /// One below the other across the width, below the widget added last or else from the top.
  void AddColumn(std::initializer_list<Widget*> widgets);
  /// Places an item again after its fields were changed.
  void Update(Item& item);

  void Layout() override;
  IPoint SizeHint() override;

  std::vector<Item> items;

 private:
  /// Only the first `known` items count as siblings and obstacles.
  MvRect Compute(const Item& item, size_t known) const;
  void StretchAcross(const Item& item, size_t known, int natural, MvRect& rect) const;
  void StretchDown(const Item& item, size_t known, int natural, MvRect& rect) const;
  int Gap(const Item& item) const { return item.spacing < 0 ? spacing : item.spacing; }
};

RelativeLayout* InstallRelativeLayout(Widget* widget);
