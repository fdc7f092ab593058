// The phase panel: a drop-down box that selects phases by name and renames the selected one, a swatch of the selected
// phases' colour, the selected phase's kind, and the parameter area that shows the single selected phase's parameters
// as controls. The area edits the phase's record through the scene, one undo step for each change, and the panel marks
// the phase to run again. The area's controls are built for a kind and reused while phases of that kind are selected.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/phases_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/window.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_named_tables.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "ui/phases/phase_area_rows.h"
#include "ui/solver/panel_support.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/scene_gui_interface.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/swatch.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/paint/painter.h"
#include "widgets/panels/gui_area.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"
#include "widgets/tooltip_provider.h"

namespace {

const DialogTemplate kPhasePanel{IDD_PHASE,
                                 "",
                                 108,
                                 395,
                                 dlg::kPanel,
                                 {
                                     dlg::Combo(IDC_PHZ_NAME, {5, 0, 100, 12}),
                                     dlg::ColorSwatch(IDC_PHZ_COLOR, {5, 15, 12, 12}),
                                     dlg::Label("(no selection)", {20, 15, 85, 12}, IDC_PHZ_KIND),
                                     dlg::Area(IDC_GUIAREA, {5, 30, 100, 365}),
                                 }};

const ControlTipTable kPhasePanelTips{"phasepan",
                                      {
                                          {IDC_PHZ_NAME, "Selector, name of the selected phase"},
                                          {IDC_PHZ_COLOR, "The (rim) color of the selected phase(s)"},
                                          {IDC_PHZ_KIND, "The kind name of the selected phase"},
                                      }};

/// What an open panel remembers beside the scene in its user data: the kind whose controls the area shows (0 for
/// none), and whether it is filling its controls, whose notifications are then no user's changes.
struct PanelState {
  int shownKind = 0;
  int filling = 0;
};
std::map<HWND, PanelState> g_panels;

struct Filling {
  explicit Filling(PanelState& state) : state(state) { ++state.filling; }
  ~Filling() { --state.filling; }
  Filling(const Filling&) = delete;
  Filling& operator=(const Filling&) = delete;
  PanelState& state;
};

GuiArea* AreaOf(HWND dialog) { return GuiArea::Find(dialog, IDC_GUIAREA); }

int SelectedPhase(const MrvI& scene) { return SelectedPhaseCount(scene) == 1 ? GetSelectedPhase(scene, 0) : -1; }

/// The area's rows in the interface language, each under its kind's table as translators know it.
void ApplyParamTooltips(const GuiArea& area, int kind, std::span<const PhaseParamDesc> table) {
  std::vector<ItemToolTip> tips;
  for (size_t row = 0; row < area.controls.size() && row < table.size(); ++row) {
    const GuiAreaControl& control = area.controls[row];
    const HWND window = control.window ? control.window : control.textWindow;
    if (!window || table[row].tooltip.empty()) continue;
    const TipText tip = ParamTooltip(kind, table[row]);
    tips.push_back({window, tip.english, tip.translated});
  }
  ApplyItemToolTips(tips);
}

/// With exactly one phase selected, its kind's controls, addressing that phase; they are built again only for
/// another kind, or when forced. A phase whose kind has no class shows nothing.
void RefreshPhaseParamArea(MrvI& scene, HWND dialog, bool force) {
  GuiArea* area = AreaOf(dialog);
  PanelState& state = g_panels[dialog];
  if (!area) return;
  const Filling filling(state);
  const int phase = SelectedPhase(scene);
  const std::unique_ptr<Phase> made = phase >= 0 ? GetPhase(scene, phase) : nullptr;
  if (!made) {
    area->DestroyControls();
    state.shownKind = 0;
    return;
  }
  area->xtra = {phase};
  const int kind = GetPhaseKind(scene, phase);
  if (force || kind != state.shownKind) {
    area->DestroyControls();
    const std::span<const PhaseParamDesc> table = made->ParamTable(Db(scene).GetOr(0, SCENE, SCENE_AXES));
    area->AddControls(PhaseAreaRows(table));
    area->BuildGuiAreaControls();
    ApplyParamTooltips(*area, made->Kind(), table);
    GuiArea* const areas[] = {area};
    ReportTextsWhenTypingEnds(dialog, areas);
    state.shownKind = kind;
  }
  area->Refresh(-1);
}

/// A summary row first unless exactly one phase is selected, then every phase by name.
void FillPhaseNameList(const MrvI& scene, Boxer& names) {
  const int selected = SelectedPhaseCount(scene);
  std::vector<std::string> rows;
  if (selected == 0) rows.push_back("(no phases)"_tr);
  if (selected > 1) rows.push_back(StringPrintf(Translate("(%d phases)").c_str(), selected));
  for (int phase = 0; phase < Db(scene).CountOrZero(PHASE); ++phase) rows.push_back(GetPhaseName(scene, phase));
  names.SetTexts(rows, selected == 1 ? std::max(SelectedPhase(scene), 0) : 0);
}

/// The colour the selected phases share: mid-grey for none or for several colours, the theme's rim colour for the
/// default one.
Color SelectedPhasesColor(const MrvI& scene) {
  std::optional<int> common;
  for (int n = 0; n < SelectedPhaseCount(scene); ++n) {
    const int phase = GetSelectedPhase(scene, n);
    if (phase < 0) continue;
    const int color = Db(scene).GetOr(kPhaseDefaultColor, PHASE, phase, A_PHASE_COLOR);
    if (common && *common != color) return Color::FromPacked(PackColor(128, 128, 128));
    common = color;
  }
  return !common                         ? Color::FromPacked(PackColor(128, 128, 128))
         : *common == kPhaseDefaultColor ? ThemeColor(UiColor::PhaseNormalRim)
                                         : Color::FromPacked(PackedColor(*common));
}

void RefreshPhasePanel(MrvI& scene, HWND dialog) {
  RefreshPhaseParamArea(scene, dialog, false);
  const Filling filling(g_panels[dialog]);
  if (Boxer* names = Boxer::Find(dialog, IDC_PHZ_NAME)) FillPhaseNameList(scene, *names);
  const int phase = SelectedPhase(scene);
  const std::unique_ptr<Phase> made = phase >= 0 ? GetPhase(scene, phase) : nullptr;
  SetWindowText(GetDlgItem(dialog, IDC_PHZ_KIND), made ? made->KindName() : "");
  if (Swatch* swatch = Swatch::Find(dialog, IDC_PHZ_COLOR)) swatch->SetBackgroundColor(SelectedPhasesColor(scene));
}

void SelectRow(MrvI& scene, int row) {
  const int phase = SelectedPhaseCount(scene) == 1 ? row : row - 1;
  if (phase >= 0 && phase < Db(scene).CountOrZero(PHASE)) {
    Db(scene).Begin();
    ClearPhaseSelection(scene);
    SetPhaseSelected(scene, phase, true);
    Db(scene).Accept("Select phase");
  }
  Windows(scene).RedrawAll();
}

void Rename(MrvI& scene, const std::string& name) {
  const int phase = SelectedPhase(scene);
  if (phase < 0 || name == GetPhaseName(scene, phase)) return;
  // The keystrokes of one name are one step.
  Db(scene).Continue("Change Name");
  SetPhaseName(scene, phase, name);
  Db(scene).Accept("Change Name");
  UpdateToolbar(scene, false);
  Windows(scene).RedrawAll();
}

void Recolor(MrvI& scene, const Color& color) {
  const int packed = int(PackColor(int(color.r * 255), int(color.g * 255), int(color.b * 255)));
  Db(scene).Begin();
  for (int n = 0; n < SelectedPhaseCount(scene); ++n) {
    if (const int phase = GetSelectedPhase(scene, n); phase >= 0) Db(scene).Put(packed, PHASE, phase, A_PHASE_COLOR);
  }
  Db(scene).Accept("Change phase color");
  Windows(scene).RedrawAll();
}

/// The panel's own controls; the area's are the area's.
void PanelCommand(MrvI& scene, HWND dialog, int id, int code) {
  if (id == IDC_PHZ_COLOR) {
    if (const Swatch* swatch = Swatch::Find(dialog, IDC_PHZ_COLOR); swatch && code == Swatch::kColorChanged)
      Recolor(scene, swatch->GetBackgroundColor());
    return;
  }
  const Boxer* names = Boxer::Find(dialog, IDC_PHZ_NAME);
  if (id != IDC_PHZ_NAME || !names) return;
  if (code == CBN_DROPDOWN) {
    const Filling filling(g_panels[dialog]);
    FillPhaseNameList(scene, *Boxer::Find(dialog, IDC_PHZ_NAME));
  } else if (code == CBN_EDITCHANGE) {
    Rename(scene, names->text);
  } else if (code == CBN_SELCHANGE) {
    SelectRow(scene, names->current);
  }
}

void OnCommand(MrvI& scene, HWND dialog, WPARAM wParam) {
  const int id = LOWORD(wParam);
  {
    const UIEventScope report(id, dialog);
    GuiArea* area = AreaOf(dialog);
    if (!area || !area->OnCommand(wParam)) PanelCommand(scene, dialog, id, HIWORD(wParam));
  }
  SetLastCommandId(id);
}

/// A value of the area changed: the phase runs again, and its kind adjusts what depends on the value.
void ParamChanged(MrvI& scene) {
  const int phase = SelectedPhase(scene);
  const std::unique_ptr<Phase> made = phase >= 0 ? GetPhase(scene, phase) : nullptr;
  if (!made) return;
  SetPhaseDone(scene, phase, false);
  made->ParamsChanged();
}

/// A kind's button: its action, after which the parameters may be others, so the area is built again.
void RunAction(MrvI& scene, HWND dialog, int action) {
  const int phase = SelectedPhase(scene);
  const std::unique_ptr<Phase> made = phase >= 0 ? GetPhase(scene, phase) : nullptr;
  if (!made) return;
  made->DoAction(action);
  SetFocus(dialog);
  RefreshPhaseParamArea(scene, dialog, true);
  Windows(scene).RedrawAll();
}

void InitPanel(MrvI& scene, HWND dialog) {
  open_adjust(dialog, IDD_PHASE);
  if (Boxer* names = Boxer::Find(dialog, IDC_PHZ_NAME)) names->editable = true;
  if (GuiArea* area = AreaOf(dialog)) area->gui = std::make_unique<MvGUInterface>(scene);
  RefreshPhaseParamArea(scene, dialog, false);
  SetDialogToolTips(kPhasePanelTips, dialog);
  RefreshPhasePanel(scene, dialog);
  ReportUIEvent(IDD_PHASE, dialog, UIEventType::DialogOpened);
}

INT_PTR PhasePanelProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    g_panels[dialog] = {};
    InitPanel(*reinterpret_cast<MrvI*>(lParam), dialog);
    return 0;
  }
  MrvI* scene = PanelScene(dialog);
  if (!scene) return 0;
  const auto found = g_panels.find(dialog);
  const bool filling = found != g_panels.end() && found->second.filling > 0;
  switch (message) {
    case kMsgRefresh: RefreshPhasePanel(*scene, dialog); return 1;
    case WM_COMMAND:
      if (!filling) OnCommand(*scene, dialog, wParam);
      return 1;
    case kMsgEditorChanged:
      if (GuiArea* area = AreaOf(dialog); area && !filling) {
        GuiArea* const areas[] = {area};
        if (!PhaseTextUnchanged(*scene, areas, SelectedPhase(*scene), LOWORD(wParam))) area->OnTextChanged(wParam);
      }
      return 0;
    case WM_SPINNER_NOTIFY: {
      GuiArea* area = AreaOf(dialog);
      if (!filling && !(area && area->OnSpinner(wParam))) PanelSpinnerNotify(*scene, dialog, wParam);
      return 1;
    }
    case kMsgAreaChanging: ParamChanged(*scene); return 0;
    case kMsgAreaChanged: Windows(*scene).RedrawAll(); return 0;
    case kMsgAreaButton: RunAction(*scene, dialog, int(wParam)); return 0;
    case WM_DESTROY:
      g_panels.erase(dialog);
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

HWND CreatePhasePanel(MrvI& scene, HWND host) {
  return CreateDialogIndirectParam(nullptr, &kPhasePanel, host, PhasePanelProc, reinterpret_cast<LPARAM>(&scene));
}

void RegisterPhasePanel() { RegisterPanel(PANEL_PHASE, CreatePhasePanel); }
const Feature kPhasePanelFeature(RegisterPhasePanel);

}  // namespace
