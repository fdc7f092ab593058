/*
 * Shows the camera databases as a tree of databases, manufacturers, models and modes, and returns
 * the picked mode's active area and squeeze. RebuildTree makes the nodes and two maps from node to
 * names; ShowSelection looks those names up in the manager and fills either the table or the
 * database panel. A mode with a usable area becomes the candidate, and Accept turns the candidate
 * into the result. Update announcements arrive as a window message handled in WindowProc, and a
 * finished update reloads the manager and rebuilds the tree. ApplyCameraSelection writes a
 * selection into a shot.
 */
#include "ui/shot/camera_db_browser.h"

#include "widgets/paint/bitmap.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <locale>
#include <sstream>

#include "core/language/language.h"
#include "core/platform/window.h"
#include "engine/cameradb/camera_db.h"
#include "engine/cameradb/camera_db_updater.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/message.h"
#include "widgets/layout/containers.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/lists/folder_icon.h"
#include "widgets/lists/table_widget.h"
#include "widgets/paint/painter.h"

namespace {

/// The dialog's texts, for the interface languages; looked up by their English text.
const TipTable kTexts{"Camera Database",
                      "OK",
                      "Cancel",
                      "No cameras in database",
                      "Manufacturer",
                      "Model",
                      "Sensor (px)",
                      "Sensor (mm)",
                      "Mode",
                      "Active area (px)",
                      "Active area (mm)",
                      "Squeeze",
                      "No matching cameras",
                      "Look for the given text in the manufacturer, model and mode names.",
                      "A camera database file could not be loaded; see the log file for details.",
                      "Update",
                      "Update from remote server",
                      "A newer version of the %s camera database is available. Would you like Moravelle to use that "
                      "instead of the installed version?",
                      "Update camera database",
                      "Database name: ",
                      "File location: ",
                      "For more information visit: "};

// An empty lookup result falls back to the English text, so a missing translation does not leave a
// blank label.
std::string T(const char* english) {
  std::string text = kTexts.Lookup(english);
  return text.empty() ? english : text;
}

// The order is shared with ShowSelection, which fills the values by index: 0 is the manufacturer,
// 4 the mode, 7 the squeeze. A change here needs the same change there.
constexpr const char* kRowLabels[8] = {
    "Manufacturer", "Model", "Sensor (px)", "Sensor (mm)", "Mode", "Active area (px)", "Active area (mm)", "Squeeze"};

std::string FormatPixelSize(int width, int height) {
  return width > 0 && height > 0 ? std::to_string(width) + " x " + std::to_string(height) : "";
}
std::string FormatMillimetreSize(float width, float height) {
  // The test is negated so that a NaN side also gives an empty text, which a test for width <= 0
  // would let through.
  if (!(width > 0 && height > 0)) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f x %.2f", double(width), double(height));
  return text;
}
// Stream output drops trailing zeros, so 2.0 reads 2 and 1.33 stays 1.33, where std::to_string
// would give 2.000000.
std::string FormatSqueeze(double squeeze) {
  std::ostringstream out;
  out << squeeze;
  return out.str();
}

// Pairs each label with the value at the same index. An array of empty strings gives the labels
// alone, which is how the constructor starts the table.
std::vector<TableRow> MakeCameraTableRows(const std::array<std::string, 8>& values) {
  std::vector<TableRow> rows;
  for (int i = 0; i < 8; ++i) rows.push_back({{TableCell(T(kRowLabels[i])), TableCell(values[size_t(i)])}, i});
  return rows;
}

// The open browser, which the updater's notification reaches through its window from the updater's thread.
std::atomic<HWND> openBrowser = nullptr;

}  // namespace

