// The phase panel: a drop-down box that selects phases by name and renames the selected one, a swatch of the selected
// phases' colour, the selected phase's kind and its parameters as controls: check boxes, radio buttons, spinners,
// choosers and the kind's buttons. Each change is one undo step that marks the phase to run again. The controls are
// built for a kind and reused while phases of that kind are selected.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>

#include "core/base/expression.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/phases_control_ids.h"
#include "core/platform/window.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_named_tables.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"
#include "ui/solver/panel_support.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/menus/popup_menu.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"
#include "widgets/widget.h"

namespace {

// The controls of parameter row n have the id kFirstParamId + n.
constexpr int kFirstParamId = 10000;

const ControlTipTable kPhasePanelTips{"phasepan",
                                      {
                                          {IDC_PHZ_NAME, "Selector, name of the selected phase"},
                                          {IDC_PHZ_COLOR, "The (rim) color of the selected phase(s)"},
                                          {IDC_PHZ_KIND, "The kind name of the selected phase"},
                                      }};

class PhasePanel : public Widget {
 public:
  PhasePanel(MrvI& scene, HWND host) : Widget("PhasePanel", host), scene_(scene) {
    names_ = new Boxer(this);
    names_->SetControlId(IDC_PHZ_NAME);
    names_->editable = true;
    Connect(names_, &Boxer::DroppingDown, [this] { FillPhaseNameList(); });
    Connect(names_, &Boxer::CurrentChanged, [this](int row) { Commanded(IDC_PHZ_NAME, [&] { SelectRow(row); }); });
    Connect(names_, &Boxer::NameEdited, [this](int) { Commanded(IDC_PHZ_NAME, [&] { Rename(names_->text); }); });
    swatch_ = new Swatch(this);
    swatch_->SetControlId(IDC_PHZ_COLOR);
    Connect(swatch_, &Swatch::ColorChanged,
            [this](const Color& color) { Commanded(IDC_PHZ_COLOR, [&] { Recolor(color); }); });
    kind_ = new Label("(no selection)"_tr, this);
    kind_->SetControlId(IDC_PHZ_KIND);
    SetDialogToolTips(kPhasePanelTips, window);
    RefreshPhasePanel();
    ReportUIEvent(IDD_PHASE, window, UIEventType::DialogOpened);
  }

  // The panel's layout in dialog units: the name box, the swatch and the kind text above the parameter area.
  static constexpr RECT kNameRect{5, 0, 105, 12}, kSwatchRect{5, 15, 17, 27}, kKindRect{20, 15, 105, 27},
      kAreaRect{5, 30, 105, 395};
  static constexpr int kRowHeight = 12, kRowGap = 3;

  /// A rectangle in dialog units, in pixels.
  RECT Pixels(RECT units) const {
    MapDialogRect(window, &units);
    return units;
  }
  static void Place(Widget* widget, const RECT& at) {
    widget->SetGeometry({at.Width(), at.Height()}, {at.left, at.top});
  }

  void ResizeEvent(SizeEvent&) override {
    Place(names_, Pixels(kNameRect));
    Place(swatch_, Pixels(kSwatchRect));
    Place(kind_, Pixels(kKindRect));
    LayOutRows();
  }

  void PaintEvent() override {
    const IPoint size = Size();
    Painter painter(this);
    painter.Fill({0, 0, size.x, size.y}, UiColor::UIBackground);
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    return PhasePanelProc(message, wParam, lParam);
  }

