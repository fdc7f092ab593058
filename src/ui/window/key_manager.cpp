/*
 * Shows the keyboard assignments by category in a modal window and lets the user change them.
 * Categories and table rows are built from the action table and the bindings of the shared
 * KeyboardMap, narrowed by the filter text, and are built again after an edit. Edits go straight
 * into that map: a small modal panel catches the new key, and a flag records that something
 * changed. OK saves the map if the flag is set, while Cancel or closing the window loads it again,
 * which drops the edits.
 */
#include "ui/window/key_manager.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include "core/language/language.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "ui/window/key_map.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/message.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/layout/containers.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/lists/lister.h"
#include "widgets/lists/table_widget.h"
#include "widgets/menus/popup_menu.h"
#include "widgets/toolkit_host.h"

namespace {

// Texts are looked up by their English wording, so a string passed to T has to match its entry
// here letter for letter, double spaces included.
const TipTable kTexts{"Keyboard Manager",
                      "No matching categories",
                      "Action",
                      "Key",
                      "No matching actions",
                      "Listing",
                      "Reset...",
                      "OK",
                      "Would you like to revert to the factory keyboard assignments?",
                      "Reset",
                      "Cancel",
                      "Change key assignment...",
                      "Add key assignment...",
                      "Remove key assignment",
                      "Generate a printable list of key assignments",
                      "Reset the assignments back to factory settings",
                      "Double-click an action to assign a key.  Highlight an action and press Delete to remove a key "
                      "assignment.",
                      "Solver output panel",
                      "VovedIzove",
                      "Axis Control",
                      "Replace existing key assignment",
                      "Add a new key assignment",
                      "Please press a key",
                      "Already assigned to",
                      "The ENTER key cannot be assigned",
                      "The CapsLock key cannot be assigned",
                      "Moravelle"};

std::string T(const char* english) { return kTexts.Lookup(english); }

constexpr int kVkEnter = 13, kVkCapsLock = 20;

bool ContainsNoCase(std::string_view text, std::string_view part) {
  // Needed for an empty text: std::search would return its end, which reads as no match, yet an
  // empty filter has to match everything.
  if (part.empty()) return true;
  return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
         }) != text.end();
}

std::string AfterLastSlash(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Three contexts take their name from the text table, the others from the context itself. The
// filter and the sorting work on this shown name.
std::string CategoryName(const KeyContext& context) {
  switch (context.id) {
    case kKeysAxisControl: return T("Axis Control");
    case kKeysTiles: return T("VovedIzove");
    case kKeysSolverOut: return T("Solver output panel");
    default: return context.name;
  }
}

void SortRows(std::vector<KeyManagementPanel::ActionInstance>& rows, int sortColumn) {
  if (sortColumn == 0) {
    std::sort(rows.begin(), rows.end(),
              [](const KeyManagementPanel::ActionInstance& a, const KeyManagementPanel::ActionInstance& b) {
                // Rows of one action with several keys share the name, so the key text decides
                // their order.
                return std::tie(a.displayName, a.keyText) < std::tie(b.displayName, b.keyText);
              });
    return;
  }
  std::sort(rows.begin(), rows.end(),
            [](const KeyManagementPanel::ActionInstance& a, const KeyManagementPanel::ActionInstance& b) {
              // Actions with a key come first, ordered by its text, so "F10" stands before "F2".
              // Those without one follow by name. Testing for emptiness first keeps the two groups
              // from being compared by different rules.
              if (a.keyText.empty() != b.keyText.empty()) return !a.keyText.empty();
              return a.keyText.empty() ? a.displayName < b.displayName : a.keyText < b.keyText;
            });
}

/// Removes the first binding with this key in the context.
void RemoveBinding(int key, int context) {
  auto& bindings = KeyboardMap::Instance().bindings;
  const auto found = std::find_if(bindings.begin(), bindings.end(),
                                  [&](const KeyBinding& b) { return b.key == key && b.context == context; });
  if (found != bindings.end()) bindings.erase(found);
}

// A click on it leaves the keyboard focus where it was, as on a push button set so.
void TakeNoFocusOnClick(Widget* child) {
  SetWindowLong(child->window, GWL_EXSTYLE, LONG(GetWindowLong(child->window, GWL_EXSTYLE) | WS_EX_NOACTIVATE));
}

}  // namespace

