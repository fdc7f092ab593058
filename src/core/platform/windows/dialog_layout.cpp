// Dialog templates: their items, dialog units, automatic rows and the fitting of texts.
#include "core/platform/windows/dialog_layout.h"

#include <algorithm>

#include "core/platform/gdi.h"
#include "core/platform/windows/window_record.h"

using namespace platform;

namespace {

// Until the program sets its own at start-up.
int baseWidth = 9, baseHeight = 15;
// Multiplying before dividing keeps the fraction until the end, and the rest is cut off: with the
// starting width of 9, 50 units give 450 / 4 = 112 pixels.
int Across(int units) { return units * baseWidth / 4; }
int Down(int units) { return units * baseHeight / 8; }

// The map is made on first use, so a template that is a global in another source file can register
// itself during static initialisation, whatever the order of the files.
std::map<int, const DialogTemplate*>& Templates() {
  static std::map<int, const DialogTemplate*> templates;
  return templates;
}

enum class TextKind { None, Label, Check, Button };

// None means that the text is never fitted: Shortfall gives 0 for it and NaturalSize doesn't
// measure it. Of the standard button types, the two push buttons count as Button, the group box as
// None and the rest as Check.
TextKind KindOf(std::string_view className, DWORD style) {
  if (className == "Textr" || className == "WidgetGroupTitle" || SameName(className, "STATIC")) return TextKind::Label;
  if (className == "Chekr") return TextKind::Check;
  if (className == "Butt") return TextKind::Button;
  if (!SameName(className, "BUTTON")) return TextKind::None;
  const DWORD type = style & BS_TYPEMASK;
  return type <= BS_DEFPUSHBUTTON ? TextKind::Button : type == BS_GROUPBOX ? TextKind::None : TextKind::Check;
}

/// The room that the text needs with the control's own parts, a line for each of its lines.
SIZE TextRoom(TextKind kind, std::string_view text, HFONT font) {
  SIZE room{};
  // The "<=" lets an empty text, or the empty line after a final line break, still be measured as
  // a line.
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    const SIZE line = MeasureText(font, text.substr(start, end - start));
    room = {std::max(room.cx, line.cx), room.cy + line.cy};
    // "\r\n" is one break. "A\r\nB" has its first end at 1 and goes on at 3; the second end is 4,
    // the start becomes 5 and the loop stops after two lines.
    start = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
  }
  // Pixels for the control's own parts, such as the box beside a check's text. They don't scale
  // with the base units.
  room.cx += kind == TextKind::Check ? 22 : kind == TextKind::Button ? 8 : 2;
  return room;
}

/// How many pixels a window is too narrow for its text.
int Shortfall(const MacWindow& window) {
  const TextKind kind = KindOf(window.className, window.style);
  const int width = window.frame.Width(), height = window.frame.Height();
  // A squarish button or check box shows a picture; its text only describes it.
  if (kind == TextKind::None || (kind != TextKind::Label && 2 * width < 3 * height)) return 0;
  const std::string text = GetWindowText(window.handle);
  if (text.empty()) return 0;
  const SIZE room = TextRoom(kind, text, reinterpret_cast<HFONT>(SendMessage(window.handle, WM_GETFONT)));
  // A control taller than its text can wrap it. With height 40 and a text 201 wide and 15 high
  // there is room for 2 lines, each needing 101 pixels, so a width of 90 falls 11 short. The inner
  // maximum avoids a division by zero, the outer one counts a low control as one line.
  const int wraps = std::max(height / std::max(room.cy, 1), 1);
  return std::max((room.cx + wraps - 1) / wraps - width, 0);
}

/// The span of the window's row that no sibling takes, inside the group that holds it.
std::pair<int, int> FreeSpan(const MacWindow& window, const MacWindow& dialog) {
  // Siblings that overlap the row by no more than this many pixels count as being in another row.
  // Hidden siblings take room like visible ones.
  constexpr int kGap = 2;
  const RECT own = window.frame;
  const int middleX = (own.left + own.right) / 2;
  int left = kGap, right = dialog.client.Width() - kGap;
  for (const HWND sibling : dialog.children) {
    const RECT other = GetRectInParent(sibling);
    if (sibling == window.handle || other.bottom <= own.top + kGap || other.top >= own.bottom - kGap) continue;
    // The window's middle decides the side that a sibling is on. One that straddles the middle is
    // taken for a surrounding group if it is taller, which keeps the span inside its edges, and is
    // ignored otherwise.
    if (other.left >= middleX) {
      right = std::min(right, other.left - kGap);
    } else if (other.right <= middleX) {
      left = std::max(left, other.right + kGap);
    } else if (other.Height() > own.Height()) {
      left = std::max(left, other.left + 2 * kGap);
      right = std::min(right, other.right - 2 * kGap);
    }
  }
  // The span never gets smaller than the window's present place, so Widen can't shrink a window
  // that already touches its neighbours.
  return {std::min(left, own.left), std::max(right, own.right)};
}

