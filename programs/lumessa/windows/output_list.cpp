/*
 * Implements a list control that keeps, scrolls and paints its own rows, together with its scroll
 * bar and a cache of pens and brushes by colour preference. ListerProc creates the Lister on
 * WM_CREATE and finds it again in the window's user data. The bar is offered each message first,
 * and what it declines goes to the list. Keys, wheel, panning and the bar all work on one
 * scrollPos, counted in content pixels, which painting and hit tests turn into rows. Layout has to
 * run before any of that, since it sets the row height and the number of whole rows in view.
 */
#include "programs/lumessa/windows/output_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/platform/controls.h"
#include "core/platform/gdi.h"
#include "core/platform/input.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "programs/lumessa/windows/dialog_font.h"
#include "widgets/controls/scroll.h"
#include "widgets/paint/painter.h"

namespace lumessa {
namespace {

// The shortest thumb, in pixels: shorter natural thumbs are drawn this long and move at another rate.
constexpr int kMinThumb = 20;
// The hover timer of the thumb, which notices the pointer leaving it without a mouse move.
constexpr UINT_PTR kHoverTimer = 2;
constexpr UINT kHoverCheckMs = 100;
constexpr int kWheelNotch = 120;
constexpr int kTextIndent = 6;

int Round(double value) { return int(std::lround(value)); }

// The painted thumb counts its bottom pixel as its own while client rectangles exclude theirs,
// hence the flag. The unpainted thumb {0, 0, -1, -1} contains no point.
bool Inside(const RECT& rect, POINT point, bool bottomInclusive) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
         (bottomInclusive ? point.y <= rect.bottom : point.y < rect.bottom);
}

// The coordinates are signed: with the mouse captured, a pointer left of or above the window gives
// negative values.
POINT PointOf(LPARAM lParam) { return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

}  // namespace

namespace {

/// The pen and the brush last made for one colour number, and what they were made with.
struct ThemeEntry {
  // No RGB colour has this value, so the first lookup stores the real one.
  COLORREF color = COLORREF(-1);
  HPEN pen = nullptr;
  int penWidth = 0;
  HBRUSH brush = nullptr;
};

/// One entry a colour number, shared by pens and brushes. Its objects live for the run: at exit only the entries go.
std::vector<ThemeEntry>& ThemeCache() {
  static std::vector<ThemeEntry> cache;
  return cache;
}

/// The colour's entry, the cache grown to hold it (by 64 entries, or by three eighths once that is more). When the
/// colour preference changed since, both of its objects are deleted.
ThemeEntry& ThemeEntryOf(UiColor color) {
  const COLORREF now = PrefColor(color);
  std::vector<ThemeEntry>& cache = ThemeCache();
  const size_t index = size_t(color);
  if (index >= cache.size()) {
    size_t capacity = cache.capacity();
    while (capacity <= index) capacity += std::max<size_t>(64, capacity * 3 / 8);
    cache.reserve(capacity);
    cache.resize(index + 1);
  }
  // The reference holds until a later call grows the vector, so an entry has to be finished with
  // before another colour is looked up.
  ThemeEntry& entry = cache[index];
  if (entry.color != now) {
    if (entry.pen) DeleteObject(std::exchange(entry.pen, nullptr));
    if (entry.brush) DeleteObject(std::exchange(entry.brush, nullptr));
    entry.color = now;
  }
  return entry;
}

}  // namespace

// A colour keeps one pen, so asking for another width deletes the pen handed out before. Width 0
// matches a fresh entry's penWidth, but with no pen there yet the code still goes on to create
// one.
HPEN ThemePen(UiColor color, int width) {
  ThemeEntry& entry = ThemeEntryOf(color);
  if (entry.penWidth != width) {
    if (entry.pen) DeleteObject(std::exchange(entry.pen, nullptr));
    entry.penWidth = width;
  } else if (entry.pen) {
    return entry.pen;
  }
  entry.pen = CreatePen(PS_SOLID, width, entry.color);
  return entry.pen;
}

HBRUSH ThemeBrush(UiColor color) {
  ThemeEntry& entry = ThemeEntryOf(color);
  if (!entry.brush) entry.brush = CreateSolidBrush(entry.color);
  return entry.brush;
}

// The scroll bar.

bool RScroll::Measure(HWND window, bool painting, Geometry& geometry) const {
  // Returns false when there is nothing to scroll, and then top, bottom and pixelFactor are not
  // set. With a bar 100 high, content 1000, page 300 and position 200, the thumb runs from 20 to
  // 50 and a pixel is worth 9.99 positions.
  geometry.bar = BarRect(GetClientRect(window));
  const int height = geometry.bar.bottom - geometry.bar.top, page = PageSize();
  const int content = painting ? ThumbContentSize() : ContentSize();
  geometry.range = content - page;
  if (geometry.range <= 0 || content <= 1 || height <= 0) return false;
  const int position = ScrollPos();
  const int t0 = Round(double(position) * height / (content - 1));
  const int t1 = Round(double(position + page - 1) * height / (content - 1));
  if (t1 - t0 >= kMinThumb) {
    geometry.top = geometry.bar.top + t0;
    geometry.bottom = geometry.bar.top + t1;
    geometry.pixelFactor = double(content - 1) / height;
  } else {
    // A short thumb travels over the height left beside it. With height 100, content 10000, page
    // 300 and position 4850, the range is 9700, the thumb starts at 4850 * 80 / 9700 = 40 and ends
    // at 59, and a pixel is worth 121.25 positions. A bar no higher than the thumb gets factor 0,
    // which avoids dividing by zero.
    geometry.top = geometry.bar.top + Round(double(position) * (height - kMinThumb) / geometry.range);
    geometry.bottom = geometry.top + kMinThumb - 1;
    geometry.pixelFactor = height > kMinThumb ? double(geometry.range) / (height - kMinThumb) : 0;
  }
  return true;
}

void RScroll::MoveTo(double position, int range) {
  // The clamp needs a range of at least 0; callers come here after Measure returned true, which
  // means a range above 0. The result need not be a multiple of the row height.
  SetScrollPos(std::clamp(Round(position), 0, range));
  ScrollChanged();
}

// Hover state is updated here as a side effect, even when the answer is false and the list handles
// the same message too.
bool RScroll::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE: thumb = {0, 0, -1, -1}; return false;
    case WM_TIMER: {
      if (wParam != kHoverTimer) return false;
      POINT pointer{};
      GetCursorPos(&pointer);
      ScreenToClient(window, &pointer);
      // During a drag the thumb stays highlighted wherever the pointer is, and the timer keeps
      // running until a tick finds the drag over and the pointer elsewhere.
      if (!Inside(thumb, pointer, true) && !dragging) {
        KillTimer(window, kHoverTimer);
        thumbHover = false;
        ScrollChanged();
      }
      return false;
    }
    case WM_MOUSEMOVE: {
      const bool over = Inside(thumb, PointOf(lParam), true);
      if (thumbHover && !over && !dragging) {
        thumbHover = false;
        ScrollChanged();
      } else if (!thumbHover && over) {
        thumbHover = true;
        SetTimer(window, kHoverTimer, kHoverCheckMs);
        ScrollChanged();
      }
      return dragging;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // When everything fits on a page the bar declines the press, so it reaches the rows beneath.
      return dragging || (Inside(BarRect(GetClientRect(window)), PointOf(lParam), false) && PageSize() < ContentSize());
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: return dragging;
    default: return false;
  }
}

