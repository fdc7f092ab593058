// The toolkit's thin vertical scroll bar.
#pragma once

#include "widgets/controls/label.h"
#include "widgets/paint/dingbat.h"

/// A filled disc, the round end of a scroll bar's thumb, in the knob's colour or its highlighted one.
class ScrollCap : public Dingbat {
 public:
  explicit ScrollCap(bool highlighted) : highlighted_(highlighted) {}
  void Build() override { radiusSquared_ = width * 0.25 * height; }
  int HitTest(double x, double y) const override { return x * x + y * y <= radiusSquared_ ? 0 : -1; }
  std::vector<Color> Colors() const override;

 private:
  bool highlighted_;
  double radiusSquared_ = 0;
};

/// Mixed into a widget that scrolls. The widget answers the questions below, calls Paint at the end of its own
/// painting, and begins its WindowProc with `if (HandleScrollMessage(message, wParam, lParam)) return 0;`.
class RScroll {
 public:
  explicit RScroll(Widget* host) : host_(host) {}
  virtual ~RScroll() = default;

  virtual int ScrollPos() const = 0;
  virtual int VisibleSize() const = 0;
  virtual int ContentSize() const = 0;
  /// The content size that the bar is drawn for.
  virtual int ScrollRange() const { return ContentSize(); }
  virtual void SetScrollPos(int position) = 0;
  /// The overlap that paging keeps.
  virtual int LineStep() const { return 1; }
  /// By default the right edge of the widget.
  virtual MvRect BarRect() const;
  /// Whether a thumb drag captures the mouse.
  virtual bool CaptureOnDrag() const { return true; }
  /// Whether the host's window has double-resolution pixels, which have end caps of their own.
  virtual bool DoubleDensity() const { return host_->doubleDensity; }
  virtual Color BarColor(bool hovered) const;
  virtual bool ThinWhenIdle() const { return true; }
  virtual void ScrollChanged() { host_->Invalidate(); }

  /// True when the bar takes the message; then HandleMouse, and nothing else, acts on it.
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void HandleMouse(UINT message, WPARAM wParam, LPARAM lParam);
  /// Both: true when the bar has taken the message and acted on it.
  bool HandleScrollMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!HandleMessage(message, wParam, lParam)) return false;
    HandleMouse(message, wParam, lParam);
    return true;
  }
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
  Thumb PlaceThumb(int content) const;
  void PressBar(bool doubleClick, int y);
  void SetHovered(bool hovered);
  void PaintThumb(Painter& painter, const MvRect& thumb) const;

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