// Grows the window away from the side its text is aligned to, as far as the free span allows. A
// centred one at 50 to 100 that needs 20 more, with 2 to 105 free, gets width 70 and wants to
// start at 40, but is moved to 35 so that it ends at 105.
void Widen(const MacWindow& window, const MacWindow& dialog, int extra) {
  const auto [left, right] = FreeSpan(window, dialog);
  const RECT own = window.frame;
  const TextKind kind = KindOf(window.className, window.style);
  const bool centred = kind == TextKind::Button || (kind == TextKind::Label && (window.style & SS_CENTER));
  const bool leftward = window.style & (kind == TextKind::Label ? SS_RIGHT : BS_LEFTTEXT);
  const int width = std::min(own.Width() + extra, right - left);
  const int wanted = own.left - (centred ? extra / 2 : leftward ? extra : 0);
  MoveWindow(window.handle, std::clamp(wanted, left, right - width), own.top, width, own.Height());
}

constexpr int kMargin = 14, kSpacing = 8, kRowHeight = 22;

// The size of an item in automatic rows, in pixels. No window exists yet to ask for its font, so
// texts are measured with a null one.
SIZE NaturalSize(const DialogItem& item) {
  const TextKind kind = KindOf(item.className, item.style);
  SIZE size{item.className == "Spinner" ? 90 : item.className == "Swatch" ? 48 : 170, kRowHeight};
  if (kind != TextKind::None) {
    const SIZE room = TextRoom(kind, item.text, nullptr);
    // A button with a text 40 wide has room 48, and 68 with its padding, so it gets the minimum of
    // 80; a label with the same text gets 46.
    size = {kind == TextKind::Button ? std::max(room.cx + 20, 80) : room.cx + 4, std::max(room.cy + 2, kRowHeight)};
  } else if (item.className == "Lister" || item.className == "GUIArea" ||
             (item.className == "EDIT" && (item.style & ES_MULTILINE))) {
    size = {260, 140};
  }
  // A width in the template is exact for items without fitted text, but only a minimum for the
  // others, so that a longer text still fits. A height is taken as it stands. Zero keeps the
  // natural size.
  if (item.box.width > 0)
    size.cx = kind == TextKind::None ? Across(item.box.width) : std::max(size.cx, Across(item.box.width));
  if (item.box.height > 0) size.cy = Down(item.box.height);
  return size;
}

// A label alone in its row is running text and must not widen the label column.
bool IsLabelled(const dlg::Row& row) {
  return row.size() > 1 && KindOf(row[0].className, row[0].style) == TextKind::Label;
}
bool IsButtonBar(const dlg::Row& row) {
  return std::ranges::any_of(row, [](const DialogItem& item) { return item.id == IDOK || item.id == IDCANCEL; });
}
// Decides which items share a row's spare width. Text items keep their size unless one, not a
// button, has the row to itself.
bool Stretches(const DialogItem& item, const dlg::Row& row) {
  const TextKind kind = KindOf(item.className, item.style);
  return kind == TextKind::None ? item.className != "Swatch" : row.size() == 1 && kind != TextKind::Button;
}