void RScroll::HandleMouse(HWND window, UINT message, WPARAM, LPARAM lParam) {
  Geometry geometry;
  if (!Measure(window, false, geometry)) {
    // The content no longer exceeds a page, as when the list was emptied during a thumb drag: nothing scrolls, but
    // the drag still ends, or it would keep the capture and take every press and move of the list.
    if (dragging && (message == WM_LBUTTONUP || message == WM_CAPTURECHANGED)) {
      dragging = false;
      if (message == WM_LBUTTONUP && UsesCapture()) ReleaseCapture();
    }
    return;
  }
  // Paging keeps one line of the old page in view: with 10 rows of 14 pixels the step is 140 - 14
  // = 126.
  const int y = PointOf(lParam).y, position = ScrollPos(), step = PageSize() - LineSize();
  switch (message) {
    case WM_LBUTTONDOWN:
      if (y < geometry.top) {
        MoveTo(position - step, geometry.range);
      } else if (y > geometry.bottom) {
        MoveTo(position + step, geometry.range);
      } else {
        // Moves are computed from the position and pointer at the start of the drag, not from the
        // previous move, so rounding errors do not add up.
        dragging = true;
        startPos = position;
        anchorY = y;
        if (UsesCapture()) SetCapture(window);
      }
      break;
    case WM_MOUSEMOVE:
      if (dragging) MoveTo(startPos + (y - anchorY) * geometry.pixelFactor, geometry.range);
      break;
    case WM_LBUTTONDBLCLK: {
      // The thumb centres on the pointer.
      const int length = geometry.bottom - geometry.top;
      MoveTo(((y - geometry.bar.top) - length / 2) * geometry.pixelFactor, geometry.range);
      break;
    }
    case WM_LBUTTONUP:
      if (!dragging) break;
      // Cleared before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED at once,
      // which would otherwise count as a cancelled drag and jump back to startPos.
      dragging = false;
      if (UsesCapture()) ReleaseCapture();
      break;
    case WM_CAPTURECHANGED:
      if (!dragging) break;
      // The capture went elsewhere in the middle of a drag, so the drag is undone.
      dragging = false;
      MoveTo(startPos, geometry.range);
      break;
    default: break;
  }
}

