#pragma once

#include "widgets/menus/menu_widget.h"

/// The drop-down box. Window class "Boxer"; it answers the CB_ messages, and without listeners sends the parent
/// CBN_SELCHANGE, CBN_EDITCHANGE and CBN_DROPDOWN.
///
/// An "entry" below is an index, except in a `sorted` box, where it is the id that the item got when added.
class Boxer : public Widget {
 public:
  static void CurrentChanged(int /*id*/) {}
  static void CurrentTextChanged(const std::string&) {}
  static void NameEdited(int /*index*/) {}
  static void DroppingDown() {}
  /// The combo-box notification each signal stands for when it has no listener: CBN_SELCHANGE for both changes of
  /// the current entry, CBN_EDITCHANGE for a new name, CBN_DROPDOWN for the pop-up's opening; -1 for any other.
  int SignalCode(SignalKey signal) const override;

  explicit Boxer(Widget* parent) : Boxer({}, parent) {}
  Boxer(const std::vector<std::string>& texts, Widget* parent);
  explicit Boxer(WindowRef ref);
  static Boxer* Find(HWND window, int id = -1) { return Widget::Find<Boxer>(window, id); }

  Boxer* OnChange(std::function<void(int id)> action);
  /// Returns the item's id.
  int AddItem(std::string_view label, Color color = Color::Unset());
  /// Items with differing ids keep them and make the box `sorted`, in the order given.
  void SetItems(std::vector<MenuWidgetItem> newItems, int entry);
  void SetTexts(const std::vector<std::string>& texts, int entry = 0);
  void Clear();
  /// An index, or -1.
  int FindText(std::string_view label) const;
  int Count() const { return int(items.size()); }
  int CurrentId() const { return IsValid(current) ? items[current].id : -1; }
  std::string CurrentItemText() const { return IsValid(current) ? items[current].text : ""; }
  /// The program's choice: neither notifies nor changes the description.
  void SetCurrent(int entry);
  /// As the user's choice: describes the box by the entry and notifies, when it is a change.
  void SetCurrentIndex(int index);
  /// Asks for a new name of the current item; the owner renames the thing itself.
  void EditName();
  void OpenPopup();

  IPoint SizeHint() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PaintEvent() override;
  void MouseWheelEvent(WheelEvent& event) override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseDoubleClickEvent(MouseEvent& event) override;
  void MouseEnterEvent() override { Invalidate(); }
  void MouseLeaveEvent() override { Invalidate(); }
  /// CBN_SELCHANGE tells the listeners of the current entry.
  void NotifiedToParent(int code) override;

  std::vector<MenuWidgetItem> items;
  int current = 0;   ///< index, or -1
  std::string text;  ///< on the face
  bool sorted = false;
  bool editable = false;  ///< a click on the name renames it

 private:
  class BoxerMenu;

  bool IsValid(int index) const { return index >= 0 && index < Count(); }
  /// Tells the listeners of both signals that the current entry changed; false when it has none.
  bool EmitCurrentChanged();
  int IndexOf(int entry) const;
  int InsertString(int index, std::string_view label);
  void DeleteEntry(int entry);
  void Renumber();
  /// The count, or when an entry holds that id, the next id that none holds.
  int FreeId() const;
  /// Shows `face` and repaints; `describe` makes it the description too.
  void ShowFace(std::string_view face, bool describe);
  /// CB_RESETCONTENT: no entries and no face text, with no repaint until the next SetCurrent.
  void ResetContent();
  /// The screen rectangle of the client area of the first window above the box that is not a child window.
  MvRect RoomOfTopWindow() const;

  WidgetPtr<MenuWidget> popup_;
  int nameWidth_ = 0;
  bool resetPending_ = false;
};

/// The screen rectangle of the list of a drop-down `box` whose top-level window's client area is `area`.
MvRect PlaceDropDown(const MvRect& box, const MvRect& area, int count, int current, bool overCurrent);