  /// The panel's messages: a refresh shows the selection again; the rest as any widget takes them.
  LRESULT PhasePanelProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kMsgRefresh) RefreshPhasePanel();
    // A spinner that none of the rows took is still one undo step per drag.
    if (message == WM_SPINNER_NOTIFY) {
      PanelSpinnerNotify(scene_, window, wParam);
      return 1;
    }
    return Widget::WindowProc(message, wParam, lParam);
  }

 private:
  void RefreshPhasePanel() {
    RefreshPhaseParamArea(false);
    FillPhaseNameList();
    const int phase = Selected();
    const std::unique_ptr<Phase> made = phase >= 0 ? GetPhase(scene_, phase) : nullptr;
    kind_->SetText(made ? made->KindName() : "");
    // Selected phases that differ in colour show mid-grey, as does no selection.
    std::optional<int> common;
    bool mixed = false;
    for (int n = 0; n < SelectedPhaseCount(scene_); ++n) {
      const int phase = GetSelectedPhase(scene_, n);
      if (phase < 0) continue;
      const int color = Db(scene_).GetOr(kPhaseDefaultColor, PHASE, phase, A_PHASE_COLOR);
      mixed = mixed || (common && *common != color);
      common = color;
    }
    swatch_->SetBackgroundColor(!common || mixed                ? Color::FromPacked(PackColor(128, 128, 128))
                                : *common == kPhaseDefaultColor ? ThemeColor(UiColor::PhaseNormalRim)
                                                                : Color::FromPacked(PackedColor(*common)));
    Invalidate();
  }

  // A summary row first unless exactly one phase is selected, then every phase by name.
  void FillPhaseNameList() {
    const int selected = SelectedPhaseCount(scene_);
    std::vector<std::string> rows;
    if (selected == 0) rows.push_back("(no phases)");
    if (selected > 1) rows.push_back(StringPrintf("(%d phases)", selected));
    for (int phase = 0; phase < Db(scene_).CountOrZero(PHASE); ++phase) rows.push_back(GetPhaseName(scene_, phase));
    names_->SetTexts(rows, selected == 1 ? std::max(Selected(), 0) : 0);
  }

  void SelectRow(int row) {
    const int phase = SelectedPhaseCount(scene_) == 1 ? row : row - 1;
    if (phase >= 0 && phase < Db(scene_).CountOrZero(PHASE)) {
      Db(scene_).Begin();
      ClearPhaseSelection(scene_);
      SetPhaseSelected(scene_, phase, true);
      Db(scene_).Accept("Select phase");
    }
    Windows(scene_).RedrawAll();
  }

  void Rename(const std::string& name) {
    const int phase = Selected();
    if (phase < 0 || name == GetPhaseName(scene_, phase)) return;
    // The keystrokes of one name are one step.
    Db(scene_).Continue("Change Name");
    SetPhaseName(scene_, phase, name);
    Db(scene_).Accept("Change Name");
    UpdateToolbar(scene_, false);
    Windows(scene_).RedrawAll();
  }

  void Recolor(const Color& color) {
    if (!SelectedPhaseCount(scene_)) return;
    const int packed = int(PackColor(int(color.r * 255), int(color.g * 255), int(color.b * 255)));
    Db(scene_).Begin();
    for (int n = 0; n < SelectedPhaseCount(scene_); ++n) {
      if (const int phase = GetSelectedPhase(scene_, n); phase >= 0)
        Db(scene_).Put(packed, PHASE, phase, A_PHASE_COLOR);
    }
    Db(scene_).Accept("Change phase color");
    Windows(scene_).RedrawAll();
  }

  int Selected() const { return SelectedPhaseCount(scene_) == 1 ? GetSelectedPhase(scene_, 0) : -1; }
  /// The scene's axis setting, by which the rows of Y and Z read in the user's axes.
  int Axes() const { return Db(scene_).GetOr(0, SCENE, SCENE_AXES); }

  // The parameter area: one row of controls for each entry of the kind's table.

  struct ParamRow {
    PhaseParamDesc desc;
    Label* label = nullptr;     ///< beside a spinner, chooser or text
    Widget* control = nullptr;  ///< null for a plain text
    bool wide = false;          ///< a check box, radio button or button takes the whole row
  };

  static int ParamNumber(const PhaseParamDesc& row) { return row.attribute - A_PHASE_PARAM0; }
  static std::string LabelOf(const PhaseParamDesc& row) { return std::string(row.label.empty() ? row.key : row.label); }
  static int RangeInt(const PhaseParamDesc& row) { return std::atoi(std::string(row.range).c_str()); }

  // With exactly one phase selected, its kind's controls; they are rebuilt only for another kind, or when forced.
  void RefreshPhaseParamArea(bool force) {
    const int phase = Selected();
    const std::unique_ptr<Phase> made = phase >= 0 ? GetPhase(scene_, phase) : nullptr;
    if (!made) {
      DestroyRows();
      shownKind_ = 0;
      return;
    }
    const int kind = GetPhaseKind(scene_, phase);
    if (force || kind != shownKind_ || rows_.empty()) {
      DestroyRows();
      BuildRows(*made);
      shownKind_ = kind;
      LayOutRows();
    }
    ShowValues(*made);
  }

  void DestroyRows() {
    for (ParamRow& row : rows_) {
      if (row.label) DestroyWindow(row.label->window);
      if (row.control) DestroyWindow(row.control->window);
    }
    rows_.clear();
  }

  void BuildRows(const Phase& phase) {
    for (const PhaseParamDesc& desc : phase.ParamTable(Axes())) {
      ParamRow row{desc};
      const std::string label = LabelOf(desc);
      const int id = kFirstParamId + int(rows_.size());
      switch (desc.control) {
        case PhaseControl::CheckBox: {
          auto* box = new CheckBox(label, this);
          box->OnToggle([this, desc, id](bool on) {
            Commanded(id, [&] { Write(desc, [&](Phase& p) { p.SetParamInt(ParamNumber(desc), on); }); });
          });
          row.control = box, row.wide = true;
          break;
        }
        case PhaseControl::Radio:
        case PhaseControl::RadioAlt: {
          auto* radio = new RadioButton(label, this);
          radio->OnToggle([this, desc, id](bool on) {
            if (on)
              Commanded(id, [&] { Write(desc, [&](Phase& p) { p.SetParamInt(ParamNumber(desc), RangeInt(desc)); }); });
          });
          row.control = radio, row.wide = true;
          break;
        }
        case PhaseControl::FloatSpinner:
        case PhaseControl::DistanceSpinner:
        case PhaseControl::AngleSpinner:
        case PhaseControl::IntSpinner:
        case PhaseControl::FrameSpinner: row.control = MakeSpinner(desc, id); break;
        case PhaseControl::Button: {
          auto* button = new PushButton(label, this);
          const int action = RangeInt(desc);
          button->OnClick([this, action, id] { Commanded(id, [&] { RunAction(action); }); });
          row.control = button, row.wide = true;
          break;
        }
        case PhaseControl::Choice:
        case PhaseControl::ObjectChooser: {
          auto* box = new Boxer(this);
          Connect(box, &Boxer::CurrentChanged,
                  [this, desc, box, id](int) { Commanded(id, [&] { Choose(desc, box->CurrentId()); }); });
          row.control = box;
          break;
        }
        case PhaseControl::MeshList: {
          // The names of the meshes, written as one step when the typing ends.
          auto* field = new Editor(this);
          Connect(field, &Editor::EditingFinished, [this, desc, id](const std::string& typed) {
            const int phase = Selected();
            const std::unique_ptr<Phase> made = phase >= 0 ? GetPhase(scene_, phase) : nullptr;
            if (filling_ || !made || typed == made->GetParamString(ParamNumber(desc))) return;
            Commanded(id, [&] { Write(desc, [&](Phase& p) { p.SetParamString(ParamNumber(desc), typed); }); });
          });
          row.control = field;
          break;
        }
        default: break;  // a static text is its label alone
      }
      if (!row.wide) row.label = new Label(label, this);
      if (row.control) row.control->SetControlId(id);
      if (!desc.tooltip.empty()) {
        const TipText tip = ParamTooltip(phase.Kind(), desc);
        (row.control ? row.control : row.label)->SetToolTip(tip.translated, tip.english);
      }
      rows_.push_back(row);
    }
    for (ParamRow& row : rows_) {
      if (row.label) ShowWindow(row.label->window, SW_SHOW);
      if (row.control) ShowWindow(row.control->window, SW_SHOW);
    }
  }

  // A spinner's range text is "minimum maximum step sign".
  Spinner* MakeSpinner(const PhaseParamDesc& desc, int id) {
    auto* spinner = new Spinner(this);
    double least = -1e10, most = 1e10, step = 1;
    std::sscanf(std::string(desc.range).c_str(), "%lf %lf %lf", &least, &most, &step);
    const Spinner::Kind kind = desc.control == PhaseControl::IntSpinner     ? Spinner::eInteger
                               : desc.control == PhaseControl::FrameSpinner ? Spinner::eFrame
                               : desc.control == PhaseControl::AngleSpinner ? Spinner::eAngle
                                                                            : Spinner::eFloat;
    // An angle's range is written in degrees; the spinner holds radians and shows degrees.
    const double unit = kind == Spinner::eAngle ? std::numbers::pi / 180 : 1;
    spinner->Setup(kind, false, least * unit, 0, most * unit, step * unit);
    // A drag writes every value it passes into one step under the row's name; a right-click on an animated value
    // deletes its keys: with Control all of them, with Shift those from the frame on, else the one at the frame.
    const std::string name = Translate(LabelOf(desc));
    ConnectUndoSpinner(
        scene_, spinner,
        [this, desc, id](double value) {
          Commanded(id, [&] {
            if (const int phase = Selected(); phase >= 0 && Writable(desc)) ApplyValue(phase, desc, value);
          });
        },
        [name] { return name.c_str(); },
        [this, desc, id, name] {
          const int phase = Selected();
          const std::unique_ptr<Phase> made = phase >= 0 ? GetPhase(scene_, phase) : nullptr;
          if (!made || !Writable(desc) || !made->IsParamAnimated(ParamNumber(desc))) return;
          Commanded(id, [&] {
            Db(scene_).Begin();
            made->DeleteParamKeys(ParamNumber(desc), Focus(scene_).CurrentFrame(), DeletionMode());
            SetPhaseDone(scene_, phase, false);
            Db(scene_).Accept(name);
            Windows(scene_).RedrawAll();
          });
        });
    return spinner;
  }

  // One row per 12 + 3 dialog units down the parameter area: a wide control across it, else the label in the left
  // half and the control in the right.
  void LayOutRows() {
    constexpr int kColumnGap = 6;
    const RECT area = Pixels(kAreaRect);
    const int height = Pixels({0, 0, 0, kRowHeight}).bottom;
    const int labelWidth = (area.Width() - kColumnGap) / 2;
    for (size_t n = 0; n < rows_.size(); ++n) {
      ParamRow& row = rows_[n];
      const int y = area.top + Pixels({0, 0, 0, int(n) * (kRowHeight + kRowGap)}).bottom;
      if (row.wide) {
        Place(row.control, {area.left, y, area.right, y + height});
        continue;
      }
      Place(row.label, {area.left, y, row.control ? area.left + labelWidth : area.right, y + height});
      if (row.control) Place(row.control, {area.left + labelWidth + kColumnGap, y, area.right, y + height});
    }
  }

  // The phase's values into the controls; none of this writes to the scene.
  void ShowValues(const Phase& phase) {
    filling_ = true;
    const int frame = Focus(scene_).CurrentFrame();
    for (ParamRow& row : rows_) {
      const PhaseParamDesc& desc = row.desc;
      const int n = ParamNumber(desc);
      const bool stored = desc.attribute >= A_PHASE_PARAM0;
      switch (desc.control) {
        case PhaseControl::CheckBox:
          if (stored) static_cast<CheckBox*>(row.control)->SetChecked(phase.GetParamInt(n) != 0);
          break;
        case PhaseControl::Radio:
        case PhaseControl::RadioAlt:
          if (stored) static_cast<CheckBox*>(row.control)->SetChecked(phase.GetParamInt(n) == RangeInt(desc));
          break;
        case PhaseControl::FloatSpinner:
        case PhaseControl::DistanceSpinner:
        case PhaseControl::AngleSpinner: {
          auto* spinner = static_cast<Spinner*>(row.control);
          spinner->SetValue(phase.GetParamAt(n, frame) * phase.ParamSign(n, Axes()));
          spinner->SetKeyed(phase.ParamKeyAt(n, frame));
          break;
        }
        case PhaseControl::IntSpinner:
        case PhaseControl::FrameSpinner: static_cast<Spinner*>(row.control)->SetValue(phase.GetParamInt(n)); break;
        case PhaseControl::Choice: FillChoice(*static_cast<Boxer*>(row.control), desc, phase.GetParamInt(n)); break;
        case PhaseControl::ObjectChooser: FillChooser(*static_cast<Boxer*>(row.control), phase, desc); break;
        case PhaseControl::MeshList: {
          auto* field = static_cast<Editor*>(row.control);
          if (!field->HasFocus()) field->SetText(phase.GetParamString(n));
          break;
        }
        case PhaseControl::TrackerChooser:
        case PhaseControl::FileName: {
          // A label that ends in its own colon ("Output to:  ") is followed by the value as it stands.
          const std::string label = LabelOf(desc);
          const size_t last = label.find_last_not_of(' ');
          const bool colon = last != std::string::npos && label[last] == ':';
          row.label->SetText((label.empty() || colon ? label : label + ": ") + phase.GetParamString(n));
          break;
        }
        default: break;
      }
    }
    filling_ = false;
  }

  // "value=label|value=label...": a label without a value takes the one after the label before it (0 for the first).
  static void FillChoice(Boxer& box, const PhaseParamDesc& desc, int value) {
    std::vector<std::string> texts;
    std::vector<int> values;
    const std::string range(desc.range);
    for (size_t start = 0; start <= range.size();) {
      const size_t end = std::min(range.find('|', start), range.size());
      const std::string part = range.substr(start, end - start);
      const size_t equals = part.find('=');
      const int next = values.empty() ? 0 : values.back() + 1;
      values.push_back(equals == std::string::npos ? next : std::atoi(part.substr(0, equals).c_str()));
      texts.push_back(equals == std::string::npos ? part : part.substr(equals + 1));
      start = end + 1;
    }
    SetBoxItems(box, texts, values, value);
  }

  // Items that carry their values as ids; a value that none has leaves no item current.
  static void SetBoxItems(Boxer& box, const std::vector<std::string>& texts, const std::vector<int>& values,
                          int value) {
    std::vector<MenuWidgetItem> items;
    for (size_t i = 0; i < texts.size(); ++i) {
      items.emplace_back(texts[i]);
      items.back().id = values[i];
    }
    box.SetItems(std::move(items), value);
  }

  void FillChooser(Boxer& box, const Phase& phase, const PhaseParamDesc& desc) {
    std::vector<std::string> texts{"(none)"};
    std::vector<int> items{-1};
    for (const auto& [item, name] : Candidates(scene_, desc.range)) {
      texts.push_back(name);
      items.push_back(item);
    }
    SetBoxItems(box, texts, items, ChosenItem(phase, desc));
  }

  // A number from a spinner, as the user sees it: negated where a Y-up scene shows the internal Y as Z, and keyed at
  // the current frame when the parameter is animated.
  void SetShown(Phase& p, const PhaseParamDesc& desc, double shown) {
    const int n = ParamNumber(desc);
    if (desc.control == PhaseControl::IntSpinner || desc.control == PhaseControl::FrameSpinner) {
      p.SetParamInt(n, int(std::nearbyint(shown)));
    } else if (p.IsParamAnimated(n)) {
      p.SetParamKey(n, Focus(scene_).CurrentFrame(), shown * p.ParamSign(n, Axes()));
    } else {
      p.SetParamDouble(n, shown * p.ParamSign(n, Axes()));
    }
  }

  /// Inside the spinner's own step: the value, and the phase marked to run again.
  void ApplyValue(int phase, const PhaseParamDesc& desc, double shown) {
    const std::unique_ptr<Phase> made = GetPhase(scene_, phase);
    if (!made) return;
    SetShown(*made, desc, shown);
    SetPhaseDone(scene_, phase, false);
    made->ParamsChanged();
  }

  bool Writable(const PhaseParamDesc& desc) const {
    return !filling_ && (desc.attribute >= A_PHASE_PARAM0 || desc.attribute == A_PHASE_OBJECT);
  }

  void Choose(const PhaseParamDesc& desc, int value) {
    Write(desc, [&](Phase& p) {
      if (desc.control == PhaseControl::Choice)
        p.SetParamInt(ParamNumber(desc), value);
      else if (desc.attribute == A_PHASE_OBJECT)
        p.SetObject(value);
      else if (desc.range == "msh")
        p.SetParamMesh(ParamNumber(desc), value);
      else
        p.SetParamObject(ParamNumber(desc), value);
    });
  }

  void Write(const PhaseParamDesc& desc, const std::function<void(Phase&)>& write) {
    if (!Writable(desc)) return;
    const int phase = Selected();
    if (phase >= 0) Change(phase, Translate(LabelOf(desc)), write);
  }

  // A kind's action is one undo step of its own; a changed parameter set is rebuilt.
  void RunAction(int action) {
    const int phase = Selected();
    const std::unique_ptr<Phase> made = phase >= 0 ? GetPhase(scene_, phase) : nullptr;
    if (!made) return;
    made->DoAction(action);
    SetFocus();
    RefreshPhaseParamArea(true);
    Windows(scene_).RedrawAll();
  }

  // What an object chooser's range offers: meshes for "msh", cameras for "cam", moving objects for "obj", and both
  // kinds of object for any other.
  static std::vector<std::pair<int, std::string>> Candidates(const MrvI& scene, std::string_view range) {
    std::vector<std::pair<int, std::string>> found;
    if (range == "msh") {
      for (int mesh = 0; mesh < Db(scene).CountOrZero(MESH); ++mesh)
        found.emplace_back(mesh, Db(scene).GetS(MESH, mesh, MESH_NAME));
      return found;
    }
    for (int obj = 0; obj < Db(scene).CountOrZero(OBJECT); ++obj) {
      const bool camera = Objects(scene).IsCamera(obj);
      if ((range == "cam" && !camera) || (range == "obj" && camera)) continue;
      found.emplace_back(obj, Objects(scene).GetObjName(obj));
    }
    return found;
  }
  static int ChosenItem(const Phase& phase, const PhaseParamDesc& row) {
    if (row.attribute == A_PHASE_OBJECT) return phase.GetObject();
    const int n = row.attribute - A_PHASE_PARAM0;
    return row.range == "msh" ? phase.GetParamMesh(n) : phase.GetParamObject(n);
  }
  static std::string ChosenName(const Phase& phase, const PhaseParamDesc& row) {
    const int item = ChosenItem(phase, row);
    if (item < 0) return "(none)";
    return row.range == "msh" ? Db(phase.Scene()).GetS(MESH, item, MESH_NAME) : Objects(phase.Scene()).GetObjName(item);
  }

  // A control's action, told to the command port's clients from its start to its end; one the user made becomes the
  // last command used. Filling the controls is no action.
  void Commanded(int id, const std::function<void()>& act) {
    if (filling_) return act();
    const UIEventScope report(id, window);
    act();
    SetLastCommandId(id);
  }

  // One undo step, named after the row's label, that marks the phase to run again.
  void Change(int phase, const std::string& name, const std::function<void(Phase&)>& change) {
    const std::unique_ptr<Phase> made = GetPhase(scene_, phase);
    if (!made) return;
    Db(scene_).Begin();
    change(*made);
    SetPhaseDone(scene_, phase, false);
    made->ParamsChanged();
    Db(scene_).Accept(name);
    Windows(scene_).RedrawAll();
  }

  MrvI& scene_;
  Boxer* names_ = nullptr;
  Swatch* swatch_ = nullptr;
  Label* kind_ = nullptr;
  std::vector<ParamRow> rows_;
  int shownKind_ = 0;
  bool filling_ = false;
};

HWND CreatePhasePanel(MrvI& scene, HWND host) {
  auto* panel = new PhasePanel(scene, host);
  const int unit = panel->Unit();
  panel->SetGeometry({14 * unit, 30 * unit}, {0, 0});
  ShowWindow(panel->window, SW_SHOW);
  return panel->window;
}

void RegisterPhasePanel() { RegisterPanel(PANEL_PHASE, CreatePhasePanel); }
const Feature kPhasePanelFeature(RegisterPhasePanel);

}  // namespace