void RScroll::Paint(HWND window, HDC dc) {
  Geometry geometry;
  if (!Measure(window, true, geometry)) return;
  FillRect(dc, &geometry.bar, ThemeBrush(UiColor::ScrollerBKG));
  // Kept for the hover test in HandleMessage, which compares the pointer with what is on screen.
  thumb = {geometry.bar.left, geometry.top, geometry.bar.right, geometry.bottom};
  const UiColor knob = thumbHover ? UiColor::ScrollerHighlKnob : UiColor::ScrollerKnob;
  const HBRUSH brush = ThemeBrush(knob);
  if (!PrefBool(Pref::roundScroll)) {
    const RECT fill{thumb.left, thumb.top, thumb.right, thumb.bottom + 1};
    FillRect(dc, &fill, brush);
    return;
  }
  // Round ends: the thumb shortened by half the bar's width at each end, with a circle on each end.
  const int width = geometry.bar.right - geometry.bar.left, half = width / 2;
  int top = thumb.top + half, bottom = thumb.bottom - half;
  // The straight middle part is drawn if the thumb is longer than both half circles together;
  // otherwise both caps fall on the thumb's centre and form one circle.
  if ((width & ~1) < thumb.bottom - thumb.top) {
    const RECT fill{thumb.left, top, thumb.right, bottom + 1};
    FillRect(dc, &fill, brush);
  } else {
    top = bottom = (thumb.top + thumb.bottom) / 2;
  }
  // The toolkit's anti-aliased cap, normal or hovered, each kept with its image for the size last drawn.
  static ScrollCap caps[2] = {ScrollCap(false), ScrollCap(true)};
  ScrollCap& cap = caps[thumbHover ? 1 : 0];
  Painter painter(dc);
  const int x = (geometry.bar.left + geometry.bar.right - width) / 2;
  for (const int y : {top - half, bottom - half}) cap.Draw(painter, MvRect::FromSize(x, y, width, width));
}

// The list.

Lister::Lister(HWND window)
    : window(window),
      parent(GetParent(window)),
      sorted(GetWindowLong(window, GWL_STYLE) & LBS_SORT),
      noSelection(GetWindowLong(window, GWL_STYLE) & LBS_NOSEL) {}

RECT Lister::BarRect(const RECT& client) const {
  // The margins of 2 keep the bar clear of the two one-pixel frames. In a client 200 wide it
  // covers x 188 to 197.
  return {client.right - barWidth, client.top + 2, client.right - 2, client.bottom - 2};
}