// The filter must occur as one unbroken run: "pro" is found in "Cine Pro 4K", but "cine 4k" is
// not. A non-empty filter does not match an empty text.
bool CameraDBTextMatches(const std::string& text, const std::string& filter) {
  if (filter.empty()) return true;
  const std::locale locale;
  const auto upper = [&](char c) { return std::toupper(c, locale); };
  return std::search(text.begin(), text.end(), filter.begin(), filter.end(),
                     [&](char a, char b) { return upper(a) == upper(b); }) != text.end();
}

SourceInfoWidget::SourceInfoWidget(Widget* parent) : Widget(parent) {
  using enum RelativeLayout::Position;
  using enum RelativeLayout::Side;
  constexpr auto Horizontal = RelativeLayout::Stretch::Horizontal;
  const int u = Unit();
  nameLabel = Add<Label>("");
  infoLabel = Add<Label>("");
  locationLabel = Add<Label>("");
  updateButton = Add<PushButton>(T("Update from remote server"));
  updateButton->SetToolTip(T("Update camera database"));
  for (Widget* part : std::initializer_list<Widget*>{this, nameLabel, infoLabel, locationLabel})
    part->SetBackgroundColor(ThemeColor(UiColor::ListboxBackground));
  RelativeLayout* panel = InstallRelativeLayout(this);
  panel->SetMargins(u / 2);
  panel->SetSpacing(u / 4);
  panel->Append(nameLabel, TopLeft, Horizontal);
  panel->Add(infoLabel, Below, Horizontal);
  panel->Append(updateButton, BottomLeft, Horizontal);
  panel->AddRelativeTo(locationLabel, Above, RelativeLayout::Align::Left, -1, updateButton, Horizontal);
  minSize = panel->SizeHint();
  Resize(minSize);
}

SourceInfoWidget::~SourceInfoWidget() = default;

CameraDBBrowser::CameraDBBrowser(const Bitmap* updateIcon, const MvRect* updateIconRect)
    : ModalWindow(T("Camera Database")), updateIcon(updateIcon), updateIconRect(updateIconRect) {
  using enum RelativeLayout::Position;
  using enum RelativeLayout::Side;
  const int u = Unit();
  Resize({36 * u, 24 * u});
  minSize = {16 * u, 18 * u};
  auto* cancel = Add<PushButton>(T("Cancel"));
  okButton = Add<PushButton>(T("OK"));
  okButton->SetEnabled(false);
  auto* separator = Add<Separator>();

  // The updater may announce a newer dataset while the dialog is open; its message comes on another thread.
  openBrowser = window;
  // The lambda captures nothing and finds the dialog through openBrowser. SendMessage runs
  // WindowProc on the thread that owns the window and waits for it, so the tree is touched on the
  // dialog's own thread, and the database pointer is used while the sender is still in the call.
  scene::CameraDBManager::SetUpdateAvailableHandler([](const scene::CameraDB* database) {
    if (HWND target = openBrowser.load()) SendMessage(target, WM_COMMAND, 0, reinterpret_cast<LPARAM>(database));
  });
  scene::CameraDBManager& manager = scene::CameraDBManager::Instance();
  if (manager.LoadError()) {
    errorLabel = Add<Label>(T("A camera database file could not be loaded; see the log file for details."));
    errorLabel->textColor = Color{224 / 255.0f, 176 / 255.0f, 32 / 255.0f, 1};
  }
  tree = Add<TreeWidget>();
  tree->emptyText = T("No cameras in database");
  tree->SetFixedWidth(12 * u);
  filter = Add<FilterWidget>();
  filter->SetFixedWidth(12 * u);
  constexpr const char* kFilterTip = "Look for the given text in the manufacturer, model and mode names.";
  filter->SetToolTip(T(kFilterTip), kFilterTip);
  gutter = Add<Gutter>();
  gutter->SetFixedWidth(u / 2);
  gutter->showGrip = false;
  table = Add<StaticTableWidget>(std::vector<TableColumn>{{""}, {""}});
  table->SetBackgroundColor(ThemeColor(UiColor::ListboxBackground));
  table->minSize.x = 8 * u;
  table->SetRows(MakeCameraTableRows({}));

  sourceInfo = Add<SourceInfoWidget>();
  sourceInfo->minSize.x = 8 * u;
  // The panel and the table share one place in the layout, to the right of the gutter;
  // ShowSelection and ShowDatabase show one and hide the other.
  sourceInfo->SetVisible(false);

  RelativeLayout* layout = InstallRelativeLayout(this);
  layout->Append(cancel, BottomRight);
  layout->Add(okButton, LeftOf);
  if (errorLabel) layout->Append(errorLabel, BottomLeft);
  layout->AddRelativeTo(separator, Above, RelativeLayout::Align::Right, -1, cancel,
                        RelativeLayout::Stretch::Horizontal);
  layout->Append(filter, TopLeft);
  layout->AddRelativeTo(tree, Below, RelativeLayout::Align::Left, -1, filter, RelativeLayout::Stretch::Vertical);
  layout->AddRelativeTo(gutter, RightOf, RelativeLayout::Align::Top, 0, filter, RelativeLayout::Stretch::Vertical);
  layout->AddRelativeTo(table, RightOf, RelativeLayout::Align::Top, 0, gutter, RelativeLayout::Stretch::Both);
  layout->AddRelativeTo(sourceInfo, RightOf, RelativeLayout::Align::Top, 0, gutter, RelativeLayout::Stretch::Both);

  Connect(cancel, &PushButton::Clicked, [this] { Close(); });
  Connect(okButton, &PushButton::Clicked, [this] { Accept(); });
  Connect(tree, &TreeWidget::Selected, [this](const TreeWidget::Nodes& nodes) { ShowSelection(nodes); });
  Connect(filter, &FilterWidget::Filter, [this](const std::string& text) { SetFilter(text); });
  Connect(filter, &FilterWidget::Clear, [this] { SetFilter({}); });
  Connect(sourceInfo->updateButton, &PushButton::Clicked, [this] { UpdateFromRemote(); });
  Connect(gutter, &Gutter::Dragging, [this](const MouseEvent& event) { GutterDragged(event); });
  RebuildTree({});
}

