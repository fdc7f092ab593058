// The assistant's scrolling list on a display, driven with its messages, the mouse and the keys.
#include "programs/lumessa/windows/output_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/platform/controls.h"
#include "core/platform/gdi.h"
#include "core/platform/input.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "support/core/scoped_pref.h"
#include "support/windows/window_driver.h"
#include "widgets/widget.h"

namespace lumessa {
namespace {

std::vector<int> notifications;

LRESULT HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && reinterpret_cast<HWND>(lParam) != nullptr) notifications.push_back(HIWORD(wParam));
  return DefWindowProc(window, message, wParam, lParam);
}

class OutputListTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterToolkitClasses();
    RegisterListClass();
    notifications.clear();
    ListWheelRemainder() = 0;
    host = drive::MakeHost(400, 320, HostProc);
  }

  /// A list 150 pixels high (ten rows of the default 14) holding `rows` lines.
  HWND AddList(int rows, DWORD style = 0, int x = 10) {
    const HWND list = CreateWindowEx(0, kListClass, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, x, 10, 180, 150,
                                     host, ChildId(5));
    for (int i = 0; i < rows; ++i) SendMessage(list, LB_ADDSTRING, 0, ("line " + std::to_string(i)).c_str());
    return list;
  }
  static std::string Text(HWND list, int entry) {
    std::string text(size_t(std::max<LRESULT>(SendMessage(list, LB_GETTEXTLEN, entry), 0)) + 1, 0);
    if (SendMessage(list, LB_GETTEXT, entry, text.data()) < 0) return "-";
    text.resize(text.size() - 1);
    return text;
  }

  HWND host = nullptr;
};

TEST_F(OutputListTest, AListWithoutSelectionScrollsToItsNewestLineAndKeepsNoCurrentRow) {
  const HWND list = AddList(30, LBS_NOSEL);
  Lister& state = *ListOf(list);
  EXPECT_EQ(state.rowHeight, 14);
  EXPECT_EQ(state.visibleRows, 10);
  SendMessage(list, LB_SETCURSEL, 29);
  SendMessage(list, LB_SETCURSEL, WPARAM(-1));
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL), LB_ERR);
  EXPECT_EQ(state.scrollPos, 20 * 14);  // the newest line is the last whole row in view
  // Page Down stops where the last page begins; Home goes back to the top, making its first row current.
  SendMessage(list, WM_KEYDOWN, VK_NEXT);
  EXPECT_EQ(state.scrollPos, 20 * 14);
  SendMessage(list, WM_KEYDOWN, VK_HOME);
  EXPECT_EQ(state.scrollPos, 0);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL), 0);
  EXPECT_TRUE(notifications.empty());

  SendMessage(list, WM_KEYDOWN, VK_END);
  EXPECT_EQ(state.scrollPos, 20 * 14);
  SendMessage(list, LB_RESETCONTENT);
  SendMessage(list, WM_KEYDOWN, VK_UP);  // no current row: the view stays
  EXPECT_EQ(state.scrollPos, 20 * 14);

  const HWND shortList = AddList(4, LBS_NOSEL, 200);
  SendMessage(shortList, WM_KEYDOWN, VK_NEXT);
  EXPECT_EQ(ListOf(shortList)->scrollPos, 0);
}

TEST_F(OutputListTest, WheelTurnsAddUpAcrossListsAndMoveTheCurrentRow) {
  const HWND first = AddList(30), second = AddList(30, 0, 200);
  // The first turn, however small, makes row 0 current and shows the top.
  SendMessage(first, kMsgListWheel, MAKEWPARAM(0, 1));
  EXPECT_EQ(SendMessage(first, LB_GETCURSEL), 0);
  EXPECT_EQ(ListOf(first)->scrollPos, 0);
  SendMessage(second, LB_SETCURSEL, 5);
  notifications.clear();
  ListWheelRemainder() = 0;
  SendMessage(second, kMsgListWheel, MAKEWPARAM(0, -60));
  EXPECT_EQ(SendMessage(second, LB_GETCURSEL), 5);
  SendMessage(first, kMsgListWheel, MAKEWPARAM(0, -60));  // the half notch left by the other list counts here
  EXPECT_EQ(SendMessage(first, LB_GETCURSEL), 1);
  EXPECT_EQ(notifications, std::vector<int>{LBN_SELCHANGE});
  // Twelve notches at once: the current row and the view move twelve rows.
  SendMessage(first, kMsgListWheel, MAKEWPARAM(0, -120 * 12));
  EXPECT_EQ(SendMessage(first, LB_GETCURSEL), 13);
  EXPECT_EQ(ListOf(first)->scrollPos, 13 * 14);
}

