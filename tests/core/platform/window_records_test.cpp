#include <QApplication>
#include <QWidget>

#include "core/platform/application.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/gdi.h"
#include "core/platform/input.h"
#include "support/windows/window_driver.h"

namespace {

std::vector<UINT> messages;
std::vector<int> shown;     ///< WM_SHOWWINDOW's wParam, in order
std::vector<LPARAM> sizes;  ///< WM_SIZE's lParam, in order

LRESULT Note(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  messages.push_back(message);
  if (message == WM_SHOWWINDOW) shown.push_back(int(wParam));
  if (message == WM_SIZE) sizes.push_back(lParam);
  return DefWindowProc(window, message, wParam, lParam);
}

class WindowRecords : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    host = drive::MakeHost(200, 100, Note);
    messages.clear();
  }
  int Count(UINT message) const { return int(std::ranges::count(messages, message)); }
  HWND host = nullptr;
};

TEST_F(WindowRecords, TextAndClassNamesAreCutToTheBuffer) {
  const HWND bar = CreateWindowEx(0, "SCROLLBAR", "", WS_CHILD, 0, 0, 10, 50, host);
  char buffer[16] = {};
  EXPECT_EQ(GetClassName(bar, buffer, 4), 3);
  EXPECT_STREQ(buffer, "SCR");
  SetWindowText(host, "Preferences");
  EXPECT_EQ(SendMessage(host, WM_GETTEXT, 5, buffer), 4);
  EXPECT_STREQ(buffer, "Pref");
}

TEST_F(WindowRecords, BuiltInClassesCarryTheirSizeMarker) {
  for (const char* name :
       {"DIALOG", "STATIC", "BUTTON", "COMBOBOX", "msctls_progress32", "SCROLLBAR", "LISTBOX", "EDIT"}) {
    WNDCLASS description;
    ASSERT_TRUE(FindClass(nullptr, name, &description)) << name;
    EXPECT_EQ(description.cbSize, 72u) << name;
  }
  WNDCLASS dialog;
  FindClass(nullptr, "dialog", &dialog);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(dialog.hbrBackground), 6);
  // That value is no drawing object, so even the default erase draws nothing with it.
  const HWND panel = CreateWindowEx(0, "DIALOG", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, host);
  const HDC dc = GetDC(panel);
  EXPECT_EQ(DefWindowProc(panel, WM_ERASEBKGND, WPARAM(dc), 0), 1);
  ReleaseDC(panel, dc);
}

TEST_F(WindowRecords, RenamingATopLevelWindowRepaintsIt) {
  SetWindowText(host, "Renamed");
  EXPECT_TRUE(drive::WaitUntil([this] { return Count(WM_PAINT) > 0; }, 2000));
}

TEST_F(WindowRecords, PlacementReportsTheWholeWindowSize) {
  // The scroll bars take 15 pixels of the client area, but WM_SIZE tells the placed size.
  const HWND child =
      CreateWindowEx(0, "TestHost", "", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, 0, 0, 60, 40, host);
  sizes.clear();
  MoveWindow(child, 5, 5, 120, 80, true);
  EXPECT_EQ(sizes, (std::vector<LPARAM>{MAKELPARAM(120, 80)}));
  const RECT client = GetClientRect(child);
  EXPECT_EQ(client.Width(), 105);
  EXPECT_EQ(client.Height(), 65);
}

TEST_F(WindowRecords, StyleChangesAndUserData) {
  const LONG style = GetWindowLong(host, GWL_STYLE);
  SetWindowLong(host, GWL_STYLE, style);
  EXPECT_EQ(Count(WM_STYLECHANGED), 1);
  SetWindowLongPtr(host, GWL_STYLE, style);
  EXPECT_EQ(Count(WM_STYLECHANGED), 1);
  SetWindowLongPtr(host, GWLP_USERDATA, 0x1234);
  EXPECT_EQ(GetWindowLongPtr(host, GWLP_USERDATA), 0x1234);
  EXPECT_EQ(GetWindowLong(host, GWLP_USERDATA), 0);

  int value = 0, other = 0;
  SetProp(host, "mark", &value);
  SetProp(host, "mark", &other);
  EXPECT_EQ(GetProp(host, "mark"), &other);
  EXPECT_EQ(RemoveProp(host, "mark"), &other);
  EXPECT_EQ(RemoveProp(host, "never"), nullptr);
}