CameraDBBrowser::~CameraDBBrowser() {
  // The handler sends to this object's window, so both the handler and the window handle are
  // withdrawn before the object goes.
  scene::CameraDBManager::SetUpdateAvailableHandler({});
  openBrowser = nullptr;
  databaseNodes.clear();
  nodeInfo.clear();
}

// Builds new nodes on each call, which makes the earlier node pointers useless as keys; both maps
// are therefore cleared first and filled along with the nodes. With a filter in force the
// manufacturers and models start expanded, so that the matches are in view.
void CameraDBBrowser::RebuildTree(const std::string& text) {
  nodeInfo.clear();
  databaseNodes.clear();
  const bool filtering = !text.empty();
  TreeWidget::Nodes top;
  for (const auto& [name, database] : scene::CameraDBManager::Instance().Databases()) {
    TreeWidget::Nodes makers;
    TreeWidget::NodePtr maker;
    for (const auto& [key, camera] : database.cameras) {
      // A hit in the manufacturer or model brings in all of the camera's modes; otherwise the
      // modes whose own names match are kept. With the filter "4k", a model "Cine 4K" shows every
      // mode, while a model "Cine One" shows just its 4k modes.
      const bool matches = CameraDBTextMatches(camera.manufacturer, text) || CameraDBTextMatches(camera.model, text);
      std::vector<std::pair<std::string, const scene::CameraDBMode*>> modes;
      for (const auto& [modeName, mode] : camera.modes)
        if (matches || CameraDBTextMatches(modeName, text)) modes.emplace_back(modeName, &mode);
      // A camera whose manufacturer or model matches stays even when it has no modes.
      if (!matches && modes.empty()) continue;
      // Widest active area first; equal ones keep their name order.
      std::stable_sort(modes.begin(), modes.end(), [](const auto& a, const auto& b) {
        if (a.second->activeAreaPx.width != b.second->activeAreaPx.width)
          return a.second->activeAreaPx.width > b.second->activeAreaPx.width;
        return a.second->activeAreaPx.height > b.second->activeAreaPx.height;
      });
      // A new manufacturer node starts whenever the name differs from that of the last camera
      // kept, so cameras of one manufacturer share a node only if they follow each other in the
      // map.
      if (!maker || maker->text != camera.manufacturer) {
        maker = std::make_shared<TreeWidget::Node>(camera.manufacturer);
        maker->expandable = true;
        maker->expanded = filtering;
        maker->selectable = false;
        makers.push_back(maker);
      }
      auto model = std::make_shared<TreeWidget::Node>(camera.model);
      model->expandable = true;
      model->expanded = filtering;
      model->selectable = false;
      for (const auto& [modeName, mode] : modes) {
        auto leaf = std::make_shared<TreeWidget::Node>(modeName);
        model->children.push_back(leaf);
        // The entry holds names rather than pointers into the database, so it is resolved anew at
        // each selection.
        nodeInfo[leaf] = {name, camera.manufacturer, camera.model, modeName};
      }
      nodeInfo[model] = {name, camera.manufacturer, camera.model, {}};
      maker->children.push_back(model);
    }
    if (makers.empty()) continue;
    // A database without a name gets no folder: its manufacturers sit at the top level, and with
    // no entry in databaseNodes it has no source panel or update button.
    if (name.empty()) {
      top.insert(top.end(), makers.begin(), makers.end());
      continue;
    }
    auto folder = std::make_shared<TreeWidget::Node>(name);
    folder->expandable = true;
    folder->expanded = true;
    folder->children = std::move(makers);
    databaseNodes[folder] = name;
    top.push_back(folder);
  }
  tree->roots = std::move(top);
  tree->RebuildRows();
  // The nodes are new: no row is current, so the keys and the current-row frame start from nothing.
  tree->current = -1;
}

