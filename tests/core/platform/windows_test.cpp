#include <GL/gl.h>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/base/log.h"
#include "core/os/runtime_helpers.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/gdi.h"
#include "core/platform/gl_view.h"
#include "core/platform/input.h"
#include "core/platform/menu.h"
#include "core/platform/qt/native_window.h"
#include "core/platform/vector_path.h"
#include "core/platform/windows/window_record.h"
#include "support/core/test_folders.h"
#include "support/windows/window_driver.h"

namespace {

struct Seen {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Seen> seen;
std::function<void(const Seen&)> handler;

LRESULT Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  seen.push_back({window, message, wParam, lParam});
  if (handler) handler({window, message, wParam, lParam});
  if (message == WM_USER) return LRESULT(wParam) + 1;
  return message == WM_PAINT ? 0 : DefWindowProc(window, message, wParam, lParam);
}

std::optional<Seen> Last(UINT message) {
  const auto found = std::find_if(seen.rbegin(), seen.rend(), [&](const Seen& s) { return s.message == message; });
  return found == seen.rend() ? std::nullopt : std::optional(*found);
}

INT_PTR EndOnButtons(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  return message == WM_COMMAND && wParam <= IDCANCEL && EndDialog(dialog, INT_PTR(wParam));
}

enum { kName = 100, kCheck, kList, kCombo, kNotes };
const DialogTemplate kForm{
    0, "Form", dlg::kPopup,
    dlg::Rows{
        {dlg::Control("STATIC", -1, "Name"), dlg::Control("EDIT", kName, "", {}, WS_TABSTOP)},
        {dlg::Control("STATIC", -1, "Lens model"), dlg::Control("COMBOBOX", kCombo, "", {}, CBS_DROPDOWNLIST)},
        {dlg::Control("BUTTON", kCheck, "Lock when done", {}, WS_TABSTOP | BS_AUTOCHECKBOX)},
        {dlg::Control("LISTBOX", kList, "", {}, WS_TABSTOP | LBS_SORT).Sized(120, 40)},
        {dlg::Control("BUTTON", IDOK, "OK", {}, BS_DEFPUSHBUTTON), dlg::Control("BUTTON", IDCANCEL, "Cancel")},
    }};

class Windows : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    host = drive::MakeHost(500, 300, Record);
    child = CreateWindowEx(0, "TestHost", "", WS_CHILD | WS_VISIBLE, 50, 40, 100, 80, host);
    seen.clear();
  }
  void TearDown() override {
    handler = {};
    WindowTest::TearDown();
  }
  HWND host = nullptr, child = nullptr;
};

TEST_F(Windows, MouseAndKeysBecomeMessages) {
  drive::Click(host, {60, 45}, drive::Button::Left, drive::kShift);
  EXPECT_EQ(Last(WM_LBUTTONDOWN).value().window, child);
  EXPECT_EQ(Last(WM_LBUTTONDOWN)->wParam, MK_LBUTTON | MK_SHIFT);
  EXPECT_EQ(Last(WM_LBUTTONDOWN)->lParam, MAKELPARAM(10, 5));
  drive::Key(VK_LEFT);
  EXPECT_EQ(Last(WM_KEYDOWN).value().window, child);
  EXPECT_EQ(Last(WM_KEYDOWN)->wParam, WPARAM(VK_LEFT));
  drive::DoubleClick(child, {3, 3});
  EXPECT_TRUE(Last(WM_LBUTTONDBLCLK));
  drive::Wheel(child, {3, 3}, -2);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(Last(WM_MOUSEWHEEL).value().wParam), -240);
  EXPECT_EQ(Last(WM_MOUSEWHEEL)->window, host);

  SetCapture(child);
  drive::Click(host, {47, 50}, drive::Button::Right);
  EXPECT_EQ(Last(WM_RBUTTONUP).value().lParam, MAKELPARAM(-3, 10));
  ReleaseCapture();
  EnableWindow(child, false);
  drive::Click(child, {5, 5}, drive::Button::Middle);
  EXPECT_FALSE(Last(WM_MBUTTONDOWN));

  DragAcceptFiles(host, true);
  drive::DropFile(host, "/shots/é.mov");
  const auto drop = reinterpret_cast<HDROP>(Last(WM_DROPFILES).value().wParam);
  EXPECT_EQ(DragQueryFile(drop), "/shots/é.mov");
  DragFinish(drop);
}

// Beside the modifiers, only Space, C, Z and the quote key say whether they are held now; any other key answers 0.
TEST_F(Windows, OnlyTheModifiersAndTheToolKeysAnswerWhetherTheyAreHeld) {
  SetFocus(child);
  const struct {
    int key;
    bool followed;
  } keys[] = {{VK_SPACE, true}, {'C', true},  {'Z', true},    {VK_OEM_7, true},
              {'A', false},     {'X', false}, {VK_F1, false}, {VK_LEFT, false}};
  for (const auto& [key, followed] : keys) {
    SCOPED_TRACE(key);
    drive::HoldKey(key, true);
    EXPECT_EQ(GetAsyncKeyState(key) & 0x8000, followed ? 0x8000 : 0);
    drive::HoldKey(key, false);
    EXPECT_EQ(GetAsyncKeyState(key), 0);
  }
  drive::HoldKey(VK_SHIFT, true);
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0x8000);
  drive::HoldKey(VK_SHIFT, false);
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
}

TEST_F(Windows, MayBeDestroyedInsideTheirOwnHandlers) {
  handler = [&](const Seen& s) {
    if (s.message != WM_LBUTTONDOWN) return;
    SetTimer(child, 1, 1);
    PostMessage(child, WM_USER);
    DestroyWindow(host);
    drive::Settle();
  };
  drive::Click(child);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(Last(WM_DESTROY).value().window, child);
  EXPECT_EQ(Last(WM_NCDESTROY).value().window, host);
  EXPECT_EQ(SendMessage(child, WM_USER, 4), 0);
  EXPECT_FALSE(Last(WM_USER) || Last(WM_TIMER));
}

TEST_F(Windows, AWorkerWaitingOnAWindowThatClosesGetsNoAnswer) {
  PostMessage(host, WM_CLOSE);
  std::atomic<bool> answered = false;
  std::atomic<LRESULT> answer = -1;
  std::thread worker([&] {
    answer = SendMessage(child, WM_USER, 41);
    answered = true;
  });
  EXPECT_TRUE(drive::WaitUntil([&] { return answered.load(); }));
  worker.join();
  EXPECT_FALSE(IsWindow(host));
  EXPECT_EQ(answer, 0);
  EXPECT_FALSE(Last(WM_USER));
}