TEST_F(WindowRecords, MessagesToAGoneWindowAndPointPacking) {
  const HWND gone = CreateWindowEx(0, "TestHost", "", WS_CHILD, 0, 0, 10, 10, host);
  PostMessage(gone, WM_USER, 0, 0);
  DestroyWindow(gone);
  drive::Settle();
  EXPECT_FALSE(IsWindow(gone));
  const LPARAM packed = MAKELPARAM(-3, 10);
  EXPECT_EQ(HIWORD(packed), 10);
  EXPECT_EQ(LOWORD(packed), 0xFFFD);
}

TEST_F(WindowRecords, ActivationAndHiddenWindows) {
  const HWND hidden = CreateWindowEx(0, "TestHost", "Hidden", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr);
  SetActiveWindow(host);
  drive::Settle();
  EXPECT_EQ(SetActiveWindow(hidden), host);
  EXPECT_EQ(GetActiveWindow(), host);
  DestroyWindow(hidden);
}

// A window is shown only while everything above it is, its owner as much as its parent.
TEST_F(WindowRecords, AWindowOwnedByAHiddenWindowIsHidden) {
  const HWND owner = CreateWindowEx(0, "TestHost", "Owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr);
  const HWND owned = CreateWindowEx(0, "TestHost", "Owned", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50, owner);
  const HWND child = CreateWindowEx(0, "TestHost", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, owned);
  ASSERT_EQ(GetWindow(owned, GW_OWNER), owner);
  EXPECT_FALSE(IsWindowVisible(owned));
  EXPECT_FALSE(IsWindowVisible(child));
  ShowWindow(owner, SW_SHOWNORMAL);
  EXPECT_TRUE(IsWindowVisible(owned));
  EXPECT_TRUE(IsWindowVisible(child));
  DestroyWindow(owner);
  EXPECT_FALSE(IsWindowVisible(owned));
}

// With no window brought to the front, none is active: the one that was hears that it no longer is.
TEST_F(WindowRecords, NoForegroundWindowLeavesNoneActive) {
  ShowWindow(host, SW_SHOWNORMAL);
  SetForegroundWindow(host);
  drive::Settle();
  ASSERT_EQ(GetActiveWindow(), host);
  messages.clear();
  EXPECT_TRUE(SetForegroundWindow(nullptr));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(Count(WM_ACTIVATE), 1);
}

// A window that goes over to another display may be drawn at another scale there: it hears of it as of a size, posted.
TEST_F(WindowRecords, AWindowMovedToAnotherDisplayIsToldOfItsSize) {
  drive::Settle();
  sizes.clear();
  drive::MoveToAnotherDisplay(host);
  EXPECT_TRUE(sizes.empty());
  drive::Settle();
  RECT client;
  ASSERT_TRUE(GetClientRect(host, &client));
  EXPECT_EQ(sizes, std::vector<LPARAM>{MAKELPARAM(client.Width(), client.Height())});
}

// A floating window stays above the ordinary ones and keeps showing; a null window or a child is left alone.
TEST_F(WindowRecords, AFloatingWindowStaysOnTopAndKeepsShowing) {
  const HWND window = CreateWindowEx(0, "TestHost", "Float", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr);
  const HWND child = CreateWindowEx(0, "TestHost", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window);
  drive::Settle();
  EXPECT_FALSE(GetWindowLong(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  SetWindowFloating(nullptr);
  SetWindowFloating(child);
  SetWindowFloating(window);
  drive::Settle();
  EXPECT_TRUE(GetWindowLong(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_FALSE(GetWindowLong(child, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(IsWindowVisible(window));
  DestroyWindow(window);
}

TEST_F(WindowRecords, DeviceContextDefaultsAndStockObjects) {
  const HDC dc = GetDC(host);
  EXPECT_EQ(GetBkColor(dc), 0xFFFFFFu);
  EXPECT_EQ(GetTextColor(dc), 0u);
  EXPECT_EQ(SetTextColor(dc, 0x123456), 0u);
  EXPECT_EQ(SetTextColor(dc, 0), 0x123456u);
  EXPECT_EQ(SetTextColor(nullptr, 0), 0xFFFFFFFFu);
  EXPECT_EQ(GetStockObject(20), nullptr);
  EXPECT_EQ(GetStockObject(9), nullptr);
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);

  RECT calc{5, 5, 50, 50};
  EXPECT_EQ(DrawText(dc, "", 0, &calc, DT_CALCRECT), 0);
  EXPECT_EQ(calc.left | calc.top | calc.right | calc.bottom, 0);
  RECT one{0, 0, 100, 100}, two{0, 0, 100, 100};
  const int line = DrawText(dc, "a", -1, &one, DT_CALCRECT);
  EXPECT_GT(line, 0);
  EXPECT_EQ(DrawText(dc, "a\r\nb", -1, &two, 0), line);
  // Every stock font is the one shared font.
  for (const int index : {10, 11, 12, 13, 14, 16}) EXPECT_EQ(GetStockObject(index), GetStockObject(DEFAULT_GUI_FONT));

  // The colour of a brush or pen the program made is changed on the object, so another context drawing with it sees it.
  const HBRUSH brush = CreateSolidBrush(0x0000FF);
  const HPEN pen = CreatePen(PS_SOLID, 1, 0x0000FF);
  SelectObject(dc, brush);
  SelectObject(dc, pen);
  EXPECT_EQ(SetDCBrushColor(dc, 0x00FF00), 0x0000FFu);
  EXPECT_EQ(SetDCPenColor(dc, 0xFF0000), 0x0000FFu);
  const HDC other = CreateCompatibleDC(dc);
  SelectObject(other, brush);
  SelectObject(other, pen);
  EXPECT_EQ(SetDCBrushColor(other, 0x00FF00), 0x00FF00u);
  EXPECT_EQ(GetDCPenColor(other), 0xFF0000u);
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  EXPECT_EQ(DeleteDC(other), 0);
  DeleteObject(brush);
  DeleteObject(pen);

  // The procedure sees every family once, with only the name set.
  std::vector<std::string> families;
  EXPECT_EQ(EnumFontFamilies(
                dc, nullptr,
                [](const LOGFONT* font, const void* metrics, DWORD type, LPARAM list) {
                  if (!metrics && type == 0 && font->lfHeight == 0 && font->lfWeight == 0)
                    reinterpret_cast<std::vector<std::string>*>(list)->emplace_back(font->lfFaceName);
                  return 0;
                },
                LPARAM(&families)),
            0);
  EXPECT_FALSE(families.empty());
  EXPECT_EQ(ReleaseDC(host, dc), 1);
}

TEST_F(WindowRecords, BitmapsStoreRedFirstAtThirtyTwoBits) {
  // Two rows of ten blue pixels, blue-green-red, rows padded to 32 bytes.
  std::vector<uint8_t> rows(2 * 32, 0);
  for (int x = 0; x < 10; ++x) rows[3 * x] = rows[32 + 3 * x] = 255;
  const HBITMAP bitmap = CreateBitmap(10, 2, 1, 24, rows.data());
  BITMAP info{};
  ASSERT_GT(GetObject(bitmap, sizeof info, &info), 0);
  EXPECT_EQ(info.bmBitsPixel, 32);
  const auto* store = static_cast<const uint8_t*>(info.bmBits);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ((std::vector<int>{store[0], store[1], store[2], store[3]}), (std::vector<int>{0, 0, 255, 255}));
  const HPEN pen = CreatePen(PS_SOLID, 1, 0);
  EXPECT_FALSE(SetBitmapHiResBits(HBITMAP(pen), nullptr));
  DeleteObject(pen);
  DeleteObject(bitmap);
}

TEST_F(WindowRecords, TheSystemGivesOnlyTheArrowTheTextCursorTheBusyCursorAndTheRefusal) {
  EXPECT_EQ(LoadCursor(nullptr, IDC_ARROW), LoadCursor(nullptr, IDC_ARROW));
  for (const int id : {IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_NO}) EXPECT_TRUE(LoadCursor(nullptr, id)) << id;
  EXPECT_NE(LoadCursor(nullptr, IDC_IBEAM), LoadCursor(nullptr, IDC_ARROW));
  for (const int id : {0, IDC_CROSS, IDC_SIZEWE, IDC_HAND}) EXPECT_FALSE(LoadCursor(nullptr, id)) << id;
}

TEST_F(WindowRecords, ListBoxesSortWithoutCaseAndFollowTheCurrentRow) {
  const HWND list = CreateWindowEx(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | LBS_SORT, 0, 0, 100, 90, host);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL), LB_ERR);
  EXPECT_EQ(SendMessage(list, LB_GETCOUNT), 0);
  EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX), 0);
  SendMessage(list, LB_ADDSTRING, 0, "b");
  SendMessage(list, LB_ADDSTRING, 0, "d");
  EXPECT_EQ(SendMessage(list, LB_ADDSTRING, 0, "Cat"), 1);
  SendMessage(list, LB_SETCURSEL, 2);
  SendMessage(list, LB_DELETESTRING, 0);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL), 1);
  SendMessage(list, LB_DELETESTRING, 0);
  SendMessage(list, LB_DELETESTRING, 0);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL), LB_ERR);
  SendMessage(list, LB_ADDSTRING, 0, "only");
  // Below the last row, inside the client area: no row, not outside.
  EXPECT_EQ(SendMessage(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(10, 80)), 0xFFFF);
  EXPECT_EQ(SendMessage(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 5)), 0);
}

