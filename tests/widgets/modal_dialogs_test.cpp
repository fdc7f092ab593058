#include <algorithm>
#include <vector>

#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/window_tree_boxes.h"
#include "core/platform/windows/window_record.h"
#include "support/core/test_folders.h"
#include "toolkit_fixture.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/message.h"
#include "widgets/dialogs/multi_input_dialog.h"
#include "widgets/layout/grid_layout.h"
#include "widgets/paint/font.h"
#include "widgets/paint/painter.h"

namespace {

using ModalTest = ToolkitTest;

TEST_F(ModalTest, MessageBoxAnswersKeys) {
  const std::pair<Ints, int> cases[] = {{{VK_RETURN}, kMessageYes},
                                        {{VK_ESCAPE}, kMessageCancel},
                                        {{VK_LEFT, VK_RIGHT, VK_RETURN}, kMessageNo},
                                        {{VK_TAB, VK_TAB, VK_TAB, VK_RETURN}, kMessageYes}};
  for (const auto& [keys, answer] : cases) {
    drive::WhenModal([&] {
      drive::Screenshot(drive::FindTopLevel("Save"), "message");
      for (const int key : keys) drive::Key(key);
    });
    EXPECT_EQ(ShowMessage(MessageIconKind::Question, "Save",
                          "The scene has changed since it was last saved. Save it before closing?",
                          kMessageYes | kMessageNo | kMessageCancel, kMessageYes),
              answer);
  }
}

// The template box: its buttons by the style, Escape answering only where there is a Cancel, and each box opening
// where the last one was left (the first centred on its parent).
TEST_F(ModalTest, TheMovableMessageBoxKeepsItsPlaceAndItsButtonsFollowTheStyle) {
  struct Case {
    UINT style;
    std::vector<int> shown;
    int answer;
  };
  const Case cases[] = {{MB_YESNOCANCEL | MB_ICONQUESTION, {IDYES, IDNO, IDCANCEL}, IDNO},
                        {MB_OKCANCEL, {IDOK, IDCANCEL}, IDCANCEL},
                        {MB_YESNO, {IDYES, IDNO}, IDYES},
                        {MB_OK, {IDOK}, IDOK}};
  RECT first{}, parent{};
  GetWindowRect(host->window, &parent);
  for (const Case& c : cases) {
    drive::WhenModal([&] {
      const HWND box = drive::FindTopLevel("Line-up");
      ASSERT_TRUE(box);
      RECT at{};
      GetWindowRect(box, &at);
      if (c.style == cases[0].style) {
        drive::Screenshot(box, "movable_message");
        first = at;
        EXPECT_NEAR((at.left + at.right) / 2, (parent.left + parent.right) / 2, 1);
        EXPECT_NEAR((at.top + at.bottom) / 2, (parent.top + parent.bottom) / 2, 1);
        SetWindowPos(box, nullptr, at.left + 30, at.top + 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        drive::Settle();
      } else {
        EXPECT_EQ(at.left, first.left + 30) << c.style;
        EXPECT_EQ(at.top, first.top + 20) << c.style;
      }
      int visible = 0;
      for (const int id : {IDOK, IDCANCEL, IDYES, IDNO}) {
        const HWND button = GetDlgItem(box, id);
        const bool shown = std::ranges::find(c.shown, id) != c.shown.end();
        if (shown) {
          EXPECT_TRUE(button && IsWindowVisible(button)) << c.style << " " << id;
        }
        visible += button && IsWindowVisible(button);
      }
      EXPECT_EQ(visible, int(c.shown.size())) << c.style;
      // Escape answers Cancel; without a Cancel button it leaves the box open.
      const bool cancels = std::ranges::find(c.shown, IDCANCEL) != c.shown.end();
      if (!cancels || c.answer == IDCANCEL) {
        drive::Key(VK_ESCAPE);
        drive::Settle();
      }
      // The place is kept for the life of the process: the last box goes back to where the first opened, so that
      // the next box in this process opens there again, centred on a parent where this one stands.
      if (&c == &cases[std::size(cases) - 1]) {
        SetWindowPos(box, nullptr, first.left, first.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        drive::Settle();
      }
      if (c.answer != IDCANCEL) drive::Click(GetDlgItem(box, c.answer));
    });
    EXPECT_EQ(ShowMovableMessage(host->window, "Is this it?", "Line-up", c.style), c.answer) << c.style;
  }
}

// A question that the command port's work asks is a box of the window tree; it looks as the desktop's own box does,
// the first time as every time: the same buttons in the same order, the default one holding the keyboard, and the
// icon beside the text.
TEST_F(ModalTest, AWindowTreeBoxLooksAsTheDesktopBoxDoes) {
  constexpr UINT kType = MB_YESNOCANCEL | MB_ICONEXCLAMATION;
  std::vector<std::string> desktopOrder;
  drive::WhenModal([&] {
    desktopOrder = drive::MessageBoxButtons();
    drive::PressMessageBoxButton("Cancel");
  });
  EXPECT_EQ(MessageBox(host->window, "Scene changed, save file?", "Moravelle", kType), IDCANCEL);
  ASSERT_EQ(desktopOrder.size(), 3u);

  const BoxesInWindowTree inTree(host->window);
  for (const std::string text : {"Scene changed, save file?", "Replace the lens?\rIts shots keep their own."}) {
    std::vector<std::pair<int, std::string>> buttons;
    bool defaultHasTheKeyboard = false;
    RECT iconAt{}, lineAt{};
    COLORREF middle = 0;
    // What the box shows is noted, and the box answered, before anything is judged, so that no failure leaves it up.
    drive::WhenModal([&] {
      const HWND box = drive::FindTopLevel("Moravelle");
      drive::Screenshot(box, "window_tree_box");
      for (const int id : {IDYES, IDNO, IDCANCEL}) {
        RECT at{};
        if (const HWND button = GetDlgItem(box, id); IsWindowVisible(button) && GetWindowRect(button, &at))
          buttons.emplace_back(at.left, GetWindowText(button));
      }
      defaultHasTheKeyboard = GetFocus() && GetFocus() == GetDlgItem(box, IDYES);
      for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetWindowText(child) == text.substr(0, text.find('\r'))) GetWindowRect(child, &lineAt);
      if (const HWND icon = drive::FindDescendant(box, kMessageBoxIconClass); IsWindowVisible(icon)) {
        GetWindowRect(icon, &iconAt);
        middle = drive::PixelAt(icon, {(iconAt.right - iconAt.left) / 2, (iconAt.bottom - iconAt.top) / 2});
      }
      drive::Key(VK_ESCAPE);
    });
    EXPECT_EQ(MessageBox(host->window, text, "Moravelle", kType), IDCANCEL) << text;
    std::ranges::sort(buttons);
    std::vector<std::string> order;
    for (const auto& [left, label] : buttons) order.push_back(label);
    EXPECT_EQ(order, desktopOrder) << text;
    EXPECT_TRUE(defaultHasTheKeyboard) << text;
    ASSERT_LT(iconAt.left, iconAt.right) << text << ": no icon";
    ASSERT_LT(lineAt.left, lineAt.right) << text;
    EXPECT_LE(iconAt.right, lineAt.left) << text;
    EXPECT_LT(lineAt.top, iconAt.bottom) << text;
    // The exclamation mark's stroke crosses the middle of the icon, in the warning's amber.
    EXPECT_NEAR(GetRValue(middle), 236, 24) << text;
    EXPECT_NEAR(GetGValue(middle), 182, 24) << text;
    EXPECT_NEAR(GetBValue(middle), 72, 24) << text;
  }
}

// The default button's text and frame stand out; Tab moves the default only when there is one.
TEST_F(ModalTest, MessageBoxMarksItsDefaultButton) {
  const Color text = ThemeColor(UiColor::ButtonEnabledText), frame = ThemeColor(UiColor::ButtonBox);
  const Color defaultFrame{0.75f * frame.r + 0.25f * text.r, 0.75f * frame.g + 0.25f * text.g,
                           0.75f * frame.b + 0.25f * text.b, 1};
  const auto expectLook = [&](const Message::Button* button, bool isDefault) {
    const Color shownText = button->TextColor(), shownFrame = button->FrameColor();
    const Color wantedText = isDefault ? ThemeColor(UiColor::ButtonDefault) : text;
    const Color wantedFrame = isDefault ? defaultFrame : frame;
    for (const auto& [shown, wanted] : {std::pair{shownText, wantedText}, std::pair{shownFrame, wantedFrame}}) {
      EXPECT_NEAR(shown.r, wanted.r, 1e-4);
      EXPECT_NEAR(shown.g, wanted.g, 1e-4);
      EXPECT_NEAR(shown.b, wanted.b, 1e-4);
      EXPECT_EQ(shown.a, 1) << isDefault;
    }
  };
  Message box;
  box.text = "Keep the lens of the first shot?";
  box.captions = {"Keep", "Replace", "Cancel"};
  Widget::KeyEvent tab;
  tab.key = VK_TAB;
  box.KeyPressEvent(tab);
  EXPECT_FALSE(tab.accepted);  // no default button to move
  box.SetDefaultButton(1);
  drive::WhenModal([&] {
    for (int i = 0; i < 3; ++i) expectLook(box.buttons[i], i == 1);
    drive::Key(VK_TAB);
    drive::Key(VK_RETURN);
  });
  EXPECT_EQ(box.Exec(), 2);
  EXPECT_EQ(box.result, 2);
  EXPECT_EQ(box.defaultIndex, 2);
  for (int i = 0; i < 3; ++i) expectLook(box.buttons[i], i == 2);
  // The box keeps what it laid out: the rule over the buttons and the text, and no icon view without an icon.
  EXPECT_TRUE(box.separator && box.label);
  EXPECT_FALSE(box.iconView);
}

// Unwrapped, a short text keeps its own size under a wider row of buttons.
TEST_F(ModalTest, AnUnwrappedTextIsAsWideAsItsWidestLine) {
  Message box;
  box.text = "Go on?\rYes";
  box.wrap = false;
  box.captions = {"Keep all of them", "Replace all of them", "Cancel"};
  IPoint shown, natural;
  drive::WhenModal([&] {
    shown = box.label->Size();
    const TextMeasurer measurer(box.label->Font(), box.label->window);
    natural = measurer.Measure(box.text);
    drive::Key(VK_ESCAPE);
  });
  box.Exec();
  EXPECT_EQ(shown, natural);
  EXPECT_GT(box.Width(), natural.x + 100) << "the buttons make the box wider";
}

// A box its owner has sized keeps that size, and the text takes the width it leaves beside the margins.
TEST_F(ModalTest, ABoxGivenAMinimumWidthKeepsItsSize) {
  Message box;
  box.text = "The lens of the first shot differs from this one's. Keep it?";
  box.captions = {"Keep", "Cancel"};
  box.minSize.x = 400;
  box.Resize({400, 300});
  IPoint size, label;
  drive::WhenModal([&] {
    size = box.Size();
    label = box.label->Size();
    drive::Key(VK_ESCAPE);
  });
  box.Exec();
  EXPECT_EQ(size, (IPoint{400, 300}));
  EXPECT_EQ(label.x, 400 - 2 * (box.Unit() / 2));
}

TEST_F(ModalTest, PromptWaitsForARequiredText) {
  drive::WhenModal([] {
    drive::Screenshot(drive::FindTopLevel("Rename"), "prompt");
    drive::Key(VK_BACK);
    drive::Type("\nnew\n");
  });
  EXPECT_EQ(PromptForString("Rename", "Name", "old"), "new");
  drive::WhenModal([] { drive::Key(VK_ESCAPE); });
  EXPECT_EQ(PromptForString("Rename", "Name", "old"), std::nullopt);
  drive::WhenModal([] { drive::Type("a\nb\t\n"); });
  EXPECT_EQ(PromptForString("Note", "Text", "", true), "a\nb");
}

// Escape, Cancel and the close box all leave the prompt without a text.
TEST_F(ModalTest, APromptLeftAnyWayGivesNothing) {
  const auto cancel = [] {
    const HWND dialog = drive::FindTopLevel("Rename");
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (GetWindowText(child) == "Cancel") return drive::Click(child);
    }
    ADD_FAILURE() << "no Cancel";
    drive::Key(VK_ESCAPE);
  };
  const std::function<void()> ways[] = {[] { drive::Key(VK_ESCAPE); }, cancel,
                                        [] { drive::CloseWindow(drive::FindTopLevel("Rename")); }};
  for (const auto& leave : ways) {
    drive::WhenModal(leave);
    EXPECT_EQ(PromptForString("Rename", "Name", "old"), std::nullopt);
  }
}

// The first field opens focused with its text selected; OK follows the required field; Return in it while it is
// empty keeps the form open; whichever button has the focus wears the default button's colours.
TEST_F(ModalTest, AFormWaitsForItsRequiredFieldsAndMarksTheFocusedButton) {
  EXPECT_FALSE(MultiInputDialog("Stage", {{"Name", "", "", 1, true}}).okButton->IsEnabled());
  MultiInputDialog dialog("Stage", {{"Name", "old", "", 1, true}, {"Note", "", "", 6, false}});
  EXPECT_TRUE(dialog.okButton->IsEnabled());
  EXPECT_EQ(dialog.fields[1].label->GetText(), "Note");
  // Top to bottom: each label over its box, one unit high a line, then the rule and the two buttons side by side.
  const auto box = [](const Widget* widget) { return GetRectInParent(widget->window); };
  EXPECT_EQ((Ints{box(dialog.fields[0].editor).Height(), box(dialog.fields[1].editor).Height()}),
            (Ints{dialog.Unit(), 6 * dialog.Unit()}));
  std::vector<int> tops;
  for (const auto& field : dialog.fields) tops.insert(tops.end(), {box(field.label).top, box(field.editor).top});
  tops.push_back(box(dialog.separator).top);
  tops.push_back(box(dialog.okButton).top);
  EXPECT_TRUE(std::ranges::is_sorted(tops) && std::ranges::adjacent_find(tops) == tops.end())
      << ::testing::PrintToString(tops);
  EXPECT_EQ(box(dialog.okButton).top, box(dialog.cancelButton).top);
  EXPECT_LT(box(dialog.okButton).right, box(dialog.cancelButton).left);
  EXPECT_EQ(box(dialog.okButton).Width(), box(dialog.cancelButton).Width());
  EXPECT_EQ(GetWindowText(dialog.okButton->window), "OK");
  const auto wearsDefault = [](const PushButton* button) {
    return button->TextColor() == ThemeColor(UiColor::ButtonDefault) &&
           button->FrameColor() != ThemeColor(UiColor::ButtonBox);
  };
  drive::WhenModal([&] {
    EXPECT_TRUE(dialog.fields[0].editor->HasFocus());
    drive::Type("a");
    EXPECT_EQ(dialog.fields[0].editor->GetText(), "a");
    drive::Key(VK_BACK);
    EXPECT_FALSE(dialog.okButton->IsEnabled());
    drive::Key(VK_RETURN);
    EXPECT_TRUE(IsWindowVisible(dialog.window));
    drive::Type("b");
    EXPECT_TRUE(dialog.okButton->IsEnabled());
    for (MultiInputDialog::Button* focused : {dialog.okButton, dialog.cancelButton}) {
      focused->SetFocus();
      EXPECT_TRUE(wearsDefault(focused));
      EXPECT_NE(wearsDefault(dialog.okButton), wearsDefault(dialog.cancelButton));
    }
    drive::Click(dialog.okButton->window);
  });
  dialog.Exec();
  EXPECT_TRUE(dialog.accepted);
  EXPECT_EQ(dialog.values, (std::vector<std::string>{"b", ""}));
}

TEST_F(ModalTest, ExecDisablesTheOtherWindowsAndRemembersItsPlace) {
  SetAppMainWindow(host->window);
  Widget floating, alreadyDisabled;
  alreadyDisabled.SetEnabled(false);
  {
    ModalWindow dialog("Form");
    GridLayout* form = InstallGridLayout(&dialog);
    auto* name = dialog.Add<Editor>();
    auto* check = dialog.Add<CheckBox>("Every tracker");
    form->AddField("Name", name);
    form->AddRow({nullptr, check});
    dialog.AddOkCancel();
    dialog.RestorePlacement(7, true);
    drive::WhenModal([&] {
      EXPECT_FALSE(host->IsEnabled() || floating.IsEnabled());
      drive::Screenshot(dialog.window, "form");
      drive::Click(check->window);
      drive::Key(VK_ESCAPE);
    });
    dialog.Exec();
    EXPECT_FALSE(dialog.accepted);
    drive::WhenModal([] { drive::Type("\tx\n"); });
    dialog.Exec();
    EXPECT_TRUE(dialog.accepted);
    EXPECT_EQ(name->GetText(), "x");
    dialog.SetGeometry({320, 200}, {111, 122});
  }
  EXPECT_TRUE(host->IsEnabled() && floating.IsEnabled());
  EXPECT_FALSE(alreadyDisabled.IsEnabled());
  ModalWindow again;
  again.RestorePlacement(7, true);
  EXPECT_EQ(again.ScreenRect(), MvRect::FromSize(111, 122, 320, 200));
}

TEST_F(ModalTest, AnchoredControlsFollowTheirDialog) {
  Widget* control = At({10, 10, 110, 30}, host->Add<Widget>());
  AnchorRecord record{control->controlId, kAnchorHalfLeft | kAnchorHalfRight | kAnchorBottom};
  AnchorControl(record, host->window);
  host->Resize({397, 350});
  AnchorControl(record, host->window);
  EXPECT_EQ(control->Bounds(), (MvRect{8, 10, 108, 80}));
}

// With the program in the background (no active window), a box goes to the topmost shown window of the main window's
// own, or to the main window. Every widget made without a parent is a hidden window of the main window's until it is
// shown, and a box owned by a hidden window is hidden with it: the program would wait on a box nobody can see.
TEST_F(ModalTest, ABoxOpenedInTheBackgroundIsOwnedByAShownWindowOfTheMainOnes) {
  const HWND before = AppMainWindow();
  SetAppMainWindow(host->window);
  const auto boxOwner = [] {
    platform::ActivationChanged(nullptr, false);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    HWND owner = nullptr;
    drive::WhenModal([&] {
      owner = GetWindow(drive::FindTopLevel("Saved"), GW_OWNER);
      drive::Key(VK_RETURN);
    });
    ShowMovableMessage(GetDialogParent(), "The scene is saved.", "Saved", MB_OK);
    return owner;
  };
  Widget hidden;
  EXPECT_EQ(boxOwner(), host->window);
  Widget palette(static_cast<const char*>(nullptr), nullptr, Widget::kNoActivate);
  palette.SetGeometry({120, 80}, {500, 60});
  palette.SetVisible(true);
  EXPECT_EQ(boxOwner(), palette.window);
  SetAppMainWindow(before);
}

// A text goes to the clipboard in a block of memory, as a Win32 program hands it over.
TEST_F(ModalTest, CopiedTextReachesTheClipboard) {
  CopyTextToClipboard("Wörds to paste");
  EXPECT_EQ(GetClipboardData(), "Wörds to paste");
  CopyTextToClipboard("");
  EXPECT_EQ(GetClipboardData().value_or(""), "");
}

// A chosen path that doesn't fit the room given for it is said to be too long, and nothing is chosen; one that fits,
// its NUL included, is taken.
TEST_F(ModalTest, AChosenPathTooLongForItsRoomIsSaidAndNothingIsChosen) {
  const TempFolder folder;
  const std::string file = folder.Write("chosen.txt", "");
  std::vector<std::string> said;
  const drive::MessageBoxAnswerer answer([&](const std::string& text) {
    said.push_back(text);
    return "OK";
  });
  for (const size_t room : {file.size(), file.size() + 1}) {
    bool chooserAnswered = false;
    drive::WhenModal([&] { chooserAnswered = drive::ChooseFile(file); });
    std::string path;
    const bool chosen = ChooseFileName(false, path, {}, "Pick", host->window, kNoStartFolder, false, room);
    EXPECT_TRUE(chooserAnswered) << room;
    EXPECT_EQ(chosen, room > file.size()) << room;
    EXPECT_EQ(path, chosen ? file : "") << room;
  }
  EXPECT_EQ(said, std::vector<std::string>{"File path too long (max bytes: " + std::to_string(file.size()) + ")"});
}

TEST(NameTemplate, CapturesAndSubstitutes) {
  const struct {
    const char *pattern, *target, *result;
  } cases[] = {{"$A_$B.dpx", "$A/$B.png", "clip/0042.png"},
               {"$A-$B.$C", "$C", "dpx"},
               {"x", "cost", "cost"},
               {"$A_$B.dpx", "cost $5", "cost $5"},
               {"$A_$A.dpx", "$A", nullptr},
               {"$A_$B.exr", "$A", nullptr},
               {"$A_$B", "$A", nullptr},
               {"$A_$B.dpx", "$C", nullptr}};
  for (const auto& each : cases) {
    std::string target = each.target;
    EXPECT_EQ(MatchNameTemplate("clip_0042.dpx", each.pattern, target), each.result != nullptr) << each.pattern;
    EXPECT_EQ(target, each.result ? each.result : each.target);
  }
}

}  // namespace