TEST_F(Windows, WorkersPostsAndTimersRunInsideDialogMenuAndMessageBox) {
  const auto expectTraffic = [&] {
    seen.clear();
    std::atomic<LRESULT> answer = 0;
    std::thread worker([&] { answer = SendMessage(child, WM_USER, 41); });
    PostMessage(child, WM_USER + 1);
    SetTimer(child, 7, 1);
    EXPECT_TRUE(drive::WaitUntil([&] { return answer == 42 && Last(WM_USER + 1) && Last(WM_TIMER); }));
    KillTimer(child, 7);
    worker.join();
  };
  const MenuTemplate popup{0, {{"Reset", 11}, {}, {"More", {{"Deep", 12}}}}};
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Form");
    expectTraffic();
    drive::Click(child, {1, 1});
    EXPECT_FALSE(Last(WM_LBUTTONDOWN));

    drive::WhenModal([&] {
      expectTraffic();
      EXPECT_TRUE(drive::ChooseMenuItem(nullptr, {"More", "Deep"}));
    });
    EXPECT_EQ(TrackPopupMenu(LoadMenu(popup), TPM_RETURNCMD | TPM_NONOTIFY, 300, 200, 0, dialog), 12);

    drive::WhenModal([&] {
      expectTraffic();
      drive::Screenshot(nullptr, "message_box");
      EXPECT_TRUE(drive::PressMessageBoxButton("No"));
    });
    EXPECT_EQ(MessageBox(dialog, "Save the scene?\rIt has changed.", "Moravelle", MB_SAVENOCANCEL | MB_ICONQUESTION),
              IDNO);
    drive::Key(VK_ESCAPE);
  });
  EXPECT_EQ(DialogBoxParam(kForm, host, EndOnButtons), IDCANCEL);
  EXPECT_TRUE(IsWindowEnabled(host));
}

TEST_F(Windows, AQuitWhileNoMessageLoopRunsLeavesLaterDialogsRunning) {
  // As when a main window is destroyed before the loop starts, or in a process that sets the application up again.
  QuitMessageLoop();
  drive::WhenModal([] { drive::Key(VK_RETURN); });
  EXPECT_EQ(DialogBoxParam(kForm, host, EndOnButtons), IDOK);
}

TEST_F(Windows, DialogTakesTypingInTabOrder) {
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Form");
    for (const char* text : {"d", "b", "Cat", "e", "f", "g"}) SendDlgItemMessage(dialog, kList, LB_ADDSTRING, 0, text);
    SendDlgItemMessage(dialog, kCombo, CB_ADDSTRING, 0, "Classic");
    drive::Type("Zoë 1\t \tc");
    EXPECT_EQ(GetDlgItemStr(dialog, kName), "Zoë 1");
    EXPECT_TRUE(IsDlgButtonChecked(dialog, kCheck));
    EXPECT_EQ(SendDlgItemMessage(dialog, kList, LB_GETCURSEL), 1);
    EXPECT_TRUE(FindClippedTexts(dialog).empty());
    drive::Screenshot(dialog, "standard_controls");
    drive::Key(VK_TAB);
    drive::Key('X', drive::kControl);
    EXPECT_EQ(GetClipboardData(), "Zoë 1");
    // The clipboard as a block of memory: it takes the block's text and keeps the block.
    void* block = GlobalAlloc(GMEM_MOVEABLE, 6);
    std::memcpy(GlobalLock(block), "Block", 6);
    GlobalUnlock(block);
    EXPECT_TRUE(OpenClipboard(dialog));
    EmptyClipboard();
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardData(), "Block");
    EXPECT_EQ(SetClipboardData(7, block), nullptr) << "only text";
    drive::Key(VK_RETURN);
  });
  EXPECT_EQ(DialogBoxParam(kForm, host, EndOnButtons), IDOK);
}

TEST_F(Windows, TemplateLabelsGrowIntoFreeSpaceOnly) {
  const DialogTemplate layout{0,
                              "",
                              150,
                              40,
                              dlg::kPanel,
                              {dlg::Control("STATIC", 1, "A label that needs room", {10, 10, 20, 8}),
                               dlg::Control("STATIC", 2, "Boxed in by its neighbour", {10, 22, 20, 8}),
                               dlg::Control("EDIT", 3, "", {40, 22, 50, 14})}};
  const HWND panel = CreateDialogIndirectParam(nullptr, &layout, host, nullptr);
  EXPECT_EQ(GetRectInParent(GetDlgItem(panel, 3)), (RECT{80, 41, 180, 67}));
  EXPECT_EQ(GetRectInParent(GetDlgItem(panel, 2)).right, 78);
  EXPECT_EQ(FindClippedTexts(panel), std::vector<std::string>{"Boxed in by its neighbour"});
}

TEST_F(Windows, MenuBarUpdatesAsItOpensAndSendsCommands) {
  const HMENU bar =
      LoadMenu(MenuTemplate{0, {{"File", {{"&Open", 40001}, {}, {"Save", 40002}}}, {"Edit", {{"Undo", 40003}}}}});
  SetMenu(host, bar);
  SetMenuItemKey(GetSubMenu(bar, 0), 0, kMenuKeyControl | 'O');
  handler = [&](const Seen& s) {
    if (s.message == WM_INITMENUPOPUP) SetMenuItemEnabled(bar, 40002, false), SetMenuItemChecked(bar, 40001, true);
  };
  EXPECT_EQ(GetClientRect(host).bottom, 300 - GetSystemMetrics(SM_CYMENU));
  drive::Settle();
  EXPECT_FALSE(drive::ChooseMenuItem(host, {"File", "Save"}));
  EXPECT_TRUE(drive::ChooseMenuItem(host, {"File"}));
  drive::Screenshot(nullptr, "menu");
  EXPECT_TRUE(drive::ChooseMenuItem(nullptr, {"Open"}));
  EXPECT_EQ(Last(WM_COMMAND).value().wParam, 40001u);
}

// Item texts lose every '&' and keep the character after it; deleting an item that is not there still succeeds.
TEST_F(Windows, MenuTextsDropTheirMarksAndDeletingIsAlwaysDone) {
  const HMENU menu = CreatePopupMenu();
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"&Open", "Open"}, {"Save && Quit", "Save & Quit"}, {"Cameras & Objects", "Cameras  Objects"}, {"End&", "End"}};
  for (int id = 1; const auto& [given, shown] : texts) {
    AppendMenu(menu, MF_STRING, UINT_PTR(id), given);
    EXPECT_EQ(GetMenuItemText(menu, id++), shown) << given;
  }
  EXPECT_TRUE(DeleteMenu(menu, 99, MF_BYCOMMAND));
  EXPECT_TRUE(DeleteMenu(menu, 9, MF_BYPOSITION));
  EXPECT_EQ(GetMenuItemCount(menu), 4);
  EXPECT_TRUE(DeleteMenu(menu, 2, MF_BYCOMMAND));
  EXPECT_TRUE(DeleteMenu(menu, 0, MF_BYPOSITION));
  EXPECT_EQ(GetMenuItemID(menu, 0), 3);
  EXPECT_EQ(GetMenuItemCount(menu), 2);
  DestroyMenu(menu);
}

// A move that no window has captured asks the window under the pointer for its cursor first, with a button held
// down as without.
TEST_F(Windows, UncapturedMovesAskForTheCursorFirst) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held);
    drive::MouseMove(child, {5, 5});
    if (held) drive::MouseDown(child, {5, 5});
    seen.clear();
    drive::MouseMove(child, {20, 30});
    const auto setCursor = std::ranges::find(seen, UINT(WM_SETCURSOR), &Seen::message);
    const auto move = std::ranges::find(seen, UINT(WM_MOUSEMOVE), &Seen::message);
    ASSERT_NE(setCursor, seen.end());
    ASSERT_NE(move, seen.end());
    EXPECT_LT(setCursor, move);
    EXPECT_EQ(setCursor->window, child);
    EXPECT_EQ(setCursor->wParam, WPARAM(child));
    EXPECT_EQ(setCursor->lParam, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    if (held) drive::MouseUp(child, {20, 30});
  }
}