// A typed letter looks at the other items only, from the one after the current item round to the one before it.
TEST_F(WindowRecords, ATypedLetterMovesOnlyToAnotherItem) {
  const HWND list = CreateWindowEx(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 90, host);
  for (const char* text : {"apple", "Banana", "avocado", "cherry"}) SendMessage(list, LB_ADDSTRING, 0, text);
  struct Case {
    char letter;
    int selected;
    bool announced;
  };
  // From apple: b finds Banana; a finds avocado, then wraps to apple; c finds cherry; then c, whose only item is
  // the current one, and x find nothing.
  SendMessage(list, LB_SETCURSEL, 0);
  for (const Case step :
       {Case{'b', 1, true}, {'a', 2, true}, {'a', 0, true}, {'c', 3, true}, {'c', 3, false}, {'x', 3, false}}) {
    messages.clear();
    SendMessage(list, WM_CHAR, WPARAM(step.letter));
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL), step.selected) << step.letter;
    EXPECT_EQ(Count(WM_COMMAND), step.announced ? 1 : 0) << step.letter;
  }
}

// A list of rows of their own heights runs its bar over 100, knows only the sides of a row, and settles a dragged
// offset on a whole row.
TEST_F(WindowRecords, VariableHeightListsScrollByNominalRows) {
  const HWND list =
      CreateWindowEx(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWVARIABLE, 0, 0, 100, 60, host);
  for (int i = 0; i < 3; ++i) SendMessage(list, LB_ADDSTRING, 0, "row");
  SCROLLINFO bar;
  ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &bar));
  EXPECT_EQ(bar.nMax, 100);
  SendMessage(list, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 30));
  EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX), 1);
  SendMessage(list, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0));
  EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX), 2);
  RECT rect{-7, -7, -7, -7};
  EXPECT_EQ(SendMessage(list, LB_GETITEMRECT, 1, &rect), LB_ERR);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.right, GetClientRect(list).right);
  EXPECT_EQ(rect.top, -7);
  EXPECT_EQ(rect.bottom, -7);
  // A fixed-height list answers the whole row.
  const HWND fixed = CreateWindowEx(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 60, host);
  SendMessage(fixed, LB_ADDSTRING, 0, "row");
  SendMessage(fixed, LB_ADDSTRING, 0, "row");
  EXPECT_EQ(SendMessage(fixed, LB_GETITEMRECT, 1, &rect), 0);
  EXPECT_EQ(rect.top, 18);
  EXPECT_EQ(rect.bottom, 36);
}