TEST_F(OutputListTest, TheMouseSelectsRowsAndTheThumbDragReturnsWhenTheCaptureIsLost) {
  const HWND list = AddList(40);
  Lister& state = *ListOf(list);
  drive::Click(list, {40, 14 * 3 + 5});
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL), 3);
  EXPECT_EQ(GetFocus(), list);
  drive::DoubleClick(list, {40, 14 * 3 + 5});
  EXPECT_EQ(notifications, (std::vector<int>{LBN_SELCHANGE, LBN_DBLCLK}));
  drive::Screenshot(host, "assistant_list");

  // The bar runs from y 2 to 148 at x 168 to 178; the thumb, 10 rows of 40, starts at the top.
  drive::MouseDown(list, {173, 10});
  drive::MouseMove(list, {173, 40});
  const int dragged = state.scrollPos;
  EXPECT_GT(dragged, 0);
  ReleaseCapture();
  EXPECT_EQ(state.scrollPos, 0);
  drive::MouseUp(list, {173, 40});
  EXPECT_FALSE(state.dragging);
  // A press below the thumb moves a page less a row.
  drive::Click(list, {173, 140});
  EXPECT_EQ(state.scrollPos, 9 * 14);
}

// A list emptied while its thumb is dragged ends the drag at the release all the same, and lets the capture go, so
// that its rows take presses again.
TEST_F(OutputListTest, AThumbDragEndsAtTheReleaseAlsoWhenTheListWasEmptiedMeanwhile) {
  const HWND list = AddList(40);
  Lister& state = *ListOf(list);
  drive::MouseDown(list, {173, 10});
  drive::MouseMove(list, {173, 40});
  ASSERT_TRUE(state.dragging);
  SendMessage(list, LB_RESETCONTENT);
  drive::MouseUp(list, {173, 40});
  EXPECT_FALSE(state.dragging);
  EXPECT_NE(GetCapture(), list);
  for (int i = 0; i < 3; ++i) SendMessage(list, LB_ADDSTRING, 0, ("row " + std::to_string(i)).c_str());
  SendMessage(list, LB_SETCURSEL, 0);
  notifications.clear();
  drive::Click(list, {40, 14 * 2 + 5});
  EXPECT_GT(SendMessage(list, LB_GETCURSEL), 0);
  EXPECT_EQ(notifications, std::vector<int>{LBN_SELCHANGE});
  drive::Screenshot(host, "assistant_list_emptied_during_drag");
}

// With round ends the thumb's caps are the toolkit's anti-aliased discs: the track shows at the corners of the cap's
// square, the knob's colour at its middle, and the disc's rim blends the two.
TEST_F(OutputListTest, RoundEndsAreAntiAliasedDiscs) {
  const ScopedPref ends(Pref::roundScroll, true);
  const HWND list = AddList(40);
  InvalidateRect(list, nullptr, true);
  drive::Settle();
  drive::Screenshot(host, "assistant_list_round_ends");
  const COLORREF track = PrefColor(UiColor::ScrollerBKG), knob = PrefColor(UiColor::ScrollerKnob);
  // The bar is 10 pixels wide at x 168 to 178; the thumb begins at its top, y 2, with a cap 10 by 10.
  std::vector<POINT> square;
  for (int y = 2; y < 12; ++y)
    for (int x = 168; x < 178; ++x) square.push_back({x, y});
  const std::vector<COLORREF> pixels = drive::PixelsAt(list, square);
  EXPECT_EQ(pixels.front(), track);
  EXPECT_EQ(pixels[5 * 10 + 5], knob);
  const long blended = std::count_if(pixels.begin(), pixels.end(), [&](COLORREF c) { return c != track && c != knob; });
  EXPECT_GT(blended, 4);
}

// A colour's brush is kept while the colour stays; a changed colour gives a new brush at the next request, and the
// list paints with it.
TEST_F(OutputListTest, ThemeBrushesFollowTheirColourPreference) {
  const COLORREF old = PrefColor(UiColor::ListboxBackground);
  const HBRUSH first = ThemeBrush(UiColor::ListboxBackground);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ThemeBrush(UiColor::ListboxBackground), first);
  EXPECT_NE(ThemeBrush(UiColor::ListboxText), first);
  const COLORREF changed = old == 0x00204080 ? 0x00102030 : 0x00204080;
  SetPrefColor(UiColor::ListboxBackground, changed);
  const HBRUSH second = ThemeBrush(UiColor::ListboxBackground);
  EXPECT_EQ(ThemeBrush(UiColor::ListboxBackground), second);
  const HWND list = AddList(1);
  InvalidateRect(list, nullptr, true);
  drive::Settle();
  EXPECT_EQ(drive::PixelsAt(list, {{60, 100}}).front(), changed);
  SetPrefColor(UiColor::ListboxBackground, old);
  EXPECT_EQ(PrefColor(UiColor::ListboxBackground), old);
  ThemeBrush(UiColor::ListboxBackground);
}

