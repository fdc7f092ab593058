#pragma once

#include <functional>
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