// The horizontal range is the widest text as drawing measures it, plus 3.
TEST_F(WindowRecords, AListsWidthIsItsWidestMeasuredText) {
  const HWND list = CreateWindowEx(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE, 0, 0, 60, 90, host);
  const std::string wide = "a rather long entry of the list";
  SendMessage(list, LB_ADDSTRING, 0, "short");
  SendMessage(list, LB_ADDSTRING, 0, wide.c_str());
  const HDC dc = GetDC(list);
  SelectObject(dc, HGDIOBJ(SendMessage(list, WM_GETFONT)));
  RECT measured{};
  DrawText(dc, wide.c_str(), int(wide.size()), &measured, DT_CALCRECT);
  ReleaseDC(list, dc);
  SCROLLINFO bar;
  ASSERT_TRUE(GetScrollInfo(list, SB_HORZ, &bar));
  EXPECT_GT(measured.right, 60);
  EXPECT_EQ(bar.nMax, measured.right + 3);
}

// Both bars at once only show, hide or enable; neither takes the range.
TEST_F(WindowRecords, BothScrollBarsAreShownOrHiddenTogether) {
  const auto bars = [&] { return GetWindowLong(host, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL); };
  SCROLLINFO before;
  GetScrollInfo(host, SB_HORZ, &before);
  const SCROLLINFO scrolls{.fMask = SIF_RANGE | SIF_PAGE, .nMax = 500, .nPage = 100};
  SetScrollInfo(host, SB_BOTH, &scrolls);
  EXPECT_EQ(bars(), WS_HSCROLL | WS_VSCROLL);
  SCROLLINFO after;
  GetScrollInfo(host, SB_HORZ, &after);
  EXPECT_EQ(after.nMax, before.nMax);
  const SCROLLINFO fits{.fMask = SIF_RANGE | SIF_PAGE, .nMax = 50, .nPage = 100};
  SetScrollInfo(host, SB_BOTH, &fits);
  EXPECT_EQ(bars(), 0);
  const SCROLLINFO kept{.fMask = SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, .nMax = 50, .nPage = 100};
  SetScrollInfo(host, SB_BOTH, &kept);
  EXPECT_EQ(bars(), WS_HSCROLL | WS_VSCROLL);
}

