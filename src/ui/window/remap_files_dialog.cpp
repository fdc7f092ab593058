// "Locate Missing Files": one row for each file that a project names and that isn't there.

#include "ui/window/remap_files_dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/base/file_search.h"
#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/base/signaller.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/window.h"
#include "scene/project/file_references.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/layout/grid_layout.h"
#include "widgets/paint/bitmap.h"
#include "widgets/paint/font.h"
#include "widgets/paint/painter.h"
#include "widgets/timer.h"

namespace {

// A missing file's path is drawn in orange.
constexpr Color kMissingText{1.0f, 0.4f, 0.0f, 1.0f};
constexpr char kSearchTip[] = "Search the project folder and all subfolders for missing files";

// The dialog's texts, for translators in the order the dialog shows them.
const TipTable kRemapTexts{"Locate Missing Files",
                           "Browse",
                           "Look for this file yourself",
                           "File",
                           "All files",
                           "OK",
                           "Cancel",
                           "This file still cannot be found",
                           "Project Folder",
                           "Find Missing",
                           kSearchTip,
                           "Stop",
                           "Stop the search",
                           "Folders searched:",
                           "Files found:",
                           "Missing:"};

/// One of the dialog's texts in the interface language.
std::string Text(std::string_view english) { return kRemapTexts.Lookup(english); }

/// A tooltip of the dialog's: the text in the interface language, with the English one as its detail.
void SetTip(Widget& widget, std::string_view english) { widget.SetToolTip(Text(english), english); }

/// The file's own kind first, by its extension; a frame number is no extension.
std::vector<FileFilter> BrowseFilters(const std::string& storedPath) {
  std::string extension = GetExtension(storedPath, true);
  const bool frameNumber = extension.size() >= 2 && std::all_of(extension.begin() + 1, extension.end(), [](char c) {
                             return std::isdigit(static_cast<unsigned char>(c));
                           });
  if (frameNumber) extension.clear();
  return {{extension + " " + Text("File"), "*" + extension}, {Text("All files"), "*.*"}};
}

/// Whether the user's text names the stored path, spelt perhaps another way ("a//b.mov", "./a/b.mov").
bool SamePath(const std::string& text, const std::string& stored) {
  return std::filesystem::path(text).lexically_normal() == std::filesystem::path(stored).lexically_normal();
}

/// The warning beside a file still missing: the 32-pixel picture from twice the normal scale when there is one, else
/// the 16-pixel one. Each is read once, and kept: the platform's bitmaps must outlive the display.
const Bitmap& WarningTriangle(double scale) {
  static Bitmap *normal = new Bitmap, *large = new Bitmap;
  const auto load = [](Bitmap& picture, const char* name) -> const Bitmap& {
    if (!picture) picture = Bitmap(std::string(name));
    return picture;
  };
  if (scale >= 2.0 && load(*large, "WarningTriangle32")) return *large;
  return load(*normal, "WarningTriangle");
}

/// One missing file: its status icon, its path and its Browse button. The widgets are the dialog's.
class RemapFileRow : public Signaller {
 public:
  /// Emitted when the file turns from missing to found or back.
  static void FoundChanged() {}

  RemapFileRow(ModalWindow& dialog, RemapRequest& request, GridLayout& grid, int gridRow)
      : dialog_(dialog), request_(request) {
    status_ = dialog.Add<ImageView>();
    const int side = std::min(dialog.Unit(), int(WarningTriangle(dialog.scale).area.Height()));
    status_->minSize = status_->maxSize = {side, side};
    path_ = dialog.Add<Editor>();
    path_->SetText(request.path);
    path_->SetAlignment(TextAlign::Right);
    path_->SetToolTip(request.label);
    browse_ = dialog.Add<PushButton>(Text("Browse"));
    SetTip(*browse_, "Look for this file yourself");
    browse_->OnClick([this] { Browse(); });
    Connect(path_, &Editor::EditingFinished, [this](const std::string&) { Update(); });
    grid.AddWidget(status_, gridRow, 0, 1, 1, GridLayout::AlignLeft | GridLayout::AlignVCenter);
    grid.AddWidget(path_, gridRow, 1);
    grid.AddWidget(browse_, gridRow, 2);
  }

  void Update() {
    const std::string text = path_->GetText();
    const bool found = !text.empty() && FileExists(text);
    status_->image = found ? Bitmap() : WarningTriangle(dialog_.scale);
    if (found)
      status_->SetToolTip("");
    else
      SetTip(*status_, "This file still cannot be found");
    status_->Invalidate();
    path_->SetTextColor(found ? Color::Unset() : kMissingText);
    if (found == found_) return;
    found_ = found;
    Emit(&RemapFileRow::FoundChanged);
  }

