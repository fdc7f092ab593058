// The Geometry Constraints panel. Its upper part is always there; the selected constraint's settings, its tracker list
// and its child list appear below it as the constraint and its kind call for them. The panel remembers which
// constraint it showed in the scene, so that a panel opened later, docked or floating, shows the same one.
#include "ui/constraints/cns_panel.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/constraints_control_ids.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/wf_prefs.h"
#include "engine/constraints/cns_description.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "scene/items/things/thing_services.h"
#include "ui/constraints/cns_options.h"
#include "ui/constraints/cns_sub_panels.h"
#include "ui/solver/panel_support.h"
#include "ui/window/floating_windows.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/prompt_for_text.h"
#include "widgets/lists/lister.h"
#include "widgets/view_class.h"
#include "widgets/widget.h"

namespace {

// Dialog units. The settings of a constraint start below the list; the tracker and child lists stack below them.
constexpr int kWidth = 108;
constexpr int kTop = 18;  // below the group title of the docked panel
constexpr int kSettingsTop = kTop + 110;
constexpr int kSettingsBottom = kSettingsTop + 114;
constexpr int kDockedHeight = kSettingsBottom + 200;
constexpr double kMostWeight = 1000;
constexpr double kWeightStep = 0.005;
constexpr double kOpacityReset = 0.7;
constexpr double kWeightReset = 1.0;

// The nine controls that show a constraint; they are hidden while none is selected.
constexpr int kSettings[] = {IDC_ADVCNS_TITLE,  IDC_ADVCNS_ENABLE,       IDC_ADVCNS_FREEZE,  IDC_ADVCNS_FLASH,
                             IDC_ADVCNS_SHOW,   IDC_ADVCNS_COLOR,        IDC_ADVCNS_OPACITY, IDC_ADVCNS_OPACITY_LABEL,
                             IDC_ADVCNS_WEIGHT, IDC_ADVCNS_WEIGHT_LABEL, IDC_ADVCNS_REPORT};

std::vector<DialogItem> PanelItems(int top) {
  const int s = top + 110;
  return {
      dlg::Check(IDC_ADVCNS_ENABLEALL, "Enable constraints", {5, top, 100, 12})
          .Tip("Enable or disable ALL Geometry Constraints: this is a scene-level control. You may want to disable "
               "them during initial solves to avoid stability issues, turning them on for Refine solves."),
      dlg::Label("Overall weight", {5, top + 15, 50, 12}, IDC_ADVCNS_OVERALL_LABEL),
      dlg::Spin(IDC_ADVCNS_OVERALL, {60, top + 14, 45, 12})
          .Tip("Overall weight for ALL Geometry Constraints in the scene. Use this to quickly adjust all weights, for "
               "example for initial Automatic solves (e.g. 0.001) versus refines (e.g. 1.0)."),
      dlg::Combo(IDC_ADVCNS_KINDS, {5, top + 29, 100, 12})
          .Tip("Select one of the listed constraint types to add one of that type to the constraint list."),
      dlg::List(IDC_ADVCNS_LIST, {5, top + 44, 100, 62})
          .Tip("Constraints on the selected camera or object, or the Active Tracker Host. Double-click to rename a "
               "constraint. Drag a constraint to reorder them. The Delete key in this list will delete the selected "
               "constraint."),
      dlg::CenterLabel("", {5, s, 100, 14}, IDC_ADVCNS_TITLE),
      dlg::Check(IDC_ADVCNS_ENABLE, "Enable", {5, s + 16, 60, 12})
          .Tip("Control whether or not a constraint is used at all in the next solve. (When it is not enabled, none "
               "of its statistics can be produced, so enabling it with a very small weight instead can be a useful "
               "technique.)"),
      dlg::Check(IDC_ADVCNS_FREEZE, "Freeze", {5, s + 30, 60, 12})
          .Tip("A frozen constraint will affect camera and tracker locations, but its solved normal, line, or plane "
               "will not be changed during the solve. This allows an already-solved constraint to be locked in place "
               "(or even one produced by a script)."),
      dlg::ColorSwatch(IDC_ADVCNS_COLOR, {80, s + 30, 25, 12})
          .Tip("The color of the on-screen graphic in the camera, 3-D, and perspective views for this constraint (if "
               "Show is on). You can use the Colorize button on the Tracker subpanel to set the trackers to this same "
               "color."),
      dlg::Check(IDC_ADVCNS_SHOW, "Show", {5, s + 44, 60, 12})
          .Tip("Controls whether a graphic for the constraint's solved line or plane etc will be shown in the camera, "
               "3-D, and perspective views."),
      dlg::Button(IDC_ADVCNS_FLASH, "Flash", {75, s + 44, 30, 13})
          .Tip("Flash the constraint's on-screen graphic in the camera, 3-D, and perspective views. The constraint "
               "must already have been solved to have something to flash."),
      dlg::Label("Opacity", {5, s + 60, 50, 12}, IDC_ADVCNS_OPACITY_LABEL),
      dlg::Spin(IDC_ADVCNS_OPACITY, {60, s + 59, 45, 12})
          .Tip("Opacity of the constraint's appearance in the perspective and 3-D views."),
      dlg::Label("Weight", {5, s + 75, 50, 12}, IDC_ADVCNS_WEIGHT_LABEL),
      dlg::Spin(IDC_ADVCNS_WEIGHT, {60, s + 74, 45, 12})
          .Tip("Weight of the constraint in the solve; values that are too high will destabilize the solve."),
      dlg::Label("", {5, s + 90, 100, 22}, IDC_ADVCNS_REPORT),
  };
}

std::vector<DialogItem> DockedItems() {
  std::vector<DialogItem> items = PanelItems(kTop);
  items.insert(items.begin(), dlg::Title("Geometry Constraints", {5, 4, 100, 12}, IDC_ADVCNS_GROUP));
  return items;
}

const DialogTemplate kDockedPanel{IDD_ADVCNS_PANEL, "Geometry Constraints", kWidth, kDockedHeight,
                                  dlg::kPanel,      DockedItems()};
const DialogTemplate kFloatingPanel{
    0, "Geometry Constraints", kWidth, kSettingsBottom - kTop + 4, dlg::kPopup & ~DS_CENTER, PanelItems(4)};

/// What the scene keeps of the panels: the id of the constraint last shown, 0 for none.
struct AdvCnsPanelMemory : SceneAttachment {
  Ruid shown = 0;
};

template <class Control>
Control* Find(HWND panel, int id) {
  return Widget::Find<Control>(panel, id);
}

std::string RowText(MrvI& scene, int constraint) {
  return Db(scene).GetS(ADVCNS, constraint, ADVCNS_NAME) + " (" + Db(scene).GetS(ADVCNS, constraint, ADVCNS_KIND) + ")";
}

/// In pixels, the bottom of a control in the panel's client area.
int BottomOf(HWND panel, int id) {
  const HWND control = GetDlgItem(panel, id);
  return control ? GetRectInParent(control).bottom : 0;
}

/// A length of `pixels` at the interface scale, which the nearest widget that holds the panel knows.
int PanelScaled(HWND panel, double pixels) {
  for (HWND window = panel; window; window = GetParent(window)) {
    if (const Widget* widget = Widget::Find<Widget>(window)) return widget->Scaled(pixels);
  }
  return int(pixels + 0.5);
}

void DropSubPanel(HWND& sub) {
  if (sub) DestroyWindowSafely(std::exchange(sub, nullptr));
}

void FillList(MrvI& scene, HWND panel) {
  Lister* list = Find<Lister>(panel, IDC_ADVCNS_LIST);
  if (!list) return;
  const int object = AdvCnsListedObject(scene);
  std::vector<Lister::Item> rows;
  const int count = object >= 0 ? AdvCns(scene).ObjConstraintCount(object) : 0;
  for (int row = 0; row < count; ++row) {
    const int c = AdvCns(scene).ObjConstraint(object, row);
    Lister::Item item(c >= 0 ? RowText(scene, c) : std::string("???"));
    item.enabled = c >= 0 && Db(scene).Get<int>(ADVCNS, c, ADVCNS_ENABLE) != 0;
    rows.push_back(std::move(item));
  }
  list->SetItemRecords(std::move(rows));
}

Color SwatchColor(MrvI& scene, int constraint) {
  const auto& flash = Attached<ConstraintFlash>(scene);
  if (constraint == AdvCns(scene).flashConstraint)
    return Color::FromPacked(Prefs().GetColor(flash.flashPhase ? UiColor::FlashOn : UiColor::FlashOff));
  return Color::FromPacked(PackedColor(Db(scene).Get<int>(ADVCNS, constraint, ADVCNS_COLOR)));
}

void SetSpinner(HWND panel, int id, double value, double most) {
  if (Spinner* spinner = Find<Spinner>(panel, id)) {
    const double shown = std::clamp(value, 0.0, most);
    if (spinner->Value() != shown) spinner->SetValue(shown);
  }
}

/// The panel's spinners, each with the label beside it.
constexpr std::pair<int, int> kSpinners[] = {{IDC_ADVCNS_OVERALL, IDC_ADVCNS_OVERALL_LABEL},
                                             {IDC_ADVCNS_OPACITY, IDC_ADVCNS_OPACITY_LABEL},
                                             {IDC_ADVCNS_WEIGHT, IDC_ADVCNS_WEIGHT_LABEL}};

/// Lays the template's items out in the interface unit U for a client width of `width`: margins of U/4 at the sides
/// and the top, U/4 between one row and the next, the list at least 6U high and the title and the report at least 2U,
/// what spans the template's column stretched across the width, what stands at its right end kept there, and each
/// spinner 4U wide against the right margin with its label running up to it. A row is the items that lie side by
/// side in the template; each keeps its place within its row.
void FitToUnits(AdvCnsPanel& state, HWND panel, int width) {
  RECT templateColumn{5, 0, 105, 0};
  MapDialogRect(panel, &templateColumn);
  const int u = AdvCnsPanelUnit(panel), margin = u / 4;
  struct Item {
    HWND window;
    RECT was, now;
  };
  std::vector<Item> items;
  for (const auto& [window, made] : state.controls) items.push_back({window, made, made});
  std::ranges::sort(items, {}, [](const Item& item) { return item.was.top; });
  const auto least = [&](HWND window) {
    for (const auto& [id, height] :
         {std::pair{IDC_ADVCNS_LIST, 6 * u}, {IDC_ADVCNS_TITLE, 2 * u}, {IDC_ADVCNS_REPORT, 2 * u}})
      if (window == GetDlgItem(panel, id)) return height;
    return 0;
  };
  int rowTop = 0, rowEnd = 0, shift = 0, bottom = 0;
  for (Item& item : items) {
    if (&item == &items.front() || item.was.top >= rowEnd) {
      rowTop = item.was.top;
      shift = (&item == &items.front() ? margin : bottom + margin) - rowTop;
    }
    rowEnd = std::max(rowEnd, int(item.was.bottom));
    RECT& r = item.now;
    const int height = std::max(int(r.bottom - r.top), least(item.window));
    r.top = item.was.top + shift;
    r.bottom = r.top + height;
    bottom = std::max(bottom, int(r.bottom));
  }
  for (Item& item : items) {
    RECT& r = item.now;
    if (item.was.left == templateColumn.left) r.left = margin;
    if (item.was.right == templateColumn.right) {
      if (item.was.left != templateColumn.left) r.left = width - margin - (r.right - r.left);
      r.right = width - margin;
    }
  }
  for (const auto& [spinner, label] : kSpinners) {
    for (Item& item : items) {
      if (item.window == GetDlgItem(panel, spinner)) item.now.left = width - margin - 4 * u;
      if (item.window == GetDlgItem(panel, label)) item.now.right = width - margin - 4 * u - margin;
    }
  }
  for (const Item& item : items) {
    const RECT& r = item.now;
    if (r != GetRectInParent(item.window))
      SetWindowPos(item.window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
  state.laidWidth = width;
}

/// The width that the panel's shown controls ask for: the widest natural width of a control, a spinner's row counted
/// as its label, the gap and the spinner, with the margins at both sides.
int PreferredWidth(const AdvCnsPanel& state, HWND panel) {
  const int u = AdvCnsPanelUnit(panel), margin = u / 4;
  const auto natural = [](HWND window) {
    Widget* widget = Widget::Find<Widget>(window);
    return widget && (GetWindowLong(window, GWL_STYLE) & WS_VISIBLE) ? widget->NaturalSize().x : 0;
  };
  int widest = 0;
  for (const auto& [window, made] : state.controls) {
    const int id = GetDlgCtrlID(window);
    if (std::ranges::count(kSpinners, id, &std::pair<int, int>::first)) continue;
    const bool label = std::ranges::count(kSpinners, id, &std::pair<int, int>::second);
    widest = std::max(widest, natural(window) + (label ? margin + 4 * u : 0));
  }
  for (const HWND sub : {state.trackers, state.children}) widest = std::max(widest, sub ? natural(sub) : 0);
  return widest + 2 * margin;
}

/// Makes the panel as wide as the largest of its width, what its controls ask for and its least width, places the
/// sub-panels one below the other under the settings, and makes the panel as high as what it shows.
void Arrange(AdvCnsPanel& state, HWND panel, bool shown) {
  const int margin = AdvCnsPanelUnit(panel) / 4;
  const int width = std::max({int(GetClientRect(panel).right), PreferredWidth(state, panel), PanelScaled(panel, 148)});
  if (width != state.laidWidth) FitToUnits(state, panel, width);
  int y = shown ? BottomOf(panel, IDC_ADVCNS_REPORT) : BottomOf(panel, IDC_ADVCNS_LIST);
  // The two lists line up with the constraint list above them.
  const RECT column = GetRectInParent(GetDlgItem(panel, IDC_ADVCNS_LIST));
  for (const HWND sub : {state.options ? state.options->Window() : nullptr, state.trackers, state.children}) {
    if (!sub) continue;
    const RECT r = GetClientRect(sub);
    const bool inset = sub != (state.options ? state.options->Window() : nullptr);
    const int gap = inset ? column.left / 2 : 0;
    SetWindowPos(sub, nullptr, inset ? column.left : 0, y + gap, inset ? column.right - column.left : width, r.bottom,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    y += r.bottom + gap;
  }
  // Docked as floating, the panel is as high as what it shows, so that its host scrolls over just that.
  RECT frame{0, 0, width, y + margin};
  AdjustWindowRectEx(&frame, GetWindowLong(panel, GWL_STYLE), false, GetWindowLong(panel, GWL_EXSTYLE));
  SetWindowPos(panel, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

/// Shows constraint `c`, or with -1 nothing below the list.
void ShowConstraint(AdvCnsPanel& state, HWND panel, int c) {
  MrvI& scene = state.scene;
  const bool shown = c >= 0;
  for (const int id : kSettings) ShowWindow(GetDlgItem(panel, id), shown ? SW_SHOW : SW_HIDE);
  const AdvCnsDescription* kind = shown ? FindAdvCnsDescription(Db(scene).GetS(ADVCNS, c, ADVCNS_KIND)) : nullptr;
  if (shown) {
    SetDlgItemStr(panel, IDC_ADVCNS_TITLE, RowText(scene, c));
    Find<CheckBox>(panel, IDC_ADVCNS_ENABLE)->SetChecked(Db(scene).Get<int>(ADVCNS, c, ADVCNS_ENABLE) != 0);
    Find<CheckBox>(panel, IDC_ADVCNS_FREEZE)->SetChecked(Db(scene).Get<int>(ADVCNS, c, ADVCNS_FREEZE) != 0);
    Find<CheckBox>(panel, IDC_ADVCNS_SHOW)->SetChecked(Db(scene).Get<int>(ADVCNS, c, ADVCNS_SHOW) != 0);
    Find<Swatch>(panel, IDC_ADVCNS_COLOR)->SetBackgroundColor(SwatchColor(scene, c));
    SetSpinner(panel, IDC_ADVCNS_OPACITY,
               c == AdvCns(scene).flashConstraint ? 1.0 : Db(scene).Get<double>(ADVCNS, c, ADVCNS_OPACITY), 1);
    SetSpinner(panel, IDC_ADVCNS_WEIGHT, Db(scene).Get<double>(ADVCNS, c, ADVCNS_WEIGHT), kMostWeight);
    const std::string report = Db(scene).GetS(ADVCNS, c, ADVCNS_ERROR);
    SetDlgItemStr(panel, IDC_ADVCNS_REPORT, report.empty() ? std::string("(no report)") : report);
  }
  // A change of kind rebuilds the options area and both lists, in the order they stand.
  const std::string kindName = kind ? kind->Name() : "";
  if (kindName != state.shownKind) {
    DropSubPanel(state.children);
    DropSubPanel(state.trackers);
    state.shownKind = kindName;
  }
  if (!kind || !kind->HasOptionsPanel()) {
    state.options.reset();
    state.optionsKind.clear();
  } else if (kindName != state.optionsKind) {
    DropSubPanel(state.children);
    DropSubPanel(state.trackers);
    state.options = CreateOptionsPanel(*kind, scene, panel);
    state.optionsKind = kindName;
  }
  if (kind && kind->MaxTrackers() >= 1 && !state.trackers)
    state.trackers = (new AdvCnsTrackerPan(scene, panel))->window;
  if (kind && kind->MaxChildren() >= 1 && !state.children) state.children = (new AdvCnsChildPan(scene, panel))->window;
  Arrange(state, panel, shown);
}

void Refresh(AdvCnsPanel& state, HWND panel) {
  MrvI& scene = state.scene;
  Find<CheckBox>(panel, IDC_ADVCNS_ENABLEALL)->SetChecked(Db(scene).Get<int>(SCENE, SCENE_CNS_ENABLE) != 0);
  SetSpinner(panel, IDC_ADVCNS_OVERALL, Db(scene).Get<double>(SCENE, SCENE_CNS_WEIGHT), kMostWeight);
  Lister* list = Find<Lister>(panel, IDC_ADVCNS_LIST);
  const int row = list->current;
  FillList(scene, panel);
  const int object = AdvCnsListedObject(scene);
  const int count = object >= 0 ? AdvCns(scene).ObjConstraintCount(object) : 0;
  const int c = row >= 0 && row < count ? AdvCns(scene).ObjConstraint(object, row) : -1;
  list->SetCurrent(c >= 0 ? row : -1);
  Attached<AdvCnsPanelMemory>(scene).shown = c >= 0 ? AdvCns(scene).ConstraintRuid(c) : 0;
  ShowConstraint(state, panel, c);
  if (auto* trackers = Widget::Find<AdvCnsTrackerPan>(state.trackers)) trackers->Refresh();
  if (auto* children = Widget::Find<AdvCnsChildPan>(state.children)) children->Refresh();
  if (state.options) state.options->RefreshFromConstraint();
}

/// The edits of the selected constraint, one undo step each; nothing without one.
template <class Change>
void EditConstraint(MrvI& scene, HWND panel, const char* name, Change change) {
  const int c = AdvCnsPanel::CurrentConstraintOf(panel);
  if (c < 0) return;
  Db(scene).Begin();
  change(c);
  Db(scene).Accept(Translate(name));
  Windows(scene).RedrawAll();
}

void AddConstraint(MrvI& scene, HWND panel, int item) {
  AdvCnsAccess& advCns = AdvCns(scene);
  const auto kinds = AllAdvCnsDescriptions();
  if (item < 1 || item > int(kinds.size())) return;
  const AdvCnsDescription& kind = *kinds[item - 1];
  const int object = AdvCnsListedObject(scene);
  if (object < 0) return;
  Db(scene).Begin();
  const int row = advCns.ObjConstraintCount(object);
  const int c = advCns.NewConstraint(object);
  Db(scene).PutS(kind.Name(), ADVCNS, c, ADVCNS_KIND);
  advCns.InitConstraintKind(c);
  const std::vector<Ruid> trackers = AdvCnsSelectedTrackerIds(scene);
  if (kind.MaxTrackers() < int(trackers.size())) {
    if (kind.MaxTrackers() != 0) MessageBeep();
  } else {
    for (const Ruid id : trackers)
      if (id != 0) advCns.InsertTracker(c, id, -1);
  }
  Db(scene).Accept("Add constraint"_tr);
  FillList(scene, panel);
  Find<Lister>(panel, IDC_ADVCNS_LIST)->SetCurrent(row);
  Find<Boxer>(panel, IDC_ADVCNS_KINDS)->SetCurrent(0);
  Windows(scene).RedrawAll();
}

void RenameConstraint(MrvI& scene, HWND panel) {
  const int c = AdvCnsPanel::CurrentConstraintOf(panel);
  if (c < 0) return;
  std::string name = Db(scene).GetS(ADVCNS, c, ADVCNS_NAME);
  if (!PromptForText(name, Translate("Rename Geometry Constraint"), panel)) return;
  EditConstraint(scene, panel, "Rename Geometry Constraint",
                 [&](int constraint) { Db(scene).PutS(name, ADVCNS, constraint, ADVCNS_NAME); });
}

void FlashConstraint(MrvI& scene, HWND panel) {
  const int c = AdvCnsPanel::CurrentConstraintOf(panel);
  if (c < 0) return;
  AdvCns(scene).flashConstraint = c;
  auto& flash = Attached<ConstraintFlash>(scene);
  flash.flashConstraint = c;
  // The flash starts in its off phase; the main window's first tick turns it on.
  flash.flashPhase = false;
  WindowState(scene).flashTrackers.clear();
  FlashTrackers(scene);
  Windows(scene).RedrawAll();
}

void ConnectCheck(MrvI& scene, HWND panel, int id, int attribute, const char* name) {
  Connect(Find<CheckBox>(panel, id), &CheckBox::Toggled, [&scene, panel, attribute, name](bool on) {
    EditConstraint(scene, panel, name, [&](int c) { Db(scene).Put(on ? 1 : 0, ADVCNS, c, attribute); });
  });
}

/// A spinner of the selected constraint: a drag is one step, a right-click the reset.
void ConnectConstraintSpinner(MrvI& scene, HWND panel, int id, int attribute, double most, const char* name,
                              const char* resetName, double reset) {
  Spinner* spinner = Find<Spinner>(panel, id);
  spinner->Setup(Spinner::eReal, false, 0, 0, most, kWeightStep)->SetDecimals(3);
  // The constraint is taken when the drag starts, so that a refresh during it edits the same one.
  auto target = std::make_shared<int>(-1);
  Connect(spinner, &Spinner::Pressed, [&scene, panel, target] { *target = AdvCnsPanel::CurrentConstraintOf(panel); });
  ConnectUndoSpinner(
      scene, spinner,
      [&scene, panel, attribute, target](double value) {
        const int c = *target >= 0 ? *target : AdvCnsPanel::CurrentConstraintOf(panel);
        if (c >= 0) Db(scene).Put(value, ADVCNS, c, attribute);
      },
      [name] { return name; },
      [&scene, panel, attribute, resetName, reset] {
        EditConstraint(scene, panel, resetName, [&](int c) { Db(scene).Put(reset, ADVCNS, c, attribute); });
      });
  Connect(spinner, &Spinner::Released, [target] { *target = -1; });
  Connect(spinner, &Spinner::Cancelled, [target] { *target = -1; });
}

void ConnectControls(MrvI& scene, HWND panel) {
  Connect(Find<CheckBox>(panel, IDC_ADVCNS_ENABLEALL), &CheckBox::Toggled, [&scene](bool on) {
    UndoStep(scene, Translate("Change all-constraint-enabled").c_str(),
             [&] { Db(scene).Put(on ? 1 : 0, SCENE, SCENE_CNS_ENABLE); });
  });
  Spinner* overall = Find<Spinner>(panel, IDC_ADVCNS_OVERALL);
  overall->Setup(Spinner::eReal, false, 0, 1, kMostWeight, kWeightStep)->SetDecimals(3);
  ConnectUndoSpinner(
      scene, overall, [&scene](double value) { Db(scene).Put(value, SCENE, SCENE_CNS_WEIGHT); },
      [] { return "Overall AdvCns Weight"; },
      [&scene] {
        UndoStep(scene, "Overall AdvCns Weight Reset", [&] { Db(scene).Put(kWeightReset, SCENE, SCENE_CNS_WEIGHT); });
      });

  Boxer* kinds = Find<Boxer>(panel, IDC_ADVCNS_KINDS);
  std::vector<std::string> texts{Translate("Add a constraint...")};
  for (const AdvCnsDescription* kind : AllAdvCnsDescriptions()) texts.emplace_back(kind->Name());
  kinds->SetTexts(texts, 0);
  Connect(kinds, &Boxer::CurrentChanged, [&scene, panel](int item) { AddConstraint(scene, panel, item); });

  Lister* list = Find<Lister>(panel, IDC_ADVCNS_LIST);
  list->SetReorderable(true);
  // A click gives the list the keyboard, so that the Delete key reaches it rather than the main window.
  Connect(list, &Lister::Clicked, [&scene, list](int) {
    list->SetFocus();
    Windows(scene).RedrawAll();
  });
  Connect(list, &Lister::DoubleClicked, [&scene, panel](int) { RenameConstraint(scene, panel); });
  Connect(list, &Lister::RequestDeletion, [&scene, panel](int) {
    EditConstraint(scene, panel, "Delete constraint", [&](int c) { AdvCns(scene).DeleteConstraint(c); });
  });
  Connect(list, &Lister::Swapped, [&scene](int from, int to) {
    const int object = AdvCnsListedObject(scene);
    if (object < 0) return;
    Db(scene).Continue(Translate("Reorder constraint"));
    AdvCns(scene).MoveObjConstraint(object, from, to);
    Db(scene).Accept(Translate("Reorder constraint"));
    Windows(scene).RedrawAll();
  });

  ConnectCheck(scene, panel, IDC_ADVCNS_ENABLE, ADVCNS_ENABLE, "Constraint enable");
  ConnectCheck(scene, panel, IDC_ADVCNS_FREEZE, ADVCNS_FREEZE, "Constraint freeze");
  ConnectCheck(scene, panel, IDC_ADVCNS_SHOW, ADVCNS_SHOW, "Constraint show");
  ConnectConstraintSpinner(scene, panel, IDC_ADVCNS_OPACITY, ADVCNS_OPACITY, 1, "Opacity", "Opacity Reset",
                           kOpacityReset);
  ConnectConstraintSpinner(scene, panel, IDC_ADVCNS_WEIGHT, ADVCNS_WEIGHT, kMostWeight, "Weight", "Weight Reset",
                           kWeightReset);
  Connect(PushButton::Find(panel, IDC_ADVCNS_FLASH), &PushButton::Clicked,
          [&scene, panel] { FlashConstraint(scene, panel); });
  Swatch* color = Swatch::Find(panel, IDC_ADVCNS_COLOR);
  Connect(color, &Swatch::ColorChanged, [&scene, panel](const Color& chosen) {
    // Truncated, not rounded, as constraint colours have always been stored.
    const auto byte = [](float value) { return int(value * 255) & 255; };
    EditConstraint(scene, panel, "Constraint color", [&](int c) {
      Db(scene).Put(int(PackColor(byte(chosen.r), byte(chosen.g), byte(chosen.b))), ADVCNS, c, ADVCNS_COLOR);
    });
  });
  Connect(color, &Swatch::RightClicked, [&scene, panel] {
    EditConstraint(scene, panel, "Reset constraint color", [&](int c) {
      Db(scene).Put(int(Prefs().GetColor(UiColor::AdvancedConstraints)), ADVCNS, c, ADVCNS_COLOR);
    });
  });
}

void OpenPanel(AdvCnsPanel& state, HWND panel) {
  MrvI& scene = state.scene;
  // The labels in the interface language, and the panel's font.
  open_adjust(panel, IDD_ADVCNS_PANEL);
  for (HWND child = GetWindow(panel, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    state.controls.emplace_back(child, GetRectInParent(child));
  // The template's own width: the panel may not have its final size yet.
  RECT templateWidth{0, 0, kWidth, 0};
  MapDialogRect(panel, &templateWidth);
  FitToUnits(state, panel, templateWidth.right);
  ConnectControls(scene, panel);
  // Back on the constraint that a panel showed last, when the listed object holds it.
  const Ruid remembered = Attached<AdvCnsPanelMemory>(scene).shown;
  const int object = AdvCnsListedObject(scene);
  FillList(scene, panel);
  if (remembered != 0 && object >= 0) {
    const auto ids = Db(scene).List<Ruid>(OBJECT, object, OBJ_CONSTRAINTS);
    const auto found = std::ranges::find(ids, remembered);
    if (found != ids.end()) Find<Lister>(panel, IDC_ADVCNS_LIST)->SetCurrent(int(found - ids.begin()));
  }
  Refresh(state, panel);
  ReportUIEvent(IDD_ADVCNS_PANEL, panel, UIEventType::DialogOpened);
}

INT_PTR PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* state = reinterpret_cast<AdvCnsPanel*>(lParam);
    state->window = panel;
    SetWindowLongPtr(panel, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    OpenPanel(*state, panel);
    return 1;
  }
  AdvCnsPanel* state = AdvCnsPanel::Of(panel);
  if (!state) return 0;
  switch (message) {
    case kMsgRefresh: Refresh(*state, panel); return 1;
    case WM_KEYDOWN: state->KeyPressEvent(wParam); return 1;
    case WM_COMMAND:
      if (!state->docked && LOWORD(wParam) == IDCANCEL) DestroyWindow(panel);
      return 1;
    case WM_CLOSE: DestroyWindow(panel); return 1;
    case WM_DESTROY:
      SetWindowLongPtr(panel, GWLP_USERDATA, 0);
      // The options area's window goes with the panel's children; only its object is left.
      if (state->options) state->options->Forget();
      delete state;
      return 0;
    default: return 0;
  }
}

/// The open floating windows, in the order they opened.
std::vector<HWND>& OpenFloatingPanels() {
  static std::vector<HWND> open;
  return open;
}

/// The panel in a window of its own: keys that it leaves are the main window's shortcuts, and it is listed among the
/// open floating windows from its making to its destruction.
class FloatingGeometryConstraintsPanel final : public AdvCnsPanel {
 public:
  explicit FloatingGeometryConstraintsPanel(MrvI& scene) : AdvCnsPanel(scene, false) {}
  ~FloatingGeometryConstraintsPanel() override {
    if (!window) return;
    VuCache::CloseViewWithValues(window);
    RemoveFloatingWindow(scene, window);
    std::erase(OpenFloatingPanels(), window);
  }
  void KeyPressEvent(WPARAM key) override {
    if (const HWND main = MainWindowOf(scene)) SendMessage(main, WM_KEYDOWN, key, 0);
  }
};

}  // namespace

AdvCnsPanel::AdvCnsPanel(MrvI& scene, bool docked) : scene(scene), docked(docked) {}
AdvCnsPanel::~AdvCnsPanel() = default;

AdvCnsPanel* AdvCnsPanel::Of(HWND window) {
  return reinterpret_cast<AdvCnsPanel*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

int AdvCnsListedObject(MrvI& scene) {
  if (const ThingPtr thing = MakeSelectionThing(scene)) {
    if (thing->Kind() == THING_CAMERA || thing->Kind() == THING_OBJECT) return thing->Index();
  }
  const int object = Focus(scene).ActiveObject();
  return object >= 0 && object < Db(scene).Count(OBJECT) ? object : -1;
}

int AdvCnsPanel::CurrentConstraint() const {
  const Lister* list = Find<Lister>(window, IDC_ADVCNS_LIST);
  if (!list || list->multiSelection || list->current < 0) return -1;
  const int object = AdvCnsListedObject(scene);
  if (object < 0 || list->current >= AdvCns(scene).ObjConstraintCount(object)) return -1;
  return AdvCns(scene).ObjConstraint(object, list->current);
}

int AdvCnsPanel::CurrentConstraintOf(HWND window) {
  const AdvCnsPanel* panel = Of(window);
  return panel ? panel->CurrentConstraint() : -1;
}

void AdvCnsPanel::SelectConstraint(int constraint) {
  const HWND panel = window;
  const int object = AdvCnsListedObject(scene);
  if (object < 0 || constraint < 0 || constraint >= Db(scene).Count(ADVCNS)) return;
  const auto ids = Db(scene).List<Ruid>(OBJECT, object, OBJ_CONSTRAINTS);
  const auto found = std::ranges::find(ids, AdvCns(scene).ConstraintRuid(constraint));
  if (found == ids.end()) return;
  Find<Lister>(panel, IDC_ADVCNS_LIST)->SetCurrent(int(found - ids.begin()));
  Windows(scene).RedrawAll();
}

void AdvCnsShowTrackerRow(MrvI& scene, HWND panel, int row) {
  const AdvCnsPanel* state = AdvCnsPanel::Of(panel);
  const int c = AdvCnsPanel::CurrentConstraintOf(panel);
  if (!state || !state->trackers || c < 0 || row < 0 || row >= Db(scene).CountOrZero(ADVCNS, c, ADVCNS_TRACKERS))
    return;
  // The list may not hold the row yet.
  if (auto* trackers = Widget::Find<AdvCnsTrackerPan>(state->trackers)) {
    trackers->Refresh();
    trackers->list->SetCurrent(row);
  }
}

HWND CreateAdvCnsPanel(MrvI& scene, HWND host) {
  return CreateDialogIndirectParam(nullptr, &kDockedPanel, host, PanelProc,
                                   reinterpret_cast<LPARAM>(new AdvCnsPanel(scene, true)));
}

HWND CreateFloatingAdvCnsPanel(MrvI& scene) {
  const HWND panel = CreateDialogIndirectParam(nullptr, &kFloatingPanel, MainWindowOf(scene), PanelProc,
                                               reinterpret_cast<LPARAM>(new FloatingGeometryConstraintsPanel(scene)));
  if (!panel) return nullptr;
  SetReportedClassName(panel, "GeometryConstraints");
  const int unit = Find<Lister>(panel, IDC_ADVCNS_LIST)->Unit();
  POINT place{9 * unit, 5 * unit};
  {
    ViewStateEdit edit;
    VuCache::OpenView(edit, IDM_LAUNCH_GEOCON, 1, true, panel);
    if (const auto placement = edit.GetRect("placement")) place = {placement->left, placement->top};
  }
  SetWindowPos(panel, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
  ShowWindow(panel, SW_SHOW);
  // Refreshed with every other view from here on.
  RaiseFloatingWindow(scene, panel);
  if (!std::ranges::count(OpenFloatingPanels(), panel)) OpenFloatingPanels().push_back(panel);
  return panel;
}

void ToggleFloatingGeometryConstraints(MrvI& scene) {
  std::vector<HWND>& open = OpenFloatingPanels();
  if (open.empty()) {
    CreateFloatingAdvCnsPanel(scene);
    return;
  }
  while (!open.empty()) {
    const HWND first = open.front();
    DestroyWindow(first);
    // A window that went without its panel leaves the list here.
    if (!open.empty() && open.front() == first) open.erase(open.begin());
  }
}

bool FloatingGeometryConstraintsOpen() { return !OpenFloatingPanels().empty(); }

int AdvCnsPanelUnit(HWND panel) { return PanelScaled(panel, 20); }