TEST_F(Windows, DrawsBitmapsBottomUpAndPaths) {
  const BYTE blueThenRed[] = {255, 0, 0, 0, 0, 0, 255, 0};
  handler = [&](const Seen& s) {
    if (s.message != WM_PAINT || s.window != child) return;
    const HDC dc = GetDC(child), memory = CreateCompatibleDC(dc);
    const HBITMAP bitmap = CreateBitmap(1, 2, 1, 24, blueThenRed);
    SelectObject(memory, bitmap);
    AlphaBlend(dc, 0, 0, 20, 40, memory, 0, 0, 1, 2);
    FillPath(dc, VectorPath::Parse("M40 20a10 10 0 0 1 20 0z"), RGB(0, 255, 0));
    DeleteObject(bitmap), DeleteDC(memory), ReleaseDC(child, dc);
  };
  EXPECT_EQ(drive::PixelAt(child, {5, 2}), RGB(255, 0, 0));
  EXPECT_EQ(drive::PixelAt(child, {5, 38}), RGB(0, 0, 255));
  EXPECT_EQ(drive::PixelAt(child, {50, 13}), RGB(0, 255, 0));
  EXPECT_NE(drive::PixelAt(child, {50, 24}), RGB(0, 255, 0));
}

// Light rows, the selection blue while the list has the focus and grey without it, the space below the rows in the
// window's colour.
TEST_F(Windows, ListsShowTheirSelectionByFocus) {
  const HWND list = CreateWindowEx(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE, 200, 20, 120, 100, host);
  SendMessage(list, LB_ADDSTRING, 0, "first");
  SendMessage(list, LB_ADDSTRING, 0, "second");
  SendMessage(list, LB_SETCURSEL, 1);
  SetFocus(list);
  EXPECT_EQ(drive::PixelsAt(list, {{100, 9}, {100, 27}, {100, 70}}),
            (std::vector<COLORREF>{0xF0F0F0, 0xFF8080, 0xF0F0F0}));
  drive::Screenshot(host, "list_focused");
  SetFocus(host);
  EXPECT_EQ(drive::PixelAt(list, {100, 27}), 0x808080);
}

// Rows from memory draw only through a context of DrawDibOpen's: rows of 24 bits (blue first) are converted, the
// direct red-green-blue rows drawn as they are, and rows of another depth at the same size are read at their own depth.
TEST_F(Windows, RowsFromMemoryDrawThroughADrawDibContext) {
  struct Event : MacKernelObject {
    int Kind() const override { return kEvent; }
  };
  const HANDLE drawDib = DrawDibOpen(), other = NewHandle(new Event);
  // 2 x 2, the bottom row first, rows of 8 bytes: blue below red.
  const BYTE blueBelowRed[] = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0};
  const BITMAPINFOHEADER converted{sizeof(BITMAPINFOHEADER), 2, 2, 1, 24};
  const BYTE green[] = {0, 255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0};
  const BITMAPINFOHEADER direct{sizeof(BITMAPINFOHEADER), 2, 2, 1, kDibRgb24};
  // Eight bits a pixel, every pixel colour 0 of the table, which is yellow.
  const struct {
    BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), 2, 2, 1, 8};
    RGBQUAD table[1] = {{0, 255, 255, 0}};
  } indexed;
  const BYTE zeros[8] = {};
  std::vector<bool> answers;
  handler = [&](const Seen& s) {
    if (s.message != WM_PAINT || s.window != child) return;
    const HDC dc = GetDC(child);
    answers = {DrawDibDraw(drawDib, dc, 0, 0, 40, 40, &converted, blueBelowRed, 0, 0, 2, 2),
               DrawDibDraw(drawDib, dc, 50, 0, 40, 40, &direct, green, 0, 0, 2, 2),
               DrawDibDraw(drawDib, dc, 0, 45, 40, 30, &indexed.header, zeros, 0, 0, 2, 2),
               DrawDibDraw(other, dc, 50, 45, 40, 30, &converted, blueBelowRed, 0, 0, 2, 2),
               DrawDibDraw(nullptr, dc, 50, 45, 40, 30, &converted, blueBelowRed, 0, 0, 2, 2)};
    ReleaseDC(child, dc);
  };
  EXPECT_EQ(drive::PixelsAt(child, {{10, 5}, {10, 35}, {60, 20}, {10, 60}}),
            (std::vector<COLORREF>{RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 255, 0), RGB(255, 255, 0)}));
  EXPECT_EQ(answers, (std::vector<bool>{true, true, true, false, false}));
  CloseHandle(other);
  EXPECT_EQ(DrawDibClose(drawDib), 1);
  EXPECT_EQ(DrawDibClose(nullptr), 1);
}

TEST_F(Windows, TransparentBrushesClearBadTextIsRefusedAndNoCursorIsACursor) {
  const BYTE opaqueRed[] = {255, 0, 0, 255, 255, 0, 0, 255};
  const HDC memory = CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = CreateBitmap(2, 1, 1, 32, opaqueRed);
  SelectObject(memory, bitmap);
  const HBRUSH clear = CreateSolidBrush(CLR_INVALID);
  const RECT left{0, 0, 1, 1}, right{1, 0, 2, 1};
  EXPECT_TRUE(FillRect(memory, &left, clear));
  EXPECT_TRUE(FillRect(memory, &right, HBRUSH(GetStockObject(NULL_BRUSH))));
  BITMAP pixels;
  ASSERT_TRUE(GetObject(bitmap, sizeof pixels, &pixels));
  const auto* bytes = static_cast<const BYTE*>(pixels.bmBits);
  EXPECT_EQ(bytes[3], 0);    // cleared by the transparent brush
  EXPECT_EQ(bytes[7], 255);  // the null brush draws nothing

  EXPECT_FALSE(TextOut(memory, 0, 0, "\xff\xfe"));
  EXPECT_TRUE(TextOut(memory, 0, 0, "ok"));
  RECT bad{}, shown{};
  DrawText(memory, "a\r\xff", -1, &bad, DT_CALCRECT);
  DrawText(memory, "a\r((BAD STRING))", -1, &shown, DT_CALCRECT);
  EXPECT_EQ(bad.right, shown.right);
  EXPECT_GT(bad.right, 0);
  DeleteObject(clear), DeleteDC(memory), DeleteObject(bitmap);

  // Putting back a null cursor makes it current, so that a busy cursor set after it ends.
  const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  EXPECT_EQ(LoadCursor(nullptr, IDC_ARROW), arrow);
  const HCURSOR before = SetCursor(arrow);
  EXPECT_EQ(SetCursor(nullptr), arrow);
  EXPECT_EQ(SetCursor(nullptr), nullptr);
  SetCursor(before);
}