// Finds the action's name, builds the controls, then notes the keys taken in this context. An
// action that isn't in the table leaves the name empty, and the choice between replacing and
// adding is then not offered.
KeyAssignmentPanel::KeyAssignmentPanel(int action, int context) : action_(action), context_(context) {
  using enum RelativeLayout::Position;
  using enum RelativeLayout::Side;
  const int u = Unit();
  for (const KeyAction& entry : ActionTable())
    if (entry.id == action && entry.context == context) {
      actionName_ = entry.name;
      break;
    }
  ok_ = Add<PushButton>(T("OK"));
  // OK stays off until KeyPressEvent has seen a key that can be assigned.
  ok_->SetEnabled(false);
  auto* cancel = Add<PushButton>(T("Cancel"));
  auto* separator = Add<Separator>();
  auto* prompt = Add<Label>(T("Please press a key"));
  // It only shows the combination, read-only with no native edit: the keys themselves all come to the panel, so a
  // click on it, as on the choice, leaves the panel the focus.
  field_ = Add<Editor>();
  field_->SetReadOnly(true);
  TakeNoFocusOnClick(field_);
  FontSpec big = Font().With(FontSpec::kBold);
  big.size *= 2;
  field_->font = big;
  field_->SetAlignment(TextAlign::Center);
  field_->minSize.y = 2 * u;
  field_->SetHeight(2 * u);
  warning_ = Add<Label>("");
  warning_->SetAlignment(TextAlign::Center);
  warning_->textColor = Color{240 / 255.0f, 120 / 255.0f, 85 / 255.0f, 1};
  warning_->SetHeight(u + u / 2);

  RelativeLayout* layout = InstallRelativeLayout(this);
  layout->Append(prompt, Top);
  layout->AddRelativeTo(field_, Below, RelativeLayout::Align::Auto, -1, prompt, RelativeLayout::Stretch::Horizontal);
  layout->AddRelativeTo(warning_, Below, RelativeLayout::Align::Auto, 0, field_, RelativeLayout::Stretch::Horizontal);

  // The choice is offered only to an action that has a key already.
  int smallest = 0x100000;
  for (const KeyBinding& binding : KeyboardMap::Instance().bindings)
    if (!actionName_.empty() && binding.action == actionName_) smallest = std::min(smallest, binding.key);
  const bool choice = smallest != 0x100000 && smallest != 0;
  if (choice) {
    auto* replace = choices_.AddButton(Add<RadioButton>(T("Replace existing key assignment")));
    auto* add = choices_.AddButton(Add<RadioButton>(T("Add a new key assignment")));
    TakeNoFocusOnClick(replace);
    TakeNoFocusOnClick(add);
    layout->AddRelativeTo(replace, Below, RelativeLayout::Align::Center, 0, warning_);
    layout->AddRelativeTo(add, Below, RelativeLayout::Align::Left, -1, replace);
  }
  layout->Append(cancel, BottomRight);
  layout->Add(ok_, LeftOf);
  layout->AddRelativeTo(separator, Above, RelativeLayout::Align::Right, -1, cancel,
                        RelativeLayout::Stretch::Horizontal);
  Connect(ok_, &PushButton::Clicked, this, &KeyAssignmentPanel::OnOK);
  Connect(cancel, &PushButton::Clicked, this, &KeyAssignmentPanel::OnCancel);

  // Only keys of the same context can clash, so only these are kept for the warning.
  for (const KeyBinding& binding : KeyboardMap::Instance().bindings)
    if (binding.context == context && binding.key != 0) inUse_.emplace(binding.key, binding.action);
  const std::string name = KeyboardMap::ActionDisplayName(action, context);
  // Outside the main context the part up to the last slash is dropped: "A/B" is titled "B".
  SetTitle(context == kKeysMain ? name : AfterLastSlash(name));
  // The window has a fixed size, four units taller when the two radio buttons are there.
  const IPoint size{15 * u, (choice ? 12 : 8) * u};
  minSize = maxSize = size;
  FixSize(size);
  CenterOnDisplay();
}

// Every key, a modifier alone included, is the key being assigned.
LRESULT KeyAssignmentPanel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_GETDLGCODE asks which keys the window wants. Claiming them all keeps Tab, the arrows, Enter
  // and Escape from being used for dialog navigation.
  return message == WM_GETDLGCODE ? DLGC_WANTALLKEYS : ModalWindow::WindowProc(message, wParam, lParam);
}

