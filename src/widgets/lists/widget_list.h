// A scrolling list whose rows are whole widgets.
#pragma once

#include "widgets/panels/host_panel.h"

class WidgetListItemBase : public Widget {
 public:
  static void Clicked() {}

  explicit WidgetListItemBase(Widget* list);

  /// Called with each new background, so that a row can recolour its children.
  virtual void UpdateColors(Color) {}

  void SetBackgroundColor(Color color) override;
  Color GetBackgroundColor() const override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseEnterEvent() override { SetBackgroundColor(background); }
  void MouseLeaveEvent() override { SetBackgroundColor(background); }
};

class WidgetListBase : public HostPanel {
 public:
  /// -1 for a click below the rows.
  static void Clicked(int /*row*/) {}
  static void RequestDeletion(int /*row*/) {}

  explicit WidgetListBase(Widget* parent);

  /// Highlights a row, or none for -1, without notifying.
  void SetCurrent(int row);
  void ItemClicked(Widget* row);

  void DestroyItems() override;
  void SetEnabled(bool enabled) override;
  void PaintEvent() override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void KeyPressEvent(KeyEvent& event) override;
  void FocusInEvent() override { Recolor(current); }
  void FocusOutEvent() override { Recolor(current); }

  int current = -1;
  bool selectable = true;
  std::string emptyText;

 protected:
  void AddRow(WidgetListItemBase* row);

 private:
  bool IsValid(int row) const { return row >= 0 && row < int(items.size()); }
  void Recolor(int row);
};

template <typename T>
class WidgetList : public WidgetListBase {
 public:
  using WidgetListBase::WidgetListBase;

  /// Appends the row `T(args..., this)`.
  template <typename... Args>
  T* CreateWidget(Args&&... args) {
    T* row = Add<T>(std::forward<Args>(args)...);
    AddRow(row);
    return row;
  }
  T* Row(int index) const { return static_cast<T*>(items.at(index)); }
};
