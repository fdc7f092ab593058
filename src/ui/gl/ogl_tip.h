#pragma once

#include <functional>
#include <optional>
#include <string>

#include "widgets/tooltip_provider.h"

/// Hover tooltips for a view that paints itself, which passes every message to HandleMessage before handling it.
class OGLTip : public TTipBase {
 public:
  /// `textAt` is asked only once the pointer has rested; it answers an empty text where there is no tip.
  explicit OGLTip(std::function<std::string(IPoint)> textAt) : textAt_(std::move(textAt)) {}

  bool TipAt(HWND, IPoint, std::string&) override { return true; }
  int TipDelay() const override { return 750; }

 protected:
  std::string RestingTipText() override { return textAt_(hoverPoint); }

 private:
  std::function<std::string(IPoint)> textAt_;
};

class GLFont;

/// An OpenGL view's tooltip holder: asks its view for the tip at the resting pointer, and repaints the view when the
/// tip goes.
class GLViewTipHolder : public OGLTip {
 public:
  /// Answers whether there is a tip at the point, and its text.
  using TipSource = std::function<bool(HWND, IPoint, std::string&)>;
  GLViewTipHolder(HWND view, TipSource tipAt, const GLFont* font, IPoint clientSize)
      : OGLTip([this](IPoint at) { return TipText(view_, at).value_or(std::string()); }),
        font(font),
        clientSize(clientSize),
        view_(view),
        tipAt_(std::move(tipAt)) {}

  /// The view's tip at the point; nothing where it has none.
  std::optional<std::string> TipText(HWND window, IPoint point) {
    std::string text;
    if (!tipAt_(window, point, text)) return std::nullopt;
    return text;
  }
  /// Repaints the view at once.
  void RedrawTip() { RedrawWindow(view_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

  // Recorded at creation.
  const GLFont* font;
  IPoint clientSize;
  int tipKind = 73;

 protected:
  /// The view's picture shows again where the tip was.
  void TipHidden() override { RedrawTip(); }

 private:
  HWND view_;
  TipSource tipAt_;
};