// Turns each key press into one code, the virtual key combined with the modifier bits, and updates
// the field, the OK button and the warning from it. The last combination pressed is the one OK
// confirms.
void KeyAssignmentPanel::KeyPressEvent(KeyEvent& event) {
  event.accepted = true;
  // A modifier reports itself as the key as well. Setting that to 0 leaves only its bit in the
  // code, so holding Shift shows as an unfinished combination.
  const int virtualKey = event.key == VK_SHIFT || event.key == VK_CONTROL || event.key == VK_MENU ? 0 : event.key;
  const int code =
      virtualKey | (event.Shift() ? kKeyShift : 0) | (event.Control() ? kKeyCtl : 0) | (event.Alt() ? kKeyCmd : 0);
  // A held key repeats its press with the same code, which needs no update.
  if (code == key_) return;
  key_ = code;
  field_->SetText(code ? KeyboardMap::KeyName(code) : "");
  // Masking out 0x700 removes the modifier bits. Shift with A leaves 65 and enables OK; Shift
  // alone leaves 0 and doesn't. Enter and CapsLock are refused only when pressed bare, as a
  // modifier changes the code.
  ok_->SetEnabled(key_ != kVkEnter && key_ != kVkCapsLock && (key_ & ~0x700) != 0);
  std::string warning;
  // A key held by another action only brings a warning, and OK stays enabled. The action's own key
  // brings none.
  if (const auto held = inUse_.find(key_); held != inUse_.end() && held->second != actionName_)
    warning = T("Already assigned to") + " : " + AfterLastSlash(held->second);
  else if (key_ == kVkEnter)
    warning = T("The ENTER key cannot be assigned");
  else if (key_ == kVkCapsLock)
    warning = T("The CapsLock key cannot be assigned");
  warning_->SetText(warning);
}

void KeyAssignmentPanel::CloseEvent(Event& event) {
  // Key 0 tells the caller of Run that nothing was chosen; without this the last key pressed would
  // be assigned on closing.
  key_ = 0;
  Close();
  event.accepted = true;
}

void KeyAssignmentPanel::OnCancel() {
  key_ = 0;
  Close();
}

std::pair<int, bool> KeyAssignmentPanel::Run(int action, int context) {
  KeyAssignmentPanel panel(action, context);
  // The panel lives on the stack and is asked for its key after Exec, so closing the window must
  // not delete it.
  panel.deleteWithWindow = false;
  panel.Exec();
  return {panel.Key(), panel.Adds()};
}