// Paints at once so that the bar follows the pointer, while Redraw leaves the painting to the next
// WM_PAINT.
void Lister::ScrollChanged() { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

void Lister::Redraw() const { InvalidateRect(window); }

void Lister::Notify(int code) const {
  SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetWindowLong(window, GWL_ID), code), reinterpret_cast<LPARAM>(window));
}

void Lister::Layout() {
  // A font size of 0 would make rows of no height; they are kept one pixel high.
  rowHeight = std::max(1, Round(PrefDouble(Pref::leading) * PrefInt(Pref::fontsize)));
  barWidth = 12;
  clientHeight = GetClientRect(window).Height();
  // Counts whole rows: a height of 150 with rows of 14 gives 10, and the remaining 10 pixels are
  // left out of the page size. The next line then aligns the position to the new row height.
  visibleRows = clientHeight / rowHeight;
  scrollPos -= scrollPos % rowHeight;
  if (current >= 0) BringIntoView(current);
}

void Lister::BringIntoView(int row) {
  if (row < 0) return;  // no row: Up in a list without a current row leaves the view alone
  // Scrolls by whole rows, just far enough. With h 14, 10 visible rows and position 0, row 12 ends
  // at pixel 181, so three steps lead to 42 and rows 3 to 12 show. If not even one row fits, the
  // first loop goes one row too far and the second takes it back, leaving the row at the top.
  const int h = rowHeight, view = visibleRows * h;
  while (row * h + h - 1 - scrollPos >= view && row * h + h - 1 - scrollPos >= 0) scrollPos += h;
  while (row * h - scrollPos < 0 && scrollPos > row * h) scrollPos -= h;
}

int Lister::RowOf(int argument) const {
  if (sorted) {
    // Rows are ordered by text here, so an id says nothing about the row and has to be searched
    // for.
    const auto found = std::ranges::find(items, argument, &Item::id);
    return found == items.end() ? -1 : int(found - items.begin());
  }
  return argument >= 0 && argument < Count() ? argument : -1;
}

int Lister::Append(const std::string& text) {
  Item item{Count(), text};
  if (!sorted) {
    items.push_back(std::move(item));
    return items.back().id;
  }
  // Both bounds lie outside the undecided rows, and hi ends as the first row that sorts after the
  // new item. Adding "b" to "a", "c" starts with -1 and 2, moves lo to 0, then hi to 1, and
  // inserts at 1. Equal texts are ordered by id.
  int lo = -1, hi = Count();
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    const Item& other = items[size_t(mid)];
    const int order = std::strcmp(item.text.c_str(), other.text.c_str());
    const int byId = item.id < other.id ? -1 : item.id > other.id ? 1 : 0;
    if (order == 0 && byId == 0) return -1;
    ((order ? order : byId) < 0 ? hi : lo) = mid;
  }
  const int id = item.id;
  items.insert(items.begin() + hi, std::move(item));
  // Keeps the same item current when one is put before it; with no current row (-1) the test
  // fails.
  if (current >= hi) ++current;
  return id;
}

int Lister::Insert(const std::string& text, int index) {
  if (index < 0 || index >= Count()) index = Count();
  items.insert(items.begin() + index, Item{0, text});
  // After an insertion each id equals its row again, so an id obtained earlier may now name
  // another item.
  for (int id = 0; Item & item : items) item.id = id++;
  if (current >= index) ++current;
  return index;
}

void Lister::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  items.erase(items.begin() + index);
  // With row 3 current, deleting row 1 keeps the same item current as row 2, and deleting row 3
  // itself moves to the row before. Deleting row 0 while it is current leaves none.
  if (current >= index) --current;
}

void Lister::Reset() {
  items.clear();
  current = -1;
}

void Lister::SetCurSel(int argument) {
  const int row = RowOf(argument);
  // A list without selection is just scrolled to the row. The parent is not notified in either
  // case, unlike in SetCurrentNotify.
  if (!noSelection) current = row;
  if (row >= 0) BringIntoView(row);
  Redraw();
}

void Lister::SetCurrentNotify(int row) {
  if (row == current) return;
  // Set before the notification, which is sent synchronously: a parent that asks for the current
  // row while handling it gets the new one.
  current = row;
  if (!noSelection) Notify(LBN_SELCHANGE);
  Redraw();
}

