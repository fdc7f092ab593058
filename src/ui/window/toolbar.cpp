// The strip of small dialogs along the top of the main window: the command toolbar with the layout and active-object
// lists, the undo bar, the support bar and the selection box.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/os/runtime_helpers.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/solver_command_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/branching_question.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/key_map.h"
#include "ui/window/main_window.h"
#include "ui/window/menus/built_in_commands.h"
#include "ui/window/playback.h"
#include "ui/window/rooms.h"
#include "ui/window/scene_window.h"
#include "ui/window/toolbar.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/menus/popup_menu.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// The command buttons of the toolbar issue their control id.
const DialogTemplate kToolbar{
    IDD_TOOLBAR,
    "",
    290,
    14,
    dlg::kPanel,
    {
        dlg::Combo(IDC_PB_VIEW, {2, 1, 90, 12}),
        dlg::Combo(IDC_TB_ACTOBJ, {96, 1, 80, 12}),
        dlg::Button(IDC_SUMM_RUN_ALL, "AUTO", {182, 1, 48, 12}).Tip("Automatically track the shot"),
        dlg::Button(IDM_SOLVER_GO, "Solve", {234, 1, 48, 12}).Tip("Solve the scene"),
    }};

/// A bar of three 12 × 12 icon buttons side by side, 14 dialog units apart.
DialogTemplate IconBar(int id, std::array<int, 3> buttons) {
  std::vector<DialogItem> items;
  // The buttons start at x = 2, 16 and 30, so the last one ends at 42 of the 44 units. They carry
  // no text; the set-up of each bar's dialog gives them their icons.
  for (int i = 0; i < 3; ++i) items.push_back(dlg::Button(buttons[i], "", {2 + 14 * i, 1, 12, 12}));
  return {id, "", 44, 14, dlg::kPanel, std::move(items)};
}

const DialogTemplate kUndoBar = IconBar(IDD_UNREDO, {IDC_TB_UNDO, IDC_TB_REDO, IDC_TB_SAVE});
const DialogTemplate kSupportBar = IconBar(IDD_SUPPORT, {IDC_TB_MESSAGE, IDC_TB_CODE, IDC_TB_LUMESSA});

const DialogTemplate kSelector{IDD_SELECTOR,
                               "",
                               100,
                               14,
                               dlg::kPanel,
                               {
                                   dlg::Combo(IDC_TB_SELECT, {2, 1, 96, 12}),
                               }};

/// Shown once, at the first click on Undo.
std::string UndoHint() {
  return "You can RIGHT-CLICK the Undo and Redo buttons for a menu of available undo or redo operations, so that you "
         "can undo or redo multiple operations at once. (You can make the menus appear for left AND right buttons via "
         "a preference.)\r\rNote that the tooltip for each button (from hovering over it) shows what operation will be "
         "undone or redone."_tr;
}

const TipRecord kNothingToUndo("undobuttonxl", "Nothing to undo"), kNothingToRedo("redobuttonxl", "Nothing to redo");

const TipRecord kViewLayoutTip("viewportconfigdropdown", "Select the viewport configuration for this room");
const TipRecord kActiveObjectTip("activeobjdropdown",
                                 "Select the *active* camera or object---the trackers on this camera/object are the "
                                 "visible and editable ones");
const TipRecord kSelectionTip("selectanobjectdropdown",
                              "Tracker/Object/Mesh/etc selection dropdown. Double-click the name to change it.");

// Undo and Redo have no text: they name the step they would take when their tip shows.
const ControlTipTable kUndoBarTips{"undoredo",
                                   {{IDC_TB_SAVE, "Save File"}, {IDC_TB_UNDO, nullptr}, {IDC_TB_REDO, nullptr}}};
const ControlTipTable kSupportBarTips{
    "support",
    {{IDC_TB_MESSAGE, "Read important news from Quillon, Inc."},
     {IDC_TB_CODE, "Check for, or install, a new version"},
     {IDC_TB_LUMESSA, "Start Lumessa Instructible Assistant. Right-click for additional menu."}}};

