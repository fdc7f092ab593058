// The phase panel: a drop-down box that selects phases by name and renames the selected one, a swatch of the selected
// phases' colour, the selected phase's kind and its parameters. A check box or a choice is changed by a click, a
// number by the wheel over it or by typing after a click on it; each change is one undo step that marks the phase to
// run again.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/base/expression.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/platform/ids/phases_control_ids.h"
#include "core/platform/window.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/user_interface.h"
#include "ui/window/features.h"
#include "ui/window/panels.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/swatch.h"
#include "widgets/menus/popup_menu.h"
#include "widgets/paint/painter.h"
#include "widgets/widget.h"

namespace {

class PhasePanel : public Widget {
 public:
  PhasePanel(MrvI& scene, HWND host) : Widget("PhasePanel", host), scene_(scene) {
    names_ = new Boxer(this);
    names_->SetControlId(IDC_PHZ_NAME);
    names_->editable = true;
    names_->SetToolTip("Selector, name of the selected phase"_tr);
    Connect(names_, &Boxer::DroppingDown, [this] { FillNameList(); });
    Connect(names_, &Boxer::CurrentChanged, [this](int row) { SelectRow(row); });
    Connect(names_, &Boxer::NameEdited, [this](int) { Rename(names_->text); });
    swatch_ = new Swatch(this);
    swatch_->SetControlId(IDC_PHZ_COLOR);
    swatch_->SetToolTip("The (rim) color of the selected phase(s)"_tr);
    Connect(swatch_, &Swatch::ColorChanged, [this](const Color& color) { Recolor(color); });
    kind_ = new Label("(no selection)"_tr, this);
    kind_->SetControlId(IDC_PHZ_KIND);
    kind_->SetToolTip("The kind name of the selected phase"_tr);
    Refresh();
  }

  void ResizeEvent(SizeEvent& event) override {
    const int line = Unit();
    names_->SetGeometry({std::max(event.size.x - 8, line), line}, {4, 4});
    swatch_->SetGeometry({line, line}, {4, 4 + line + 2});
    kind_->SetGeometry({std::max(event.size.x - 12 - line, line), line}, {8 + line, 4 + line + 2});
  }

  void PaintEvent() override {
    const IPoint size = Size();
    Painter painter(this);
    painter.Fill({0, 0, size.x, size.y}, UiColor::UIBackground);
    const int line = Unit();
    const int phase = Selected();
    if (phase < 0) return;
    const std::unique_ptr<Phase> made = GetPhase(scene_, phase);
    if (!made) return;
    int y = 4 + 3 * line;
    for (const PhaseParamDesc& row : made->ParamTable(Axes())) {
      painter.Text({4, y, size.x - 4, y + line}, RowText(*made, row, Axes()), UiColor::UIText);
      y += line;
    }
  }

