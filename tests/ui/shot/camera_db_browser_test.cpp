// The camera database browser inside the application: the shot settings open it, it lists and filters the databases,
// and the mode chosen gives the shot its sensor.
#include "ui/shot/camera_db_browser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/language/language.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/cameradb/camera_db.h"
#include "engine/cameradb/camera_db_updater.h"
#include "engine/frames/open_shot.h"
#include "scene/items/attributes/shot.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/cursors.h"
#include "widgets/dialogs/message.h"
#include "widgets/layout/containers.h"
#include "widgets/layout/layout.h"
#include "widgets/lists/folder_icon.h"
#include "widgets/lists/table_widget.h"
#include "widgets/paint/bitmap.h"
#include "widgets/paint/painter.h"

namespace {

constexpr const char* kDatabase = R"({"sourceName": "Studio", "cameras": [
  {"manufacturer": "Acme", "model": "CINE 4K", "sensor": {"sizeMm": {"width": 24.0, "height": 13.5},
   "sizePx": {"width": 4096, "height": 2304}}, "modes": [
     {"name": "UHD", "activeAreaPx": {"width": 3840, "height": 2160}},
     {"name": "4K 4:3 Anamorphic", "activeAreaPx": {"width": 4096, "height": 3072},
      "activeAreaMm": {"width": 24.0, "height": 18.0}, "squeeze": 2.0},
     {"name": "DCI", "activeAreaPx": {"width": 4096, "height": 2160}}]},
  {"manufacturer": "Acme", "model": "Still", "sensor": {"sizeMm": {"width": 36, "height": 24},
   "sizePx": {"width": 6000, "height": 4000}}, "modes": [{"name": "Full", "activeAreaPx": {"width": 6000, "height": 4000}}]},
  {"manufacturer": "Zed", "model": "Mini", "sensor": {"sizeMm": {"width": 12.8, "height": 9.6},
   "sizePx": {"width": 1280, "height": 960}}, "modes": []}]})";

class CameraDBBrowserTest : public AppTest {
 protected:
  void SetUp() override {
    userFolder.Write("CameraDB/studio.json", kDatabase);
    AppTest::SetUp();
  }
  static std::vector<std::string> RowTexts(const TreeWidget& tree) {
    std::vector<std::string> texts;
    for (const auto& node : tree.rows) texts.push_back(std::string(node->depth * 2, ' ') + node->text);
    return texts;
  }
};

TEST_F(CameraDBBrowserTest, TheShotSettingsBrowseFilterAndApplyACamerasMode) {
  synth::ShotOptions options;
  options.width = 320, options.height = 180, options.frames = 4;
  ASSERT_TRUE(OpenShot(scene(), 0, synth::Shot(options).WriteSequence(folder.Path())));
  scene().SyncActiveObject();
  bool browsed = false;
  drive::WhenShown(" Settings (", [&](HWND settings) {
    drive::WhenShown("Camera Database", [&](HWND window) {
      auto* browser = dynamic_cast<CameraDBBrowser*>(Widget::FromWindow(window));
      ASSERT_TRUE(browser);
      TreeWidget& tree = *browser->tree;
      // Unfiltered, the databases are open and the manufacturers closed.
      const auto rows = RowTexts(tree);
      EXPECT_NE(std::find(rows.begin(), rows.end(), "Studio"), rows.end());
      EXPECT_NE(std::find(rows.begin(), rows.end(), "  Acme"), rows.end());
      EXPECT_EQ(std::find(rows.begin(), rows.end(), "    CINE 4K"), rows.end());
      drive::Screenshot(window, "camera_db_browser");

      // Typed in the filter, "cine" finds the model written in capitals, with its modes widest first.
      drive::Click(browser->filter->editor->window);
      drive::Type("cine");
      drive::Key(VK_RETURN);
      drive::Settle();
      EXPECT_EQ(RowTexts(tree), (std::vector<std::string>{"Studio", "  Acme", "    CINE 4K", "      4K 4:3 Anamorphic",
                                                          "      DCI", "      UHD"}));
      browser->SetFilter("nothing at all");
      EXPECT_TRUE(tree.rows.empty());
      EXPECT_EQ(tree.emptyText, "No matching cameras");
      browser->SetFilter("anamorphic");
      ASSERT_EQ(tree.rows.size(), 4u);
      EXPECT_FALSE(browser->okButton->IsEnabled());

      // Clicking the mode shows its figures and lets OK take it.
      tree.SelectAndNotify(3);
      drive::Settle();
      EXPECT_EQ(browser->table->rows.at(6).cells.at(1).text, "24.00 x 18.00");
      EXPECT_EQ(browser->table->rows.at(7).cells.at(1).text, "2");
      ASSERT_TRUE(browser->okButton->IsEnabled());
      drive::Screenshot(window, "camera_db_browser_mode");
      drive::Click(browser->okButton->window);
      browsed = true;
      drive::WhenShown(" Settings (", [&](HWND again) { drive::Click(PushButton::Find(again, IDOK)->window); });
    });
    drive::Click(PushButton::Find(settings, 2611)->window);
  });
  Send(IDM_SHOT_EDIT);
  ASSERT_TRUE(drive::WaitUntil([&] { return browsed; }, 20000));
  drive::Settle();
  EXPECT_NEAR(scene().Get<double>(SHOT, 0, SHOT_PLATEW), 24.0, 1e-6);
  EXPECT_DOUBLE_EQ(scene().Get<double>(SHOT, 0, SHOT_SQEZ), 2.0);
  EXPECT_NEAR(scene().Get<double>(SHOT, 0, SHOT_REFASP), 24.0 / 18.0 * 2.0, 1e-6);
}