TEST_F(Windows, CursorsFromBitmapsShowTheirTopRowAtTheTop) {
  // Two by two, given top row first: red over blue. The double-size pixels, kept bottom row first, are green.
  const uint32_t red = 0xFF0000FF, blue = 0xFFFF0000, green = 0xFF00FF00;  // RGBA bytes, little-endian
  const uint32_t rows[] = {red, red, blue, blue};
  const HBITMAP bitmap = CreateBitmap(2, -2, 1, 32, rows);
  const std::vector<uint32_t> hiRes(16, green);
  const ICONINFO plain{1, 0, bitmap}, doubled{2, 2, bitmap};
  const HCURSOR cursor = CreateIconIndirect(&plain), sharp = CreateIconIndirect(&doubled, hiRes.data());
  ASSERT_TRUE(cursor && sharp);

  drive::MouseMove(child, {10, 10});
  const HCURSOR before = SetCursor(cursor);
  EXPECT_EQ(drive::ShownCursorPixel(child, {0, 0}), RGB(255, 0, 0));
  EXPECT_EQ(drive::ShownCursorPixel(child, {1, 1}), RGB(0, 0, 255));
  EXPECT_EQ(drive::ShownCursorHotSpot(child).x, 1);
  // At normal density the bitmap's own pixels show, and the hot spot given in double-size pixels is halved.
  SetCursor(sharp);
  EXPECT_EQ(drive::ShownCursorPixel(child, {0, 0}), RGB(255, 0, 0));
  EXPECT_EQ(drive::ShownCursorHotSpot(child).x, 1);
  SetCursor(before);

  const HBITMAP empty = CreateBitmap(0, 0, 1, 32, nullptr);
  const ICONINFO noPixels{0, 0, empty}, noBitmap{};
  EXPECT_FALSE(CreateIconIndirect(&noPixels));
  EXPECT_FALSE(CreateIconIndirect(&noBitmap));
  DeleteObject(empty), DeleteObject(bitmap);
}

TEST_F(Windows, OpenGLViewDrawsUprightAndFollowsItsWindow) {
  GLView* view = CreateGLView({}, child);
  ASSERT_TRUE(view);
  float green = 1;
  handler = [&](const Seen& s) {
    if (s.message != WM_PAINT || s.window != child) return;
    int width, height;
    MakeGLViewCurrent(view);
    GetGLViewBackingSize(child, &width, &height);
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(0, green, 1);
    glRectf(-1, 0, 1, 1);
    FlushGLView(view);
  };
  MoveWindow(child, 10, 10, 200, 100);
  EXPECT_EQ(drive::PixelAt(child, {190, 10}), RGB(0, 255, 255));
  EXPECT_EQ(drive::PixelAt(child, {190, 90}), RGB(0, 0, 0));
  green = 0;
  InvalidateRect(host);
  EXPECT_EQ(drive::PixelAt(child, {190, 10}), RGB(0, 0, 255));
  // Given its window the view draws on; without one its drawing no longer reaches the window.
  SetGLViewDrawable(view, child);
  green = 1;
  InvalidateRect(host);
  EXPECT_EQ(drive::PixelAt(child, {190, 10}), RGB(0, 255, 255));
  SetGLViewDrawable(view, nullptr);
  green = 0;
  InvalidateRect(host);
  EXPECT_NE(drive::PixelAt(child, {190, 10}), RGB(0, 0, 255));
  EXPECT_EQ(GetGLViewFramebuffer(view), 0u);
}

/// The OpenGL context current on this thread, whichever window-system interface made it; null without one.
void* CurrentGLContext() {
  for (const char* query : {"glXGetCurrentContext", "eglGetCurrentContext"})
    if (const auto current = reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, query)))
      if (void* const context = current()) return context;
  return nullptr;
}

TEST_F(Windows, TheShareContextIsCurrentForAQueryAndWhatWasCurrentComesBack) {
  ASSERT_EQ(CurrentGLContext(), nullptr);
  void* seen = nullptr;
  ASSERT_TRUE(RunWithShareGLContext([&] { seen = CurrentGLContext(); }));
  EXPECT_NE(seen, nullptr);  // the share context, on a surface of its own
  EXPECT_EQ(CurrentGLContext(), nullptr);

  // A context already current is the one the query runs with, and it stays current.
  GLContext* const own = CreateGLContext();
  ASSERT_TRUE(own);
  MakeGLContextCurrent(own);
  void* const before = CurrentGLContext();
  ASSERT_NE(before, nullptr);
  EXPECT_NE(before, seen);
  ASSERT_TRUE(RunWithShareGLContext([&] { seen = CurrentGLContext(); }));
  EXPECT_EQ(seen, before);
  EXPECT_EQ(CurrentGLContext(), before);
  MakeGLContextCurrent(nullptr);
  DestroyGLContext(own);

  // The share context belongs to the main thread: another thread runs nothing.
  bool ran = false, answered = true;
  std::thread([&] { answered = RunWithShareGLContext([&] { ran = true; }); }).join();
  EXPECT_FALSE(answered);
  EXPECT_FALSE(ran);
}

// Escape presses the box's own button; a box closed by its close box is cancelled.
TEST_F(Windows, ABoxClosedWithoutAButtonIsCancelled) {
  drive::WhenModal([] { EXPECT_TRUE(drive::CloseModal()); });
  EXPECT_EQ(MessageBox(host, "Replace it?", "Moravelle", MB_YESNO | MB_ICONQUESTION), IDCANCEL);
  drive::WhenModal([] { drive::Key(VK_ESCAPE); });
  EXPECT_EQ(MessageBox(host, "Replace it?", "Moravelle", MB_YESNO), IDNO);
}

// A box keeps what others connected to it until it is gone: the toolkit's style sheet forgets it that way, so that
// new interface colours afterwards restyle only the windows that are left.
TEST_F(Windows, ABoxThatClosedIsForgottenByThoseWatchingIt) {
  std::shared_ptr<bool> gone;
  drive::WhenModal([&] {
    gone = drive::NoteWhenModalGoes();
    EXPECT_TRUE(drive::PressMessageBoxButton("No"));
  });
  EXPECT_EQ(MessageBox(host, "Replace it?", "Moravelle", MB_YESNO), IDNO);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(*gone);
  const InterfaceColors before = GetInterfaceColors();
  SetInterfaceColors({.background = RGB(230, 230, 230), .text = RGB(20, 20, 20)});
  SetInterfaceColors(before);
  EXPECT_EQ(GetInterfaceColors(), before);
}

// The colour chooser has no Cancel: closing it takes the colour it shows.
TEST_F(Windows, ClosingTheColourChooserTakesItsColour) {
  COLORREF colour = RGB(10, 20, 30);
  drive::WhenModal([] { EXPECT_TRUE(drive::CloseModal()); });
  EXPECT_TRUE(ChooseColor(host, &colour));
  EXPECT_EQ(colour, RGB(10, 20, 30));
  drive::WhenModal([] {
    EXPECT_TRUE(drive::SetChooserColour(RGB(200, 100, 50)));
    drive::Screenshot(nullptr, "colour_chooser");
    EXPECT_TRUE(drive::CloseModal());
  });
  EXPECT_TRUE(ChooseColor(host, &colour));
  EXPECT_EQ(colour, RGB(200, 100, 50));

  // The custom colours that the caller keeps are the chooser's own, and come back as the user left them.
  std::array<COLORREF, 16> customs{};
  for (int i = 0; i < 16; ++i) customs[i] = RGB(i * 10, 255 - i, 7);
  std::array<COLORREF, 16> expected = customs;
  expected[5] = RGB(1, 2, 3);
  drive::WhenModal([] {
    EXPECT_EQ(drive::ReplaceChooserCustomColour(5, RGB(1, 2, 3)), RGB(50, 250, 7));
    EXPECT_TRUE(drive::CloseModal());
  });
  EXPECT_TRUE(ChooseColor(host, &colour, customs.data()));
  EXPECT_EQ(customs, expected);
}

