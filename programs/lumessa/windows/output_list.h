// The assistant's scrolling list of text lines, window class "Lister": the transcript of the chat window and the
// console's list. Its owner drives it with the list-box messages (LB_ADDSTRING, LB_SETCURSEL, LB_GETTEXT ...); it
// scrolls with its own bar, the keys, the wheel and the middle button, and tells its parent of a new current row
// (LBN_SELCHANGE), a double click (LBN_DBLCLK) and Delete (code 30). Interface thread only.
#pragma once

#include <string>
#include <vector>

#include "core/platform/types.h"
#include "core/prefs/ui_colors.h"

namespace lumessa {

inline constexpr char kListClass[] = "Lister";
/// A wheel turn that another window passes on; the delta is in the high word of wParam.
inline constexpr UINT kMsgListWheel = 3840;
/// The notification that asks the parent to delete the current row.
inline constexpr int kListDeleteRequest = 30;

/// A vertical scroll bar drawn inside a window, which asks its owner for the geometry. Positions and sizes are in
/// pixels of the content.
class RScroll {
 public:
  virtual ~RScroll() = default;

  virtual int ScrollPos() const = 0;
  virtual int PageSize() const = 0;
  virtual int ContentSize() const = 0;
  /// The content size that sets the thumb's length when the bar is painted.
  virtual int ThumbContentSize() const { return ContentSize(); }
  virtual int LineSize() const = 0;
  /// Where the bar lies in the client rectangle.
  virtual RECT BarRect(const RECT& client) const = 0;
  virtual bool UsesCapture() const { return true; }
  virtual void SetScrollPos(int position) = 0;
  virtual void ScrollChanged() = 0;

  /// Whether the bar takes the message; then HandleMouse is to be called with it.
  bool HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void HandleMouse(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Paint(HWND window, HDC dc);

  bool dragging = false;
  int anchorY = 0, startPos = 0;
  bool thumbHover = false;
  RECT thumb{0, 0, -1, -1};  ///< as last painted

 private:
  struct Geometry {
    RECT bar;
    int top, bottom;     ///< of the thumb, both inclusive
    int range;           ///< the largest position
    double pixelFactor;  ///< positions a pointer movement of one pixel is worth
  };
  bool Measure(HWND window, bool painting, Geometry& geometry) const;
  void MoveTo(double position, int range);
};

/// One list window's state, kept in its user data.
class Lister : public RScroll {
 public:
  struct Item {
    int id;
    std::string text;
  };
  enum class MouseMode { None, Selecting, Panning };

  explicit Lister(HWND window);

  int ScrollPos() const override { return scrollPos; }
  int PageSize() const override { return rowHeight * visibleRows; }
  int ContentSize() const override { return rowHeight * Count(); }
  int LineSize() const override { return rowHeight; }
  RECT BarRect(const RECT& client) const override;
  void SetScrollPos(int position) override { scrollPos = position; }
  void ScrollChanged() override;

  int Count() const { return int(items.size()); }
  void Layout();
  /// Answers the new item's id, or -1 when a sorted list already holds this text with this id.
  int Append(const std::string& text);
  int Insert(const std::string& text, int index);
  void Delete(int index);
  void Reset();
  void SetCurSel(int argument);
  void KeyDown(int key);
  void Wheel(int delta);
  void Paint(HDC dc);

  /// The row of an entry argument: an id in a sorted list, else an index; -1 when it names no item.
  int RowOf(int argument) const;
  int IdOf(int row) const { return row >= 0 && row < Count() ? items[size_t(row)].id : -1; }
  /// Makes the row current, telling the parent unless the list has no selection.
  void SetCurrentNotify(int row);

  HWND window, parent;
  bool sorted, noSelection;
  int current = -1;
  std::vector<Item> items;
  int barWidth = 12, visibleRows = 0, rowHeight = 14, clientHeight = 0;
  int hOffset = 0, scrollPos = 0;
  MouseMode mouseMode = MouseMode::None;
  POINT panStart{};
  int panSavedOffset = 0, panSavedPos = 0;

 private:
  void BringIntoView(int row);
  void Notify(int code) const;
  void Redraw() const;
};

/// What is left of wheel turns smaller than a notch, shared by all lists; it starts at 0.
int& ListWheelRemainder();

/// The list of a window of this class; null for any other window.
Lister* ListOf(HWND window);

/// Registers the class; doing so again replaces the procedure with the same one.
void RegisterListClass();

/// A pen of a colour preference, made again when the colour or the width changes; the caller does not delete it.
HPEN ThemePen(UiColor color, int width);

/// A solid brush of a colour preference, made again when the colour changes; the caller does not delete it.
HBRUSH ThemeBrush(UiColor color);

LRESULT ListerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace lumessa