KeyManagementPanel::KeyManagementPanel() {
  using enum RelativeLayout::Position;
  using enum RelativeLayout::Side;
  const int u = Unit();
  // Comes before SelectInitial at the end, which fills the list from these categories.
  BuildCategories();
  auto* filter = Add<FilterWidget>();
  auto* lower = Add<Separator>();
  auto* upper = Add<Separator>();
  auto* listing = Add<PushButton>(T("Listing"));
  auto* reset = Add<PushButton>(T("Reset..."));
  auto* ok = Add<PushButton>(T("OK"));
  auto* cancel = Add<PushButton>(T("Cancel"));
  list_ = Add<Lister>();
  list_->keepCurrentRow = true;  // one category always shows
  list_->SetFixedWidth(8 * u);
  list_->minSize.x = 4 * u;
  list_->emptyText = T("No matching categories");
  gutter_ = Add<Gutter>();
  gutter_->minSize.x = u / 2;
  gutter_->SetFixedWidth(u / 2);
  gutter_->showGrip = false;
  table_ = Add<StaticTableWidget>(std::vector<TableColumn>{{T("Action"), 0, true}, {T("Key"), 0, true}});
  table_->columns[0].sorted = true;
  table_->emptyText = T("No matching actions");
  table_->selectionMode = TableWidgetBase::SelectionMode::Single;
  listing->SetToolTip(T("Generate a printable list of key assignments"),
                      "Generate a printable list of key assignments");
  reset->SetToolTip(T("Reset the assignments back to factory settings"),
                    "Reset the assignments back to factory settings");
  const char* tableTip =
      "Double-click an action to assign a key.  Highlight an action and press Delete to remove a key assignment.";
  table_->SetToolTip(T(tableTip), tableTip);

  RelativeLayout* layout = InstallRelativeLayout(this);
  layout->Append(filter, Top, {RelativeLayout::Stretch::Horizontal, 0.5f});
  layout->AddRelativeTo(upper, Below, RelativeLayout::Align::Auto, -1, filter, RelativeLayout::Stretch::Horizontal);
  layout->Append(cancel, BottomRight);
  layout->Add(ok, LeftOf);
  layout->Append(reset, BottomLeft);
  layout->Add(listing, RightOf);
  layout->AddRelativeTo(lower, Above, RelativeLayout::Align::Left, -1, reset, RelativeLayout::Stretch::Horizontal);
  layout->AddRelativeTo(list_, Below, RelativeLayout::Align::Left, -1, upper, RelativeLayout::Stretch::Vertical);
  layout->AddRelativeTo(gutter_, RightOf, RelativeLayout::Align::Top, 0, list_, RelativeLayout::Stretch::Vertical);
  layout->AddRelativeTo(table_, RightOf, RelativeLayout::Align::Top, 0, gutter_, RelativeLayout::Stretch::Both);

  Connect(list_, &Lister::Clicked, [this](int index) { SelectCategory(index); });
  Connect(table_, &TableWidgetBase::SortRequest, this, &KeyManagementPanel::SortBy);
  Connect(table_, &TableWidgetBase::DoubleClicked, [this](int, int row) { AssignKeyToRow(row); });
  Connect(table_, &TableWidgetBase::RequestDeletion, [this] { RemoveSelectedKeys(); });
  Connect(table_, &TableWidgetBase::RightClicked, [this](int, int row) { ShowActionsPopup(row); });
  Connect(filter, &FilterWidget::Filter, this, &KeyManagementPanel::SetFilter);
  Connect(filter, &FilterWidget::Clear, this, &KeyManagementPanel::ClearFilter);
  Connect(listing, &PushButton::Clicked, this, &KeyManagementPanel::OnListing);
  Connect(reset, &PushButton::Clicked, this, &KeyManagementPanel::OnReset);
  Connect(ok, &PushButton::Clicked, this, &KeyManagementPanel::OnOK);
  Connect(cancel, &PushButton::Clicked, this, &KeyManagementPanel::OnCancel);
  Connect(gutter_, &Gutter::Dragging, [this](const MouseEvent& event) { OnGutterDragging(event); });

  SetTitle(T("Keyboard Manager"));
  minSize = {35 * u, 25 * u};
  Resize(minSize);
  CenterOnDisplay();
  // Fills the list and the table, so both must exist and be set up by now.
  SelectInitial();
}

void KeyManagementPanel::CloseEvent(Event& event) {
  // Has to come before the base class closes the window, so that unsaved edits are gone from the
  // shared map when the dialog ends.
  Revert();
  // Closes, accepting the event only while the window runs modally.
  ModalWindow::CloseEvent(event);
}

// Opens on the last command used: its category is selected and its first row highlighted. Without
// such a command, or when it isn't in the action table, the first category shows with no row
// selected.
void KeyManagementPanel::SelectInitial() {
  list_->SetItems(Names());
  int start = 0;
  const int last = LastCommandId();
  int context = kKeysMain;
  bool found = false;
  if (last >= 0)
    for (const KeyAction& action : ActionTable())
      if (action.id == last) {
        context = action.context, found = true;
        break;
      }
  for (int i = 0; found && i < int(categories_.size()); ++i)
    if (categories_[size_t(i)].context == context) start = i;
  // Must come before the search for the row, because it fills `instances_` for this category.
  SelectCategory(start);
  if (!found) return;
  for (int row = 0; row < int(instances_.size()); ++row)
    if (instances_[size_t(row)].action == last) {
      SelectRow(row);
      break;
    }
}

std::vector<std::string> KeyManagementPanel::Names() const {
  std::vector<std::string> names;
  for (const Category& category : categories_) names.push_back(category.name);
  return names;
}

void KeyManagementPanel::SelectCategory(int index) {
  if (index < 0 || index >= int(categories_.size())) return;
  // Name and context are both read by BuildRows, so they are set before the rows are built.
  categoryName_ = categories_[size_t(index)].name;
  context_ = categories_[size_t(index)].context;
  list_->SetCurrent(index);
  table_->SetRows(BuildRows());
  table_->Invalidate();
}

void KeyManagementPanel::SortBy(int column) {
  sortColumn_ = column;
  table_->SetRows(BuildRows());
  table_->Invalidate();
}

