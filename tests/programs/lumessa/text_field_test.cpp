// The assistant's text field on a display, driven with the mouse and the keyboard.
#include "programs/lumessa/windows/text_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/controls.h"
#include "core/platform/input.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "support/windows/window_driver.h"
#include "widgets/widget.h"

namespace lumessa {
namespace {

// One report from a field, with its text as it stood when the report arrived.
struct Change {
  int id;
  HWND field;
  std::string text;
};
// Kept outside the fixture because the window procedure is a plain function with no access to the
// test object. SetUp empties it, so reports don't carry over between tests.
std::vector<Change> changes;

LRESULT HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kMsgFieldChanged) {
    const HWND field = reinterpret_cast<HWND>(lParam);
    // The text is read at once, since a later keystroke would change it: after "ab" and a
    // backspace, reading late would give "a" for every entry.
    changes.push_back({int(wParam), field, GetWindowText(field)});
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

class TextFieldTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so without this check
    // the setup would go on without what the base prepares.
    if (HasFatalFailure()) return;
    // Window classes have to be registered before a window of that class can be created.
    RegisterToolkitClasses();
    RegisterTextFieldClass();
    changes.clear();
    host = drive::MakeHost(360, 120, HostProc);
  }

  HWND AddField(int id, int x, DWORD bits = kFieldLeft) {
    // For a child window the menu argument carries the control's id, which comes back in wParam of
    // the change message.
    return CreateWindowEx(0, kTextFieldClass, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | bits, x, 20, 100, 24, host,
                          ChildId(id));
  }
  // The edit control inside the field. It holds the keyboard focus and the selection, so those are
  // checked on it and not on the field.
  static HWND Inner(HWND field) { return GetWindow(field, GW_CHILD); }

  HWND host = nullptr;
};

TEST_F(TextFieldTest, EveryTypedChangeIsCommittedAndReported) {
  const HWND field = AddField(7, 10);
  drive::Click(field);
  EXPECT_EQ(GetFocus(), Inner(field));
  drive::Type("ab");
  drive::Key(VK_BACK);
  drive::Settle();
  // Two letters and a backspace make three reports, one for each change, and none are merged.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].text, "a");
  EXPECT_EQ(changes[1].text, "ab");
  EXPECT_EQ(changes[2].text, "a");
  EXPECT_EQ(changes[2].id, 7);
  EXPECT_EQ(changes[2].field, field);
  EXPECT_EQ(GetWindowText(field), "a");
  EXPECT_EQ(SendMessage(field, WM_GETTEXTLENGTH), 1);
  drive::Screenshot(host, "assistant_text_field");
}

TEST_F(TextFieldTest, ReturnLeavesAnUnchangedFieldAndSelectsAChangedOne) {
  const HWND field = AddField(1, 10);
  drive::Click(field);
  drive::Type("go");
  // Drops the reports from typing, so that what follows shows the effect of Return alone.
  changes.clear();
  drive::Key(VK_RETURN);
  drive::Settle();
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(GetFocus(), nullptr);

  // Text put into the inner control behind the field's back is committed by Return, then selected.
  SetFocus(Inner(field));
  SetWindowText(Inner(field), "gone");
  // The field still has "go" as its committed text, so "gone" counts as a change and is reported
  // once.
  SendMessage(field, kMsgFieldCommit);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].text, "gone");
  int start = -1, end = -1;
  SendMessage(Inner(field), EM_GETSEL, WPARAM(&start), &end);
  // The selection runs from 0 to 4, the whole of "gone", so the next typing would replace it.
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 4);
}

TEST_F(TextFieldTest, SettingTheTextNotifiesOnlyWhenAsked) {
  const HWND field = AddField(1, 10);
  SetWindowText(field, "quiet");
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(GetWindowText(Inner(field)), "quiet");
  SendMessage(field, kMsgFieldSetAndNotify, 0, "loud");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].text, "loud");
  EXPECT_EQ(GetWindowText(Inner(field)), "loud");
  // The focus leaving an unchanged field reports nothing more.
  drive::Click(field);
  // Moving the focus away commits the field, but the text equals what was last reported, so the
  // count stays at 1.
  SetFocus(host);
  EXPECT_EQ(changes.size(), 1u);

  // Filled with x so that a missing terminator would show. Three bytes hold "lo" and the
  // terminator, while the result is 4, the full length of "loud", and not the number of characters
  // copied.
  char small[3] = {'x', 'x', 'x'};
  EXPECT_EQ(SendMessage(field, WM_GETTEXT, sizeof small, small), 4);
  EXPECT_STREQ(small, "lo");
}

TEST_F(TextFieldTest, TabMovesToTheNextStopAndIntoAnotherField) {
  const HWND first = AddField(1, 10), second = AddField(2, 120);
  const HWND button =
      CreateWindowEx(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 230, 20, 80, 24, host, ChildId(3));
  drive::Click(first);
  drive::Key(VK_TAB);
  drive::Settle();
  EXPECT_EQ(GetFocus(), Inner(second));
  drive::Key(VK_TAB);
  drive::Settle();
  EXPECT_EQ(GetFocus(), button);
  drive::Click(second);
  // Shift reverses the direction, so the focus goes from the second field back to the first.
  drive::Key(VK_TAB, drive::kShift);
  drive::Settle();
  EXPECT_EQ(GetFocus(), Inner(first));
  // The Tab itself is not typed.
  EXPECT_EQ(GetWindowText(first), "");
  EXPECT_TRUE(changes.empty());
}

TEST_F(TextFieldTest, StyleBitsChooseTheInnerControlsAlignmentAndEcho) {
  // A field with no bits is aligned right, the left bit has to be given to get left, and centre
  // wins when both are set.
  const struct {
    DWORD bits;
    DWORD align;
    bool password;
  } cases[] = {
      {0, ES_RIGHT, false},
      {kFieldLeft, ES_LEFT, false},
      {kFieldCenter, ES_CENTER, false},
      {kFieldCenter | kFieldLeft, ES_CENTER, false},
      {kFieldLeft | kFieldPassword, ES_LEFT, true},
  };
  for (const auto& c : cases) {
    const DWORD style = DWORD(GetWindowLong(Inner(AddField(1, 10, c.bits)), GWL_STYLE));
    // ES_LEFT is zero, so a left-aligned control is recognised by having neither the centre nor
    // the right bit.
    EXPECT_EQ(style & (ES_LEFT | ES_CENTER | ES_RIGHT), c.align) << c.bits;
    EXPECT_EQ((style & ES_PASSWORD) != 0, c.password) << c.bits;
    EXPECT_TRUE(style & ES_AUTOHSCROLL) << c.bits;
  }
}

}  // namespace
}  // namespace lumessa