void Lister::KeyDown(int key) {
  const int h = rowHeight, rows = visibleRows, last = std::max(Count() - rows, 0);
  switch (key) {
    case VK_PRIOR:
      scrollPos = std::max(scrollPos - rows * h, 0);
      // Without selection, current is an undrawn position that follows the view, so the next arrow
      // key goes on from the rows shown. With selection, paging leaves the current row where it
      // is.
      if (noSelection) current = scrollPos / h;
      break;
    case VK_NEXT:
      scrollPos = std::min(scrollPos + rows * h, last * h);
      if (noSelection) current = scrollPos / h;
      break;
    case VK_END:
      hOffset = 0;
      scrollPos = last * h;
      if (noSelection) current = last;
      break;
    case VK_HOME:
      hOffset = 0;
      scrollPos = 0;
      if (noSelection) current = 0;
      break;
    case VK_UP:
    case VK_DOWN:
      if (key == VK_UP ? current > 0 : current < Count() - 1) {
        current += key == VK_UP ? -1 : 1;
        if (!noSelection) Notify(LBN_SELCHANGE);
        Redraw();
      }
      BringIntoView(current);
      break;
    case VK_DELETE:
      // The row is not removed here; that is left to the parent.
      if (!noSelection) Notify(kListDeleteRequest);
      return;
    default: break;
  }
  Redraw();
}

int& ListWheelRemainder() {
  static int remainder = 0;
  return remainder;
}

void Lister::Wheel(int delta) {
  // Turns below a notch add up: a remainder of 100 and a delta of 50 give one step and leave 30.
  // Division truncates toward zero, so downward turns keep a negative remainder.
  const int total = delta + ListWheelRemainder(), steps = total / kWheelNotch;
  ListWheelRemainder() = total - kWheelNotch * steps;
  const int next = std::min(Count() - 1, std::max(current - steps, 0));
  if (next != current) {
    current = next;
    if (!noSelection) Notify(LBN_SELCHANGE);
    Redraw();
  }
  // This sets just the lower bound; with a current row, BringIntoView below supplies the upper
  // one.
  scrollPos = std::max(scrollPos - steps * rowHeight, 0);
  if (current >= 0) BringIntoView(current);
  Redraw();
}

void Lister::Paint(HDC dc) {
  const RECT client = GetClientRect(window);
  FillRect(dc, &client, ThemeBrush(UiColor::ListboxBackground));
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const HGDIOBJ oldFont = SelectObject(dc, PreferenceFont::Get(DialogFont));
  const COLORREF oldColor = SetTextColor(dc, PrefColor(UiColor::ListboxText));
  const UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_TOP);
  const bool focused = GetFocus() == window;
  // Panning and thumb drags can stop inside a row, so the top row may be partly hidden. At
  // position 30 with rows of 14, row 1 is skipped because it ends at -2, and row 2 is drawn from
  // -2.
  for (int i = std::max(0, scrollPos / rowHeight - 1); i < Count(); ++i) {
    const int top = i * rowHeight - scrollPos;
    if (top >= clientHeight) break;
    if (top + rowHeight < 0) continue;
    if (!noSelection && i == current) {
      const RECT row{client.left, top, client.right, top + rowHeight};
      FillRect(dc, &row, ThemeBrush(focused ? UiColor::ListboxHighl : UiColor::ListboxUnfocHighl));
    }
    TextOut(dc, hOffset + kTextIndent, top, items[size_t(i)].text);
  }
  SetTextAlign(dc, oldAlign);
  SetTextColor(dc, oldColor);
  SelectObject(dc, oldFont);
  SetBkMode(dc, oldMode);

  // Two nested frames.
  const HGDIOBJ oldPen = SelectObject(dc, ThemePen(UiColor::ListboxBox, 0));
  const int width = client.right - client.left;
  for (int i = 0; i < 2; ++i) {
    const POINT frame[] = {
        {i, i}, {width - 1 - i, i}, {width - 1 - i, clientHeight - 1 - i}, {i, clientHeight - 1 - i}, {i, i}};
    Polyline(dc, frame, 5);
  }
  SelectObject(dc, oldPen);
  // Comes last because row highlights and long texts extend under the bar.
  RScroll::Paint(window, dc);
}

