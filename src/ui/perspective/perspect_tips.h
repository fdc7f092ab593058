// The perspective view's tooltip: the text under the resting pointer.
#pragma once

#include <optional>
#include <string>

#include "ui/gl/ogl_tip.h"

class Perspect;

/// Made with the view's window and gone with it; the window passes it every message.
class PerttipHolder final : public OGLTip {
 public:
  explicit PerttipHolder(Perspect& view) : view_(view) {}

  /// A toolbar's tip where the point is on a shown bar, else the note or scene item there (PerspectTipText); nothing
  /// where there is none.
  std::optional<std::string> TipText(HWND window, IPoint point) override;
  /// Repaints the view's window and its children at once.
  void RedrawTip() override;

 private:
  Perspect& view_;
};