/// The colour a brush fills a pixel of a memory bitmap with.
COLORREF BrushColour(HBRUSH brush) {
  const HDC dc = CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = CreateBitmap(1, 1, 1, 32, nullptr);
  const HGDIOBJ was = SelectObject(dc, bitmap);
  const RECT pixel{0, 0, 1, 1};
  FillRect(dc, &pixel, brush);
  SelectObject(dc, was);
  DeleteDC(dc);
  BITMAP bits{};
  GetObject(bitmap, sizeof bits, &bits);
  const auto* rgba = static_cast<const BYTE*>(bits.bmBits);
  const COLORREF colour = rgba ? RGB(rgba[0], rgba[1], rgba[2]) : COLORREF(-1);
  DeleteObject(bitmap);
  return colour;
}

// A colour's pen and brush share one entry: a changed colour seen by either deletes both, so the other is made again
// in the new colour at its next request. The same colour asked at two widths in turn makes a new pen each time.
TEST_F(OutputListTest, AColoursPenAndBrushAreMadeAgainTogetherWhenItChanges) {
  const COLORREF old = PrefColor(UiColor::ListboxText);
  const COLORREF changed = old == 0x00204080 ? 0x00102030 : 0x00204080;
  for (const bool penFirst : {true, false}) {
    SCOPED_TRACE(penFirst ? "the pen sees the change" : "the brush sees the change");
    SetPrefColor(UiColor::ListboxText, old);
    const HPEN pen = ThemePen(UiColor::ListboxText, 1);
    const HBRUSH brush = ThemeBrush(UiColor::ListboxText);
    ASSERT_TRUE(pen && brush);
    EXPECT_EQ(ThemePen(UiColor::ListboxText, 1), pen);
    EXPECT_EQ(BrushColour(brush), old);
    SetPrefColor(UiColor::ListboxText, changed);
    const HGDIOBJ made = penFirst ? HGDIOBJ(ThemePen(UiColor::ListboxText, 1)) : ThemeBrush(UiColor::ListboxText);
    // Both old objects are gone (unless the one just made took an old one's place).
    for (const HGDIOBJ gone : {HGDIOBJ(pen), HGDIOBJ(brush)}) {
      if (gone != made) {
        EXPECT_FALSE(DeleteObject(gone));
      }
    }
    EXPECT_EQ(BrushColour(ThemeBrush(UiColor::ListboxText)), changed);
  }
  const HPEN thin = ThemePen(UiColor::ListboxText, 1);
  EXPECT_EQ(ThemePen(UiColor::ListboxText, 1), thin);
  const HPEN thick = ThemePen(UiColor::ListboxText, 3);
  const HPEN again = ThemePen(UiColor::ListboxText, 1);
  // Each change of width deleted the pen before (unless the new one took its place).
  EXPECT_TRUE(thick == thin || again == thin || !DeleteObject(thin));
  EXPECT_TRUE(again == thick || !DeleteObject(thick));
  SetPrefColor(UiColor::ListboxText, old);
}

TEST_F(OutputListTest, ASortedListOrdersByTextThenByIdAndAnswersById) {
  const HWND list = AddList(0, LBS_SORT);
  EXPECT_EQ(SendMessage(list, LB_ADDSTRING, 0, "b"), 0);
  EXPECT_EQ(SendMessage(list, LB_ADDSTRING, 0, "a"), 1);
  EXPECT_EQ(SendMessage(list, LB_ADDSTRING, 0, "b"), 2);
  const Lister& state = *ListOf(list);
  std::vector<std::pair<int, std::string>> rows;
  for (const auto& item : state.items) rows.emplace_back(item.id, item.text);
  EXPECT_EQ(rows, (std::vector<std::pair<int, std::string>>{{1, "a"}, {0, "b"}, {2, "b"}}));
  EXPECT_EQ(Text(list, 2), "b");
  EXPECT_EQ(Text(list, 7), "-");
  EXPECT_EQ(SendMessage(list, LB_FINDSTRINGEXACT, WPARAM(-1), "b"), 0);
  EXPECT_EQ(SendMessage(list, LB_FINDSTRING, WPARAM(-1), "B"), LB_ERR);
  // Deleting id 1 leaves the count 2, so the next add takes id 2 again: with the same text it is refused.
  EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 1), 2);
  EXPECT_EQ(SendMessage(list, LB_ADDSTRING, 0, "b"), LB_ERR);
  EXPECT_EQ(SendMessage(list, LB_ADDSTRING, 0, "c"), 2);
  EXPECT_EQ(SendMessage(list, LB_GETCOUNT), 3);
  // An insertion goes where it is asked and numbers every row again.
  EXPECT_EQ(SendMessage(list, LB_INSERTSTRING, 0, "z"), 0);
  EXPECT_EQ(Text(list, 0), "z");
  EXPECT_EQ(SendMessage(list, LB_ADDSTRING, 0, LPARAM(0)), 0);
  EXPECT_EQ(SendMessage(list, LB_GETCOUNT), 4);
}

}  // namespace
}  // namespace lumessa
