#pragma once

#include <set>

#include "widgets/controls/scroll.h"

struct TableColumn {
  std::string header;
  int width = 0;  ///< 0 shares the free width at the first resize
  bool sortable = false;
  TextAlign alignment = TextAlign::Left;
  int minWidth = 0;  ///< this and the rest are kept by the table
  int x = 0;
  bool sorted = false;
};

struct TableCell {
  TableCell(std::string label = {}) : text(std::move(label)) {}
  TableCell(const char* label) : text(label) {}

  std::string text;
  std::optional<TextAlign> alignment;  ///< the column's by default
  Color background = Color::Unset();   ///< for subclasses that draw their cells
  Color textColor = Color::Unset();
  std::string tooltip;
};

/// A grid of text under an optional header. A subclass supplies the rows.
class TableWidgetBase : public Widget, public RScroll {
 public:
  enum class SelectionMode { None, Single, Multiple };

  /// A last chance to fill the cell's tooltip.
  static void UpdateTooltip(int /*column*/, int /*row*/) {}
  /// Either may be -1 in these two.
  static void RightClicked(int /*column*/, int /*row*/) {}
  static void DoubleClicked(int /*column*/, int /*row*/) {}
  static void RequestDeletion() {}
  static void SortRequest(int /*column*/) {}

  TableWidgetBase(std::vector<TableColumn> initialColumns, Widget* parent);

  virtual int RowCount() const = 0;
  virtual bool IsSelected(int row) const = 0;
  /// Selects or deselects one row; false when that could not be done.
  virtual bool SetSelected(int row, bool selected) = 0;
  virtual void ClearSelection() = 0;
  virtual TableCell Cell(int column, int row) const = 0;
  virtual void DrawRow(Painter& painter, int row);
  virtual void DrawCell(Painter& painter, int column, int row);
  virtual void Sort(int column);

  std::vector<int> SelectedRows() const;
  void FitColumn(int column);
  void ScrollToRow(int row);
  int ColumnAt(int x) const;
  int RowAt(IPoint pos) const;
  int LastVisibleRow() const;
  int HeaderHeight() const { return hasHeader_ ? Unit() : 0; }

  int64_t AddListener(SignalKey signal, std::shared_ptr<iListener> listener) override;
  IPoint SizeHint() override { return {0, 4 * Unit()}; }
  WidgetToolTip GetToolTip(IPoint pos) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  CursorShape CursorAt() override;
  void ResizeEvent(SizeEvent& event) override;
  void PaintEvent() override;
  void MouseWheelEvent(WheelEvent& event) override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void MouseDoubleClickEvent(MouseEvent& event) override;
  void KeyPressEvent(KeyEvent& event) override;
  void MouseLeaveEvent() override { SetHotRow(-1); }
  void FocusInEvent() override { Invalidate(); }
  void FocusOutEvent() override;

  int ScrollPos() const override { return -scroll.y; }
  int VisibleSize() const override { return BarRect().Height(); }
  int ContentSize() const override { return RowCount() * Unit(); }
  int LineStep() const override { return Unit(); }
  void SetScrollPos(int position) override { scroll.y = -position; }
  MvRect BarRect() const override;

  std::vector<TableColumn> columns;
  std::string emptyText;
  SelectionMode selectionMode = SelectionMode::None;
  IPoint scroll{0, 0};  ///< never positive
  int anchorRow = -1, caretRow = -1;

 protected:
  void MarkSorted(int column);
  /// Gives the flexible columns the width that the others leave; false when there was none to share out.
  bool ShareFreeWidth();
  MvRect CellRect(int column, int row) const;

 private:
  enum class DragState { None = 0, Panning = 2, Resizing = 10 };

  bool IsValid(int row) const { return row >= 0 && row < RowCount(); }
  int CellInset() const { return cellInset_; }
  /// The point that a text aligned so in [left, right) is drawn from, and that alignment as TA_ flags.
  std::pair<int, UINT> TextAnchor(TextAlign align, int left, int right) const;
  /// The column whose right border is at `x`, or -1.
  int BorderAt(int x) const;
  void PlaceColumns();
  void ClampScroll();
  void SetHotRow(int row);
  void SelectRange(int from, int to);
  void SelectForAction(int row);
  void ClickRow(int row, const MouseEvent& event);
  void MoveCaret(const KeyEvent& event);
  void PaintHeader(Painter& painter, Color grid);

  bool hasHeader_ = false;
  float columnScale_;
  int cellInset_ = 0;  ///< of a text from its cell's sides, at the scale of construction
  int textTop_ = 0;    ///< of a text within its row, for the widget's font at construction
  int hotRow_ = -1;
  DragState drag_ = DragState::None;
  int resizeColumn_ = -1, savedWidth_ = 0;
  IPoint pressPos_, savedScroll_;
  WheelSteps wheel_;
};

struct TableRow {
  std::vector<TableCell> cells;
  int64_t id = -1;  ///< a negative one is replaced by a unique id
};

/// A table that keeps its rows. It sorts them itself unless somebody listens to SortRequest.
class StaticTableWidget : public TableWidgetBase {
 public:
  using TableWidgetBase::TableWidgetBase;

  /// Clears the selection and skips rows of the wrong length. A table without columns takes them from the first row.
  void SetRows(std::vector<TableRow> newRows);

  int RowCount() const override { return int(rows.size()); }
  bool IsSelected(int row) const override { return row >= 0 && row < RowCount() && selected.contains(rows[row].id); }
  bool SetSelected(int row, bool on) override;
  void ClearSelection() override { selected.clear(); }
  TableCell Cell(int column, int row) const override { return rows.at(row).cells.at(column); }
  void Sort(int column) override;

  std::vector<TableRow> rows;
  std::set<int64_t> selected;  ///< row ids
};