// A save chooser offering two or more types lists them under "Format:".
TEST_F(Windows, ASaveChooserOfSeveralTypesListsThemAsFormats) {
  struct Case {
    std::vector<FileFilter> filters;
    bool formats;
  };
  for (const Case& kind : {Case{{{"Cineon and DPX", "*.dpx;*.cin"}}, true},
                           {{{"Scenes", "*.mvi"}}, false},
                           {{{"Archives", "*.tar.gz"}, {"All Files", "*.*"}}, false}}) {
    bool labelled = false;
    drive::WhenModal([&] {
      labelled = std::ranges::count(drive::ModalLabels(), std::string("Format:")) == 1;
      if (kind.formats) drive::Screenshot(nullptr, "save_chooser_formats");
      EXPECT_TRUE(drive::DismissFileChooser());
    });
    EXPECT_FALSE(GetSaveFileName({.owner = host, .filters = kind.filters}));
    EXPECT_EQ(labelled, kind.formats) << kind.filters[0].description;
  }
}

TEST_F(Windows, SaveChooserAddsTheExtension) {
  drive::WhenModal([] {
    drive::Screenshot(nullptr, "file_chooser");
    EXPECT_TRUE(drive::ChooseFile("/tmp/no-such-scene.v2"));
  });
  EXPECT_EQ(GetSaveFileName({.owner = host, .filters = ParseFileFilters("Scenes\0*.mvi\0")}),
            "/tmp/no-such-scene.v2.mvi");
}

// A chooser told no folder starts where the work is, then where that kind of file was last chosen; never in the
// program's current folder.
TEST_F(Windows, AChooserStartsBesideTheWorkThenWhereItsKindWasLastChosen) {
  TempFolder work, assets;
  char current[4096];
  ASSERT_TRUE(getcwd(current, sizeof current));
  const auto startsIn = [&](const std::vector<FileFilter>& filters, const std::string& choose) {
    std::string shown;
    drive::WhenModal([&] {
      shown = drive::ChooserFolder();
      EXPECT_TRUE(drive::ChooseFile(choose));
    });
    GetSaveFileName({.owner = host, .filters = filters});
    return shown;
  };
  // Kinds of their own, which no other chooser of the run has used (also when the case runs again in one process).
  static int run = 0;
  const std::string tag = std::to_string(++run);
  const std::vector<FileFilter> meshes{{"Chooser test meshes " + tag, "*.tobj" + tag}},
      scenes{{"Chooser test scenes " + tag, "*.tmvi" + tag}};
  SetChooserWorkFolder({});
  EXPECT_NE(startsIn(meshes, assets.File("a.obj")), std::string(current));
  SetChooserWorkFolder([&] { return work.Path(); });
  EXPECT_EQ(startsIn(scenes, work.File("s.mvi")), work.Path());
  EXPECT_EQ(startsIn(meshes, assets.File("b.obj")), assets.Path());
  EXPECT_EQ(startsIn(scenes, work.File("s.mvi")), work.Path());
  // A start folder that isn't there, such as a setting's unexpanded "<MRVDOCS>/ExportOut", is no start folder.
  std::string shown;
  drive::WhenModal([&] {
    shown = drive::ChooserFolder();
    EXPECT_TRUE(drive::ChooseFile(work.File("e.tabc")));
  });
  GetSaveFileName({.owner = host,
                   .filters = {{"Chooser test exports", "*.tabc"}},
                   .path = "scene.tabc",
                   .initialFolder = "<MRVDOCS>/ExportOut"});
  EXPECT_EQ(shown, work.Path());
  SetChooserWorkFolder({});
}

// A filter that lists many kinds of file (shots) widens the chooser no further than it opens, so its buttons stay on
// the screen.
TEST_F(Windows, AChooserWithALongFilterKeepsItsWidth) {
  std::string patterns;
  for (int kind = 0; kind < 80; ++kind) patterns += "*.kind" + std::to_string(kind) + ";";
  int width = 0;
  drive::WhenModal([&] {
    width = drive::ModalWidth();
    EXPECT_TRUE(drive::ChooseFile("/tmp/no-such-shot.kind1"));
  });
  GetSaveFileName({.owner = host, .filters = {{"Shot Files", patterns}, {"All Files", "*.*"}}});
  EXPECT_GT(width, 0);
  EXPECT_LE(width, 900);
}

TEST(StartUp, WithoutADisplaySaysSoInOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Unset, empty and unreachable; with no platform named, Qt picks its own.
  for (const char* display : {static_cast<const char*>(nullptr), "", ":65000"}) {
    const auto start = [display] {
      if (display) {
        setenv("DISPLAY", display, 1);
      } else {
        unsetenv("DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
      }
      std::exit(InitApplication());
    };
    EXPECT_EXIT(start(), testing::ExitedWithCode(1), "^Moravelle needs a display[^\n]*\n$");
  }
}

}  // namespace

TEST_F(Windows, TextHelpersReadTheWindowOrItsControlAndCapClassNames) {
  SetWindowText(host, "Host title");
  SetDlgItemStr(host, 0, "Renamed");
  EXPECT_EQ(GetDlgItemStr(host, 0), "Renamed");
  EXPECT_EQ(GetDlgItemStr(host, 4321), "");  // no such control
  SetWindowLongPtr(child, GWLP_ID, 7);
  SetDlgItemStr(host, 7, "Child text");
  EXPECT_EQ(GetWindowText(child), "Child text");

  const std::string longName(300, 'K');
  WNDCLASS description{};
  description.lpfnWndProc = DefWindowProc;
  description.lpszClassName = longName.c_str();
  RegisterClass(&description);
  const HWND odd = CreateWindowEx(0, longName, "", WS_CHILD, 0, 0, 10, 10, host);
  ASSERT_TRUE(odd);
  EXPECT_EQ(GetClassNameStr(odd), longName.substr(0, 255));
  EXPECT_EQ(GetClassNameStr(child), "TestHost");
  DestroyWindow(odd);
}

TEST_F(Windows, DefaultPlacedWindowsCascadeOverThreeQuartersOfTheWorkArea) {
  RECT host{}, area{};
  GetWindowRect(this->host, &host);
  GetWorkAreaAtPoint({(host.left + host.right) / 2, (host.top + host.bottom) / 2}, &area);
  const auto make = [] {
    return CreateWindowEx(0, "TestHost", "Cascade", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, nullptr);
  };
  const HWND first = make(), second = make();
  RECT a{}, b{};
  GetWindowRect(first, &a);
  GetWindowRect(second, &b);
  EXPECT_EQ(a.Width(), (3 * area.Width()) / 4);
  EXPECT_EQ(a.Height(), (3 * area.Height()) / 4);
  // The counter lives for the whole run, so the second either steps on or starts over at the corner.
  if (b.left != area.left || b.top != area.top) {
    EXPECT_EQ(b.left - a.left, 28);
    EXPECT_EQ(b.top - a.top, 28);
  }
  DestroyWindow(first);
  DestroyWindow(second);
}