void CameraDBBrowser::SetFilter(const std::string& text) {
  tree->emptyText = T(text.empty() ? "No cameras in database" : "No matching cameras");
  RebuildTree(text);
  // The old selection went with the old nodes, so the table is emptied and OK is disabled until a
  // mode is picked again.
  ShowSelection({});
  tree->Invalidate();
}

// Drops the candidate first, so that a selection without a usable mode cannot leave an earlier one
// to be accepted. A single database node brings up the source panel; otherwise the first node
// alone decides what the table shows.
void CameraDBBrowser::ShowSelection(const TreeWidget::Nodes& nodes) {
  candidate = {};
  okButton->SetEnabled(false);
  const scene::CameraDBManager& manager = scene::CameraDBManager::Instance();
  if (nodes.size() == 1) {
    // The lookup in the manager guards ShowDatabase, which uses the database without a test of its
    // own.
    if (const auto found = databaseNodes.find(nodes[0]);
        found != databaseNodes.end() && manager.FindDatabase(found->second)) {
      ShowDatabase(found->second);
      return;
    }
  }
  std::array<std::string, 8> values;
  if (!nodes.empty()) {
    if (const auto found = nodeInfo.find(nodes[0]); found != nodeInfo.end()) {
      const CameraNodeInfo& info = found->second;
      const scene::CameraDB* database = manager.FindDatabase(info.source);
      if (const scene::CameraDBCamera* camera =
              database ? database->FindCamera(info.manufacturer, info.model) : nullptr) {
        values[0] = camera->manufacturer;
        values[1] = camera->model;
        values[2] = FormatPixelSize(camera->sensorPx.width, camera->sensorPx.height);
        values[3] = FormatMillimetreSize(camera->sensorMm.width, camera->sensorMm.height);
        // A model's node has an empty mode, so its first four rows are filled and the rest stay
        // blank.
        if (const auto mode = camera->modes.find(info.mode); !info.mode.empty() && mode != camera->modes.end()) {
          const scene::SizeMm area = camera->ActiveAreaMm(mode->second);
          values[4] = mode->first;
          values[5] = FormatPixelSize(mode->second.activeAreaPx.width, mode->second.activeAreaPx.height);
          values[6] = FormatMillimetreSize(area.width, area.height);
          values[7] = FormatSqueeze(mode->second.squeeze);
          // A mode without a positive area in millimetres can be viewed but not accepted, since
          // the selection is handed back in millimetres.
          if (area.width > 0 && area.height > 0) {
            candidate = {area.width, area.height, mode->second.squeeze};
            okButton->SetEnabled(true);
          }
        }
      }
    }
  }
  table->SetRows(MakeCameraTableRows(values));
  sourceInfo->SetVisible(false);
  table->SetVisible(true);
  table->Invalidate();
}

