// The folder pattern editor: tags pasted over the selection, and chosen folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/language/language.h"
#include "core/platform/controls.h"
#include "core/platform/window.h"
#include "support/core/test_folders.h"
#include "support/windows/window_driver.h"
#include "ui/export/folder_presets_widget.h"
#include "ui/export/multi_export_config_panel.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/widget.h"

namespace {

class FolderPresetsWidgetTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterToolkitClasses();
    host = drive::MakeHost();
    widget = new FolderPresetsWidget("/out/", Widget::FromWindow(host));
    Connect(widget, &FolderPresetsWidget::Changed, [this](const std::string& text) { changes.push_back(text); });
  }

  HWND host = nullptr;
  FolderPresetsWidget* widget = nullptr;
  std::vector<std::string> changes;
};

TEST_F(FolderPresetsWidgetTest, ATagReplacesTheRememberedSelectionOrGoesAtTheEnd) {
  widget->selectionStart = 1, widget->selectionEnd = 4;  // "out"
  widget->InsertTag(3);                                  // "Desktop folder"
  EXPECT_EQ(widget->pattern, "/<DESKTOP>/");
  EXPECT_EQ(widget->selectionEnd, 1 + int(std::string("<DESKTOP>").size()));
  widget->selectionStart = widget->selectionEnd = -1;
  widget->InsertTag(9);
  EXPECT_EQ(widget->pattern, "/<DESKTOP>/<SHOTNAME>");
  EXPECT_EQ(changes, (std::vector<std::string>{"/<DESKTOP>/", "/<DESKTOP>/<SHOTNAME>"}));
  // The owner's own change is shown without a report.
  widget->pattern = "";
  widget->Refresh();
  EXPECT_FALSE(widget->clearButton->IsEnabled());
  EXPECT_EQ(changes.size(), 2u);
}

// The edit control counts its selection in characters; the folder text is UTF-8, so a selection after an accented
// letter is taken at the right bytes, and the pasted tag is what is left selected.
TEST_F(FolderPresetsWidgetTest, ASelectionAfterAnAccentedLetterIsPastedOverAtItsBytes) {
  widget->pattern = "/\xC3\xA9/x";  // "/é/x": the x is character 3, byte 4
  widget->Refresh();
  ASSERT_TRUE(widget->editor->edit);
  const HWND edit = widget->editor->edit->window;
  SetFocus(edit);
  SendMessage(edit, EM_SETSEL, 3, 4);
  widget->tagsButton->Emit(&TagsButton::Hovered);  // as the pointer coming to "Tags"
  EXPECT_EQ(widget->selectionStart, 4);
  EXPECT_EQ(widget->selectionEnd, 5);
  widget->InsertTag(9);
  EXPECT_EQ(widget->pattern, "/\xC3\xA9/<SHOTNAME>");
  int start = 0, end = 0;
  SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 3);
  EXPECT_EQ(end, 3 + int(std::string("<SHOTNAME>").size()));
}

// A folder set by the program (Browse, or the preset) leaves the field unedited: a tag picked then goes at the end.
TEST_F(FolderPresetsWidgetTest, ATagPickedWhileTheFieldIsNotBeingEditedGoesAtTheEnd) {
  widget->ChooseFolder("/data/exports/");
  widget->tagsButton->Emit(&TagsButton::Hovered);  // as the pointer coming to "Tags"
  widget->tagsButton->Emit(&ActionButton::ItemSelected, 9);
  EXPECT_EQ(widget->pattern, "/data/exports/<SHOTNAME>");
  EXPECT_EQ(widget->editor->GetText(), "/data/exports/<SHOTNAME>");
}

// The chooser hands over at most 259 bytes of a folder's path: the rest of a longer one is cut off.
TEST_F(FolderPresetsWidgetTest, ALongChosenFolderPathIsCutTo259Bytes) {
  const TempFolder temp;
  std::string deep = temp.Path();
  while (deep.size() < 300) deep += "/" + std::string(60, 'd');
  std::filesystem::create_directories(deep);
  drive::WhenModal([&] { EXPECT_TRUE(drive::ChooseFile(deep)); });
  widget->browseButton->Emit(&PushButton::Clicked);  // as a click on "Browse..."
  drive::Settle();
  EXPECT_EQ(widget->pattern.size(), 259u);
  EXPECT_EQ(widget->pattern, deep.substr(0, 259));
  EXPECT_EQ(changes, std::vector<std::string>{deep.substr(0, 259)});
  widget->ChooseFolder("/data/exports");
  EXPECT_EQ(widget->pattern, "/data/exports");
}

TEST_F(FolderPresetsWidgetTest, CancellingTheFolderChooserEmptiesTheFolderPath) {
  bool asked = false;
  drive::WhenModal([&] {
    asked = true;
    drive::Key(VK_ESCAPE);
  });
  widget->browseButton->Emit(&PushButton::Clicked);  // as a click on "Browse..."
  drive::Settle();
  EXPECT_TRUE(asked);
  EXPECT_EQ(widget->pattern, "");
  EXPECT_EQ(widget->editor->GetText(), "");
  EXPECT_EQ(changes, std::vector<std::string>{""});
}

// Translators find the widget's texts in their order, with the folder kinds' tip that the widget holds unshown.
TEST(FolderPresetsWidgetTexts, TheWidgetsTextsAreRegisteredInOrder) {
  const std::vector<std::string_view> texts{
      "Clear",
      "Browse...",
      "Select Folder",
      "Tags",
      "Clear the preset folder, don't force them somewhere",
      "Different types of files which can go into a specific folder by default. Folder is named below if present",
      "Open a folder browser to set the folder for this type of file (instead of using tags). See File/Project Tag "
      "Manager.",
      "Paste a tag into the name pattern for the selected folder preset. Use the 'File/Project Tag Manager' to see "
      "and configure them all for complex folder structures. Environment variable tags can be added by typing them "
      "in, such as <<HOME>>."};
  std::vector<std::string_view> names;
  for (const TextOwner* owner : TextOwner::All()) names.push_back(owner->Name());
  EXPECT_FALSE(std::ranges::search(names, texts).empty());
}

// The destination of an export stage: its own folder and name tags are left out, the others keep their places.
TEST_F(FolderPresetsWidgetTest, TheStageDestinationOffersEveryTagButTheExportsOwn) {
  auto* destination = new ExportFolderWidget(Widget::FromWindow(host));
  ASSERT_EQ(destination->tagsButton->entries.size(), 35u);
  for (const auto& entry : destination->tagsButton->entries) {
    EXPECT_NE(entry.text, "Exported file directory");
    EXPECT_NE(entry.text, "Exported file base name");
  }
  destination->InsertTag(34);
  EXPECT_EQ(destination->pattern, "<UTCTIME>");
  EXPECT_TRUE(destination->keepButton->toolTip.text.starts_with(
      "Keep this (tagged) file export name pattern as a User preset"));
  EXPECT_EQ(destination->keepButton->toolTip.text.size(), 597u);
  EXPECT_EQ(destination->tagsButton->toolTip.text,
            "Paste a tag into the name pattern for the selected folder preset. Use the 'File/Project Tag Manager' "
            "to see and configure them all for complex folder structures. Environment variable tags can be added by "
            "typing them in, such as <<HOME>>.");
}

}  // namespace
