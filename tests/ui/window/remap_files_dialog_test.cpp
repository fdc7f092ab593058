// "Locate Missing Files", as a project whose files have moved opens it: Find Missing searches the project's folder and
// its subfolders, and nothing beside it.
#include "ui/window/remap_files_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/platform/window.h"
#include "engine/formats/image_file.h"
#include "scene/project/file_references.h"
#include "support/core/scoped_language.h"
#include "support/core/test_folders.h"
#include "support/windows/window_driver.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/layout/grid_layout.h"
#include "widgets/toolkit_host.h"

namespace {

class RemapFilesDialogTest : public WindowTest {
 protected:
  // The interface icons, as the program finds them.
  void SetUp() override {
    WindowTest::SetUp();
    findIcon_ = TheToolkitHost().findIcon;
    TheToolkitHost().findIcon = [](const std::string& name) -> std::shared_ptr<const ImgBuffer> {
      return LoadInterfaceIcon(name);
    };
  }
  void TearDown() override {
    TheToolkitHost().findIcon = findIcon_;
    WindowTest::TearDown();
  }

 private:
  decltype(ToolkitHost::findIcon) findIcon_;
};

/// The dialog's widgets of one kind, in the order they were made.
template <class T>
std::vector<T*> WidgetsOf(HWND dialog) {
  std::vector<T*> found;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (T* widget = Widget::Find<T>(child)) found.push_back(widget);
  return found;
}

PushButton* ButtonOf(HWND dialog, const std::string& text) {
  for (PushButton* button : WidgetsOf<PushButton>(dialog))
    if (button->GetText() == text) return button;
  return nullptr;
}

TEST_F(RemapFilesDialogTest, FindMissingSearchesBesideTheDialogAndOkTakesWhatItFound) {
  const TempFolder root;
  const std::string project = root.File("project/shot.mvi");
  const std::string moved = root.Write("project/footage/day2/clip.mov", "x");
  // A file of the same name in a folder beside the project's is another project's.
  root.Write("other/none.obj", "x");
  std::vector<RemapRequest> files = {{"Shot", "/gone/clip.mov", "", {}}, {"Mesh", "/gone/none.obj", "", {}}};
  bool found = false, stayed = false;
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Locate Missing Files");
    ASSERT_TRUE(dialog);
    PushButton* search = ButtonOf(dialog, "Find Missing");
    ASSERT_TRUE(search);
    EXPECT_EQ(WidgetsOf<Editor>(dialog)[3]->GetText(), "2");
    drive::Click(search->window);
    // The search runs beside the dialog, and its results arrive at a later tick of the dialog's own loop.
    // The project folder, the three counters, then one path for each file.
    const std::vector<Editor*> editors = WidgetsOf<Editor>(dialog);
    ASSERT_EQ(editors.size(), 6u);
    EXPECT_EQ(editors[0]->GetText(), root.File("project"));
    const Editor *searched = editors[1], *foundCount = editors[2], *missing = editors[3];
    const std::vector<Editor*> paths(editors.begin() + 4, editors.end());
    found = drive::WaitUntil([&] { return paths[0]->GetText() == moved; }, 20000);
    EXPECT_TRUE(drive::WaitUntil([&] { return search->GetText() == "Find Missing" && search->IsEnabled(); }, 20000));
    EXPECT_EQ(paths[1]->GetText(), "/gone/none.obj");
    EXPECT_EQ(foundCount->GetText(), "1");
    EXPECT_EQ(missing->GetText(), "1");
    // The folder itself and footage, footage/day2.
    EXPECT_GE(std::stoi(searched->GetText()), 3);
    drive::Screenshot(dialog, "remap_files_found");
    stayed = IsWindow(dialog);
    drive::Click(ButtonOf(dialog, "OK")->window);
  });
  EXPECT_EQ(ProjectFolder(project), root.File("project"));
  EXPECT_TRUE(RunRemapFilesDialog(files, ProjectFolder(project)));
  EXPECT_TRUE(found);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(files[0].replacement, moved);
  EXPECT_EQ(files[1].replacement, "");
}

// OK passes back whatever path the user typed, even one not there yet, and clears a new path given earlier to a row
// that is left as it was or names the stored path another way.
TEST_F(RemapFilesDialogTest, OkTakesTypedPathsAndClearsUnchangedRows) {
  const TempFolder root;
  std::vector<RemapRequest> files = {{"Shot", "/gone/clip.mov", "", {}},
                                     {"Mesh", "/gone/none.obj", "/old/none.obj", {}},
                                     {"Texture", "/gone/wood.png", "/old/wood.png", {}}};
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Locate Missing Files");
    ASSERT_TRUE(dialog);
    const std::vector<Editor*> editors = WidgetsOf<Editor>(dialog);
    ASSERT_EQ(editors.size(), 7u);
    drive::Click(editors[4]->window);
    drive::Key('A', drive::kControl);
    drive::Type("/elsewhere/clip.mov");
    drive::Key(VK_TAB);
    drive::Click(editors[6]->window);
    drive::Key('A', drive::kControl);
    drive::Type("/gone//./wood.png");
    drive::Key(VK_TAB);
    drive::Settle();
    drive::Screenshot(dialog, "remap_files_typed");
    drive::Click(ButtonOf(dialog, "OK")->window);
  });
  EXPECT_TRUE(RunRemapFilesDialog(files, root.Path()));
  EXPECT_EQ(files[0].replacement, "/elsewhere/clip.mov");
  EXPECT_EQ(files[1].replacement, "");
  EXPECT_EQ(files[2].replacement, "");
}

