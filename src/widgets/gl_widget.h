#pragma once

#include "widgets/widget.h"

/// A widget drawn with OpenGL. The projection runs over device pixels, y downward from -1 at the top edge.
class GLWidget : public Widget {
 public:
  class IGLContext {
   public:
    virtual ~IGLContext() = default;
    virtual bool IsValid() const = 0;
    virtual void MakeCurrent() = 0;
    virtual void SwapBuffers() = 0;
    virtual void UpdateSize() = 0;
    virtual IPoint BackingSize() const = 0;
  };

  using Widget::Widget;
  /// Draws the frame; the context is current.
  virtual void PaintGL() = 0;

  void ResizeEvent(SizeEvent& event) override;
  void MoveEvent() override;
  void PaintEvent() override;

  std::unique_ptr<IGLContext> context;  ///< made at the first resize
  IPoint backingSize{0, 0};             ///< device pixels
  float pointsPerPixel = 1, scaledPointsPerPixel = 1;
};
