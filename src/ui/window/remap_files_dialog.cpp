// "Locate Missing Files": one row for each file that a project names and that isn't there.

#include "ui/window/remap_files_dialog.h"

#include <memory>

#include "core/base/file_search.h"
#include "core/base/files.h"
#include "scene/project/file_references.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/layout/grid_layout.h"
#include "widgets/paint/painter.h"
#include "widgets/timer.h"

namespace {

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

class RemapFilesDialog : public ModalWindow {
 public:
  RemapFilesDialog(std::vector<MissingFile>& files, const std::string& projectPath)
      : ModalWindow("Locate Missing Files"), files_(files), folder_(FolderOf(projectPath)) {
    auto* grid = InstallGridLayout(this);
    grid->SetColumnStretch(1, 1);
    auto* folder = Add<Label>(folder_);
    folder->SetToolTip("Project Folder");
    searchButton_ = Add<PushButton>("Find Missing");
    searchButton_->SetToolTip("Search the project folder and all subfolders");
    searchButton_->OnClick([this] { FindMissing(); });
    grid->AddWidget(Add<Label>("Project folder:"), 0, 0);
    grid->AddWidget(folder, 0, 1);
    grid->AddWidget(searchButton_, 0, 2);
    for (size_t index = 0; index < files_.size(); ++index) {
      Row row;
      row.status = Add<Label>("");
      row.path = Add<Editor>();
      row.path->SetText(files_[index].path);
      row.path->SetToolTip(files_[index].label);
      row.browse = Add<PushButton>("Browse");
      row.browse->SetToolTip("Look for this file yourself");
      row.browse->OnClick([this, index] { Browse(index); });
      Connect(row.path, &Editor::TextEdited, [this, index](const std::string&) { Update(index); });
      const int gridRow = int(index) + 1;
      grid->AddWidget(row.status, gridRow, 0);
      grid->AddWidget(row.path, gridRow, 1);
      grid->AddWidget(row.browse, gridRow, 2);
      rows_.push_back(row);
      Update(index);
    }
    AddOkCancel();
    SetWidth(Unit() * 32);
  }

  // While a search runs, OK, Cancel, Escape and the close box stop it and keep the dialog open.
  void Close() override {
    if (search_ && !search_->Done()) return StopSearch();
    ModalWindow::Close();
  }

  void Accept() override {
    if (search_ && !search_->Done()) return StopSearch();
    for (size_t index = 0; index < files_.size(); ++index) {
      const std::string text = rows_[index].path->GetText();
      if (!text.empty() && text != files_[index].path && FileExists(text)) files_[index].replacement = text;
    }
    ModalWindow::Accept();
  }

 private:
  struct Row {
    Label* status = nullptr;
    Editor* path = nullptr;
    PushButton* browse = nullptr;
  };

  void Update(size_t index) {
    const std::string text = rows_[index].path->GetText();
    const bool found = !text.empty() && FileExists(text);
    rows_[index].status->SetText(found ? "Found" : "Missing");
    rows_[index].status->SetToolTip(found ? "" : "This file still cannot be found");
    rows_[index].path->SetTextColor(found ? Color::Unset() : ThemeColor(UiColor::TimebarBad));
  }

  void Browse(size_t index) {
    std::string path = rows_[index].path->GetText();
    if (path.empty()) path = files_[index].path;
    if (!ChooseFileName(false, path, {}, files_[index].label + " : " + FileNameOf(files_[index].path), window)) return;
    rows_[index].path->SetText(path);
    Update(index);
  }

  /// The search runs on a thread of its own, so that a large folder keeps the dialog answering and can be stopped.
  void FindMissing() {
    if (search_ && !search_->Done()) return StopSearch();
    std::vector<std::string> names;
    for (size_t index = 0; index < files_.size(); ++index) {
      const std::string text = rows_[index].path->GetText();
      names.push_back(!text.empty() && FileExists(text) ? std::string() : FileNameOf(files_[index].path));
    }
    SetSearching(true);
    search_ = std::make_unique<FileSearch>(folder_, std::move(names));
    poll_ = std::make_unique<Timer>(window, [this] { PollSearch(); });
    poll_->Start(kPollMilliseconds);
  }

  /// The search ends at its next folder; the button waits for the poll that sees it end.
  void StopSearch() {
    search_->Stop();
    searchButton_->SetEnabled(false);
  }

  void PollSearch() {
    if (!search_ || !search_->Done()) return;
    poll_->Stop();
    const std::vector<std::string>& results = search_->Results();
    for (size_t index = 0; index < results.size() && index < rows_.size(); ++index) {
      if (results[index].empty()) continue;
      rows_[index].path->SetText(results[index]);
      Update(index);
    }
    search_.reset();
    SetSearching(false);
  }

  void SetSearching(bool searching) {
    for (Row& row : rows_) {
      row.path->SetEnabled(!searching);
      row.browse->SetEnabled(!searching);
    }
    searchButton_->SetEnabled(true);
    searchButton_->SetText(searching ? "Stop" : "Find Missing");
    searchButton_->SetToolTip(searching ? "Stop the search" : "Search the project folder and all subfolders");
  }

  static constexpr int kPollMilliseconds = 100;
  std::vector<MissingFile>& files_;
  std::string folder_;
  PushButton* searchButton_ = nullptr;
  std::vector<Row> rows_;
  std::unique_ptr<FileSearch> search_;
  std::unique_ptr<Timer> poll_;
};

}  // namespace

bool RunRemapFilesDialog(std::vector<MissingFile>& files, const std::string& projectPath) {
  if (files.empty()) return true;
  RemapFilesDialog dialog(files, projectPath);
  dialog.deleteWithWindow = false;
  dialog.Exec();
  return dialog.accepted;
}