// A row is judged when its edit ends, not at each keystroke; the buttons are one width and the dialog is as tall as
// its layout, which it may not be made smaller than.
TEST_F(RemapFilesDialogTest, ARowIsJudgedWhenItsEditEndsAndTheDialogFitsItsLayout) {
  const TempFolder root;
  const std::string moved = root.Write("clip.mov", "x");
  std::vector<RemapRequest> files = {{"Shot", "/gone/clip.mov", "", {}}, {"Mesh", "/gone/none.obj", "", {}}};
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Locate Missing Files");
    ASSERT_TRUE(dialog);
    Widget* window = Widget::Find<Widget>(dialog);
    ASSERT_TRUE(window && window->layout);
    const IPoint hint = window->layout->SizeHint();
    EXPECT_EQ(window->minSize.y, hint.y);
    EXPECT_GE(window->minSize.x, std::max(20 * window->Unit(), hint.x));
    EXPECT_EQ(window->ClientRect().Height(), hint.y);
    std::vector<int> widths;
    for (const char* text : {"OK", "Cancel", "Find Missing"}) widths.push_back(ButtonOf(dialog, text)->Width());
    for (PushButton* button : WidgetsOf<PushButton>(dialog))
      if (button->GetText() == "Browse") widths.push_back(button->Width());
    ASSERT_EQ(widths.size(), 5u);
    EXPECT_EQ(std::ranges::count(widths, widths[0]), 5) << widths[0] << " " << widths[2] << " " << widths[3];

    const std::vector<Editor*> editors = WidgetsOf<Editor>(dialog);
    ASSERT_EQ(editors.size(), 6u);
    drive::Click(editors[4]->window);
    drive::Key('A', drive::kControl);
    drive::Type(moved);
    drive::Settle();
    EXPECT_EQ(editors[3]->GetText(), "2");
    drive::Key(VK_TAB);
    drive::Settle();
    EXPECT_EQ(editors[3]->GetText(), "1");
    drive::Click(ButtonOf(dialog, "Cancel")->window);
  });
  EXPECT_FALSE(RunRemapFilesDialog(files, root.Path()));
}

// The texts are listed for translators; a tooltip shows the loaded language's text with the English one as its detail,
// and a missing file's warning is the 16-pixel picture at the normal scale.
TEST_F(RemapFilesDialogTest, TheTextsAreTranslatedAndAMissingFileShowsTheWarningPicture) {
  ScopedLanguage language;
  for (const char* text : {"Locate Missing Files", "Look for this file yourself", "This file still cannot be found",
                           "Search the project folder and all subfolders for missing files", "Stop the search",
                           "Folders searched:", "Files found:", "Missing:", "Project Folder", "All files"})
    EXPECT_NE(language.Template().find(text), std::string::npos) << text;
  ASSERT_TRUE(language.Translate("Look for this file yourself", "Cherchez ce fichier"));
  const TempFolder root;
  std::vector<RemapRequest> files = {{"Shot", "/gone/clip.mov", "", {}}};
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Locate Missing Files");
    ASSERT_TRUE(dialog);
    PushButton* browse = ButtonOf(dialog, "Browse");
    ASSERT_TRUE(browse);
    EXPECT_EQ(browse->toolTip.text, "Cherchez ce fichier");
    EXPECT_EQ(browse->toolTip.detail, "Look for this file yourself");
    const std::vector<ImageView*> icons = WidgetsOf<ImageView>(dialog);
    ASSERT_EQ(icons.size(), 1u);
    ASSERT_EQ(Widget::Find<Widget>(dialog)->scale, 1.0f);
    EXPECT_EQ(icons[0]->image.area.Height(), 16);
    EXPECT_EQ(icons[0]->ClientRect().Height(), 16);
    EXPECT_EQ(icons[0]->toolTip.text, "This file still cannot be found");
    EXPECT_EQ(icons[0]->toolTip.detail, "This file still cannot be found");
    drive::Screenshot(dialog, "remap_files_missing");
    drive::Click(ButtonOf(dialog, "Cancel")->window);
  });
  EXPECT_FALSE(RunRemapFilesDialog(files, root.Path()));
}

}  // namespace
