// The "LISTBOX" class, which draws itself.
#include <strings.h>

#include <algorithm>

#include "core/platform/application.h"
#include "core/platform/controls.h"
#include "core/platform/gdi.h"
#include "core/platform/input.h"
#include "core/platform/windows/window_record.h"

using namespace platform;

namespace {

/// The window and its unselected rows.
constexpr COLORREF kListColour = 0xF0F0F0;

// One instance serves one window. Handle sorts the messages: list commands go to Command and, when
// they concern one row, on to ItemCommand, while mouse and keys end in Select. Whatever alters the
// rows, their size or the offsets must finish with Changed, which brings offsets and scroll bars
// back in range and repaints.
class ListBox {
 public:
  explicit ListBox(HWND window) : window_(window) {}

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= LB_ADDSTRING && message <= kLastListMessage) return Command(message, int(wParam), lParam);
    switch (message) {
      case WM_SIZE:
      case WM_SETFOCUS:
      case WM_KILLFOCUS: Changed(); return 0;
      case WM_PAINT: Paint(); return 0;
      case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(wParam);
        Changed();
        return 0;
      case WM_GETFONT: return LRESULT(font_);
      case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
      case WM_KEYDOWN:
        // A key the list has no use for goes on to DefWindowProc, which offers it to the dialog's
        // key handling.
        if (Key(int(wParam))) return 0;
        break;
      case WM_CHAR:
        if (Type(char(wParam))) return 0;
        break;
      case WM_HSCROLL: Scroll(SB_HORZ, LOWORD(wParam), HIWORD(wParam)); return 0;
      case WM_VSCROLL: Scroll(SB_VERT, LOWORD(wParam), HIWORD(wParam)); return 0;
      case WM_MOUSEWHEEL:
        // One notch forward is WHEEL_DELTA, so with rows of 18 the offset drops by 54, which is
        // three rows. Changed then stops it at the ends.
        offset_.y -= GET_WHEEL_DELTA_WPARAM(wParam) * 3 * rowHeight_ / WHEEL_DELTA;
        Changed();
        return 0;
      case WM_MOUSEMOVE:
        // Hovering moves only current_, which Paint lights in such a list. The selected flags stay
        // as they are, and leaving the rows gives -1, so nothing is lit.
        if (TracksHover()) current_ = RowAt(lParam), Changed();
        return 0;
      case WM_LBUTTONDOWN: SetFocus(window_); return 0;
      case WM_LBUTTONUP:
        // The selection is made on release, by the row under the pointer then. A release below the
        // last row changes nothing.
        if (Valid(RowAt(lParam))) Select(RowAt(lParam), By::Click, true, UINT(wParam));
        return 0;
      case WM_LBUTTONDBLCLK: return current_ >= 0 ? NotifyParent(window_, LBN_DBLCLK) : 0;
    }
    return DefWindowProc(window_, message, wParam, lParam);
  }

 private:
  static constexpr UINT kLastListMessage = 0x1AF;
  static constexpr int kDefaultRowHeight = 18, kHorizontalStep = 9, kTextInset = 2;
  static constexpr COLORREF kText = 0, kLitText = 0xFFFFFF, kLitRow = 0xFF8080, kUnfocusedLitRow = 0x808080;
  // Where a selection comes from decides its effect in Select: Keyboard clamps the row and only
  // moves the current row in a multiple-selection list, Click can toggle or extend, and Program
  // replaces the whole selection.
  enum class By { Keyboard, Click, Program };
  struct Item {
    std::string text;
    int width = 0;
    LPARAM data = 0;
    int height = kDefaultRowHeight;
    bool selected = false;
  };

  int Count() const { return int(items_.size()); }
  bool Valid(int index) const { return index >= 0 && index < Count(); }
  bool Has(DWORD style) const { return GetWindowLong(window_, GWL_STYLE) & style; }
  bool TracksHover() const { return GetWindowLong(window_, GWL_EXSTYLE) & LBS_EX_HOVERTRACK; }
  int RowAt(LPARAM point) const {
    const int y = GET_Y_LPARAM(point) + offset_.y;
    // With an offset of 18 and rows of 18, a point at y 20 gives 38 / 18, row 2. The test for a
    // negative y is needed because division rounds toward zero, which would turn -5 into row 0.
    return y >= 0 && Valid(y / rowHeight_) ? y / rowHeight_ : -1;
  }
  RECT RowRect(int row) const {
    return {0, row * rowHeight_ - offset_.y, GetClientRect(window_).right, (row + 1) * rowHeight_ - offset_.y};
  }
  std::vector<int> Selection() const {
    std::vector<int> rows;
    for (int row = 0; row < Count(); ++row) {
      if (items_[row].selected) rows.push_back(row);
    }
    return rows;
  }

  // Handles what needs no existing row; the meaning of index varies with the message. Whatever
  // breaks out of the switch goes to ItemCommand, and only with a valid row.
  LRESULT Command(UINT message, int index, LPARAM lParam) {
    switch (message) {
      case LB_ADDSTRING:
        return Insert(Has(LBS_SORT) ? SortedPlace(std::string(TextOf(lParam))) : Count(), TextOf(lParam));
      case LB_INSERTSTRING: return Insert(Valid(index) ? index : Count(), TextOf(lParam));
      case LB_SELITEMRANGEEX:
        // The order of the ends carries the choice: 2 and 5 select rows 2 to 5, 5 and 2 deselect
        // them. Equal ends deselect that row.
        Mark(std::min(index, int(lParam)), std::max(index, int(lParam)), index < lParam);
        return 1;
      case LB_RESETCONTENT:
        items_.clear();
        current_ = anchor_ = -1, widest_ = 0, offset_ = {};
        Changed();
        return 0;
      // Here index is the new state rather than a row, and lParam is the row, with -1 for all
      // rows.
      case LB_SETSEL: Mark(lParam == -1 ? 0 : int(lParam), lParam == -1 ? Count() : int(lParam), index); return 1;
      case LB_SETCURSEL:
        if (index >= Count()) return LB_ERR;
        // Index -1 passes the test above and clears the selection, since Mark finds no row at -1.
        // The parent is not notified.
        Select(index, By::Program, false);
        return 0;
      case LB_GETSEL: return Valid(index) && items_[index].selected;
      // The first selected row, which in a multiple-selection list can differ from the current row
      // that LB_GETCARETINDEX answers.
      case LB_GETCURSEL: return Selection().empty() ? LB_ERR : Selection().front();
      case LB_GETCOUNT: return Count();
      case LB_GETTOPINDEX: return offset_.y / rowHeight_;
      case LB_FINDSTRING: return FindText(index, TextOf(lParam), false);
      case LB_FINDSTRINGEXACT: return FindText(index, TextOf(lParam), true);
      case LB_GETSELCOUNT: return LRESULT(Selection().size());
      case LB_GETSELITEMS: {
        const std::vector<int> rows = Selection();
        // Here index is the room in the caller's array: with three rows selected and room for two,
        // two are copied.
        const int count = std::clamp(index, 0, int(rows.size()));
        std::copy_n(rows.begin(), count, reinterpret_cast<int*>(lParam));
        return count;
      }
      case LB_GETCARETINDEX: return current_;
      case LB_ITEMFROMPOINT: {
        const RECT client = GetClientRect(window_);
        return DWORD(MAKELONG(RowAt(lParam), !PtInRect(&client, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})));
      }
      case LB_SETITEMHEIGHT:
        if (Has(LBS_OWNERDRAWVARIABLE)) break;
        // RowAt, Paint and LB_GETTOPINDEX divide by the row height, so it must not fall below 1.
        rowHeight_ = std::max(int(lParam), 1);
        Changed();
        return 0;
      case LB_GETITEMHEIGHT:
        if (!Has(LBS_OWNERDRAWVARIABLE)) return rowHeight_;
    }
    return Valid(index) ? ItemCommand(message, index, lParam) : LB_ERR;
  }

  LRESULT ItemCommand(UINT message, int index, LPARAM lParam) {
    Item& item = items_[index];
    switch (message) {
      case LB_DELETESTRING: Remove(index); return Count();
      case LB_GETTEXT:
        // The room is taken to be the text and one byte more, so the caller's buffer must hold at
        // least LB_GETTEXTLEN + 1 bytes.
        return lParam ? CopyText(item.text, reinterpret_cast<char*>(lParam), item.text.size() + 1) : LB_ERR;
      case LB_GETTEXTLEN: return LRESULT(item.text.size());
      case LB_SETTOPINDEX:
        offset_.y = index * rowHeight_;
        Changed();
        return 0;
      case LB_GETITEMRECT: {
        if (!lParam) return LB_ERR;
        auto& rect = *reinterpret_cast<RECT*>(lParam);
        const RECT row = RowRect(index);
        if (!Has(LBS_OWNERDRAWVARIABLE)) {
          rect = row;
          return 0;
        }
        // Rows of their own heights have no place here: only the sides are known.
        rect.left = row.left, rect.right = row.right;
        return LB_ERR;
      }
      case LB_GETITEMDATA: return item.data;
      case LB_SETITEMDATA: item.data = lParam; return 0;
      case LB_SETCARETINDEX: Select(index, By::Keyboard, false); return 0;
      case LB_SETITEMHEIGHT: item.height = int(lParam); return 0;
      case LB_GETITEMHEIGHT: return item.height;
      default: return LB_ERR;
    }
  }

  // Finds the first item that is not less, ignoring case, so a new "b" goes before an existing
  // "B". This relies on the items being in order already.
  int SortedPlace(const std::string& text) const {
    const auto notLess = [&](const Item& item) { return strcasecmp(item.text.c_str(), text.c_str()) >= 0; };
    return int(std::ranges::find_if(items_, notLess) - items_.begin());
  }

  int Insert(int index, std::string_view text) {
    const int width = MeasuredWidth(text);
    items_.insert(items_.begin() + index, {std::string(text), width});
    widest_ = std::max(widest_, width);
    // Keeps current_ on the same item when a row is inserted at or above it.
    if (current_ >= index) ++current_;
    Changed();
    return index;
  }

  /// The text's width as drawing measures it in the list's font, and a little room.
  int MeasuredWidth(std::string_view text) const {
    constexpr int kRoom = 3;
    const HDC dc = GetDC(window_);
    SelectObject(dc, font_);
    RECT bounds{};
    DrawText(dc, text.data(), int(text.size()), &bounds, DT_CALCRECT);
    ReleaseDC(window_, dc);
    return bounds.right + kRoom;
  }

  void Remove(int index) {
    items_.erase(items_.begin() + index);
    // The comparison counts as 1 when a row above the current one goes: current 4 becomes 3 when
    // row 2 is removed. Removing the last row while it is current moves to the new last one, or to
    // -1 in an empty list.
    current_ = std::min(current_ - (index < current_), Count() - 1);
    widest_ = items_.empty() ? 0 : std::ranges::max(items_, {}, &Item::width).width;
    Changed();
  }

  /// Looks at the items after `after`, wrapping to item 0, and at `after` itself last only when `wrapsToIt`.
  int FindText(int after, std::string_view text, bool whole, bool wrapsToIt = true) const {
    const int steps = Valid(after) && !wrapsToIt ? Count() - 1 : Count();
    for (int step = 1; step <= steps; ++step) {
      // From row 2 of five the order is 3, 4, 0, 1 and then, if allowed, 2; from -1 it starts at
      // row 0. An empty list has no steps, so the remainder by zero is not reached.
      const int row = (std::max(after, -1) + step) % Count();
      if (SameName(std::string_view(items_[row].text).substr(0, whole ? std::string::npos : text.size()), text))
        return row;
    }
    return LB_ERR;
  }

  // Both ends are included and may lie outside the list, which callers use by passing Count() or
  // -1.
  void Mark(int first, int last, bool selected) {
    for (int row = std::max(first, 0); row <= last && row < Count(); ++row) items_[row].selected = selected;
    InvalidateRect(window_);
  }

  void Select(int index, By by, bool notify, UINT keys = 0) {
    // Lets Key pass positions beyond the ends: Count() becomes the last row and -1 the first. In
    // an empty list the result is -1.
    if (by == By::Keyboard) index = std::min(std::max(index, 0), Count() - 1);
    // The anchor is the fixed end of a range and survives only while Shift or Ctrl is held and
    // something is selected. A click on row 2 and a Shift click on 5 select 2 to 5; a further
    // Shift click on 1 selects 1 to 2.
    if (!(keys & (MK_SHIFT | MK_CONTROL)) || !Valid(anchor_) || Selection().empty()) anchor_ = -1;
    const bool extending = Has(LBS_EXTENDEDSEL) && by == By::Click;
    if ((Has(LBS_MULTIPLESEL) && by == By::Click) || (extending && (keys & MK_CONTROL))) {
      if (Valid(index)) items_[index].selected ^= true;
    } else if (!Has(LBS_MULTIPLESEL) || by == By::Program) {
      const int other = extending && anchor_ >= 0 ? anchor_ : index;
      Mark(0, Count(), false);
      Mark(std::min(index, other), std::max(index, other), !Has(LBS_NOSEL));
    }
    current_ = index;
    if (anchor_ < 0) anchor_ = index;
    if (Valid(index) && !Has(LBS_OWNERDRAWVARIABLE)) {
      // Scrolls just far enough to show the row. With rows of 18 and a client height of 90, row 6
      // moves the offset from 0 to 126 - 90 = 36. The outer minimum comes last, so the row's top
      // wins when the client area is lower than a row.
      offset_.y =
          std::min(std::max(offset_.y, (index + 1) * rowHeight_ - GetClientRect(window_).bottom), index * rowHeight_);
    }
    Changed();
    if (notify) NotifyParent(window_, LBN_SELCHANGE);
  }

  bool Key(int key) {
    if (key != VK_HOME && key != VK_END && key != VK_UP && key != VK_DOWN) {
      return CurrentKeyText().size() == 1 && Type(CurrentKeyText()[0]);
    }
    Select(key == VK_HOME ? 0 : key == VK_END ? Count() : current_ + (key == VK_UP ? -1 : 1), By::Keyboard, true);
    return true;
  }

  // A space acts as a click on the current row, so it toggles that row in a multiple-selection
  // list. A letter goes to the next row starting with it, leaving out the current one. False
  // leaves the key to the default handling.
  bool Type(char letter) {
    const int row = letter == ' '                ? current_
                    : std::isalpha(BYTE(letter)) ? FindText(current_, {&letter, 1}, false, false)
                                                 : -1;
    if (row >= 0) Select(row, letter == ' ' ? By::Click : By::Keyboard, true);
    return row >= 0;
  }

  // The offsets are moved without regard to the ends, because Changed clamps them afterwards.
  void Scroll(int bar, int code, int thumb) {
    SCROLLINFO info;
    GetScrollInfo(window_, bar, &info);
    LONG& offset = bar == SB_VERT ? offset_.y : offset_.x;
    const int line = bar == SB_VERT ? rowHeight_ : kHorizontalStep;
    switch (code) {
      case SB_LINEUP: offset -= line; break;
      case SB_LINEDOWN: offset += line; break;
      case SB_PAGEUP: offset -= int(info.nPage); break;
      case SB_PAGEDOWN: offset += int(info.nPage); break;
      case SB_THUMBTRACK: offset = thumb; break;
      case SB_TOP: offset = 0; break;
      case SB_BOTTOM: offset = info.nMax - int(info.nPage); break;
      case SB_ENDSCROLL:
        // Settles on the nearest row: with rows of 18, an offset of 25 becomes 18 and one of 27
        // becomes 36.
        if (bar == SB_VERT && Has(LBS_OWNERDRAWVARIABLE)) offset = (offset + rowHeight_ / 2) / rowHeight_ * rowHeight_;
        break;
    }
    Changed();
  }

  /// Showing a bar shrinks the client area, which sends WM_SIZE and so comes back here.
  void Changed() {
    const auto update = [this](int bar, int total, int page, LONG& offset) {
      // The maximum is applied last, so a list shorter than its page stays at 0: 54 - 90 gives
      // -36, which becomes 0.
      offset = std::max(std::min(offset, total - page), 0);
      const SCROLLINFO info{.nMax = total, .nPage = UINT(page), .nPos = offset};
      SetScrollInfo(window_, bar, &info);
    };
    // Rows of their own heights have no known total; the bar then runs over a nominal 100.
    constexpr int kVariableTotal = 100;
    update(SB_VERT, Has(LBS_OWNERDRAWVARIABLE) ? kVariableTotal : Count() * rowHeight_, GetClientRect(window_).bottom,
           offset_.y);
    // The client area is read again here because the update before it may have shown the vertical
    // bar and narrowed the list.
    update(SB_HORZ, widest_, GetClientRect(window_).right, offset_.x);
    InvalidateRect(window_);
  }

  void Paint() const {
    const RECT client = GetClientRect(window_);
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window_, &paint);
    const HGDIOBJ oldFont = SelectObject(dc, font_);
    const bool ownerDrawn = Has(LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE);
    for (int row = offset_.y / rowHeight_; !ownerDrawn && row < Count() && RowRect(row).top < client.bottom; ++row) {
      RECT rect = RowRect(row);
      rect.left -= offset_.x;
      const bool lit = TracksHover() ? row == current_ : items_[row].selected;
      // A selected row is dimmed while the focus is elsewhere, which is why the focus messages
      // repaint the list. A hovered row keeps the full colour.
      FillSolidRect(dc, rect, !lit ? kListColour : TracksHover() || GetFocus() == window_ ? kLitRow : kUnfocusedLitRow);
      SetTextColor(dc, lit ? kLitText : kText);
      RECT text = {client.left + kTextInset, rect.top, rect.right, rect.bottom};
      // The horizontal offset skips whole characters rather than pixels.
      const std::string_view shown = items_[row].text;
      DrawText(dc, shown.substr(CharacterIndex(shown, offset_.x / kHorizontalStep)), text, DT_VCENTER);
      if (Has(LBS_MULTIPLESEL) && row == current_ && !lit) DrawRoundBox(dc, RowRect(row), 0, CLR_INVALID, kText);
    }
    DrawRoundBox(dc, client, 0, CLR_INVALID, kText);
    SelectObject(dc, oldFont);
    EndPaint(window_, &paint);
  }

  /// The byte at which character `characters` of a UTF-8 text starts, or its end.
  static size_t CharacterIndex(std::string_view text, int characters) {
    size_t at = 0;
    for (; characters > 0 && at < text.size(); --characters) {
      ++at;
      while (at < text.size() && (BYTE(text[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
  }

  HWND window_;
  std::vector<Item> items_;
  HFONT font_ = GetStockObject(DEFAULT_GUI_FONT);
  // Scroll position in pixels, kept in range by Changed.
  POINT offset_{};
  int rowHeight_ = kDefaultRowHeight, widest_ = 0, current_ = -1, anchor_ = -1;
};

LRESULT ListBoxProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  const WindowPtr window = Find(handle);
  if (!window) return 0;
  // The state is made at the first message and belongs to the window's record. The cast below
  // relies on nothing else being stored there for this class.
  if (!window->state) window->state = std::make_shared<ListBox>(handle);
  return static_cast<ListBox*>(window->state.get())->Handle(message, wParam, lParam);
}

}  // namespace

void platform::RegisterListBoxClass() {
  static const HBRUSH background = CreateSolidBrush(kListColour);
  RegisterBuiltInClass("LISTBOX", ListBoxProc, CS_DBLCLKS, background);
}