TEST_F(Windows, PlacementEnablingAndDestructionSendOnlyWhatChanges) {
  const auto count = [](UINT message) { return std::ranges::count(seen, message, &Seen::message); };
  RECT frame = GetRectInParent(child);
  SetWindowPos(child, nullptr, frame.left, frame.top, frame.Width(), frame.Height(), SWP_NOZORDER);
  EXPECT_EQ(count(WM_WINDOWPOSCHANGING) + count(WM_WINDOWPOSCHANGED), 0);
  SetWindowPos(child, HWND_TOP, frame.left, frame.top, frame.Width(), frame.Height(), 0);
  EXPECT_EQ(count(WM_WINDOWPOSCHANGING), 1);
  EXPECT_EQ(count(WM_WINDOWPOSCHANGED), 1);

  seen.clear();
  EXPECT_FALSE(EnableWindow(child, false));
  EXPECT_TRUE(EnableWindow(child, false));
  EXPECT_EQ(count(WM_CANCELMODE), 1);
  EXPECT_EQ(count(WM_ENABLE), 1);

  ShowWindow(child, SW_HIDE);
  seen.clear();
  EXPECT_FALSE(ShowWindow(child, SW_HIDE));
  EXPECT_TRUE(seen.empty());

  // Children go after their parent's WM_DESTROY and before its WM_NCDESTROY.
  const HWND grandchild = CreateWindowEx(0, "TestHost", "", WS_CHILD, 0, 0, 5, 5, child);
  seen.clear();
  DestroyWindow(child);
  std::vector<std::pair<HWND, UINT>> order;
  for (const Seen& s : seen) {
    if (s.message == WM_DESTROY || s.message == WM_NCDESTROY) order.emplace_back(s.window, s.message);
  }
  const std::vector<std::pair<HWND, UINT>> expected{
      {child, WM_DESTROY}, {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY}};
  EXPECT_EQ(order, expected);
  child = nullptr;
}

namespace {

TEST_F(Windows, ControlsAnswerAndSizeThemselvesByTheirStyle) {
  const auto make = [&](const char* className, DWORD style, const char* text = "") {
    return CreateWindowEx(0, className, text, WS_CHILD | WS_VISIBLE | style, 10, 10, 120, 200, host);
  };
  // The dialog codes of the button types, of which 10 and 12 to 15 are plain buttons.
  const std::pair<DWORD, LRESULT> codes[] = {{BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
                                             {BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
                                             {BS_AUTOCHECKBOX, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
                                             {BS_RADIOBUTTON, DLGC_RADIOBUTTON},
                                             {BS_AUTORADIOBUTTON, DLGC_RADIOBUTTON},
                                             {BS_GROUPBOX, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
                                             {10, DLGC_BUTTON},
                                             {12, DLGC_BUTTON},
                                             {15, DLGC_BUTTON}};
  for (const auto& [type, code] : codes) {
    const HWND button = make("BUTTON", type, "b");
    EXPECT_EQ(SendMessage(button, WM_GETDLGCODE, 0, 0), code) << type;
    DestroyWindow(button);
  }

  // An image button keeps its title; another loses its ampersands.
  const HWND picture = make("BUTTON", BS_PUSHBUTTON | BS_BITMAP, "Picture");
  const HWND save = make("BUTTON", BS_PUSHBUTTON, "Old");
  SetWindowText(picture, "&Other");
  SetWindowText(save, "&Save &&As");
  EXPECT_EQ(GetWindowText(picture), "Picture");
  EXPECT_EQ(GetWindowText(save), "Save As");

  // An edit field asks for its colours without naming itself; a label names itself.
  seen.clear();
  const HWND edit = make("EDIT", 0);
  const HWND label = make("STATIC", 0);
  SetWindowText(label, "Label");
  ASSERT_TRUE(Last(WM_CTLCOLOREDIT));
  EXPECT_EQ(Last(WM_CTLCOLOREDIT)->lParam, 0);
  ASSERT_TRUE(Last(WM_CTLCOLORSTATIC));
  EXPECT_EQ(Last(WM_CTLCOLORSTATIC)->lParam, LPARAM(label));

  // The height asked of a combo box is its list's: the pop-up is 28 high, the editable one 26.
  const HWND popup = make("COMBOBOX", CBS_DROPDOWNLIST);
  const HWND editable = make("COMBOBOX", CBS_DROPDOWN);
  EXPECT_EQ(GetRectInParent(popup).Height(), 28);
  EXPECT_EQ(GetRectInParent(editable).Height(), 26);
  for (const HWND window : {picture, save, edit, label, popup, editable}) DestroyWindow(window);
}

TEST_F(Windows, AThreeStateBoxClicksOnThenMixedAndOnlyAnEditedFieldHasASelection) {
  const auto make = [&](const char* className, DWORD style, const char* text = "") {
    return CreateWindowEx(0, className, text, WS_CHILD | WS_VISIBLE | style, 10, 10, 120, 26, host);
  };
  const HWND box = make("BUTTON", BS_AUTO3STATE, "Three");
  std::vector<LRESULT> states;
  for (int click = 0; click < 3; ++click) {
    drive::Click(box, {6, 13});
    states.push_back(SendMessage(box, BM_GETCHECK));
  }
  EXPECT_EQ(states, (std::vector<LRESULT>{BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}));

  // A field that isn't being edited answers -1, -1 however its text was set.
  const HWND edit = make("EDIT", 0);
  SetWindowText(edit, "folder");
  int start = 0, end = 0;
  EXPECT_EQ(SendMessage(edit, EM_GETSEL, WPARAM(&start), LPARAM(&end)), MAKELONG(-1, -1));
  EXPECT_EQ(std::pair(start, end), std::pair(-1, -1));
  SetFocus(edit);
  SendMessage(edit, EM_SETSEL, 2, 4);
  SendMessage(edit, EM_GETSEL, WPARAM(&start), LPARAM(&end));
  EXPECT_EQ(std::pair(start, end), std::pair(2, 4));

  // An editable combo box told to select past its items empties its text and answers the index it was given.
  const HWND combo = make("COMBOBOX", CBS_DROPDOWN);
  SendMessage(combo, CB_ADDSTRING, 0, LPARAM("one"));
  EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 0), 0);
  EXPECT_EQ(GetWindowText(combo), "one");
  EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 5), 5);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL), -1);
  EXPECT_EQ(GetWindowText(combo), "");
  const HWND popup = make("COMBOBOX", CBS_DROPDOWNLIST);
  SendMessage(popup, CB_ADDSTRING, 0, LPARAM("one"));
  EXPECT_EQ(SendMessage(popup, CB_SETCURSEL, 5), -1);
  for (const HWND window : {box, edit, combo, popup}) DestroyWindow(window);
}

}  // namespace
namespace {

// Refuses the frame it is offered at creation.
LRESULT RefuseFrame(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  seen.push_back({window, message, wParam, lParam});
  return message == WM_NCCALCSIZE && wParam == 0 ? -1 : DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

TEST_F(Windows, AChildIsNamedBeforeItIsMadeAndMayRefuseItsFrame) {
  const HWND named = CreateWindowEx(0, "TestHost", "Label", WS_CHILD | WS_VSCROLL, 5, 6, 70, 30, host);
  ASSERT_TRUE(named);
  std::vector<UINT> order;
  for (const Seen& s : seen) {
    if (s.window == named && order.size() < 4) order.push_back(s.message);
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_SETTEXT, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE}));
  const auto sent = [&](UINT message) {
    return *std::ranges::find_if(seen, [&](const Seen& s) { return s.window == named && s.message == message; });
  };
  EXPECT_EQ(sent(WM_NCCALCSIZE).wParam, 0u);
  // The creation size, though the scroll bar takes some of the client area.
  EXPECT_EQ(sent(WM_SIZE).lParam, MAKELPARAM(70, 30));
  EXPECT_EQ(GetClientRect(named).right, 70 - 15);
  EXPECT_EQ(GetWindowText(named), "Label");