Lister* ListOf(HWND window) {
  // Another window's user data may hold something else, so the cast depends on this test. A Lister
  // whose procedure has been replaced gives null too.
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtr(window, GWLP_WNDPROC)) != &ListerProc) return nullptr;
  return reinterpret_cast<Lister*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

void RegisterListClass() {
  WNDCLASS description;
  // Without this style Windows sends no WM_LBUTTONDBLCLK, which both the bar and the LBN_DBLCLK
  // notification depend on.
  description.style = CS_DBLCLKS;
  description.lpfnWndProc = ListerProc;
  description.lpszClassName = kListClass;
  RegisterClass(&description);
}

namespace {

LRESULT CopyItemText(const Lister& list, int argument, LPARAM buffer, bool copy) {
  const int row = list.RowOf(argument);
  if (row < 0) return LB_ERR;
  const std::string& text = list.items[size_t(row)].text;
  // The buffer has to hold one byte more than the returned length, for the terminating null.
  if (copy && buffer) std::memcpy(reinterpret_cast<char*>(buffer), text.c_str(), text.size() + 1);
  return LRESULT(text.size());
}

LRESULT FindText(const Lister& list, LPARAM text) {
  if (!text) return LB_ERR;
  const char* wanted = reinterpret_cast<const char*>(text);
  // The whole text must match, case included, for both find messages; the answer is the item's id.
  const auto found = std::ranges::find_if(list.items, [&](const Lister::Item& item) { return item.text == wanted; });
  return found == list.items.end() ? LB_ERR : found->id;
}

/// Ends selecting or panning; answers whether one was running.
bool EndMouseMode(Lister& list) {
  const bool running = list.mouseMode != Lister::MouseMode::None;
  list.mouseMode = Lister::MouseMode::None;
  if (running) InvalidateRect(list.window);
  return running;
}

void MouseMessage(Lister& list, UINT message, LPARAM lParam) {
  const POINT point = PointOf(lParam);
  const auto rowAt = [&](int y) {
    const int row = (y + list.scrollPos) / list.rowHeight;
    // The sum is tested as well as the row, because -5 / 14 truncates to 0 and would pass for the
    // first row.
    return y + list.scrollPos >= 0 && row < list.Count() ? row : -1;
  };
  switch (message) {
    case WM_LBUTTONDOWN:
      if (list.mouseMode != Lister::MouseMode::None) break;
      SetFocus(list.window);
      list.SetCurrentNotify(rowAt(point.y));
      list.mouseMode = Lister::MouseMode::Selecting;
      SetCapture(list.window);
      break;
    case WM_MOUSEMOVE:
      // Positions above or below the client area are ignored, so selecting stops at the edge and
      // does not scroll.
      if (list.mouseMode == Lister::MouseMode::Selecting && point.y >= 0 && point.y < list.clientHeight) {
        list.SetCurrentNotify(rowAt(point.y));
      } else if (list.mouseMode == Lister::MouseMode::Panning) {
        // Text can be shifted left of its normal column but not right of it. Vertically the last
        // row may be panned up to the top edge, further than End scrolls.
        list.hOffset = std::min(0, list.panSavedOffset + (point.x - list.panStart.x));
        list.scrollPos = std::clamp(list.panSavedPos + (list.panStart.y - point.y), 0,
                                    std::max(0, (list.Count() - 1) * list.rowHeight));
        InvalidateRect(list.window);
      }
      break;
    case WM_LBUTTONUP:
      if (list.mouseMode != Lister::MouseMode::Selecting) break;
      list.mouseMode = Lister::MouseMode::None;
      ReleaseCapture();
      break;
    case WM_MBUTTONDOWN:
      if (list.mouseMode != Lister::MouseMode::None) break;
      list.panStart = point;
      SetCapture(list.window);
      list.mouseMode = Lister::MouseMode::Panning;
      list.panSavedOffset = list.hOffset;
      list.panSavedPos = list.scrollPos;
      break;
    case WM_MBUTTONUP:
      if (list.mouseMode != Lister::MouseMode::Panning) break;
      list.mouseMode = Lister::MouseMode::None;
      ReleaseCapture();
      break;
    case WM_RBUTTONUP:
      EndMouseMode(list);
      ReleaseCapture();
      break;
    default: break;
  }
}

}  // namespace