/// The command whose shortcut a tip names: a button issues its control id unless it stands for a menu command.
int ButtonCommand(int controlId) {
  // The shortcut lookup goes by command id, and these four buttons have control ids that differ
  // from the menu commands they send, so their own ids would not find the menu's shortcut.
  switch (controlId) {
    case IDC_TB_SAVE: return IDM_FILE_SAVE;
    case IDC_TB_LUMESSA: return IDM_LAUNCH_LUMESSA;
    case IDC_TB_CODE: return IDM_HELP_CHECKNOW;
    case IDC_TB_MESSAGE: return IDM_HELP_RELEASENOTES;
    default: return controlId;
  }
}

// Null until Initialise stores the pointer and again after Forget clears it; DialogMessage relies
// on this to leave messages outside that span alone.
MrvI* SceneOf(HWND dialog) { return reinterpret_cast<MrvI*>(GetWindowLongPtr(dialog, GWLP_USERDATA)); }

/// The cameras in order, each followed by its moving objects.
std::vector<int> ObjectListOrder(MrvI& scene) {
  // An object that is its own parent is a camera. With parents {0, 0, 2, 0, 2} the result is 0, 1,
  // 3, 2, 4. Positions in the active-object list are indexes into this order, so both filling the
  // list and reading a choice from it have to go through here.
  std::vector<int> order;
  const int count = Db(scene).Count(OBJECT);
  for (int camera = 0; camera < count; ++camera) {
    if (Db(scene).Get<int>(OBJECT, camera, OBJ_PARENT) != camera) continue;
    order.push_back(camera);
    for (int object = 0; object < count; ++object)
      if (object != camera && Db(scene).Get<int>(OBJECT, object, OBJ_PARENT) == camera) order.push_back(object);
  }
  return order;
}

/// Names that start with "Tracker" sort by the number after it, others without regard to case.
bool NameBefore(const std::string& a, const std::string& b) {
  constexpr std::string_view kTracker = "Tracker";
  // Comparing the numbers puts Tracker9 before Tracker10, which a comparison of the text would
  // reverse. A name with no digits after the prefix counts as 0.
  if (a.starts_with(kTracker) && b.starts_with(kTracker))
    return std::atoi(a.c_str() + kTracker.size()) < std::atoi(b.c_str() + kTracker.size());
  return _stricmp(a.c_str(), b.c_str()) < 0;
}

/// Answers what every toolbar dialog answers alike, in the interface colours; false for what the dialog handles
/// itself.
bool CommonMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM, INT_PTR& result) {
  // The WM_CTLCOLOR messages for edit, list box, button, dialog, scroll bar and static controls
  // have consecutive values, so one range test covers them. Their result is a brush that a dialog
  // procedure returns directly, which is why it is handed back through `result` and not reduced to
  // handled or not.
  if (message != WM_ERASEBKGND && (message < WM_CTLCOLOREDIT || message > WM_CTLCOLORSTATIC)) return false;
  result = ThemedDialogMessage(dialog, message, wParam);
  return true;
}

/// A command of a toolbar dialog, reported to the command port around the dialog's own handling and then offered to
/// the keyboard manager.
template <typename Handle>
INT_PTR HandleCommand(HWND dialog, WPARAM wParam, Handle handle) {
  {
    // The inner braces end this scope as soon as the handler returns, so the report is closed
    // before the command is recorded as the last one.
    const UIEventScope report(int(wParam), dialog);
    handle(int(LOWORD(wParam)), int(HIWORD(wParam)));
  }
  // The keyboard manager's own command is left out, so opening it does not replace the command
  // that was used before it.
  if (LOWORD(wParam) != IDM_EDIT_KEYMGR) SetLastCommandId(LOWORD(wParam));
  return 1;
}

/// A dialog's opening: it becomes the scene's, takes the dialog font and the interface language, does its own set-up
/// and is reported open.
template <typename SetUp>
void Initialise(HWND dialog, LPARAM parameter, HWND MainWindowState::*member, int dialogId, SetUp setUp) {
  auto* scene = reinterpret_cast<MrvI*>(parameter);
  // The handle and the scene pointer are stored before `setUp` runs. The set-ups call
  // UpdateToolbar and SetToolbarTooltips, which find the dialog through this member and would skip
  // it while it is still null.
  WindowState(*scene).*member = dialog;
  SetWindowLongPtr(dialog, GWLP_USERDATA, parameter);
  open_adjust(dialog, dialogId);
  setUp(*scene);
  ReportUIEvent(dialogId, dialog, UIEventType::DialogOpened);
}

