#pragma once

#include "widgets/widget.h"

class ScrollBar;

/// A column of full-width children that scrolls when they are too tall, and follows their sizes. Window class
/// "HostPanel". Set the fields before adding children.
class HostPanel : public Widget {
 public:
  enum AddFlags { kGrowWidth = 1, kGrowHeight = 2, kFill = 4 };

  explicit HostPanel(Widget* parent, const char* windowClass = nullptr, int flags = 0)
      : Widget(parent, windowClass, flags) {}
  HostPanel(const char* windowClass, HWND parent, int flags = 0, HWND owner = nullptr)
      : Widget(windowClass, parent, flags, owner) {}
  explicit HostPanel(WindowRef ref) : Widget(ref) {}
  ~HostPanel() override { ForgetItems(); }

  /// The widget must be a child already. One that is deleted leaves the column by itself.
  void AddWidget(Widget* child, int flags = 0);
  /// Makes a child and hosts it.
  template <typename T, typename... Args>
  T* Host(Args&&... args) {
    T* child = Add<T>(std::forward<Args>(args)...);
    AddWidget(child);
    return child;
  }
  virtual void DestroyItems();
  /// Forgets the children without deleting them.
  virtual void ClearItems();
  void ScrollTo(int offset);
  int ScrollPosition() const { return position_; }
  /// True when the child's top was out of sight.
  bool EnsureVisible(const Widget* child);
  int RemainingHeight(const Widget* child) const;
  void ChildResized();

  void SetBackgroundColor(Color color) override;
  void ResizeEvent(SizeEvent&) override;
  void PaintEvent() override;
  void MouseWheelEvent(WheelEvent& event) override;

  std::vector<Widget*> items;  ///< top to bottom
  int spacing = 0, margin = 0;
  int contentHeight = 0;
  bool scrollable = true, framed = false;

 private:
  int BarWidth() const { return Unit() / 3; }
  int AvailableWidth() const;
  int AvailableHeight() const { return ClientRect().Height() - 2 * framed; }
  int StackHeight() const;
  void Grow(const Widget& child, int flags);
  void ForgetItems();

  std::multimap<Widget*, int64_t> connections_;
  WidgetPtr<> scrollBar_;
  int position_ = 0;
  bool lastFills_ = false;
};