LRESULT ListerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    auto* created = new Lister(window);
    SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    created->Layout();
    return 0;
  }
  Lister* list = reinterpret_cast<Lister*>(GetWindowLongPtr(window, GWLP_USERDATA));
  // Messages that arrive before WM_CREATE or after WM_DESTROY find no list and get the default
  // handling.
  if (!list) return DefWindowProc(window, message, wParam, lParam);
  if (list->HandleMessage(window, message, wParam, lParam)) {
    list->HandleMouse(window, message, wParam, lParam);
    return 0;
  }
  const bool idle = list->mouseMode == Lister::MouseMode::None;
  const int argument = int(wParam);
  const auto redrawn = [&](LRESULT result) {
    InvalidateRect(window);
    return result;
  };
  switch (message) {
    case WM_SIZE: list->Layout(); return 0;
    case WM_DESTROY:
      // Cleared before the delete, so that later messages to the dying window do not reach the
      // freed list.
      SetWindowLongPtr(window, GWLP_USERDATA, 0);
      delete list;
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: InvalidateRect(window); return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window, &paint);
      list->Paint(dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_GETDLGCODE:
      // VK_PRIOR to VK_HOME are four consecutive codes: Page Up, Page Down, End and Home. Keys not
      // claimed here, such as Tab, stay with the dialog.
      if ((argument >= VK_PRIOR && argument <= VK_HOME) || argument == VK_UP || argument == VK_DOWN)
        return DLGC_WANTALLKEYS;
      return argument == VK_DELETE && !list->noSelection ? DLGC_WANTALLKEYS : 0;
    case WM_KEYDOWN:
      if (idle) list->KeyDown(argument);
      return 0;
    case LB_ADDSTRING: return lParam ? redrawn(list->Append(reinterpret_cast<const char*>(lParam))) : 0;
    case LB_INSERTSTRING: return lParam ? redrawn(list->Insert(reinterpret_cast<const char*>(lParam), argument)) : 0;
    case LB_DELETESTRING: list->Delete(list->RowOf(argument)); return redrawn(list->Count());
    case LB_RESETCONTENT: list->Reset(); return redrawn(0);
    // Falls through to answer the current item's id after the change, or LB_ERR if there is none.
    case LB_SETCURSEL: list->SetCurSel(argument); [[fallthrough]];
    case LB_GETCURSEL: return list->current >= 0 ? list->IdOf(list->current) : LB_ERR;
    case LB_GETTEXT:
    case LB_GETTEXTLEN: return CopyItemText(*list, argument, lParam, message == LB_GETTEXT);
    case LB_GETCOUNT: return list->Count();
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT: return FindText(*list, lParam);
    case WM_LBUTTONDBLCLK:
      if (!list->noSelection && idle)
        SendMessage(list->parent, WM_COMMAND, MAKEWPARAM(GetWindowLong(window, GWL_ID), LBN_DBLCLK),
                    reinterpret_cast<LPARAM>(window));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP: MouseMessage(*list, message, lParam); return 0;
    case WM_MOUSEWHEEL: {
      // The reversal preference applies to the window's own wheel messages; a turn passed on
      // through kMsgListWheel is taken as it comes.
      int delta = GET_WHEEL_DELTA_WPARAM(wParam);
      if (PrefBool(Pref::reverseWheel)) delta = -delta;
      if (idle) list->Wheel(delta);
      return 0;
    }
    case kMsgListWheel:
      if (idle) list->Wheel(GET_WHEEL_DELTA_WPARAM(wParam));
      return 0;
    // Losing the capture ends selecting or panning but keeps the row and position reached, whereas
    // a thumb drag goes back to its start.
    case WM_CAPTURECHANGED: EndMouseMode(*list); return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace lumessa