void Forget(HWND dialog, HWND MainWindowState::*member, int dialogId) {
  ReportUIEvent(dialogId, dialog, UIEventType::DialogClosed);
  if (MrvI* scene = SceneOf(dialog)) {
    // The member is cleared if it still names this dialog. If another dialog has taken the place
    // by then, its handle stays.
    if (WindowState(*scene).*member == dialog) WindowState(*scene).*member = nullptr;
  }
  // Messages that arrive after this find no scene, and DialogMessage returns 0 for them.
  SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
}

/// What every toolbar dialog answers alike: its opening, set up by `setUp`; the interface colours; its closing; and
/// its commands, handled by `act(scene, id, code)`. Any other message goes to `other(scene, message, wParam, lParam)`.
template <typename SetUp, typename Act, typename Other>
INT_PTR DialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, HWND MainWindowState::*member,
                      int dialogId, SetUp setUp, Act act, Other other) {
  // Has to be tested before the scene lookup: the user data is empty until Initialise has run, so
  // the null check below would otherwise swallow the opening message. Messages that Windows sends
  // even earlier do end at that check.
  if (message == WM_INITDIALOG) {
    Initialise(dialog, lParam, member, dialogId, setUp);
    return 1;
  }
  MrvI* scene = SceneOf(dialog);
  if (!scene) return 0;
  INT_PTR result = 0;
  if (CommonMessage(dialog, message, wParam, lParam, result)) return result;
  if (message == WM_DESTROY) {
    Forget(dialog, member, dialogId);
    return 0;
  }
  if (message != WM_COMMAND) return other(*scene, message, wParam, lParam);
  // The handler runs inside this call, so capturing the local `scene` and `act` by reference is
  // sound.
  return HandleCommand(dialog, wParam, [&](int id, int code) { act(*scene, id, code); });
}

/// A toolbar dialog that answers no other message.
template <typename SetUp, typename Act>
INT_PTR DialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, HWND MainWindowState::*member,
                      int dialogId, SetUp setUp, Act act) {
  return DialogMessage(dialog, message, wParam, lParam, member, dialogId, setUp, act,
                       [](MrvI&, UINT, WPARAM, LPARAM) -> INT_PTR { return 0; });
}

void ToolbarAction(HWND dialog, MrvI& scene, int id, int code) {
  if (id == IDC_PB_VIEW) {
    if (code != CBN_SELCHANGE) return;
    // The layout is taken by its name rather than by its position, so this does not depend on the
    // order in which UpdateToolbar filled the list.
    const std::string layout = Boxer::Find(dialog, id)->CurrentItemText();
    if (layout.empty()) return;
    ShowViewLayout(scene, layout);
    // Holding Shift shows the layout without storing it, so the room keeps the layout it had.
    // Without Shift the room takes the new one and its tabs are rebuilt.
    if (!IsKeyDown(VK_SHIFT)) {
      StoreLayoutInRoom(scene, layout);
      RebuildRoomTabs(scene);
    }
    UpdateToolbar(scene, true);
  } else if (id == IDC_TB_ACTOBJ) {
    if (code != CBN_SELCHANGE) return;
    const int position = int(SendDlgItemMessage(dialog, id, CB_GETCURSEL));
    const auto order = ObjectListOrder(scene);
    // The position is translated to an object index before it is added to the command base. With
    // parents {0, 1, 0} the order is 0, 2, 1, so choosing the second entry activates object 2. The
    // lower bound also catches CB_ERR, which is -1 when nothing is chosen.
    if (position >= 0 && position < int(order.size()))
      DoMenuCommand(scene, kActivateObjectCommands + order[size_t(position)], 1);
  } else {
    Action(scene, id, 0);
  }
}

