// The folder icon drawn in front of tree rows that stand for folders: a tab over the left half and a body below it,
// filled in one colour and outlined in another.
#pragma once

#include "core/math/color.h"
#include "widgets/paint/bitmap.h"

class FolderIconRenderer : public IIconRenderer {
 public:
  FolderIconRenderer(Color fill, Color outline) : fill(fill), outline(outline) {}
  /// The outline that goes with a fill on a background: half the fill with a little of the background, and an alpha
  /// halfway between the fill's and opaque.
  static Color OutlineFor(Color fill, Color background);

  /// Within `rect` (left, top, right, bottom, in the painter's pixels). A fill that is black, or an unset colour,
  /// is not drawn; an unset outline draws none.
  void Draw(Painter& painter, const MvRect& rect) override;

  Color fill, outline;
};