TEST_F(CameraDBBrowserTest, ANewerDatasetMarksItsDatabaseAndShowsTheSourcePanel) {
  bool checked = false;
  drive::WhenShown("Camera Database", [&](HWND window) {
    auto* browser = dynamic_cast<CameraDBBrowser*>(Widget::FromWindow(window));
    ASSERT_TRUE(browser);
    // The dialog opens in the middle of its display.
    const MvRect placed = browser->ScreenRect(), display = DisplayRectAt({placed.left, placed.top});
    EXPECT_EQ(placed.left, display.left + (display.Width() - placed.Width()) / 2);
    EXPECT_EQ(placed.top, display.top + (display.Height() - placed.Height()) / 2);
    const scene::CameraDB* studio = scene::CameraDBManager::Instance().FindDatabase("Studio");
    ASSERT_TRUE(studio);
    // The updater's notification arrives as a message, from whatever thread.
    scene::CameraDBManager::CallUpdateAvailableHandler(studio);
    drive::Settle();
    // The database keeps its name and gets the marker icon: the given icon's cell, or without one a folder.
    EXPECT_EQ(browser->tree->rows.at(0)->text, "Studio");
    EXPECT_TRUE(browser->tree->rows.at(0)->icon);
    EXPECT_TRUE(dynamic_cast<BitmapIconRenderer*>(browser->tree->rows.at(0)->icon.get()));
    browser->tree->SelectAndNotify(0);
    drive::Settle();
    EXPECT_TRUE(browser->sourceInfo->IsVisible());
    EXPECT_FALSE(browser->table->IsVisible());
    EXPECT_EQ(browser->sourceInfo->nameLabel->text, "Database name: Studio");
    EXPECT_TRUE(browser->sourceInfo->locationLabel->text.ends_with("CameraDB/studio.json"))
        << browser->sourceInfo->locationLabel->text;
    EXPECT_FALSE(browser->sourceInfo->updateButton->IsVisible());  // this database has no updater
    // The panel and its lines, like the table, lie on the list colour; the panel keeps half a unit of margin, a
    // quarter between its lines, and neither it nor the table goes narrower than 8 units.
    const int u = browser->Unit();
    for (Widget* part : std::initializer_list<Widget*>{browser->sourceInfo, browser->sourceInfo->nameLabel,
                                                       browser->sourceInfo->infoLabel,
                                                       browser->sourceInfo->locationLabel, browser->table})
      EXPECT_EQ(part->GetBackgroundColor(), ThemeColor(UiColor::ListboxBackground));
    EXPECT_EQ(browser->sourceInfo->nameLabel->Bounds().left, u / 2);
    EXPECT_EQ(browser->sourceInfo->nameLabel->Bounds().top, u / 2);
    EXPECT_EQ(browser->sourceInfo->layout->spacing, u / 4);
    EXPECT_EQ(browser->sourceInfo->minSize.x, 8 * u);
    EXPECT_EQ(browser->table->minSize.x, 8 * u);
    // The filter's tooltip carries its English text beside the shown one.
    constexpr const char* kFilterTip = "Look for the given text in the manufacturer, model and mode names.";
    EXPECT_EQ(browser->filter->editor->GetToolTip({}).text, kFilterTip);
    EXPECT_EQ(browser->filter->editor->GetToolTip({}).detail, kFilterTip);
    // The dialog's texts are among those the interface-language files translate.
    const auto owners = TextOwner::All();
    for (const char* text : {"Camera Database", "Update from remote server", "File location: ", "Squeeze"})
      EXPECT_TRUE(std::ranges::any_of(owners, [&](const TextOwner* owner) { return owner->Name() == text; })) << text;
    drive::Screenshot(window, "camera_db_browser_source");
    // A rebuilt tree has no current row.
    ASSERT_EQ(browser->tree->current, 0);
    browser->SetFilter("acme");
    EXPECT_EQ(browser->tree->current, -1);
    checked = true;
    browser->Close();
  });
  const Bitmap marker = IconBitmap("download", 20, Color{0, 0, 0, 1});
  const auto chosen = BrowseCameraDatabase(&marker, &marker.area);
  EXPECT_TRUE(checked);
  EXPECT_FALSE(chosen);

  // Without an icon the marker is the yellow folder.
  checked = false;
  drive::WhenShown("Camera Database", [&](HWND window) {
    auto* browser = dynamic_cast<CameraDBBrowser*>(Widget::FromWindow(window));
    ASSERT_TRUE(browser);
    scene::CameraDBManager::CallUpdateAvailableHandler(scene::CameraDBManager::Instance().FindDatabase("Studio"));
    drive::Settle();
    EXPECT_TRUE(dynamic_cast<FolderIconRenderer*>(browser->tree->rows.at(0)->icon.get()));
    checked = true;
    browser->Close();
  });
  BrowseCameraDatabase();
  EXPECT_TRUE(checked);
}