INT_PTR ToolbarCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return DialogMessage(
      dialog, message, wParam, lParam, &MainWindowState::toolbarDialog, IDD_TOOLBAR,
      [dialog](MrvI& scene) {
        UpdateToolbar(scene, true);
        ApplyControlToolTip(GetDlgItem(dialog, IDC_PB_VIEW), kViewLayoutTip);
        ApplyControlToolTip(GetDlgItem(dialog, IDC_TB_ACTOBJ), kActiveObjectTip);
      },
      [dialog](MrvI& scene, int id, int code) { ToolbarAction(dialog, scene, id, code); });
}

// The offer of branching undo waits until the redo has been handled and drawn.
void QueueBranchingQuestion(MrvI& scene) {
  if (!IsBranchingQuestionDue(scene) || !MainWindowOf(scene)) return;
  AddCrashBreadcrumb("Queueing ask about branching undo");
  PostMessage(MainWindowOf(scene), kMsgAskUndoBranching, 0, 0);
}

void UnredoAction(MrvI& scene, int id, int code) {
  // Either a right click or the preference opens the history menu; in both cases the single step
  // below is not taken and the first-use hint is not shown.
  const bool menu = code == PushButton::kRightClicked || PrefBool(Pref::undoLists);
  switch (id) {
    case IDC_TB_UNDO:
      if (menu) return ShowUndoRedoMenu(scene, false);
      // In a batch run the box is skipped and the preference stays at 0, so the hint is still due
      // at the next click outside a batch. Otherwise the preference is set once the box has been
      // closed, and the undo itself follows in the same click.
      if (PrefInt(Pref::showedUndoMessage) == 0 && !UiState(scene).batch) {
        MessageBox(MainWindowOf(scene), UndoHint(), "Moravelle", MB_ICONINFORMATION);
        SetPref(Pref::showedUndoMessage, 1, "Showed undo message");
      }
      SendMessage(MainWindowOf(scene), WM_COMMAND, IDM_EDIT_UNDO);
      return;
    case IDC_TB_REDO:
      if (menu) return ShowUndoRedoMenu(scene, true);
      // SendMessage returns after the main window has dealt with the redo, so the test in
      // QueueBranchingQuestion sees the state that the redo left behind. A posted command would be
      // tested too early.
      SendMessage(MainWindowOf(scene), WM_COMMAND, IDM_EDIT_REDO);
      QueueBranchingQuestion(scene);
      return;
    case IDC_TB_SAVE: SendMessage(MainWindowOf(scene), WM_COMMAND, IDM_FILE_SAVE); return;
    default: Action(scene, id, 0); return;
  }
}

INT_PTR UnredoCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return DialogMessage(
      dialog, message, wParam, lParam, &MainWindowState::unredoDialog, IDD_UNREDO,
      [dialog](MrvI& scene) {
        const std::pair<int, const char*> icons[] = {
            {IDC_TB_UNDO, "undo"}, {IDC_TB_REDO, "redo"}, {IDC_TB_SAVE, "save"}};
        for (const auto& [id, icon] : icons)
          if (PushButton* button = PushButton::Find(dialog, id)) button->SetIcon(icon);
        SetToolbarTooltips(scene, false);
      },
      [](MrvI& scene, int id, int code) { UnredoAction(scene, id, code); },
      [](MrvI& scene, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
        if (message != WM_NOTIFY) return 0;
        // Undo and Redo name the step they would take when their tip shows.
        auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
        // Other notifications are declined here, before the cast pointer is used as tooltip data;
        // the layout beyond the header depends on the notification code.
        if (!info || info->hdr.code != TTN_GETDISPINFO) return 0;
        // The tooltip identifies its tool by window handle instead of by number, so `idFrom` is
        // turned back into a control id.
        const int button = GetDlgCtrlID(reinterpret_cast<HWND>(info->hdr.idFrom));
        // Static because the tooltip reads `lpszText` after this handler has returned; a local
        // string would leave it with a dangling pointer. The next tip overwrites the text, so the
        // pointers are good until then.
        static TipText text;
        text = button == IDC_TB_UNDO || button == IDC_TB_REDO ? UndoStepTip(scene, button == IDC_TB_REDO)
                                                              : TipText{"tooltip???", ""};
        info->lpszText = text.translated.c_str();
        // The English text travels beside the translated one in `lParam`, with 0 standing for
        // none.
        info->lParam = text.english.empty() ? 0 : reinterpret_cast<LPARAM>(text.english.c_str());
        return 1;
      });
}