// Works in three passes: the widest leading label sets a common column, the widest row sets the
// dialog's width, and then the items are placed from top to bottom.
DialogLayout LayOutRows(const std::vector<dlg::Row>& rows) {
  int labelWidth = 0, width = 0;
  for (const dlg::Row& row : rows) {
    if (IsLabelled(row)) labelWidth = std::max(labelWidth, NaturalSize(row[0]).cx);
  }
  const auto itemWidth = [&](const dlg::Row& row, const DialogItem& item) {
    // The label is recognised by its address, so callers must pass the row's own item and not a
    // copy.
    return IsLabelled(row) && &item == &row[0] ? labelWidth : NaturalSize(item).cx;
  };
  const auto rowWidth = [&](const dlg::Row& row) {
    // Starting one gap below zero leaves gaps only between items: widths 46 and 170 give -8 + 54 +
    // 178 = 224.
    int total = -kSpacing;
    for (const DialogItem& item : row) total += itemWidth(row, item) + kSpacing;
    return total;
  };
  for (const dlg::Row& row : rows) width = std::max(width, rowWidth(row));

  DialogLayout layout;
  int y = kMargin;
  for (const dlg::Row& row : rows) {
    const bool bar = IsButtonBar(row);
    const int spare = width - rowWidth(row);
    const int stretching =
        int(std::ranges::count_if(row, [&](const DialogItem& item) { return Stretches(item, row); }));
    // A button bar in which nothing stretches moves to the right edge by the whole spare width;
    // other rows start at the margin.
    int x = kMargin + (bar && !stretching ? spare : 0), height = 0;
    if (bar) y += kSpacing;
    for (const DialogItem& item : row) {
      // The division is reached only when this item stretches, so the count is at least 1. A
      // remainder stays unused at the right: 25 spare pixels for two items give 12 to each.
      const int across = itemWidth(row, item) + (Stretches(item, row) ? spare / stretching : 0);
      const int down = NaturalSize(item).cy;
      // The layout points into the template's own items, so the template must outlive it.
      layout.items.push_back({&item, {x, y, x + across, y + down}});
      x += across + kSpacing;
      height = std::max(height, down);
    }
    y += height + kSpacing - 2;
  }
  // Takes back the gap added after the last row. One row 22 high ends at y = 14 + 22 + 6 = 42, and
  // the height becomes 42 - 6 + 14 = 50.
  layout.size = {width + 2 * kMargin, y - kSpacing + 2 + kMargin};
  return layout;
}

}  // namespace

// Rows take precedence over fixed items, and the template's own width and height are then unused.
DialogLayout platform::LayOutDialog(const DialogTemplate& layout) {
  if (!layout.rows.empty()) return LayOutRows(layout.rows);
  DialogLayout placed{{Across(layout.width), Down(layout.height)}};
  for (const DialogItem& item : layout.items) {
    const int x = Across(item.box.x), y = Down(item.box.y);
    // Position and size are converted apart, so equal sizes in units stay equal in pixels wherever
    // they are. At base width 9, x 10 and width 50 end at 22 + 112 = 134, whereas MapDialogRect
    // turns the edge 60 into 135.
    placed.items.push_back({&item, {x, y, x + Across(item.box.width), y + Down(item.box.height)}});
  }
  return placed;
}

void FitDialogTexts(HWND handle) {
  const WindowPtr dialog = Find(handle);
  if (!dialog) return;
  // The loop runs over a copy, because moving a child can run handlers that change the list; each
  // child is looked up again for the same reason. Only direct children are fitted.
  for (const HWND child : std::vector(dialog->children)) {
    const WindowPtr window = Find(child);
    if (const int extra = window ? Shortfall(*window) : 0) Widen(*window, *dialog, extra);
  }
}

// Goes through the whole tree below the dialog and lists a window before its descendants. A hidden
// window is skipped with all it holds.
std::vector<std::string> FindClippedTexts(HWND dialog) {
  std::vector<std::string> clipped;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const WindowPtr window = Find(child);
    if (!(window->style & WS_VISIBLE)) continue;
    if (Shortfall(*window) > 0) clipped.push_back(GetWindowText(child));
    std::ranges::move(FindClippedTexts(child), std::back_inserter(clipped));
  }
  return clipped;
}

// The window is ignored, since one pair of base units serves all dialogs.
bool MapDialogRect(HWND, RECT* rect) {
  if (rect) *rect = {Across(rect->left), Down(rect->top), Across(rect->right), Down(rect->bottom)};
  return rect != nullptr;
}

// Later conversions use the new units; what is already laid out keeps its pixels.
void SetDialogBaseUnits(int horizontal, int vertical) { baseWidth = horizontal, baseHeight = vertical; }
LONG GetDialogBaseUnits() { return MAKELONG(baseWidth, baseHeight); }

// A template with an id registers its own address, so it must not move while it can be looked up.
// A later template with the same id takes the place of the earlier one; id 0 stays unregistered.
DialogTemplate::DialogTemplate(int id, TextArg title, int width, int height, DWORD style, std::vector<DialogItem> items,
                               DWORD exStyle)
    : id(id), title(title), width(width), height(height), style(style), exStyle(exStyle), items(std::move(items)) {
  if (id) Templates()[id] = this;
}

// Width and height stay 0, because LayOutRows works out the size.
DialogTemplate::DialogTemplate(int id, TextArg title, DWORD style, dlg::Rows list, DWORD exStyle)
    : DialogTemplate(id, title, 0, 0, style, std::vector<DialogItem>(), exStyle) {
  rows = std::move(list.rows);
}

DialogTemplate::~DialogTemplate() {
  // Only the registered template removes the entry; one whose id was taken over must leave its
  // successor's in place.
  if (id && Find(id) == this) Templates().erase(id);
}

