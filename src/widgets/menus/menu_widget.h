#pragma once

#include "widgets/controls/scroll.h"

/// An entry of a drawn pop-up list or a drop-down box.
struct MenuWidgetItem {
  MenuWidgetItem(std::string label = {}) : text(std::move(label)) {}
  MenuWidgetItem(const char* label) : text(label) {}

  int id = -1;
  bool enabled = true;
  bool current = false;  ///< drawn with a mark
  std::string text;
  Color color = Color::Unset();  ///< a chip at the right end
  FontSpec font;                 ///< what it sets overrides the list's font
};

/// A drawn pop-up list. Make it with new and call Popup; it deletes itself on a choice or when dismissed.
class MenuWidget : public Widget, public RScroll {
 public:
  static void ItemSelected(int /*row*/) {}

  /// `opener` gives the list its scale and font, and its window owns the list.
  explicit MenuWidget(std::vector<MenuWidgetItem> entries, Widget* opener = nullptr);

  /// Shows the list in a screen rectangle and takes the mouse and the keyboard.
  void Popup(const MvRect& screenRect);
  /// The rectangle to the right of a button, kept within the work area.
  MvRect PlaceBesideButton(const Widget& button);
  /// The size that shows every entry.
  IPoint SizeHint() override;
  virtual Color ItemBackgroundColor(int row) const;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PaintEvent() override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void MouseWheelEvent(WheelEvent& event) override;
  void KeyPressEvent(KeyEvent& event) override;

  int ScrollPos() const override { return scrollTop; }
  int VisibleSize() const override { return ClientRect().Height(); }
  int ContentSize() const override { return Count() * rowHeight; }
  int LineStep() const override { return rowHeight; }
  void SetScrollPos(int position) override { scrollTop = position; }

  std::vector<MenuWidgetItem> items;
  int hoverRow = -1;
  int scrollTop = 0;
  int rowHeight;
  bool pressed = false;

 protected:
  int Count() const { return int(items.size()); }
  int RowAt(IPoint pos) const;
  /// The nearest enabled row `steps` away, or `row` itself.
  int Step(int row, int steps) const;
  void ScrollToRow(int row);
  void Dismiss();
  /// Hides the list and tells the listeners.
  void Choose(int row);

  WheelSteps wheel_;

 private:
  HWND previousFocus_ = nullptr;
  bool open_ = false;
  bool pointerMoved_ = false;
  IPoint openedAt_;
};