/// What the assistant can be asked from its button. The assistant follows the user's actions and does what an item
/// says; the items are greyed while no assistant is connected.
void ShowAssistantMenu(HWND dialog) {
  // Counted once as the menu opens, so all of its items agree on whether they are enabled.
  const bool connected = CallHook(WindowHooks().countAssistants) > 0;
  // An item does nothing here: choosing it is the menu's user-interface event, which reaches the assistant.
  const auto item = [&](std::string text, int id) {
    return MenuItem(
        std::move(text), [] {}, id, connected);
  };
  ShowPopupMenu(Widget::FromWindow(dialog), {item("Listen"_tr, IDM_LUMESSA_LISTEN),
                                             item("Don't listen"_tr, IDM_LUMESSA_NOLISTEN),
                                             item("Talk"_tr, IDM_LUMESSA_TALK),
                                             item("Don't talk"_tr, IDM_LUMESSA_NOTALK),
                                             {},
                                             item("Minimize Lumessa"_tr, IDM_LUMESSA_MINIMIZE),
                                             item("Exit Lumessa"_tr, IDM_LUMESSA_EXIT)});
}

void SupportAction(HWND dialog, MrvI& scene, int id, int code) {
  switch (id) {
    case IDC_TB_LUMESSA:
      if (code == PushButton::kRightClicked) {
        ShowAssistantMenu(dialog);
      } else {
        SendMessage(MainWindowOf(scene), WM_COMMAND, IDM_LAUNCH_LUMESSA);
        // The button's latch is taken from the number of assistants after the launch command has
        // returned, so it reflects whether one is connected and not how often the button has been
        // clicked.
        if (PushButton* assistant = PushButton::Find(dialog, IDC_TB_LUMESSA))
          assistant->SetChecked(CallHook(WindowHooks().countAssistants));
      }
      return;
    case IDC_TB_CODE: SendMessage(MainWindowOf(scene), WM_COMMAND, IDM_HELP_CHECKNOW); return;
    case IDC_TB_MESSAGE: SendMessage(MainWindowOf(scene), WM_COMMAND, IDM_HELP_RELEASENOTES); return;
    default: Action(scene, id, 0); return;
  }
}

INT_PTR SupportbarCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return DialogMessage(
      dialog, message, wParam, lParam, &MainWindowState::supportDialog, IDD_SUPPORT,
      [dialog](MrvI& scene) {
        for (const int id : {IDC_TB_MESSAGE, IDC_TB_CODE})
          if (PushButton* button = PushButton::Find(dialog, id)) button->SetChecked(0);
        const std::pair<int, const char*> icons[] = {
            {IDC_TB_MESSAGE, "note"}, {IDC_TB_CODE, "download"}, {IDC_TB_LUMESSA, "microphone"}};
        for (const auto& [id, icon] : icons)
          if (PushButton* button = PushButton::Find(dialog, id)) button->SetIcon(icon);
        if (PushButton* assistant = PushButton::Find(dialog, IDC_TB_LUMESSA)) {
          assistant->SetToggles(true);
          assistant->SetChecked(CallHook(WindowHooks().countAssistants));
        }
        SetToolbarTooltips(scene, true);
      },
      [dialog](MrvI& scene, int id, int code) { SupportAction(dialog, scene, id, code); },
      [dialog](MrvI&, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        // These messages let other code change a button of this bar without holding the widget:
        // `wParam` is the control id, and `lParam` is the latch state, a colour index or a text
        // pointer, depending on the message. An id with no button is still answered as handled.
        if (message != kMsgButtonLatch && message != kMsgButtonColor && message != kMsgButtonText) return 0;
        PushButton* button = PushButton::Find(dialog, int(wParam));
        if (!button) return 1;
        if (message == kMsgButtonLatch) {
          button->SetChecked(int(lParam));
        } else if (message == kMsgButtonColor) {
          // A negative value takes the colour off again; zero and above select a colour of the
          // theme.
          if (lParam < 0) {
            button->SetBackgroundColor(Color::Unset());
          } else {
            button->SetBackgroundColor(ThemeColor(UiColor(lParam)));
          }
        } else {
          // `lParam` is dereferenced as a string here, so the sender has to keep the text alive
          // until the message has been handled.
          button->SetText(reinterpret_cast<const char*>(lParam));
        }
        return 1;
      });
}