  const WNDCLASS refusing{.lpfnWndProc = RefuseFrame, .lpszClassName = "RefusesItsFrame"};
  RegisterClass(&refusing);
  seen.clear();
  EXPECT_EQ(CreateWindowEx(0, "RefusesItsFrame", "", WS_CHILD, 0, 0, 10, 10, host), nullptr);
  EXPECT_TRUE(Last(WM_DESTROY) && Last(WM_NCDESTROY));
  EXPECT_FALSE(Last(WM_CREATE));
}

TEST_F(Windows, APlacementShowsItsProcedureBothFramesAndAMaximisedChildGoesBack) {
  NCCALCSIZE_PARAMS sizes{};
  WINDOWPOS placement{};
  UINT changed = 0;
  handler = [&](const Seen& s) {
    if (s.window == child && s.message == WM_WINDOWPOSCHANGED) changed = reinterpret_cast<WINDOWPOS*>(s.lParam)->flags;
    if (s.window != child || s.message != WM_NCCALCSIZE || !s.wParam) return;
    sizes = *reinterpret_cast<NCCALCSIZE_PARAMS*>(s.lParam);
    placement = *sizes.lppos;
  };
  MoveWindow(child, 60, 45, 120, 90);
  EXPECT_EQ(sizes.rgrc[0], (RECT{60, 45, 180, 135}));
  EXPECT_EQ(sizes.rgrc[1], (RECT{50, 40, 150, 120}));
  EXPECT_EQ(sizes.rgrc[2], (RECT{50, 40, 150, 120}));
  EXPECT_EQ(placement.x * 1000 + placement.cx, 60120);

  const RECT parent = GetClientRect(host);
  EXPECT_TRUE(ShowWindow(child, SW_MAXIMIZE));
  EXPECT_EQ(GetRectInParent(child), (RECT{0, 0, parent.right, parent.bottom}));
  EXPECT_TRUE(GetWindowLong(child, GWL_STYLE) & WS_MAXIMIZE);
  seen.clear();
  ShowWindow(child, SW_RESTORE);
  EXPECT_EQ(GetRectInParent(child), (RECT{60, 45, 180, 135}));
  EXPECT_FALSE(GetWindowLong(child, GWL_STYLE) & WS_MAXIMIZE);
  // Showing a window as it is still has its frame worked out again.
  changed = 0;
  ShowWindow(child, SW_SHOWNORMAL);
  EXPECT_TRUE(changed & SWP_FRAMECHANGED);
  EXPECT_EQ(GetRectInParent(child), (RECT{60, 45, 180, 135}));
}

namespace {

std::vector<UINT> dialogMessages;
HWND initialItem = nullptr;

INT_PTR RecordDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  dialogMessages.push_back(message);
  if (message == WM_INITDIALOG) initialItem = HWND(wParam);
  // A dialog that goes without EndDialog.
  if (message == WM_USER) DestroyWindow(dialog);
  return message == WM_INITDIALOG;
}

}  // namespace

TEST_F(Windows, ADialogsProcedureSeesItsItemsMadeAndKeepsTheFocusWhereItWas) {
  dialogMessages.clear();
  const DialogTemplate layout{0,
                              "Items",
                              200,
                              100,
                              dlg::kPopup,
                              {dlg::Control("STATIC", 1, "Unseen", {5, 5, 50, 10}, WS_TABSTOP).Hidden(),
                               dlg::Control("EDIT", kName, "one", {5, 20, 80, 12}, WS_TABSTOP),
                               dlg::Control("EDIT", kNotes, "two", {5, 40, 80, 12}, WS_TABSTOP | WS_VSCROLL),
                               dlg::Control("EDIT", kList, "", {5, 60, 80, 30}, WS_TABSTOP | ES_MULTILINE | WS_VSCROLL),
                               dlg::Control("BUTTON", kCheck, "Frame", {100, 5, 80, 50}, BS_GROUPBOX)}};
  const HWND dialog = CreateDialogIndirectParam(nullptr, &layout, host, RecordDialog);
  ASSERT_TRUE(dialog);
  const auto init = std::ranges::find(dialogMessages, UINT(WM_INITDIALOG));
  ASSERT_NE(init, dialogMessages.end());
  EXPECT_NE(std::find(dialogMessages.begin(), init, UINT(WM_PARENTNOTIFY)), init);
  // The first tab stop made, though it is hidden; the focus goes to the first one that can take it.
  EXPECT_EQ(initialItem, GetDlgItem(dialog, 1));
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kName));
  EXPECT_TRUE(GetWindowLong(GetDlgItem(dialog, kNotes), GWL_STYLE) & WS_VSCROLL);
  EXPECT_FALSE(GetWindowLong(GetDlgItem(dialog, kList), GWL_STYLE) & WS_VSCROLL);
  EXPECT_EQ(GetRectInParent(GetDlgItem(dialog, kCheck)).top, 5 * 15 / 8 - 1);

  // The dialog remembers the control that the focus went to from it, and hands it back with its text selected.
  SetFocus(dialog);
  SetFocus(GetDlgItem(dialog, kNotes));
  SetFocus(host);
  SetFocus(dialog);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kNotes));
  EXPECT_EQ(SendDlgItemMessage(dialog, kNotes, EM_GETSEL), MAKELONG(0, 3));
  // Tabbing on takes the selection from the field that is left.
  SendMessage(dialog, WM_NEXTDLGCTL, 1);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kName));
  EXPECT_EQ(HIWORD(SendDlgItemMessage(dialog, kNotes, EM_GETSEL)),
            LOWORD(SendDlgItemMessage(dialog, kNotes, EM_GETSEL)));
  DestroyWindow(dialog);

  // Without EndDialog the answer is 0.
  drive::WhenModal([&] { PostMessage(drive::FindTopLevel("Items"), WM_USER); });
  EXPECT_EQ(DialogBoxParam(layout, host, RecordDialog), 0);
}

