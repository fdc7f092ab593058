#include "ui/window/key_manager.h"

#include <strings.h>

#include "core/platform/common_dialogs.h"
#include "core/platform/input.h"
#include "ui/window/key_map.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/layout/grid_layout.h"
#include "widgets/lists/lister.h"

namespace {

/// Waits for one key, with its modifiers.
class KeyAssignmentPanel : public ModalWindow {
 public:
  explicit KeyAssignmentPanel(const std::string& action) : ModalWindow("Add a new key assignment") {
    auto* grid = InstallGridLayout(this);
    grid->AddRow({Add<Label>(action)});
    prompt_ = Add<Label>("Please press a key");
    grid->AddRow({prompt_});
    auto* cancel = Add<PushButton>("Cancel");
    cancel->SetFocusOnClick(false);
    cancel->OnClick([this] { Close(); });
    grid->AddButtons({cancel});
  }

  void KeyPressEvent(KeyEvent& event) override {
    event.accepted = true;
    if (event.key == VK_SHIFT || event.key == VK_CONTROL || event.key == VK_MENU) return;
    if (event.key == VK_CAPITAL) return prompt_->SetText("The CapsLock key cannot be assigned");
    if (event.key == VK_RETURN) return prompt_->SetText("The ENTER key cannot be assigned");
    if (event.key == VK_ESCAPE) return Close();
    key = event.key | (event.Shift() ? kKeyShift : 0) | (event.Control() ? kKeyCtl : 0) | (event.Alt() ? kKeyCmd : 0);
    Accept();
  }

  int key = 0;

 private:
  Label* prompt_ = nullptr;
};

class KeyManagementPanel : public ModalWindow {
 public:
  KeyManagementPanel() : ModalWindow("Keyboard Manager"), map_(KeyboardMap::Instance()) {
    auto* grid = InstallGridLayout(this);
    search_ = Add<Editor>();
    Connect(search_, &Editor::TextEdited, [this](const std::string&) { Fill(); });
    grid->AddField("Search", search_);
    list_ = Add<Lister>();
    list_->SetFixedSize({Unit() * 24, Unit() * 18});
    list_->SetToolTip("Double-click an action to assign a key.");
    Connect(list_, &Lister::DoubleClicked, [this](int) { Assign(); });
    grid->AddRow({list_}, 1);
    auto* assign = Add<PushButton>("Add key assignment...");
    assign->SetToolTip("Add a new key assignment");
    assign->OnClick([this] { Assign(); });
    auto* remove = Add<PushButton>("Remove key assignment");
    remove->OnClick([this] { Remove(); });
    auto* factory = Add<PushButton>("Reset");
    factory->SetToolTip("Reset the assignments back to factory settings");
    factory->OnClick([this] {
      if (MessageBox(window, "Would you like to revert to the factory key assignments?", "Moravelle",
                     MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
      map_.ResetToFactory();
      Fill();
    });
    auto* listing = Add<PushButton>("Listing");
    listing->SetToolTip("Generate a printable list of key assignments");
    listing->OnClick([this] { map_.WriteListing(window); });
    grid->AddRow({assign, remove, factory, listing});
    AddOkCancel();
    saved_ = map_.bindings;
    Fill();
  }

  void Close() override {
    if (!accepted) map_.bindings = saved_;
    ModalWindow::Close();
  }
  void Accept() override {
    accepted = true;
    map_.Save();
    ModalWindow::Accept();
  }

 private:
  void Fill() {
    const std::string search = search_->GetText();
    std::vector<Lister::Item> items;
    shown_.clear();
    for (const KeyAction& action : ActionTable()) {
      if (!search.empty() && !strcasestr(action.name.c_str(), search.c_str())) continue;
      const int key = GetShortcutKey(action.id, action.context);
      Lister::Item item(action.name);
      item.detail = key > 0 ? KeyboardMap::KeyName(key) : "";
      if (key > 0) item.text += "    [" + item.detail + "]";
      items.push_back(std::move(item));
      shown_.push_back(&action);
    }
    if (items.empty()) items.emplace_back("No matching actions");
    list_->SetItemRecords(std::move(items), 0);
  }

  const KeyAction* Current() const {
    const int row = list_->CurrentEntry();
    return row >= 0 && row < int(shown_.size()) ? shown_[size_t(row)] : nullptr;
  }

  void Assign() {
    const KeyAction* action = Current();
    if (!action) return;
    KeyAssignmentPanel panel(action->name);
    panel.deleteWithWindow = false;
    panel.Exec();
    if (!panel.accepted || panel.key == 0) return;
    if (const KeyAction* holder = map_.ActionOf(panel.key, action->context); holder && holder != action) {
      const std::string question = "Already assigned to " + holder->name + ". Replace existing key assignment?";
      if (MessageBox(window, question, "Moravelle", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    }
    map_.AssignKey(panel.key, action->name);
    Fill();
  }

  void Remove() {
    const KeyAction* action = Current();
    if (!action) return;
    std::erase_if(map_.bindings, [action](const KeyBinding& binding) {
      return binding.action == action->name && binding.context == action->context;
    });
    Fill();
  }

  KeyboardMap& map_;
  Editor* search_ = nullptr;
  Lister* list_ = nullptr;
  std::vector<const KeyAction*> shown_;
  std::vector<KeyBinding> saved_;
};

}  // namespace

void RunKeyManager(HWND) {
  KeyManagementPanel panel;
  panel.deleteWithWindow = false;
  panel.Exec();
}