void SelectorAction(MrvI& scene, HWND dialog, int code) {
  Boxer* box = Boxer::Find(dialog, IDC_TB_SELECT);
  if (!box) return;
  switch (code) {
    // The full list is built when the box opens. While it is closed, UpdateSelectionSummary
    // normally keeps a single line in it, which spares walking the scene's contents at each change
    // of selection.
    case CBN_DROPDOWN: FillSelectList(scene, *box); break;
    case CBN_EDITCHANGE:
      // Runs while the name is being typed. Comparing with the present name first avoids recording
      // a change when the text is the same, and with no single selected thing there is nothing to
      // rename.
      if (ThingPtr thing = MakeSelectionThing(scene); thing && box->GetText() != thing->GetName()) {
        Db(scene).Continue("Change Name");
        thing->SetName(box->GetText());
        Db(scene).Accept("Change Name");
        UpdateToolbar(scene, false);
        Windows(scene).RedrawAll(REDRAW_SKIP_SELECTION_LIST);
      }
      break;
    case CBN_SELCHANGE: {
      auto& list = SelectList(scene);
      const int position = int(SendMessage(box->window, CB_GETCURSEL));
      // The list holds the things in the order of the box's entries. When the box shows just its
      // summary line the list is empty, so position 0 fails this test and choosing that line
      // selects nothing.
      if (position >= 0 && position < int(list.size())) {
        SceneTransaction transaction(Db(scene));
        SelectThing(scene, list[size_t(position)].get());
        transaction.Accept("Select from toolbar");
      }
      // Stands outside the block above, so the transaction has been closed before the windows
      // draw, and they also draw when the choice selected nothing.
      Windows(scene).RedrawAll();
      break;
    }
    default: break;
  }
}

INT_PTR SelectorCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return DialogMessage(
      dialog, message, wParam, lParam, &MainWindowState::selectorDialog, IDD_SELECTOR,
      [dialog](MrvI&) {
        ApplyControlToolTip(GetDlgItem(dialog, IDC_TB_SELECT), kSelectionTip);
        // A click or double-click on the selection's name renames it.
        if (Boxer* box = Boxer::Find(dialog, IDC_TB_SELECT)) box->editable = true;
      },
      [dialog](MrvI& scene, int id, int code) {
        if (id == IDC_TB_SELECT) {
          SelectorAction(scene, dialog, code);
        } else {
          Action(scene, id, 0);
        }
      });
}

}  // namespace

TipText UndoStepTip(MrvI& scene, bool redo) {
  const bool undo = !redo;
  std::string name;
  TipText text;
  // The step's name is added to both texts as it is; just the leading word is translated. A step
  // called "Change Name" with a shortcut shown as Ctrl+Z gives "Undo Change Name  [Ctrl+Z]". The
  // shortcut is also added when there is nothing to undo or redo.
  if (undo ? Db(scene).UndoName(name) : Db(scene).RedoName(name))
    text = {(undo ? "Undo "_tr : "Redo "_tr) + name, (undo ? "Undo " : "Redo ") + name};
  else
    text = GetTipText(undo ? kNothingToUndo : kNothingToRedo);
  if (const std::string key = GetShortcutText(undo ? IDM_EDIT_UNDO : IDM_EDIT_REDO); !key.empty()) {
    text.translated += "  [" + key + "]";
    text.english += "  [" + key + "]";
  }
  return text;
}