/// Stands in for the dataset service: an update is on offer until one succeeds, which writes the replacement file.
class FakeUpdater final : public scene::CameraDBUpdater {
 public:
  explicit FakeUpdater(std::function<void()> download) : download_(std::move(download)) {}
  bool IsUpdateAvailable() const override { return available; }
  bool Update(std::string& message) override {
    ++updates;
    if (!failure.empty()) {
      message = failure;
      return false;
    }
    download_();
    available = false;
    return true;
  }
  void SetUpdateCallback(std::function<void(const scene::CameraDB*)>) override {}

  bool available = true;
  std::string failure;  ///< the reason an update fails; none while empty
  int updates = 0;

 private:
  std::function<void()> download_;
};

std::string InstalledDatabase(const std::string& model) {
  return std::string(R"({"sourceName": ")") + scene::CameraDBManager::kInstalledSource +
         R"(", "version": "1", "cameras": [{"manufacturer": "Acme", "model": ")" + model +
         R"(", "sensor": {"sizeMm": {"width": 24.0, "height": 13.5}, "sizePx": {"width": 4096, "height": 2304}},
         "modes": []}]})";
}

/// A box of the update's, as shown: its text and its buttons' captions; the caption given is pressed.
struct AnsweredBox {
  std::string text;
  std::vector<std::string> captions;
};
void Answer(HWND window, const std::string& caption, AnsweredBox& seen) {
  auto* box = dynamic_cast<Message*>(Widget::FromWindow(window));
  ASSERT_TRUE(box);
  seen = {box->text, box->captions};
  const auto at = std::ranges::find(box->captions, caption);
  ASSERT_NE(at, box->captions.end()) << caption;
  drive::Click(box->buttons.at(size_t(at - box->captions.begin()))->window);
}