void KeyManagementPanel::SelectRow(int row) {
  // Callers may pass a row that no longer exists, as when removing a key has shortened the table.
  if (row < 0 || row >= int(instances_.size())) return;
  table_->SetSelected(row, true);
  table_->ScrollToRow(row);
  table_->Invalidate();
}

// Keeps the current category if it still matches and otherwise goes to the first that does.
void KeyManagementPanel::SetFilter(const std::string& text) {
  if (text == filterText_) return;
  filterText_ = text;
  BuildCategories();
  list_->SetItems(Names());
  for (int i = 0; i < int(categories_.size()); ++i)
    if (categories_[size_t(i)].context == context_) {
      list_->SetCurrent(i);
      table_->SetRows(BuildRows());
      list_->Invalidate();
      table_->Invalidate();
      return;
    }
  if (!categories_.empty()) return SelectCategory(0);
  // No category matches. The context is kept and its actions fail the filter too, so the table
  // comes out empty, and clearing the filter finds the same category again.
  table_->SetRows(BuildRows());
  table_->Invalidate();
}

void KeyManagementPanel::ClearFilter() { SetFilter({}); }

void KeyManagementPanel::AssignKeyToRow(int row) {
  if (row < 0 || row >= int(instances_.size())) return;
  // A copy, because BuildRows clears `instances_` while the action and its old key are still
  // needed below.
  const ActionInstance chosen = instances_[size_t(row)];
  const auto [key, adds] = KeyAssignmentPanel::Run(chosen.action, context_);
  // Key 0 means the panel was cancelled, and the row's own key would change nothing. Neither marks
  // the map as modified.
  if (key == 0 || key == chosen.key) return;
  // Replacing drops only the key of the chosen row: an action with two keys keeps the other.
  if (!adds && chosen.key != 0) RemoveBinding(chosen.key, context_);
  KeyboardMap::Instance().AssignKey(key, chosen.actionName, true);
  table_->SetRows(BuildRows());
  // Sorting may have moved the row, so it is found again by action and new key.
  for (int i = 0; i < int(instances_.size()); ++i)
    if (instances_[size_t(i)].action == chosen.action && instances_[size_t(i)].key == key) {
      SelectRow(i);
      break;
    }
  table_->Invalidate();
  modified_ = true;
}

void KeyManagementPanel::RemoveSelectedKeys() {
  std::vector<int> chosen;
  // Rows without a key have no binding to remove; if only such rows are selected, nothing is
  // changed.
  for (const int row : table_->SelectedRows())
    if (row >= 0 && row < int(instances_.size()) && instances_[size_t(row)].key != 0) chosen.push_back(row);
  if (chosen.empty()) return;
  std::sort(chosen.begin(), chosen.end());
  // Removal touches the map and not `instances_`, so the row numbers hold until BuildRows runs.
  for (const int row : chosen) RemoveBinding(instances_[size_t(row)].key, context_);
  table_->SetRows(BuildRows());
  // The selection goes to the topmost place affected: after removing the keys of rows 5 and 3, row
  // 3 is selected.
  SelectRow(chosen.front());
  table_->Invalidate();
  modified_ = true;
}

void KeyManagementPanel::ShowActionsPopup(int row) {
  if (row < 0 || row >= int(instances_.size())) return;
  const bool hasKey = instances_[size_t(row)].key != 0;
  ContextMenu().SetItems(
      {MenuItem(T(hasKey ? "Change key assignment..." : "Add key assignment..."), [this, row] { AssignKeyToRow(row); }),
       MenuItem(T("Remove key assignment"), [this] { RemoveSelectedKeys(); }).Enabled(hasKey)});
  ContextMenu().Show();
}

void KeyManagementPanel::OnReset() {
  Message box;
  box.SetTitle(T("Moravelle"));
  box.text = T("Would you like to revert to the factory keyboard assignments?");
  box.captions = {T("Reset"), T("Cancel")};
  box.icon = Message::IconFor(MessageIconKind::Question);
  // The result is the index of the caption, so anything but 0, "Reset", leaves the assignments
  // alone.
  if (box.Exec() != 0) return;
  KeyboardMap::Instance().ResetToFactory();
  table_->SetRows(BuildRows());
  table_->Invalidate();
  // OK then saves the factory assignments, while Cancel loads the stored ones back.
  modified_ = true;
}

void KeyManagementPanel::OnListing() { KeyboardMap::Instance().WriteListing(window); }