std::vector<ThingPtr>& SelectList(MrvI& scene) {
  // Held by the scene, so scenes do not share a list. It is emptied when the scene is replaced,
  // since its things were made for the earlier contents and a later choice could otherwise reach
  // one of them.
  struct Held : SceneAttachment {
    std::vector<ThingPtr> things;
    void OnSceneReplaced() override { things.clear(); }
  };
  return Attached<Held>(scene).things;
}

std::vector<ThingPtr> SelectListItems(MrvI& scene) {
  Scene& db = Db(scene);
  std::vector<ThingPtr> list;
  // A thing that cannot be made is skipped, here and in the loops below, so a position in the
  // result is not an index into the scene's tables.
  for (int object = 0, count = db.Count(OBJECT); object < count; ++object)
    if (ThingPtr thing = MakeThing(scene, THING_OBJECT, object)) list.push_back(std::move(thing));
  for (int mesh = 0, count = db.Count(MESH); mesh < count; ++mesh)
    if (ThingPtr thing = MakeThing(scene, THING_MESH, mesh)) list.push_back(std::move(thing));
  // Lights pass their index through PackThingIndex, unlike the other kinds, which pass it plain.
  for (int light = 0, count = db.Count(LITE); light < count; ++light)
    if (ThingPtr thing = MakeThing(scene, THING_LIGHT, PackThingIndex(light))) list.push_back(std::move(thing));
  for (int extra = 0, count = db.Count(EXTRA); extra < count; ++extra)
    if (ThingPtr thing = MakeThing(scene, THING_EXTRA, extra)) list.push_back(std::move(thing));
  const int active = Focus(scene).ActiveObject();
  for (int tracker = 0, count = db.Count(TRACKER); tracker < count; ++tracker) {
    // Trackers of other objects are left out, so the list's contents depend on the active object
    // as well as on the scene.
    if (db.Get<int>(TRACKER, tracker, TRACKER_OBJ) != active) continue;
    if (ThingPtr thing = MakeThing(scene, THING_TRACKER, tracker)) list.push_back(std::move(thing));
  }
  // The stable sort keeps things that compare equal in the order gathered: objects, meshes,
  // lights, extras, trackers. Two things of the same name therefore do not swap places from one
  // filling to the next.
  std::stable_sort(list.begin(), list.end(),
                   [](const ThingPtr& a, const ThingPtr& b) { return NameBefore(a->GetName(), b->GetName()); });
  return list;
}

void FillSelectList(MrvI& scene, Boxer& box) {
  auto& list = SelectList(scene);
  // The kept list is replaced together with the box's texts, because SelectorAction uses a
  // position in the box as an index into it.
  list = SelectListItems(scene);
  std::vector<std::string> names;
  const ThingPtr selected = MakeSelectionThing(scene);
  int current = -1;
  for (const ThingPtr& thing : list) {
    // MakeSelectionThing returns a thing of its own, so the match is made with Equals and not by
    // pointer. The size before the push is the index this name is about to get: with two names
    // already in, a match gives 2. Without a match the box gets -1, no current entry.
    if (selected && thing->Equals(*selected)) current = int(names.size());
    names.push_back(thing->GetName());
  }
  box.SetTexts(names, current);
}

void UpdateSelectionSummary(MrvI& scene) {
  const HWND selector = WindowState(scene).selectorDialog;
  Boxer* box = selector ? Boxer::Find(selector, IDC_TB_SELECT) : nullptr;
  if (!box) return;
  // While the list is open it has to show the things themselves; a summary line would take the
  // entries away from under the user.
  if (SendMessage(box->window, CB_GETDROPPEDSTATE)) return FillSelectList(scene, *box);
  std::string text;
  // A selection that can be expressed as one thing shows its name. Failing that, trackers are
  // counted before meshes, so with five trackers and two meshes selected the text is "(5
  // trackers)".
  if (const ThingPtr thing = MakeSelectionThing(scene)) {
    text = thing->GetName();
  } else if (const int trackers = int(Trackers(scene).SelectedTrackers().size()); trackers > 0) {
    text = "(" + std::to_string(trackers) + " trackers)";
  } else if (const size_t meshes = Db(scene).List<int>(SCENE, SCENE_SELMESH).size(); meshes > 0) {
    text = "(" + std::to_string(meshes) + " meshes)";
  } else {
    text = "(no selection)";
  }
  // Leaves the box untouched when it already shows this one line, so frequent updates do not reset
  // it.
  if (box->Count() == 1 && box->CurrentItemText() == text) return;
  // Emptied along with the box's entries: the summary line stands for no thing, and the old things
  // would otherwise still answer to position 0.
  SelectList(scene).clear();
  box->SetTexts({text}, 0);
}

