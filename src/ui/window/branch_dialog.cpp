#include "ui/window/branch_dialog.h"

#include <optional>

#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/language/window_texts.h"
#include "core/platform/common_dialogs.h"
#include "core/prefs/interface_language.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/dialogs/prompt_for_text.h"
#include "widgets/layout/grid_layout.h"
#include "widgets/lists/lister.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// The dialog's number, by which its place is kept and the command listener hears of it.
constexpr int kBranchDialogId = 237;
constexpr int kBranchListId = 2311, kToLeafId = 2312;

constexpr char kDeleteQuestion[] =
    "Delete the selected branch? You won't be able to redo into it later. This operation cannot be undone.";
constexpr char kCurrentRefusal[] =
    "You can't delete the *current* branch. If you really want to do that, switch to a different branch, then delete "
    "this one.";
const TipTable kBranchTexts{kDeleteQuestion, kCurrentRefusal};

/// The title and the labelled controls, in English, named for a language file as a template dialog's are.
DialogTexts EnglishTexts() {
  return {kBranchDialogId,
          "Select Branch to Redo",
          {{"Butt", IDOK, "OK"}, {"Chekr", kToLeafId, "To leaf without questions"}}};
}

/// The same in the interface language, when one is loaded for dialogs.
DialogTexts ShownTexts() {
  DialogTexts texts = EnglishTexts();
  TranslateDialogTexts(texts);
  return texts;
}

class BranchDialog : public ModalWindow {
 public:
  BranchDialog(BranchPoint& point, bool toLeaf, const DialogTexts& texts = ShownTexts())
      : ModalWindow(texts.title, GetDialogParent()), point_(point) {
    SetControlId(kBranchDialogId);
    auto* grid = InstallGridLayout(this);
    grid->SetColumnStretch(0, 1);
    list_ = Add<Lister>();
    list_->SetControlId(kBranchListId);
    list_->SetFixedSize({Unit() * 22, Unit() * 7});
    // Every command is reported to the command listener as it starts and when it is done: the buttons' clicks by the
    // toolkit, the list's requests here.
    Connect(list_, &Lister::DoubleClicked, [this](int row) {
      const UIEventScope report(kBranchListId, window);
      Rename(row);
    });
    Connect(list_, &Lister::RequestDeletion, [this](int entry) {
      const UIEventScope report(kBranchListId, window);
      Delete(entry);
    });
    auto* ok = Add<PushButton>(texts.controls[0].text);
    ok->SetControlId(IDOK);
    ok->OnClick([this] { Accept(); });
    defaultButton = ok;
    toLeaf_ = Add<CheckBox>(texts.controls[1].text);
    toLeaf_->SetControlId(kToLeafId);
    toLeaf_->SetChecked(toLeaf);
    // The box keeps its own state, which Close reads; its listener has its clicks reported.
    toLeaf_->OnToggle([](bool) {});
    grid->AddWidget(list_, 0, 0);
    grid->AddWidget(ok, 0, 1, 1, 1, GridLayout::AlignTop);
    grid->AddWidget(toLeaf_, 1, 0);
    Fill(point_.BranchCount() + 1);
    RestorePlacement(kBranchDialogId, true);
  }

  /// OK, Escape and closing the window all take the selected entry; the last two are the dialog's cancel.
  void Close() override {
    std::optional<UIEventScope> cancel;
    if (!accepted) cancel.emplace(IDCANCEL, window);
    choice = {list_->CurrentEntry(), toLeaf_->IsChecked()};
    ModalWindow::Close();
  }

  BranchPoint::Choice choice;

 protected:
  /// A branch's tip lists many steps: it may grow to twice the list's width before it wraps.
  WidgetToolTip GetChildToolTip(Widget* child, IPoint pos) override {
    if (child == list_) {
      RECT frame{};
      GetWindowRect(list_->window, &frame);
      SetToolTipMaxWidth(list_->window, 2 * (frame.right - frame.left));
    }
    return ModalWindow::GetChildToolTip(child, pos);
  }

 private:
  void Fill(int selected) {
    std::vector<Lister::Item> items;
    const std::vector<std::string> entries = point_.Entries();
    for (int entry = 0; entry < int(entries.size()); ++entry) {
      Lister::Item item(entries[size_t(entry)]);
      item.tooltip = point_.EntryTooltip(entry);
      items.push_back(std::move(item));
    }
    list_->SetItemRecords(std::move(items), std::min(selected, int(entries.size()) - 1));
  }

  bool IsStoredBranch(int entry) const { return entry >= 0 && entry < point_.BranchCount(); }

  void Rename(int entry) {
    if (entry < 0 || entry >= list_->Count()) return;
    std::string name = point_.EntryName(entry);
    if (!PromptForText(name)) return;
    point_.RenameEntry(entry, name);
    Fill(entry);
  }

  void Delete(int entry) {
    if (entry < 0) return;
    if (!IsStoredBranch(entry)) {
      MessageBox(window, kBranchTexts.Lookup(kCurrentRefusal), "Moravelle", MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    if (MessageBox(window, kBranchTexts.Lookup(kDeleteQuestion), "Moravelle", MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    point_.DeleteBranch(entry);
    Fill(entry);
  }

  BranchPoint& point_;
  Lister* list_ = nullptr;
  CheckBox* toLeaf_ = nullptr;
};

}  // namespace

BranchPoint::Choice RunBranchDialog(BranchPoint& point, bool toLeaf) {
  BranchDialog dialog(point, toLeaf);
  dialog.deleteWithWindow = false;
  dialog.Exec();
  return dialog.choice;
}

void InstallBranchDialog() {
  GetUndoHooks().chooseBranch = RunBranchDialog;
  RegisterDialogTexts(EnglishTexts());
}