  void Browse() {
    std::string path = path_->GetText();
    if (path.empty()) path = request_.path;
    const std::string title = request_.label + " : " + FileNameOf(request_.path);
    // A failing file dialog leaves the row as it was.
    try {
      if (!ChooseFileName(false, path, BrowseFilters(request_.path), title, dialog_.window)) return;
    } catch (...) {
      return;
    }
    path_->SetText(path);
    Update();
  }

  /// The user's path when it names another file than the stored one, else empty. A path still missing goes back too:
  /// the caller decides what to make of it.
  std::string NewPath() const {
    const std::string text = path_->GetText();
    return !text.empty() && !SamePath(text, request_.path) ? text : std::string();
  }

  void SetEnabled(bool enabled) {
    path_->SetEnabled(enabled);
    browse_->SetEnabled(enabled);
  }
  /// Takes the search's find.
  void SetPath(const std::string& path) {
    path_->SetText(path);
    Update();
  }

  bool Found() const { return found_; }
  PushButton* BrowseButton() const { return browse_; }

 private:
  ModalWindow& dialog_;
  RemapRequest& request_;
  Editor* path_ = nullptr;
  PushButton* browse_ = nullptr;
  ImageView* status_ = nullptr;
  bool found_ = false;
};

class RemapFilesDialog : public ModalWindow {
 public:
  RemapFilesDialog(std::vector<RemapRequest>& files, const std::string& projectFolder)
      : ModalWindow(Text("Locate Missing Files")), files_(files), folder_(projectFolder) {
    // Room for the folder, counter and separator rows and one row a file, before the layout knows better.
    const int fileCount = int(files_.size()), unit = Unit(), rowHeight = unit + unit / 2;
    minSize = {20 * unit, uint16_t((fileCount + 3) * rowHeight + 4 * (unit / 2) + 2)};
    Resize({36 * unit, minSize.y});
    auto* grid = InstallGridLayout(this);
    grid->SetColumnStretch(1, 1);
    folderEditor_ = Add<Editor>();
    folderEditor_->SetText(folder_);
    folderEditor_->SetReadOnly(true);
    folderEditor_->SetAlignment(TextAlign::Right);
    SetTip(*folderEditor_, "Project Folder");
    searchButton_ = Add<PushButton>(Text("Find Missing"));
    SetTip(*searchButton_, kSearchTip);
    searchButton_->OnClick([this] { FindMissing(); });
    grid->AddWidget(folderEditor_, 0, 1);
    grid->AddWidget(searchButton_, 0, 2);

    GridLayout* counters = grid->AddGrid(1, 1);
    foldersSearched_ = AddCounter(*counters, "Folders searched:", 0);
    filesFound_ = AddCounter(*counters, "Files found:", 3);
    stillMissing_ = AddCounter(*counters, "Missing:", 6);
    counters->SetColumnStretch(2, 1);
    counters->SetColumnStretch(5, 1);
    grid->AddWidget(Add<Separator>(), 2, 0, 1, 3);

    for (size_t index = 0; index < files_.size(); ++index) {
      auto row = std::make_unique<RemapFileRow>(*this, files_[index], *grid, int(index) + 3);
      Connect(row.get(), &RemapFileRow::FoundChanged, [this] { UpdateCounts(); });
      row->Update();
      rows_.push_back(std::move(row));
    }
    AddButtonRows(*grid, fileCount + 3);
    foldersSearched_->SetText("0");
    UpdateCounts();
    FitToLayout(*grid);
  }

  // While a search runs, Escape and the close box stop it and keep the dialog open.
  void Close() override {
    if (Searching()) return StopSearch();
    ModalWindow::Close();
  }

  void Accept() override {
    if (Searching()) return StopSearch();
    for (size_t index = 0; index < files_.size(); ++index) files_[index].replacement = rows_[index]->NewPath();
    ModalWindow::Accept();
  }

 private:
  bool Searching() const { return search_ && !search_->Done(); }

  /// An empty row at `stretchRow` takes any extra height; below it a separator, then OK and Cancel.
  void AddButtonRows(GridLayout& grid, int stretchRow) {
    grid.SetRowStretch(stretchRow, 1);
    grid.AddWidget(Add<Separator>(), stretchRow + 1, 0, 1, 3);
    auto* ok = Add<DialogButton>(Text("OK"));
    ok->isDefault = true;
    defaultButton = ok->OnClick([this] { Accept(); });
    PushButton* cancel = Add<DialogButton>(Text("Cancel"))->OnClick([this] { Close(); });
    grid.AddWidget(ok, stretchRow + 2, 1, 1, 1, GridLayout::AlignRight);
    grid.AddWidget(cancel, stretchRow + 2, 2);
    std::vector<Widget*> buttons = {ok, cancel, searchButton_};
    for (const auto& row : rows_) buttons.push_back(row->BrowseButton());
    Widget::EqualizeWidths(buttons);
    grid.Layout();
  }

