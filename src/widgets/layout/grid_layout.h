#pragma once

#include "widgets/layout/layout.h"

/// Rows and columns sized by what they hold; spare room goes by stretch factors, or evenly when there are none.
///
///   auto* grid = InstallGridLayout(this);
///   grid->AddField("Name"_tr, name);
///   grid->AddRow({list}, 1);
///   grid->AddButtons({ok, cancel});
class GridLayout : public WidgetLayout {
 public:
  /// Without a flag for a direction, an item fills its cell that way.
  enum Align {
    Fill = 0,
    AlignLeft = 1,
    AlignRight = 2,
    AlignHCenter = 4,
    AlignTop = 8,
    AlignBottom = 16,
    AlignVCenter = 32
  };

  using WidgetLayout::WidgetLayout;

  void AddWidget(Widget* widget, int row, int column, int rowSpan = 1, int columnSpan = 1, int align = Fill);
  /// The nested layout loses its margins.
  void AddLayout(std::shared_ptr<WidgetLayout> nested, int row, int column, int rowSpan = 1, int columnSpan = 1,
                 int align = Fill);
  GridLayout* AddGrid(int row, int column, int rowSpan = 1, int columnSpan = 1, int align = Fill);
  void SetColumnStretch(int column, int factor);
  void SetRowStretch(int row, int factor);
  int RowCount() const { return Count(kDown); }

  /// A new last row. Null leaves a cell empty, and the last widget spans the remaining columns.
  void AddRow(std::initializer_list<Widget*> widgets, int stretch = 0);
  /// A new last row of a label and a control; the control's column takes the spare width.
  void AddField(std::string_view label, Widget* control);
  /// A new last row of equally wide buttons at the right.
  void AddButtons(std::initializer_list<Widget*> buttons);
  /// An empty last row that takes the spare height.
  void AddStretch() { SetRowStretch(RowCount(), 1); }

  void Layout() override;
  IPoint SizeHint() override;

 private:
  enum Direction { kAcross, kDown };
  static constexpr int kToLastColumn = -1;

  struct Item {
    Widget* widget;
    std::shared_ptr<WidgetLayout> nested;
    int index[2], span[2];  ///< by Direction
    int align;
    IPoint natural = {};
    MvRect rect = {};
  };

  void AddItem(Item item, bool toLastColumn = false);
  void MeasureItems();
  int Count(Direction direction) const;
  int Span(const Item& item, Direction direction) const;
  std::vector<int> ComputeSizes(Direction direction, int available) const;
  void Spread(Direction direction, std::vector<int>& sizes, int first, int count, int wanted) const;
  int Extent(const std::vector<int>& sizes, int first, int count) const;
  void SetStretch(Direction direction, int index, int factor);

  std::vector<Item> items_;
  std::vector<int> stretch_[2];
};

GridLayout* InstallGridLayout(Widget* widget);