  void MousePressEvent(MouseEvent& event) override {
    if (event.Left()) Edit(event.pos, +1, true);
  }
  void MouseWheelEvent(WheelEvent& event) override { Edit(event.pos, event.delta > 0 ? +1 : -1, false); }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kMsgRefresh) Refresh();
    return Widget::WindowProc(message, wParam, lParam);
  }

 private:
  void Refresh() {
    FillNameList();
    const int phase = Selected();
    const std::unique_ptr<Phase> made = phase >= 0 ? GetPhase(scene_, phase) : nullptr;
    kind_->SetText(made ? made->KindName() : "");
    // Selected phases that differ in colour show mid-grey, as does no selection.
    std::optional<int> common;
    bool mixed = false;
    for (int n = 0; n < SelectedPhaseCount(scene_); ++n) {
      const int phase = GetSelectedPhase(scene_, n);
      if (phase < 0) continue;
      const int color = scene_.GetOr(kPhaseDefaultColor, PHASE, phase, A_PHASE_COLOR);
      mixed = mixed || (common && *common != color);
      common = color;
    }
    swatch_->SetBackgroundColor(!common || mixed                ? Color::FromPacked(PackColor(128, 128, 128))
                                : *common == kPhaseDefaultColor ? ThemeColor(UiColor::PhaseNormalRim)
                                                                : Color::FromPacked(PackedColor(*common)));
    Invalidate();
  }

  // A summary row first unless exactly one phase is selected, then every phase by name.
  void FillNameList() {
    const int selected = SelectedPhaseCount(scene_);
    std::vector<std::string> rows;
    if (selected == 0) rows.push_back("(no phases)");
    if (selected > 1) rows.push_back(StringPrintf("(%d phases)", selected));
    for (int phase = 0; phase < scene_.CountOrZero(PHASE); ++phase) rows.push_back(GetPhaseName(scene_, phase));
    names_->SetTexts(rows, selected == 1 ? std::max(Selected(), 0) : 0);
  }

  void SelectRow(int row) {
    const int phase = SelectedPhaseCount(scene_) == 1 ? row : row - 1;
    if (phase >= 0 && phase < scene_.CountOrZero(PHASE)) {
      scene_.Begin();
      ClearPhaseSelection(scene_);
      SetPhaseSelected(scene_, phase, true);
      scene_.Accept("Select phase");
    }
    scene_.RedrawAll();
  }

  void Rename(const std::string& name) {
    const int phase = Selected();
    if (phase < 0 || name == GetPhaseName(scene_, phase)) return;
    scene_.Begin();
    SetPhaseName(scene_, phase, name);
    scene_.Accept("Change Name");
    scene_.RedrawAll();
  }

  void Recolor(const Color& color) {
    if (!SelectedPhaseCount(scene_)) return;
    const int packed = int(PackColor(int(color.r * 255), int(color.g * 255), int(color.b * 255)));
    scene_.Begin();
    for (int n = 0; n < SelectedPhaseCount(scene_); ++n) {
      if (const int phase = GetSelectedPhase(scene_, n); phase >= 0) scene_.Put(packed, PHASE, phase, A_PHASE_COLOR);
    }
    scene_.Accept("Change phase color");
    scene_.RedrawAll();
  }

  int Selected() const { return SelectedPhaseCount(scene_) == 1 ? GetSelectedPhase(scene_, 0) : -1; }
  /// The scene's axis setting, by which the rows of Y and Z read in the user's axes.
  int Axes() const { return scene_.GetOr(0, SCENE, SCENE_AXES); }

  static std::string RowText(const Phase& phase, const PhaseParamDesc& row, int axes) {
    const std::string label(row.label.empty() ? row.key : row.label);
    if (row.control == PhaseControl::ObjectChooser) return label + ": " + ChosenName(phase, row);
    if (row.attribute < A_PHASE_PARAM0) return row.control == PhaseControl::Button ? "[" + label + "]" : label;
    const int n = row.attribute - A_PHASE_PARAM0;
    switch (row.control) {
      case PhaseControl::CheckBox: return (phase.GetParamInt(n) ? "[x] " : "[ ] ") + label;
      case PhaseControl::Radio:
      case PhaseControl::RadioAlt:
        return (phase.GetParamInt(n) == std::atoi(std::string(row.range).c_str()) ? "(o) " : "( ) ") + label;
      case PhaseControl::FloatSpinner:
      case PhaseControl::DistanceSpinner:
        return label + ": " +
               StringPrintf("%g", phase.GetParamAt(n, phase.Scene().CurrentFrame()) * phase.ParamSign(n, axes));
      case PhaseControl::TrackerChooser:
      case PhaseControl::FileName: return label + ": " + phase.GetParamString(n);
      default: return label + ": " + std::to_string(phase.GetParamInt(n));
    }
  }

  static bool IsNumber(PhaseControl control) {
    return control == PhaseControl::FloatSpinner || control == PhaseControl::DistanceSpinner ||
           control == PhaseControl::IntSpinner || control == PhaseControl::FrameSpinner;
  }

  // A click types a number; the wheel steps it.
  void Edit(IPoint at, int step, bool click) {
    const int phase = Selected();
    const std::unique_ptr<Phase> made = phase >= 0 ? GetPhase(scene_, phase) : nullptr;
    if (!made) return;
    const int line = Unit();
    const int index = (at.y - 4 - 3 * line) / line;
    const auto table = made->ParamTable(Axes());
    if (at.y < 4 + 3 * line || index < 0 || index >= int(table.size())) return;
    const PhaseParamDesc& row = table[index];
    if (row.control == PhaseControl::ObjectChooser) {
      if (click) Choose(phase, row);
      return;
    }
    if (row.attribute < A_PHASE_PARAM0 && row.control != PhaseControl::Button) return;
    // A kind's action is one undo step of its own.
    if (row.control == PhaseControl::Button) {
      made->DoAction(std::atoi(std::string(row.range).c_str()));
      scene_.RedrawAll();
      return;
    }
    const int n = row.attribute - A_PHASE_PARAM0;
    if (click && IsNumber(row.control)) return Type(phase, index, 4 + (3 + index) * line);
    Change(phase, [&](Phase& target) {
      switch (row.control) {
        case PhaseControl::CheckBox: target.SetParamInt(n, target.GetParamInt(n) ? 0 : 1); break;
        case PhaseControl::Radio:
        case PhaseControl::RadioAlt: target.SetParamInt(n, std::atoi(std::string(row.range).c_str())); break;
        case PhaseControl::FloatSpinner:
        case PhaseControl::DistanceSpinner: {
          // The step is the shown value's, which a Y-up scene may show negated.
          const double value = target.GetParamDouble(n);
          target.SetParamDouble(n, value + target.ParamSign(n, Axes()) * step * std::max(0.1, std::abs(value) * 0.1));
          break;
        }
        case PhaseControl::IntSpinner:
        case PhaseControl::FrameSpinner: target.SetParamInt(n, target.GetParamInt(n) + step); break;
        default: break;
      }
    });
  }

  // What an object chooser's range offers: meshes for "msh", cameras for "cam", moving objects for "obj", and both
  // kinds of object for any other.
  static std::vector<std::pair<int, std::string>> Candidates(const MrvI& scene, std::string_view range) {
    std::vector<std::pair<int, std::string>> found;
    if (range == "msh") {
      for (int mesh = 0; mesh < scene.CountOrZero(MESH); ++mesh)
        found.emplace_back(mesh, scene.GetS(MESH, mesh, MESH_NAME));
      return found;
    }
    for (int obj = 0; obj < scene.CountOrZero(OBJECT); ++obj) {
      const bool camera = scene.IsCamera(obj);
      if ((range == "cam" && !camera) || (range == "obj" && camera)) continue;
      found.emplace_back(obj, scene.GetObjName(obj));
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
    return row.range == "msh" ? phase.Scene().GetS(MESH, item, MESH_NAME) : phase.Scene().GetObjName(item);
  }

  // A menu of what the row can name, and "(none)"; the choice is one undo step.
  void Choose(int phase, const PhaseParamDesc& row) {
    MenuItems items;
    const auto choose = [this, phase, row](int item) {
      Change(phase, [&](Phase& target) {
        if (row.attribute == A_PHASE_OBJECT)
          target.SetObject(item);
        else if (row.range == "msh")
          target.SetParamMesh(row.attribute - A_PHASE_PARAM0, item);
        else
          target.SetParamObject(row.attribute - A_PHASE_PARAM0, item);
      });
    };
    items.push_back(MenuItem("(none)", [choose] { choose(-1); }));
    for (const auto& [item, name] : Candidates(scene_, row.range))
      items.push_back(MenuItem(name, [choose, item] { choose(item); }));
    ShowPopupMenu(this, items);
  }

  // One undo step that marks the phase to run again.
  void Change(int phase, const std::function<void(Phase&)>& change) {
    const std::unique_ptr<Phase> made = GetPhase(scene_, phase);
    if (!made) return;
    scene_.Begin();
    change(*made);
    SetPhaseDone(scene_, phase, false);
    made->ParamsChanged();
    scene_.Accept("Change phase parameter");
    scene_.RedrawAll();
  }

  // A field over the row for the number, or an expression of it ("@" is the present value); leaving it enters it,
  // Escape drops it.
  void Type(int phase, int index, int top) {
    const std::unique_ptr<Phase> made = GetPhase(scene_, phase);
    const PhaseParamDesc row = made->ParamTable(Axes())[index];
    const int n = row.attribute - A_PHASE_PARAM0;
    const bool whole = row.control == PhaseControl::IntSpinner || row.control == PhaseControl::FrameSpinner;
    const int frame = scene_.CurrentFrame();
    const bool keyed = !whole && made->IsParamAnimated(n);
    // Numbers are typed as shown: negated where a Y-up scene shows the internal Y as Z.
    const int sign = whole ? 1 : made->ParamSign(n, Axes());
    const double present = sign * (whole   ? made->GetParamInt(n)
                                   : keyed ? made->GetParamAt(n, frame)
                                           : made->GetParamDouble(n));
    auto* edit = new NativeTextEdit(this);
    edit->destroyOnFinish = true;
    edit->SetBounds({4, top, Size().x - 4, top + Unit()});
    edit->SetText(StringPrintf("%.12g", present));
    Connect(edit, &NativeTextEdit::EditingFinished,
            [this, phase, row, n, whole, keyed, frame, present, sign](const std::string& text,
                                                                      NativeTextEdit::eCompletionReason) {
              const ExpressionResult result = EvaluateExpression(text, present);
              if (result.error) return scene_.UserInterface().PlayAlert();
              double value = whole ? std::nearbyint(result.value) : result.value;
              double least = 0, most = 0;
              if (std::sscanf(std::string(row.range).c_str(), "%lf %lf", &least, &most) == 2)
                value = std::clamp(value, least, most);
              if (value == present || phase != Selected()) return;
              Change(phase, [&](Phase& target) {
                if (whole)
                  target.SetParamInt(n, int(value));
                else if (keyed)
                  target.SetParamKey(n, frame, value * sign);
                else
                  target.SetParamDouble(n, value * sign);
              });
            });
    ShowWindow(edit->window, SW_SHOW);
    edit->SetFocus();
    edit->SelectAll();
  }

  MrvI& scene_;
  Boxer* names_ = nullptr;
  Swatch* swatch_ = nullptr;
  Label* kind_ = nullptr;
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