TEST_F(WindowRecords, ADialogEndedWhileItStartsNeverShows) {
  const DialogTemplate layout{0, "Quick", 100, 40, dlg::kPopup, {dlg::Button(IDOK, "OK", {10, 10, 40, 14})}};
  const INT_PTR result = DialogBoxParam(layout, host, [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) EndDialog(dialog, 42);
    return message == WM_INITDIALOG;
  });
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(IsWindowEnabled(host));
  EXPECT_EQ(Count(WM_ENABLE), 0);
}

TEST_F(WindowRecords, ATimerSetTwiceIsOneTimer) {
  SetTimer(host, 5, 5000);
  SetTimer(host, 5, 10);
  drive::Settle();
  ASSERT_TRUE(drive::WaitUntil([&] { return Count(WM_TIMER) >= 2; }, 4000));
  KillTimer(host, 5);
  static int calls;
  calls = 0;
  messages.clear();
  SetTimer(host, 6, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
  ASSERT_TRUE(drive::WaitUntil([&] { return calls >= 2; }, 4000));
  KillTimer(host, 6);
  EXPECT_EQ(Count(WM_TIMER), 0);
}

TEST_F(WindowRecords, MinimisingHidesAndRestoringShows) {
  shown.clear();
  ShowWindow(host, SW_MINIMIZE);
  drive::Settle();
  EXPECT_TRUE(GetWindowLong(host, GWL_STYLE) & WS_MINIMIZE);
  ShowWindow(host, SW_RESTORE);
  drive::Settle();
  EXPECT_FALSE(GetWindowLong(host, GWL_STYLE) & WS_MINIMIZE);
  EXPECT_EQ(shown, (std::vector<int>{0, 1}));
}

}  // namespace

// The desktop's full screen takes the caption away, and leaving it gives it back.
TEST_F(WindowRecords, FullScreenHasNoCaption) {
  SetWindowText(host, "Full screen");
  const QList<QWidget*> tops = QApplication::topLevelWidgets();
  const auto found = std::ranges::find(tops, QString("Full screen"), &QWidget::windowTitle);
  ASSERT_NE(found, tops.end());
  ASSERT_EQ(GetWindowLong(host, GWL_STYLE) & WS_CAPTION, WS_CAPTION);
  (*found)->setWindowState(Qt::WindowFullScreen);
  EXPECT_EQ(GetWindowLong(host, GWL_STYLE) & WS_CAPTION, 0);
  (*found)->setWindowState(Qt::WindowNoState);
  EXPECT_EQ(GetWindowLong(host, GWL_STYLE) & WS_CAPTION, WS_CAPTION);
}

// Pop-ups and topmost windows stay ahead of the captioned windows shown or activated after them; a window with no
// owner keeps its place when asked to go to the top or the bottom.
TEST_F(WindowRecords, PopUpsAndTopmostWindowsStayAheadOfLaterWindows) {
  const HWND popup = CreateWindowEx(0, "TestHost", "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr);
  const HWND tool = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "TestHost", "Tool",
                                   WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50, nullptr);
  const HWND later = CreateWindowEx(0, "TestHost", "Later", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50, nullptr);
  SetForegroundWindow(later);
  drive::Settle();
  const auto order = [] {
    std::vector<HWND> windows;
    for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT))
      windows.push_back(window);
    return windows;
  };
  const std::vector<HWND> before = order();
  const auto place = [&](HWND window) { return std::ranges::find(before, window) - before.begin(); };
  EXPECT_LT(place(popup), place(tool));
  EXPECT_LT(place(tool), place(later));
  EXPECT_LT(place(later), place(host));
  for (const HWND end : {HWND_TOP, HWND_BOTTOM}) {
    SetWindowPos(host, end, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order(), before);
  }
  for (const HWND window : {popup, tool, later}) DestroyWindow(window);
}