void UpdateToolbar(MrvI& scene, bool refill) {
  MainWindowState& state = WindowState(scene);
  UpdatePlayButtons(scene);
  if (const HWND toolbar = state.toolbarDialog) {
    if (Boxer* layouts = Boxer::Find(toolbar, IDC_PB_VIEW); layouts && refill) {
      const auto names = ViewLayoutNames();
      // A view name that is not among the layouts gives -1, which leaves the list without a
      // current entry.
      const auto found = std::ranges::find(names, UiState(scene).current_view_name);
      layouts->SetTexts(names, found == names.end() ? -1 : int(found - names.begin()));
    }
    if (Boxer* objects = Boxer::Find(toolbar, IDC_TB_ACTOBJ)) {
      const auto order = ObjectListOrder(scene);
      // The names are rebuilt on request or when the number of listed objects has changed. The
      // current entry is set below in either case, so a mere change of active object does not need
      // `refill`.
      if (refill || objects->Count() != int(order.size())) {
        std::vector<std::string> names;
        for (const int object : order) names.push_back(Objects(scene).GetObjName(object));
        objects->SetTexts(names, -1);
      }
      // Looks up the place of the active object in the same order as the names: in the order 0, 2,
      // 1 object 2 is at position 1.
      const auto active = std::ranges::find(order, Focus(scene).ActiveObject());
      objects->SetCurrent(active == order.end() ? -1 : int(active - order.begin()));
    }
  }
  // The bars' buttons stay enabled: with nothing to undo a right click on Undo still opens its history menu.
  if (state.unredoDialog) SetToolbarTooltips(scene, false);
  UpdateMainWindowTitle(scene);
}

void SetToolbarTooltips(MrvI& scene, bool support) {
  MainWindowState& state = WindowState(scene);
  const HWND dialog = support ? state.supportDialog : state.unredoDialog;
  if (!dialog) return;
  const ControlTipTable& table = support ? kSupportBarTips : kUndoBarTips;
  for (const ControlTip& row : table.Rows()) {
    PushButton* button = PushButton::Find(dialog, row.controlId);
    if (!button) continue;
    const std::optional<TipText> tip = table.Find(row.controlId);
    // A row without a fixed tip, such as Undo or Redo, is switched to the callback. The tooltip
    // then asks for its text each time it shows, through the WM_NOTIFY handling in UnredoCommand,
    // and so follows the history without being set again after every step.
    if (!tip) {
      button->SetToolTip(WidgetToolTip{});
      SetWindowToolTip(button->window, kToolTipCallback);
      continue;
    }
    // Works on a copy, so the shortcut is added to fresh text at each call and does not pile up in
    // the table.
    TipText text = *tip;
    if (const std::string key = GetShortcutText(ButtonCommand(row.controlId)); !key.empty()) {
      text.translated += "  [" + key + "]";
      text.english += "  [" + key + "]";
    }
    button->SetToolTip(text.translated, text.english);
  }
}

void CreateToolbarDialogs(MrvI& scene, HWND parent) {
  // The dialogs store this address and use it until they are destroyed, so the scene has to
  // outlive them. The handles returned below are not needed: Initialise records each dialog in the
  // scene's window state while it is being created.
  const LPARAM parameter = reinterpret_cast<LPARAM>(&scene);
  CreateDialogIndirectParam(nullptr, &kToolbar, parent, ToolbarCommand, parameter);
  CreateDialogIndirectParam(nullptr, &kUndoBar, parent, UnredoCommand, parameter);
  CreateDialogIndirectParam(nullptr, &kSupportBar, parent, SupportbarCommand, parameter);
  CreateDialogIndirectParam(nullptr, &kSelector, parent, SelectorCommand, parameter);
}
