// The list of the preferences panel's Colors page: each row a colour's name and, at its right, a swatch of the
// colour it will get. A left press on a swatch is the list's click, a right press asks for the factory colour; the
// rows are never selected.
#pragma once

#include "widgets/lists/lister.h"

class ColorListView final : public Lister {
 public:
  /// Without a frame: the rows reach the page's edges.
  explicit ColorListView(Widget* parent) : Lister(parent) { framed = false; }

  /// A right press on a row's swatch; the row.
  static void SwatchRightClicked(int /*row*/) {}

  /// The interface background ("UI Background").
  Color GetBackgroundColor() const override;
  /// Only presses in the swatch column count: the left button emits Clicked, the right SwatchRightClicked, with the
  /// row; any other press stays unaccepted.
  void MousePressEvent(MouseEvent& event) override;
  /// One row: the background, the swatch of the item's colour (`background` of its item) framed a little darker, and
  /// the name over the whole row.
  void PaintItem(Painter& painter, int row, const MvRect& rect) override;

  /// The list's right margin, pixels.
  static constexpr int kRightMargin = 8;
};