// The source panel's Update button asks first, naming the database; a successful update reloads the databases and
// shows them unfiltered with the updated one selected again, and a failed one says why.
TEST_F(CameraDBBrowserTest, UpdatingADatabaseFromTheServerAsksReloadsAndSaysWhyItFailed) {
  const std::string installed = scene::CameraDBManager::kInstalledSource;
  userFolder.Write("CameraDB/Updates/camera_db_zur_updated.json", InstalledDatabase("Old"));
  scene::CameraDBManager& manager = scene::CameraDBManager::Instance();
  manager.Reload();
  const auto updater = std::make_shared<FakeUpdater>(
      [this] { userFolder.Write("CameraDB/Updates/camera_db_zur_updated.json", InstalledDatabase("New")); });
  manager.ReplaceUpdaterForTesting(updater);

  bool checked = false;
  drive::WhenShown("Camera Database", [&](HWND window) {
    auto* browser = dynamic_cast<CameraDBBrowser*>(Widget::FromWindow(window));
    ASSERT_TRUE(browser);
    TreeWidget& tree = *browser->tree;
    const auto rowOf = [&](const std::string& text) {
      const auto rows = RowTexts(tree);
      return int(std::ranges::find(rows, text) - rows.begin());
    };
    // Filtered to its old camera and selected, the database offers its update.
    browser->SetFilter("old");
    ASSERT_LT(rowOf(installed), int(tree.rows.size()));
    EXPECT_EQ(rowOf("Studio"), int(tree.rows.size()));
    tree.SelectAndNotify(rowOf(installed));
    drive::Settle();
    ASSERT_TRUE(browser->sourceInfo->updateButton->IsVisible());
    const std::vector<std::string> filtered = RowTexts(tree);

    // Cancelled, nothing is fetched.
    AnsweredBox question, failed;
    drive::WhenShown("Update camera database", [&](HWND box) { Answer(box, "Cancel", question); });
    drive::Click(browser->sourceInfo->updateButton->window);
    drive::Settle();
    EXPECT_EQ(question.text, "A newer version of the " + installed +
                                 " camera database is available. Would you like Moravelle to use that instead of the "
                                 "installed version?");
    EXPECT_EQ(question.captions, (std::vector<std::string>{"Update", "Cancel"}));
    EXPECT_EQ(updater->updates, 0);

    // A failure shows the updater's reason with one button.
    updater->failure = "The camera database server returned an error (HTTP status 500). Please try again later.";
    std::function<void(HWND)> answerFailure;
    drive::WhenShown("Update camera database", [&](HWND box) {
      answerFailure = [&, box](HWND next) {
        // The question stays up until its loop ends, which may be after this wait has looked: it looks again.
        if (next == box) return drive::WhenShown("Update camera database", answerFailure);
        Answer(next, "OK", failed);
      };
      drive::WhenShown("Update camera database", answerFailure);
      Answer(box, "Update", question);
    });
    drive::Click(browser->sourceInfo->updateButton->window);
    drive::Settle();
    EXPECT_EQ(updater->updates, 1);
    EXPECT_EQ(failed.text, updater->failure);
    EXPECT_EQ(failed.captions, std::vector<std::string>{"OK"});
    EXPECT_EQ(RowTexts(tree), filtered);

    // A success reloads: the tree is whole again, with the database selected and its new camera in it.
    updater->failure.clear();
    drive::WhenShown("Update camera database", [&](HWND box) { Answer(box, "Update", question); });
    drive::Click(browser->sourceInfo->updateButton->window);
    drive::Settle();
    EXPECT_EQ(updater->updates, 2);
    EXPECT_LT(rowOf("Studio"), int(tree.rows.size()));
    ASSERT_EQ(tree.current, rowOf(installed));
    EXPECT_EQ(tree.SelectedNodes().size(), 1u);
    EXPECT_TRUE(browser->sourceInfo->IsVisible());
    EXPECT_EQ(browser->sourceInfo->nameLabel->text, "Database name: " + installed);
    EXPECT_FALSE(browser->sourceInfo->updateButton->IsVisible());  // nothing newer is on offer now
    const scene::CameraDB* reloaded = manager.FindDatabase(installed);
    ASSERT_TRUE(reloaded);
    EXPECT_TRUE(reloaded->FindCamera("Acme", "New"));
    EXPECT_FALSE(reloaded->FindCamera("Acme", "Old"));
    checked = true;
    browser->Close();
  });
  BrowseCameraDatabase();
  EXPECT_TRUE(checked);
}

// The gutter moves the column edge with the pointer: never left of the tree, never so far right that the table
// goes below 8 units, and the tree with its filter keeps at least 6.
TEST_F(CameraDBBrowserTest, TheGutterKeepsBothColumnsWide) {
  bool checked = false;
  drive::WhenShown("Camera Database", [&](HWND window) {
    auto* browser = dynamic_cast<CameraDBBrowser*>(Widget::FromWindow(window));
    ASSERT_TRUE(browser);
    const int u = browser->Unit(), grip = browser->gutter->Width() / 2;
    const auto drag = [&](int by) {
      // One move, so that the edge jumps straight there.
      drive::MouseDown(browser->gutter->window, {grip, u});
      drive::MouseMove(browser->gutter->window, {grip + by, u});
      drive::MouseUp(browser->gutter->window, {grip + by, u});
      drive::Settle();
      EXPECT_EQ(browser->filter->Width(), browser->tree->Width()) << by;
      return browser->tree->Width();
    };
    const int start = browser->tree->Width();
    EXPECT_EQ(start, 12 * u);
    EXPECT_EQ(drag(-start - u), start);
    EXPECT_EQ(drag(-start + 2 * u), 6 * u);
    drag(40 * u);
    EXPECT_EQ(browser->table->Width(), 8 * u);
    EXPECT_EQ(browser->gutter->ScreenRect().left, browser->tree->ScreenRect().right);
    checked = true;
    browser->Close();
  });
  BrowseCameraDatabase();
  EXPECT_TRUE(checked);
}

TEST(CameraDBTextMatches, FindsTheFilterAnywhereIgnoringTheCaseOfLetters) {
  EXPECT_TRUE(CameraDBTextMatches("ALEXA Mini", "mini"));
  EXPECT_TRUE(CameraDBTextMatches("ALEXA Mini", ""));
  EXPECT_TRUE(CameraDBTextMatches("4K 4:3", "k 4:"));
  EXPECT_FALSE(CameraDBTextMatches("ALEXA Mini", "mini lf"));
}

}  // namespace