void CameraDBBrowser::ShowDatabase(const std::string& name) {
  const scene::CameraDB* database = scene::CameraDBManager::Instance().FindDatabase(name);
  table->SetVisible(false);
  sourceInfo->nameLabel->SetText(T("Database name: ") + name);
  sourceInfo->infoLabel->SetVisible(!database->infoLink.empty());
  if (!database->infoLink.empty())
    sourceInfo->infoLabel->SetText(T("For more information visit: ") + database->infoLink);
  sourceInfo->locationLabel->SetText(T("File location: ") + database->path);
  sourceInfo->updateButton->SetVisible(database->updater && database->updater->IsUpdateAvailable());
  // The panel takes the table's place.
  sourceInfo->SetBounds(table->Bounds());
  sourceInfo->SetVisible(true);
  if (sourceInfo->layout) sourceInfo->layout->Layout();
  sourceInfo->Invalidate();
}

// Without a usable candidate the result stays empty, and the caller gets no selection, just as
// after Cancel.
void CameraDBBrowser::Accept() {
  if (candidate.width > 0 && candidate.height > 0) result = candidate;
  Close();
}

// The event's press point lies in the gutter, so the pointer less it is the screen x of the gutter's left edge.
void CameraDBBrowser::GutterDragged(const MouseEvent& event) {
  const int x = event.screenPos.x - event.pressPos.x;
  const int left = tree->ScreenRect().left;
  if (x <= left) return;
  // With a unit of 10, a client width of 360, margins of 10 and a gutter of 5, the limit is 360 -
  // 10 - 10 - 80 - 5 = 255. A drag to 300 then gives 255, and one to 40 gives the minimum of 60.
  const int limit =
      ClientRect().Width() - layout->margins.left - layout->margins.right - table->minSize.x - gutter->Width();
  const int width = std::max(6 * Unit(), std::min(x - left, limit));
  tree->SetFixedWidth(width);
  // The gutter is placed beside the filter, so the filter must take the tree's new width for the
  // gutter and the table to move.
  filter->SetFixedWidth(width);
  layout->Layout();
}

