#pragma once

#include "widgets/controls/scroll.h"
#include "widgets/timer.h"

/// The list box. Window class "Lister"; it answers the LB_ messages, and without listeners sends the parent the
/// Notification codes.
///
/// An "entry" below is a row, except in a `sorted` list, where it is the id that the item got when added.
class Lister : public Widget, public RScroll {
 public:
  using IIconRenderer = ::IIconRenderer;
  enum Notification { kSelectionChanged = 1, kDoubleClicked = 2, kDeletionRequested = 30 };

  struct Item {
    Item(std::string label = {}) : text(std::move(label)) {}

    std::string text;
    std::string detail;  ///< dimmed after the text, in trees
    std::string tooltip;
    int data = -1;  ///< the caller's
    int64_t ownerValue = 0;
    bool enabled = true;
    bool selected = false;
    Color background = Color::Unset(), textColor = Color::Unset();
    std::string fontFace;                 ///< empty for the list's face
    int16_t fontSize = 0;                 ///< 0 for the list's size
    int32_t fontWeight = 0;               ///< FontSpec::Flags, bold and italic; 0 for the list's
    std::shared_ptr<IIconRenderer> icon;  ///< in trees; see RowIcon
    int id = -1;
  };

  static void Clicked(int /*entry*/) {}
  static void SelectionChanged() {}
  static void DoubleClicked(int /*row*/) {}
  static void RequestDeletion(int /*entry*/) {}
  static void Swapped(int /*row*/, int /*otherRow*/) {}
  /// A last chance to fill the row's tooltip.
  static void UpdateTooltip(int /*row*/) {}
  static void RightClicked(int /*row*/) {}

  explicit Lister(Widget* parent);
  explicit Lister(WindowRef ref);

  /// A `row` out of range keeps the current one.
  void SetItems(const std::vector<std::string>& texts, int row = -1);
  void SetItemRecords(std::vector<Item> records, int row = -1);
  void AddItems(const std::vector<std::string>& texts);
  /// These two return the new id.
  int AddString(std::string_view text) { return InsertItem(Item(std::string(text))); }
  int InsertItem(Item item);
  int InsertString(std::string_view text, int row);
  void DeleteEntry(int entry);
  void Clear();
  int Count() const { return int(items.size()); }
  /// A row, or -1.
  int FindItem(std::string_view text) const;
  int GetItemData(int entry) const;
  int CurrentEntry() const { return EntryOf(current); }
  int ItemAtCursor() const { return EntryOf(RowAt(PointerPos().y)); }
  /// -1 where there is none.
  int RowAt(int y) const;
  std::vector<int> SelectedRows() const;

  /// Selects and scrolls without notifying.
  void SetCurrent(int entry);
  void SelectSingle(int row);
  /// As the user's choice.
  void SelectAndNotify(int row);
  void EnsureVisible(int row);
  /// Exchanges two records whole, with their selection; the current row and the offsets stay.
  void SwapItems(int row, int otherRow);
  /// Lets the user drag rows up and down.
  void SetReorderable(bool on);

  virtual void PaintItem(Painter& painter, int row, const MvRect& rect);
  virtual void ItemClicked(int row, const MouseEvent& event);
  virtual bool AllowsMultiSelection(int row) const { return multiSelection && IsValid(row); }
  virtual void NotifyClicked();
  virtual Color ItemBackground(int row) const;
  virtual Color ItemTextColor(int row) const;

  int64_t AddListener(SignalKey signal, std::shared_ptr<iListener> listener) override;
  IPoint SizeHint() override { return {0, 3 * Unit()}; }
  Color GetBackgroundColor() const override;
  WidgetToolTip GetToolTip(IPoint pos) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ResizeEvent(SizeEvent& event) override;
  void PaintEvent() override;
  void MouseWheelEvent(WheelEvent& event) override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void MouseDoubleClickEvent(MouseEvent& event) override;
  void KeyPressEvent(KeyEvent& event) override;
  void MouseLeaveEvent() override { SetHoverRow(-1); }
  void FocusInEvent() override { Invalidate(); }
  void FocusOutEvent() override { Invalidate(); }

  int ScrollPos() const override { return offset.y; }
  int VisibleSize() const override { return ClientRect().Height(); }
  int ContentSize() const override { return Count() * Unit(); }
  int LineStep() const override { return Unit(); }
  void SetScrollPos(int position) override { offset.y = position; }
  MvRect BarRect() const override;
  Color BarColor(bool hovered) const override;

  std::vector<Item> items;
  int current = -1;  ///< a row
  int hoverRow = -1;
  IPoint offset{0, 0};  ///< of the text sideways (never positive), and of the rows upward
  std::string emptyText;
  std::string sortKeyMarker;  ///< a sorted list compares what follows it
  bool sorted = false;
  bool noSelection = false;
  bool multiSelection = false;
  bool keepCurrentRow = false;  ///< one row is always current
  bool framed = true;
  bool selectOnPress = false;

 protected:
  enum class MouseMode { Idle, Selecting, Panning };

  bool IsValid(int row) const { return row >= 0 && row < Count(); }
  void ClampOffset() { offset.y = std::clamp(offset.y, 0, MaxScrollPos()); }
  /// The offset that leaves only the last row, at the top.
  int LastRowTop() const { return std::max(0, (Count() - 1) * Unit()); }
  /// Selects the row's font and returns its text colour, greyed when it is disabled.
  Color PrepareItemText(Painter& painter, int row) const;

  MouseMode mouseMode_ = MouseMode::Idle;

 private:
  int RowOf(int entry) const;
  int EntryOf(int row) const { return sorted && IsValid(row) ? items[row].id : row; }
  void SetHoverRow(int row);
  void ScrollByWheel(int delta);
  /// Scrolls or moves the selection for a navigation key; false for a key that means nothing to the list.
  bool MoveByKey(int key);
  void DragSelection(int y);
  /// Swaps the current item into `row`, which becomes current.
  void MoveCurrentTo(int row);
  void OnReorderTimer();

  std::unique_ptr<Timer> reorderTimer_;
  IPoint pressPoint_, savedOffset_;
};
