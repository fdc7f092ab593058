// The toolkit's thin vertical scroll bar.
#pragma once

#include "widgets/controls/label.h"

/// Mixed into a widget that scrolls. The widget answers the questions below, calls Paint at the end of its own
/// painting, and begins its WindowProc with `if (HandleScrollMessage(message, wParam, lParam)) return 0;`.
class RScroll {
 public:
  explicit RScroll(Widget* host) : host_(host) {}
  virtual ~RScroll() = default;

  virtual int ScrollPos() const = 0;
  virtual int VisibleSize() const = 0;
  virtual int ContentSize() const = 0;
  virtual void SetScrollPos(int position) = 0;
  /// The overlap that paging keeps.
  virtual int LineStep() const { return 1; }
  /// By default the right edge of the widget.
  virtual MvRect BarRect() const;
  virtual Color BarColor(bool hovered) const;
  virtual bool ThinWhenIdle() const { return true; }
  virtual void ScrollChanged() { host_->Invalidate(); }

  /// True when the bar has taken the message.
  bool HandleScrollMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void Paint(Painter& painter);
  int BarWidth() const { return host_->Scaled(8); }
  int MaxScrollPos() const { return std::max(0, ContentSize() - VisibleSize()); }
  /// Clamps the position, sets it and repaints.
  void ScrollTo(int position);

 private:
  struct Thumb {
    int top, bottom;
    double unitsPerPixel;
  };
  Thumb PlaceThumb() const;
  void PressBar(bool doubleClick, int y);
  void SetHovered(bool hovered);

  Widget* host_;
  bool dragging_ = false, tookCapture_ = false, hovered_ = false;
  int pressY_ = 0, startPos_ = 0;
  MvRect hoverRect_;
};

/// A scroll bar by itself; its height is the visible size.
class ScrollBar : public Widget, public RScroll {
 public:
  static void valueChanged(int /*position*/) {}

  explicit ScrollBar(Widget* parent) : Widget(parent), RScroll(this) {}

  int ScrollPos() const override { return position; }
  int VisibleSize() const override { return Height(); }
  int ContentSize() const override { return contentSize; }
  void SetScrollPos(int newPosition) override;
  MvRect BarRect() const override { return ClientRect(); }
  bool ThinWhenIdle() const override { return thinWhenIdle; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PaintEvent() override;

  int position = 0;
  int contentSize = 0;
  bool thinWhenIdle = true;
};

/// Read-only wrapped text that scrolls.
class ScrollableLabel : public StaticWidgetBase, public RScroll {
 public:
  ScrollableLabel(std::string_view initialText, Widget* parent)
      : StaticWidgetBase(initialText, parent), RScroll(this) {}

  void SetText(std::string_view newText) override;
  int ScrollPos() const override { return position_; }
  int VisibleSize() const override { return ClientRect().Height(); }
  int ContentSize() const override { return contentHeight_; }
  void SetScrollPos(int position) override { position_ = position; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ResizeEvent(SizeEvent&) override { Rewrap(); }
  void PaintEvent() override;
  void MouseWheelEvent(WheelEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void KeyPressEvent(KeyEvent& event) override;

 private:
  void Rewrap();

  int position_ = 0, contentHeight_ = 0;
  WheelSteps wheel_;
};