const DialogTemplate* DialogTemplate::Find(int id) {
  const auto found = Templates().find(id);
  return found == Templates().end() ? nullptr : found->second;
}

std::vector<const DialogTemplate*> DialogTemplate::All() {
  std::vector<const DialogTemplate*> all;
  for (const auto& entry : Templates()) all.push_back(entry.second);
  return all;
}

// This and the modifiers below return a changed copy, so calls can be chained and the original
// item stays as it was.
DialogItem DialogItem::With(DWORD moreStyle) const {
  DialogItem item = *this;
  item.style |= moreStyle;
  return item;
}

DialogItem DialogItem::Without(DWORD lessStyle) const {
  DialogItem item = *this;
  item.style &= ~lessStyle;
  return item;
}

DialogItem DialogItem::Tip(TextArg tooltip) const {
  DialogItem item = *this;
  item.tip = tooltip;
  return item;
}

// The position is zeroed because automatic rows read only the size, which is in dialog units.
DialogItem DialogItem::Sized(int width, int height) const {
  DialogItem item = *this;
  item.box = {0, 0, width, height};
  return item;
}

namespace dlg {

// Every item made here starts visible; Without(WS_VISIBLE) gives a hidden one.
DialogItem Control(TextArg className, int id, TextArg text, DialogBox box, DWORD style) {
  return {std::string(className), id, std::string(text), box, style | WS_VISIBLE};
}

DialogItem Label(TextArg text, DialogBox box, int id) { return Control("Textr", id, text, box); }
DialogItem RightLabel(TextArg text, DialogBox box, int id) { return Control("Textr", id, text, box, SS_RIGHT); }
DialogItem CenterLabel(TextArg text, DialogBox box, int id) { return Control("Textr", id, text, box, SS_CENTER); }
DialogItem Separator(DialogBox box) { return Control("Separator", IDC_STATIC, "", box); }
DialogItem Group(TextArg text, DialogBox box, int id) { return Control("Groupr", id, text, box, BS_GROUPBOX); }
DialogItem Title(TextArg text, DialogBox box, int id) { return Control("WidgetGroupTitle", id, text, box); }
DialogItem Button(int id, TextArg text, DialogBox box) { return Control("Butt", id, text, box, WS_TABSTOP); }
DialogItem DefButton(int id, TextArg text, DialogBox box) { return Button(id, text, box).With(BS_DEFPUSHBUTTON); }
DialogItem Check(int id, TextArg text, DialogBox box) {
  return Control("Chekr", id, text, box, WS_TABSTOP | BS_AUTOCHECKBOX);
}
DialogItem Check3(int id, TextArg text, DialogBox box) {
  return Control("Chekr", id, text, box, WS_TABSTOP | BS_AUTO3STATE);
}
// WS_GROUP starts a new group, to which the Radio items after it belong until the next item with
// that style.
DialogItem FirstRadio(int id, TextArg text, DialogBox box) { return Radio(id, text, box).With(WS_GROUP); }
DialogItem Radio(int id, TextArg text, DialogBox box) {
  return Control("Chekr", id, text, box, WS_TABSTOP | BS_AUTORADIOBUTTON);
}
DialogItem Spin(int id, DialogBox box) { return Control("Spinner", id, "", box, WS_TABSTOP); }
DialogItem Edit(int id, DialogBox box) { return Control("REdit", id, "", box, WS_TABSTOP | ES_AUTOHSCROLL); }
// The class "EDIT" with ES_MULTILINE is what NaturalSize looks for to give the large size.
// ES_WANTRETURN lets Return start a new line in the field.
DialogItem TextArea(int id, DialogBox box) {
  return Control("EDIT", id, "", box, WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN);
}
DialogItem Combo(int id, DialogBox box) { return Control("Boxer", id, "", box, WS_TABSTOP | CBS_DROPDOWNLIST); }
DialogItem List(int id, DialogBox box) { return Control("Lister", id, "", box, WS_TABSTOP | LBS_NOTIFY); }
DialogItem ColorSwatch(int id, DialogBox box) { return Control("Swatch", id, "", box); }
DialogItem Progress(int id, DialogBox box) { return Control("ProgressBar", id, "", box); }
DialogItem Tabs(int id, DialogBox box) { return Control("Tabber", id, "", box); }
DialogItem Area(int id, DialogBox box) { return Control("GUIArea", id, "", box); }
// The ids make LayOutRows treat the row as a button bar, with extra space above it and the buttons
// at the right.
Row OkCancel() { return {DefButton(IDOK, "OK"), Button(IDCANCEL, "Cancel")}; }

}  // namespace dlg