  /// The layout's height, never less, and at least its width; centred on the display.
  void FitToLayout(GridLayout& grid) {
    const IPoint hint = grid.SizeHint();
    minSize = {std::max(minSize.x, hint.x), hint.y};
    Resize({Width(), hint.y});
    CenterOnDisplay();
  }

  Editor* AddCounter(GridLayout& grid, const char* label, int column) {
    grid.AddWidget(Add<Label>(Text(label)), 0, column, 1, 1, GridLayout::AlignVCenter);
    auto* count = Add<Editor>();
    count->SetReadOnly(true);
    count->SetAlignment(TextAlign::Right);
    count->minSize = {TextMeasurer(Font(), window).Width("999999") + Unit(), 0};
    grid.AddWidget(count, 0, column + 1);
    return count;
  }

  void UpdateCounts() {
    const int found = int(std::ranges::count_if(rows_, [](const auto& row) { return row->Found(); }));
    SetCounts(found, int(rows_.size()) - found);
  }

  void SetCounts(int found, int missing) {
    filesFound_->SetText(std::to_string(found));
    stillMissing_->SetText(std::to_string(missing));
  }

  /// The search runs on a thread of its own, so that a large folder keeps the dialog answering and can be stopped.
  void FindMissing() {
    if (Searching()) return StopSearch();
    std::vector<std::string> names;
    for (size_t index = 0; index < rows_.size(); ++index)
      names.push_back(rows_[index]->Found() ? std::string() : FileNameOf(files_[index].path));
    SetSearching(true);
    search_ = std::make_unique<FileSearch>(folder_, std::move(names));
    ShowProgress();
    poll_ = std::make_unique<Timer>(window, [this] { PollSearch(); });
    poll_->Start(kPollMilliseconds);
  }

  /// The search ends at its next folder; the button waits for the poll that sees it end.
  void StopSearch() {
    search_->Stop();
    searchButton_->SetEnabled(false);
  }

  void ShowProgress() {
    const int toFind = search_->ToFind(), found = search_->Found();
    foldersSearched_->SetText(std::to_string(search_->FoldersVisited()));
    filesFound_->SetText(std::to_string(int(rows_.size()) - toFind + found));
    stillMissing_->SetText(std::to_string(toFind - found));
  }

  void PollSearch() {
    if (!search_) return;
    if (!search_->Done()) return ShowProgress();
    poll_->Stop();
    const std::vector<std::string>& results = search_->Results();
    for (size_t index = 0; index < results.size() && index < rows_.size(); ++index) {
      if (rows_[index]->Found() || results[index].empty()) continue;
      rows_[index]->SetPath(results[index]);
    }
    foldersSearched_->SetText(std::to_string(search_->FoldersVisited()));
    UpdateCounts();
    search_.reset();
    SetSearching(false);
  }

  void SetSearching(bool searching) {
    for (const auto& row : rows_) row->SetEnabled(!searching);
    for (PushButton* button : DialogButtons()) button->SetEnabled(!searching);
    folderEditor_->SetEnabled(!searching);
    searchButton_->SetEnabled(true);
    searchButton_->SetText(Text(searching ? "Stop" : "Find Missing"));
    SetTip(*searchButton_, searching ? "Stop the search" : kSearchTip);
  }

  /// OK and Cancel.
  std::vector<PushButton*> DialogButtons() {
    std::vector<PushButton*> buttons;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      if (DialogButton* button = Widget::Find<DialogButton>(child)) buttons.push_back(button);
    return buttons;
  }

  static constexpr int kPollMilliseconds = 100;
  std::vector<RemapRequest>& files_;
  std::string folder_;
  Editor* folderEditor_ = nullptr;
  PushButton* searchButton_ = nullptr;
  Editor *foldersSearched_ = nullptr, *filesFound_ = nullptr, *stillMissing_ = nullptr;
  std::vector<std::unique_ptr<RemapFileRow>> rows_;
  std::unique_ptr<FileSearch> search_;
  std::unique_ptr<Timer> poll_;
};

}  // namespace

std::string ProjectFolder(const std::string& projectPath) {
  const std::string folder = FolderOf(projectPath);
  return folder.empty() ? std::string(".") : folder;
}

bool RunRemapFilesDialog(std::vector<RemapRequest>& files, const std::string& projectFolder) {
  if (files.empty()) return true;
  RemapFilesDialog dialog(files, projectFolder);
  dialog.deleteWithWindow = false;
  dialog.Exec();
  return dialog.accepted;
}