void CameraDBBrowser::UpdateFromRemote() {
  const auto found = tree->current >= 0 && tree->current < int(tree->rows.size())
                         ? databaseNodes.find(tree->rows[size_t(tree->current)])
                         : databaseNodes.end();
  if (found == databaseNodes.end()) return;
  // A copy, because RebuildTree below clears the map entry it came from, and the name is needed
  // afterwards to find the row again.
  const std::string name = found->second;
  scene::CameraDBManager& manager = scene::CameraDBManager::Instance();
  const scene::CameraDB* database = manager.FindDatabase(name);
  if (!database || !database->updater) return;
  std::string question =
      T("A newer version of the %s camera database is available. Would you like Moravelle to use that instead of the "
        "installed version?");
  // The marker is replaced by hand, so a translation that lacks it still names the database, at
  // the end in brackets.
  if (const size_t at = question.find("%s"); at != std::string::npos)
    question.replace(at, 2, name);
  else
    question += " (" + name + ")";
  Message ask;
  ask.SetTitle(T("Update camera database"));
  ask.text = question;
  ask.captions = {T("Update"), T("Cancel")};
  if (ask.Exec() != 0) return;
  std::string message;
  if (database->updater->Update(message)) {
    // The manager must reload before the tree is rebuilt from it. The rebuilt tree has new nodes,
    // so the updated database is found again by name and its row selected.
    manager.Reload();
    RebuildTree({});
    tree->Invalidate();
    for (size_t row = 0; row < tree->rows.size(); ++row) {
      if (const auto entry = databaseNodes.find(tree->rows[row]);
          entry != databaseNodes.end() && entry->second == name) {
        tree->SelectSingle(int(row));
        break;
      }
    }
  } else {
    Message failed;
    failed.SetTitle(T("Update camera database"));
    failed.text = message;
    failed.captions = {T("OK")};
    failed.Exec();
  }
  ShowSelection(tree->SelectedNodes());
}

LRESULT CameraDBBrowser::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A WM_COMMAND with wParam 0 and a non-zero lParam is taken as the updater's announcement, with
  // lParam pointing to the database; everything else goes to the base class.
  if (message != WM_COMMAND || wParam != 0 || lParam == 0) return ModalWindow::WindowProc(message, wParam, lParam);
  const auto* database = reinterpret_cast<const scene::CameraDB*>(lParam);
  for (const auto& [node, name] : databaseNodes) {
    if (name != database->sourceName) continue;
    // Marks the database that has an update, in the node and in its row: with the cell of the icon given, or else
    // with a yellow folder.
    if (updateIcon && updateIconRect) {
      Bitmap cell = *updateIcon;
      cell.area = *updateIconRect;
      node->icon = std::make_shared<BitmapIconRenderer>(cell);
    } else {
      const Color fill{220 / 255.0f, 180 / 255.0f, 20 / 255.0f, 1};
      node->icon = std::make_shared<FolderIconRenderer>(
          fill, FolderIconRenderer::OutlineFor(fill, ThemeColor(UiColor::UIBackground)));
    }
    for (size_t row = 0; row < tree->rows.size(); ++row)
      if (tree->rows[row] == node && row < tree->items.size()) tree->items[row].icon = node->icon;
    // ShowDatabase decided the button's visibility when the database was selected, so an
    // announcement that comes later must turn it on here.
    if (tree->current >= 0 && size_t(tree->current) < tree->rows.size() && tree->rows[size_t(tree->current)] == node)
      sourceInfo->updateButton->SetVisible(true);
    tree->Invalidate();
    break;
  }
  return 0;
}

// The browser lives for this call alone and keeps both icon pointers, so they must stay valid
// until it returns.
std::optional<CameraDBSelection> BrowseCameraDatabase(const Bitmap* updateIcon, const MvRect* updateIconRect) {
  CameraDBBrowser browser(updateIcon, updateIconRect);
  browser.CenterOnDisplay();
  browser.Exec();
  return browser.result;
}

void ApplyCameraSelection(MrvI& scene, int shot, const CameraDBSelection& selection) {
  Db(scene).Put(double(selection.width), SHOT, shot, SHOT_PLATEW);
  Db(scene).Put(selection.squeeze, SHOT, shot, SHOT_SQEZ);
  // An area of 36 x 24 with a squeeze of 2 gives 36 / 24 * 2 = 3. A height of 0 counts as an
  // unsqueezed aspect of 1, which avoids the division.
  const double aspect =
      selection.height > 0 ? double(selection.width) / selection.height * selection.squeeze : 1 * selection.squeeze;
  Db(scene).Put(aspect, SHOT, shot, SHOT_REFASP);
  UpdatePrepAspect(scene, shot);
}