void KeyManagementPanel::OnOK() {
  if (modified_) KeyboardMap::Instance().Save();
  // With the flag cleared, a Revert during closing does nothing and can't undo what was just
  // saved.
  modified_ = false;
  ModalWindow::Close();
}

void KeyManagementPanel::OnCancel() {
  Revert();
  ModalWindow::Close();
}

void KeyManagementPanel::Revert() {
  // Without edits the map needn't be loaded again. This also lets closing call Revert a second
  // time without effect.
  if (!modified_) return;
  KeyboardMap::Instance().Load();
  modified_ = false;
}

void KeyManagementPanel::OnGutterDragging(const MouseEvent& event) {
  const MvRect screen = ScreenRect();
  const int u = Unit();
  // Subtracting the press position keeps the gutter under the pointer at the spot where it was
  // taken. With a unit of 20 and a panel from 100 to 800, the edge stays between 220 and 680; a
  // pointer at 400, pressed 4 into the gutter, gives 396.
  const int edge = std::clamp(event.screenPos.x - event.pressPos.x, screen.left + 6 * u, screen.right - 6 * u);
  const int width = edge - list_->ScreenRect().left;
  if (width == list_->Width()) return;
  list_->SetFixedWidth(width);
  if (layout) layout->Layout();
}

bool KeyManagementPanel::ActionInstance::Matches(std::string_view filter) const {
  if (action < 0) return false;
  // Actions without a name or with a leading underscore stay hidden, even when no filter is set.
  if (actionName.empty() || actionName[0] == '_') return false;
  return filter.empty() || ContainsNoCase(displayName, filter) || ContainsNoCase(keyText, filter);
}

// Gives one instance for each key bound to the action in its own context. An action with two keys
// yields two rows, and one without keys still yields a row with key 0, so that a key can be added
// to it.
std::vector<KeyManagementPanel::ActionInstance> KeyManagementPanel::MakeInstances(const KeyAction& action) const {
  // The shown name follows the chosen category, not the action's own context.
  const std::string display = context_ == -1 ? action.name : AfterLastSlash(action.name);
  std::vector<ActionInstance> instances;
  for (const KeyBinding& binding : KeyboardMap::Instance().bindings)
    if (binding.context == action.context && binding.action == action.name)
      instances.push_back({action.id, binding.key, KeyboardMap::KeyName(binding.key), action.name, display});
  if (instances.empty()) instances.push_back({action.id, 0, "", action.name, display});
  return instances;
}

void KeyManagementPanel::BuildCategories() {
  categories_.clear();
  for (const KeyContext& context : KeyboardMap::Contexts()) {
    const std::string name = CategoryName(context);
    // An empty filter is left out here because it would match any name. The category is then
    // listed only if it has an action that can be shown.
    bool listed = !filterText_.empty() && ContainsNoCase(name, filterText_);
    for (const KeyAction& action : ActionTable()) {
      if (listed) break;
      if (action.context != context.id) continue;
      for (const ActionInstance& instance : MakeInstances(action))
        if (instance.Matches(filterText_)) listed = true;
    }
    if (listed) categories_.push_back({name, context.id});
  }
  std::sort(categories_.begin(), categories_.end(),
            [](const Category& a, const Category& b) { return a.name < b.name; });
}

std::vector<TableRow> KeyManagementPanel::BuildRows() {
  instances_.clear();
  // A category found by its own name shows all its actions.
  const std::string_view effective =
      ContainsNoCase(categoryName_, filterText_) ? std::string_view() : std::string_view(filterText_);
  for (const KeyAction& action : ActionTable()) {
    if (action.context != context_) continue;
    for (ActionInstance& instance : MakeInstances(action))
      if (instance.Matches(effective)) instances_.push_back(std::move(instance));
  }
  // Sorting comes before the rows are made, because table rows and `instances_` must keep the same
  // order: the handlers use a row number as an index into `instances_`.
  SortRows(instances_, sortColumn_);
  std::vector<TableRow> rows;
  for (const ActionInstance& instance : instances_)
    rows.push_back({{instance.displayName, instance.keyText}, instance.Id()});
  return rows;
}

void RunKeyManager(HWND) {
  KeyManagementPanel panel;
  // The panel is a local object, destroyed at the end of this function and not by its window.
  panel.deleteWithWindow = false;
  panel.Exec();
}