namespace {

// Where no desktop opener is installed, a file that the program would open stays closed, and the log says which and
// what to do, in place of the toolkit's word that it found no launcher.
TEST_F(Windows, OpeningAFileWithNoOpenerInstalledSaysWhatWasNotOpened) {
  TempFolder folder;
  const std::string movie = folder.Write("stabilised.mp4", "not really a movie");
  const char* path = std::getenv("PATH");
  const std::string oldPath = path ? path : "";
  setenv("PATH", folder.File("empty").c_str(), 1);
  std::string shown;
  SetStatusLineSink([&](const std::string& text) { shown = text; });
  const int opened = ShellExecute(nullptr, "open", movie);
  SetStatusLineSink(nullptr);
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(opened, 0);
  EXPECT_NE(shown.find("Nothing on this computer opens " + movie), std::string::npos) << shown;
}

}  // namespace

// A move alone keeps the margins the procedure gave, and asks it nothing; a new size asks again.
TEST_F(Windows, AMoveAloneKeepsTheClientMarginsWithoutAsking) {
  const HWND bars = CreateWindowEx(0, "TestHost", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 5, 6, 70, 30, host);
  seen.clear();
  MoveWindow(bars, 15, 16, 70, 30);
  EXPECT_FALSE(Last(WM_NCCALCSIZE));
  EXPECT_TRUE(Last(WM_WINDOWPOSCHANGED));
  EXPECT_EQ(GetRectInParent(bars), (RECT{15, 16, 85, 46}));
  EXPECT_EQ(GetClientRect(bars).right, 70 - 15);
  MoveWindow(bars, 15, 16, 80, 30);
  EXPECT_TRUE(Last(WM_NCCALCSIZE));
  EXPECT_EQ(GetClientRect(bars).right, 80 - 15);
}

// The window being destroyed is no longer the active one by the time it hears so; only an activation the
// program asks for names the other window, the desktop's own name none.
TEST_F(Windows, ADyingWindowIsNotActiveAndOnlyARequestedActivationNamesTheOther) {
  ShowWindow(host, SW_SHOWNORMAL);
  SetForegroundWindow(host);
  const HWND other = CreateWindowEx(0, "TestHost", "Other", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr);
  ShowWindow(other, SW_SHOWNOACTIVATE);
  drive::Settle();
  ASSERT_EQ(GetActiveWindow(), host);
  const auto activation = [](HWND window) {
    const auto found =
        std::ranges::find_if(seen, [&](const Seen& s) { return s.window == window && s.message == WM_ACTIVATE; });
    return found == seen.end() ? std::optional<Seen>() : std::optional(*found);
  };

  seen.clear();
  SetActiveWindow(other);
  ASSERT_TRUE(activation(host) && activation(other));
  EXPECT_EQ(activation(host)->lParam, LPARAM(other));
  EXPECT_EQ(activation(other)->lParam, LPARAM(host));

  seen.clear();
  platform::ActivationChanged(host, false);
  ASSERT_TRUE(activation(host) && activation(other));
  EXPECT_EQ(LOWORD(activation(other)->wParam), WA_INACTIVE);
  EXPECT_EQ(activation(other)->lParam, 0);
  EXPECT_EQ(LOWORD(activation(host)->wParam), WA_ACTIVE);
  EXPECT_EQ(activation(host)->lParam, 0);

  HWND activeWhileDying = host;
  handler = [&](const Seen& s) {
    if (s.window == other && s.message == WM_DESTROY) activeWhileDying = GetActiveWindow();
  };
  SetActiveWindow(other);
  ASSERT_EQ(GetActiveWindow(), other);
  DestroyWindow(other);
  EXPECT_EQ(activeWhileDying, nullptr);
}

namespace {

/// The toolkit's control that a built-in control window shows.
template <class T>
T* ShownControl(HWND window) {
  for (QWidget* widget : QApplication::allWidgets()) {
    if (auto* control = qobject_cast<T*>(widget); control && platform::WindowOfWidget(control) == window)
      return control;
  }
  return nullptr;
}

}  // namespace

// A group box stays as it is when its window is disabled; a label starts at the top; only the editable combo box's
// button asks for its list; a bordered field's rim is its background a fifth of the way to its text colour, and a
// password field's is its text colour.
TEST_F(Windows, BuiltInControlsDrawAndAnswerAsTheirKindDoes) {
  const auto make = [&](const char* className, DWORD style, const char* text = "") {
    return CreateWindowEx(0, className, text, WS_CHILD | WS_VISIBLE | style, 10, 10, 120, 60, host);
  };
  const HWND group = make("BUTTON", BS_GROUPBOX, "Group");
  EnableWindow(group, false);
  ASSERT_TRUE(ShownControl<QGroupBox>(group));
  EXPECT_TRUE(ShownControl<QGroupBox>(group)->isEnabled());
  EXPECT_FALSE(IsWindowEnabled(group));

  const HWND label = make("STATIC", SS_LEFT, "Label");
  ASSERT_TRUE(ShownControl<QLabel>(label));
  EXPECT_TRUE(ShownControl<QLabel>(label)->alignment() & Qt::AlignTop);

  const auto droppedDown = [&](HWND combo, int x) {
    seen.clear();
    SendMessage(combo, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 10));
    return std::ranges::any_of(seen, [&](const Seen& s) {
      return s.window == host && s.message == WM_COMMAND && HIWORD(s.wParam) == CBN_DROPDOWN && HWND(s.lParam) == combo;
    });
  };
  const HWND popup = make("COMBOBOX", CBS_DROPDOWNLIST);
  const HWND editable = make("COMBOBOX", CBS_DROPDOWN);
  ASSERT_TRUE(ShownControl<QComboBox>(editable) && ShownControl<QComboBox>(editable)->lineEdit());
  const int fieldEnd = ShownControl<QComboBox>(editable)->lineEdit()->geometry().right();
  EXPECT_FALSE(droppedDown(popup, 110));
  EXPECT_FALSE(droppedDown(editable, fieldEnd - 10));
  EXPECT_TRUE(droppedDown(editable, fieldEnd + 2));

  const auto rim = [](HWND field) {
    QLineEdit* edit = ShownControl<QLineEdit>(field);
    const QImage image = edit->grab().toImage();
    return std::pair(image.pixelColor(0, image.height() / 2).rgb() & 0xFFFFFF,
                     edit->palette().color(QPalette::Text).rgb() & 0xFFFFFF);
  };
  const HWND bordered = make("EDIT", WS_BORDER);
  const HWND secret = make("EDIT", ES_PASSWORD);
  ASSERT_TRUE(ShownControl<QLineEdit>(bordered) && ShownControl<QLineEdit>(secret));
  const auto [secretRim, secretText] = rim(secret);
  EXPECT_EQ(secretRim, secretText);
  const auto [borderRim, borderText] = rim(bordered);
  const QColor back = ShownControl<QLineEdit>(bordered)->grab().toImage().pixelColor(60, 2);
  const QColor text = QColor::fromRgb(borderText), edge = QColor::fromRgb(borderRim);
  EXPECT_EQ(edge.red(), back.red() + (text.red() - back.red()) / 5);
  EXPECT_EQ(edge.green(), back.green() + (text.green() - back.green()) / 5);
  for (const HWND window : {group, label, popup, editable, bordered, secret}) DestroyWindow(window);
}
