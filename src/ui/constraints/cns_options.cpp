// The kinds' options areas. Each is a child window of the Geometry Constraints panel, a dialog built from its template
// here or a widget laid out by its own layout (the distance ratio, the output tracker, the simple 3-4 mode); it reads
// the panel's current constraint on every refresh and edits it in one named undo step per action.
#include "ui/constraints/cns_options.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/constraints_control_ids.h"
#include "core/platform/window.h"
#include "engine/constraints/cns_description.h"
#include "engine/constraints/cns_edit.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "ui/constraints/cns_panel.h"
#include "ui/solver/panel_support.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/message.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/widget.h"

namespace {

constexpr int kWidth = 108;

const char* const kPlaceholderTip =
    "Add a placeholder tracker to the constraint, with no 2-D tracking data.  The tracker's 3-D location will be "
    "computed by the solve and can then be exported.  Placeholders must be used sparingly, as they don't supply ANY "
    "information to the solve. A beep means the constraint already has the maximum number of trackers.";

const char* const kGenerateTip =
    "When checked, a mesh will be generated or updated at the completion of solving based on the solved "
    "results of the constraint. This mesh can then be exported to downstream compositing and animation software. "
    "See the Generate meshes checkbox in the Solver section of the preferences to set this in new constraints. ";

const char* const kMeshShowTip = "Controls the generated mesh's Show checkbox, as normally seen on the 3-D panel.";

const char* const kMeshNameTip = "The name of the generated mesh, for display and update.";

const char* const kMeshSelectTip =
    "Select the generated mesh in the viewports, or deselect it if it is already selected.";

const char* const kDisassociateTip =
    "Click this to disassociate the existing generated mesh from this constraint; it will no longer be "
    "updated by future solves. A new mesh will be created by the next solve, unless you also turn off Generate.";

// The generated-mesh area is made from a template of its own that no dialog id names, so its texts are listed for
// translators here.
const TipTable kGenerateMeshTexts{"Generate",     "Show",           "Select",       "Disassociate",
                                  "+Placeholder", kGenerateTip,     kMeshShowTip,   kMeshNameTip,
                                  kMeshSelectTip, kDisassociateTip, kPlaceholderTip};

const char* const kLinkMeshTip =
    "Add tracker-vertex links to a mesh, select it, then click this button to link that mesh and its links to this "
    "constraint. This operation adds the trackers with links to this constraint's tracker list. You can remove any "
    "trackers whose links you don't want from the tracker list. To reload the list after adding new links, click "
    "Reimport.";

INT_PTR AreaProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? 1 : 0; }

/// An area's window: a child dialog of the panel, as wide as the panel's settings and `height` dialog units high. The
/// items' captions come in the interface language.
HWND MakeArea(HWND panel, int height, std::vector<DialogItem> items) {
  const DialogTemplate layout{0, "", kWidth, height, dlg::kPanel, std::move(items)};
  return CreateDialogIndirectParam(nullptr, &layout, panel, AreaProc);
}

void Enable(HWND area, int id, bool on) { EnableWindow(GetDlgItem(area, id), on); }

/// An area's edit as one undo step under its name in the interface language, then the redraw.
template <class Change>
void Edit(MrvI& scene, const char* name, Change change) {
  UndoStep(scene, Translate(name).c_str(), change);
}

class PlaceholderOpts final : public AdvCnsOptionsBase {
 public:
  PlaceholderOpts(MrvI& scene, HWND panel) : AdvCnsOptionsBase(scene, panel) {
    window_ = MakeArea(
        panel, 17, {dlg::Button(IDC_ADVCNS_OPT_PLACEHOLDER, "+Placeholder"_tr, {5, 2, 100, 13}).Tip(kPlaceholderTip)});
    if (!window_) return;
    Connect(PushButton::Find(window_, IDC_ADVCNS_OPT_PLACEHOLDER), &PushButton::Clicked, [this] { AddPlaceholder(); });
    ShowWindow(window_, SW_SHOW);
  }
  void RefreshFromConstraint() override { Enable(window_, IDC_ADVCNS_OPT_PLACEHOLDER, CurrentConstraint() >= 0); }

  void AddPlaceholder() { AddPlaceholder(scene_, panel_, CurrentConstraint()); }
  /// The add-placeholder action of the evenly-spaced kinds and the box, on constraint `c`: a beep when it is full.
  static void AddPlaceholder(MrvI& scene, HWND panel, int c) {
    Scene& db = Db(scene);
    if (c < 0) return;
    db.Begin();
    if (AddPlaceholderTracker(scene, c) < 0) {
      db.Cancel();
      MessageBeep();
      return;
    }
    db.Accept(Translate("Create Placeholder"));
    // The new tracker is the last row of the tracker list; the list shows it selected.
    AdvCnsShowTrackerRow(scene, panel, db.CountOrZero(ADVCNS, c, ADVCNS_TRACKERS) - 1);
    Windows(scene).RedrawAll();
  }
};

class GenerateMeshOpts final : public AdvCnsOptionsBase {
 public:
  GenerateMeshOpts(MrvI& scene, HWND panel, bool placeholder) : AdvCnsOptionsBase(scene, panel) {
    std::vector<DialogItem> items{
        dlg::Check(IDC_ADVCNS_OPT_GENERATE, "Generate"_tr, {5, 2, 48, 12}).Tip(kGenerateTip),
        dlg::Check(IDC_ADVCNS_OPT_MESH_SHOW, "Show"_tr, {57, 2, 48, 12}).Tip(kMeshShowTip),
        dlg::Edit(IDC_ADVCNS_OPT_MESH_NAME, {5, 16, 100, 12}).Tip(kMeshNameTip),
        dlg::Button(IDC_ADVCNS_OPT_MESH_SELECT, "Select"_tr, {5, 31, 40, 13}).Tip(kMeshSelectTip),
        dlg::Button(IDC_ADVCNS_OPT_DISASSOCIATE, "Disassociate"_tr, {47, 31, 58, 13}).Tip(kDisassociateTip),
    };
    if (placeholder)
      items.push_back(
          dlg::Button(IDC_ADVCNS_OPT_PLACEHOLDER, "+Placeholder"_tr, {5, 46, 100, 13}).Tip(kPlaceholderTip));
    window_ = MakeArea(panel, placeholder ? 61 : 46, std::move(items));
    if (!window_) return;
    LayOut();
    Connect(Widget::Find<CheckBox>(window_, IDC_ADVCNS_OPT_GENERATE), &CheckBox::Toggled,
            [this](bool on) { GenerateToggled(on); });
    Connect(Widget::Find<CheckBox>(window_, IDC_ADVCNS_OPT_MESH_SHOW), &CheckBox::Toggled,
            [this](bool on) { ShowToggled(on); });
    Connect(Widget::Find<Editor>(window_, IDC_ADVCNS_OPT_MESH_NAME), &Editor::EditingFinished,
            [this](const std::string& text) { NameEdited(text); });
    Connect(PushButton::Find(window_, IDC_ADVCNS_OPT_MESH_SELECT), &PushButton::Clicked, [this] { SelectClicked(); });
    Connect(PushButton::Find(window_, IDC_ADVCNS_OPT_DISASSOCIATE), &PushButton::Clicked,
            [this] { DisassociateClicked(); });
    if (placeholder)
      Connect(PushButton::Find(window_, IDC_ADVCNS_OPT_PLACEHOLDER), &PushButton::Clicked,
              [this] { AddPlaceholder(); });
    ShowWindow(window_, SW_SHOW);
  }

  void GenerateToggled(bool on) {
    const int c = CurrentConstraint();
    if (c >= 0) Edit(scene_, "Generate mesh", [&] { Db(scene_).Put(on ? 1 : 0, ADVCNS, c, ADVCNS_GENERATE_MESH); });
  }
  void ShowToggled(bool on) {
    const int m = Mesh();
    if (m >= 0) Edit(scene_, "Show generated mesh", [&] { Db(scene_).Put(on ? 1 : 0, MESH, m, MESH_SHOW); });
  }
  void NameEdited(const std::string& text) {
    const int m = Mesh();
    if (m >= 0 && text != Db(scene_).GetS(MESH, m, MESH_NAME))
      Edit(scene_, "Set mesh name", [&] { Db(scene_).PutS(text, MESH, m, MESH_NAME); });
  }
  /// Selects the generated mesh alone among the trackers, or deselects it.
  void SelectClicked() {
    const int m = Mesh();
    if (m < 0) return;
    Edit(scene_, "Select generated mesh", [&] {
      if (IsMeshSelected(Db(scene_), m)) {
        SelectMesh(Db(scene_), m, false);
      } else {
        Trackers(scene_).ClearTkSelection();
        SelectMesh(Db(scene_), m, true);
      }
    });
  }
  /// The mesh stays; the constraint no longer updates it.
  void DisassociateClicked() {
    const int c = CurrentConstraint();
    if (c >= 0 && Mesh() >= 0)
      Edit(scene_, "Disassociate generated mesh", [&] { Db(scene_).Put(Ruid{0}, ADVCNS, c, ADVCNS_MESH); });
  }
  /// The box's "+Placeholder", as the placeholder panel's own.
  void AddPlaceholder() { PlaceholderOpts::AddPlaceholder(scene_, panel_, CurrentConstraint()); }

  void RefreshFromConstraint() override {
    const int c = CurrentConstraint();
    Enable(window_, IDC_ADVCNS_OPT_GENERATE, c >= 0);
    if (c >= 0)
      Widget::Find<CheckBox>(window_, IDC_ADVCNS_OPT_GENERATE)
          ->SetChecked(Db(scene_).Get<int>(ADVCNS, c, ADVCNS_GENERATE_MESH) != 0);
    const int m = Mesh();
    Editor* name = Widget::Find<Editor>(window_, IDC_ADVCNS_OPT_MESH_NAME);
    if (name && !name->HasFocus()) name->SetText(m >= 0 ? Db(scene_).GetS(MESH, m, MESH_NAME) : std::string());
    for (const int id :
         {IDC_ADVCNS_OPT_MESH_NAME, IDC_ADVCNS_OPT_MESH_SHOW, IDC_ADVCNS_OPT_MESH_SELECT, IDC_ADVCNS_OPT_DISASSOCIATE})
      Enable(window_, id, m >= 0);
    Widget::Find<CheckBox>(window_, IDC_ADVCNS_OPT_MESH_SHOW)
        ->SetChecked(m >= 0 && Db(scene_).Get<int>(MESH, m, MESH_SHOW) != 0);
    Enable(window_, IDC_ADVCNS_OPT_PLACEHOLDER, c >= 0);
  }

 private:
  int Mesh() const {
    const int c = CurrentConstraint();
    return c >= 0 ? AdvCns(scene_).ConstraintMesh(c) : -1;
  }

  /// Places the controls in the interface unit U, at the panel's margin of U/4 and U/4 apart: "Generate" half the
  /// width with "Show" beside it, the name below, "Select" and "Disassociate" below that and "+Placeholder" last.
  /// The controls keep their template sizes but for "Generate"'s width; the area is as high as what it holds.
  void LayOut() {
    const int spacing = AdvCnsPanelUnit(panel_) / 4, width = GetClientRect(window_).right - 2 * spacing;
    int bottom = 0;
    const auto place = [&](int id, int x, int y, int w = 0) {
      const HWND control = GetDlgItem(window_, id);
      if (!control) return RECT{x, y, x, y};
      const RECT was = GetRectInParent(control);
      const RECT r{x, y, x + (w ? w : was.right - was.left), y + was.bottom - was.top};
      SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
      bottom = std::max(bottom, int(r.bottom));
      return r;
    };
    const RECT generate = place(IDC_ADVCNS_OPT_GENERATE, spacing, 0, width / 2);
    place(IDC_ADVCNS_OPT_MESH_SHOW, generate.right + spacing, 0);
    const RECT name = place(IDC_ADVCNS_OPT_MESH_NAME, spacing, generate.bottom + spacing);
    const RECT select = place(IDC_ADVCNS_OPT_MESH_SELECT, spacing, name.bottom + spacing);
    place(IDC_ADVCNS_OPT_DISASSOCIATE, select.right + spacing, select.top);
    place(IDC_ADVCNS_OPT_PLACEHOLDER, spacing, select.bottom + spacing);
    SetWindowPos(window_, nullptr, 0, 0, GetClientRect(window_).right, bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
};

const char* const kRatioTip =
    "Desired Ratio of the distance between the first two of four trackers divided by the distance between the last "
    "two of four trackers; i.e. with ratio greater than 1 the first two should be bigger, with the ratio less than 1 "
    "the last two should be bigger, and with the ratio equal to 1 the distances should be the same. The Invert button "
    "lets you quickly invert the ratio if you had it wrong. ";
const char* const kInvertTip = "Replace the ratio with its reciprocal.";

const TipTable kRatioTexts{"Distance Ratio", kRatioTip, "Invert", kInvertTip};

/// The text of a panel's table in the interface language, or the English one.
std::string PanelText(const TipTable& table, const char* english) {
  std::string text = table.Lookup(english);
  return text.empty() ? english : text;
}

std::string RatioText(const char* english) { return PanelText(kRatioTexts, english); }

/// The distance ratio (the constraint's first number) in a spinner, and a button that inverts it. A drag of the
/// spinner is one undo step, held open from press to release.
class DistanceRatioOpts final : public AdvCnsOptionsBase {
 public:
  static constexpr double kLeast = 0.01, kMost = 100;

  DistanceRatioOpts(MrvI& scene, HWND panel) : AdvCnsOptionsBase(scene, panel) {
    auto* area = new Widget(nullptr, panel);
    window_ = area->window;
    RelativeLayout* layout = InstallRelativeLayout(area);
    if (layout->margins != MvRect{}) layout->SetMargins(0);
    const int u = area->Unit();
    layout->SetSpacing(u / 4);

    ratio_ = area->Add<LabelledWidget<Spinner>>(RatioText("Distance Ratio"), 4 * u);
    ratio_->SetToolTip(RatioText(kRatioTip));
    Spinner* spinner = ratio_->control;
    spinner->SetControlId(IDC_ADVCNS_OPT_RATIO);
    spinner->Setup(Spinner::eReal, false, kLeast, std::clamp(spinner->Value(), kLeast, kMost), kMost, 0.001)
        ->SetDecimals(3);
    // A right click is the reset to 1, as an undo step of its own.
    spinner->rightClickResets = false;
    layout->Append(ratio_, RelativeLayout::Position::TopLeft, {RelativeLayout::Stretch::Horizontal, 1.0f});
    Connect(spinner, &Spinner::Pressed, this, &DistanceRatioOpts::BeginRatioDrag);
    Connect(spinner, &Spinner::Released, this, &DistanceRatioOpts::EndRatioDrag);
    Connect(spinner, &Spinner::ValueChanged, this, &DistanceRatioOpts::RatioChanged);
    Connect(spinner, &Spinner::Cancelled, this, &DistanceRatioOpts::CancelRatioDrag);
    Connect(spinner, &Spinner::RightClicked, this, &DistanceRatioOpts::ResetRatio);

    invert_ = area->Add<PushButton>(RatioText("Invert"));
    invert_->SetControlId(IDC_ADVCNS_OPT_INVERT);
    invert_->SetToolTip(RatioText(kInvertTip));
    layout->AddRelativeTo(invert_, RelativeLayout::Side::Below, RelativeLayout::Align::Auto, -1, ratio_);
    Connect(invert_, &PushButton::Clicked, this, &DistanceRatioOpts::InvertRatio);

    area->minSize = layout->SizeHint();
    const IPoint size = area->ConstrainSize(area->Size());
    if (size != area->Size()) area->Resize(size);
  }

  void RefreshFromConstraint() override {
    const int c = CurrentConstraint();
    ratio_->SetEnabled(c >= 0);
    invert_->SetEnabled(c >= 0);
    if (c < 0) return;
    const double shown = std::clamp(Db(scene_).Get<double>(ADVCNS, c, ADVCNS_ARG), kLeast, kMost);
    if (ratio_->control->Value() != shown) ratio_->control->SetValue(shown);
  }

  /// A press opens the undo step of the drag that follows.
  void BeginRatioDrag() {
    if (CurrentConstraint() < 0 || dragging_) return;
    Db(scene_).Begin();
    dragging_ = true;
  }

  /// During a drag each value goes into the drag's step; a typed value is a step of its own.
  void RatioChanged(double value, bool dragging) {
    const int c = CurrentConstraint();
    if (c < 0) return;
    if (!dragging) return Edit(scene_, "Distance Ratio", [&] { Db(scene_).Put(value, ADVCNS, c, ADVCNS_ARG); });
    BeginRatioDrag();
    Db(scene_).Put(value, ADVCNS, c, ADVCNS_ARG);
    Windows(scene_).RedrawAll();
  }

  void EndRatioDrag() {
    if (!std::exchange(dragging_, false)) return;
    Db(scene_).Accept(Translate("Distance Ratio"));
    Windows(scene_).RedrawAll();
  }

  /// The drag's step is dropped, and with it every value it wrote.
  void CancelRatioDrag() {
    if (!std::exchange(dragging_, false)) return;
    Db(scene_).Cancel();
    Windows(scene_).RedrawAll();
  }

  void ResetRatio() {
    const int c = CurrentConstraint();
    if (c < 0) return;
    Edit(scene_, "Distance Ratio Reset", [&] { Db(scene_).Put(1.0, ADVCNS, c, ADVCNS_ARG); });
  }

  /// 1/r; a ratio of 0 or below, which the spinner cannot give, becomes 1.
  void InvertRatio() {
    const int c = CurrentConstraint();
    if (c < 0) return;
    Edit(scene_, "Invert Distance Ratio", [&] {
      const double r = Db(scene_).Get<double>(ADVCNS, c, ADVCNS_ARG);
      Db(scene_).Put(r > 0 ? 1 / r : 1.0, ADVCNS, c, ADVCNS_ARG);
    });
  }

 private:
  LabelledWidget<Spinner>* ratio_ = nullptr;
  PushButton* invert_ = nullptr;
  /// The drag's undo step is open.
  bool dragging_ = false;
};

const char* const kOutputLabel = "Store result to tracker:";
const char* const kOutputTip =
    "Optional: The tracker with this name on the constraint's object will have its solved position set to be the "
    "solved intersecting-point location. The tracker will be created if needed, unless run from a Phase node. Usually "
    "it should have no image-position keys, and should be set to ZWT so the solver ignores it. Useful as a mesh "
    "parent or to export this location.";

const TipTable kOutputTexts{kOutputLabel, kOutputTip};

/// The name of the tracker that takes the solved point: a text field below its label.
class IntersectPtsOpts final : public AdvCnsOptionsBase {
 public:
  IntersectPtsOpts(MrvI& scene, HWND panel) : AdvCnsOptionsBase(scene, panel) {
    auto* area = new Widget(nullptr, panel);
    window_ = area->window;
    RelativeLayout* layout = InstallRelativeLayout(area);
    if (layout->margins != MvRect{}) layout->SetMargins(0);
    layout->SetSpacing(area->Unit() / 4);

    label_ = area->Add<Label>(PanelText(kOutputTexts, kOutputLabel));
    label_->SetControlId(IDC_ADVCNS_OPT_OUTPUT_LABEL);
    layout->Append(label_, RelativeLayout::Position::TopLeft, {RelativeLayout::Stretch::Horizontal, 1.0f});

    output_ = area->Add<Editor>("");
    output_->SetControlId(IDC_ADVCNS_OPT_OUTPUT);
    output_->SetToolTip(PanelText(kOutputTexts, kOutputTip), kOutputTip);
    layout->AddRelativeTo(output_, RelativeLayout::Side::Below, RelativeLayout::Align::Auto, -1, label_,
                          {RelativeLayout::Stretch::Horizontal, 1.0f});
    Connect(output_, &Editor::EditingFinished, this, &IntersectPtsOpts::SetOutputTracker);

    area->minSize = layout->SizeHint();
    const IPoint size = area->ConstrainSize(area->Size());
    if (size != area->Size()) area->Resize(size);
  }

  void RefreshFromConstraint() override {
    const int c = CurrentConstraint();
    if (!output_->HasFocus()) output_->SetText(c >= 0 ? Db(scene_).GetS(ADVCNS, c, ADVCNS_ARG_STRING) : "");
    output_->SetEnabled(c >= 0);
  }

  /// The current constraint's output tracker name, as one undo step; a name that doesn't change makes none.
  void SetOutputTracker(const std::string& text) {
    const int c = CurrentConstraint();
    if (c < 0 || text == Db(scene_).GetS(ADVCNS, c, ADVCNS_ARG_STRING)) return;
    Edit(scene_, "Set output tracker name", [&] { Db(scene_).PutS(text, ADVCNS, c, ADVCNS_ARG_STRING); });
  }

 private:
  Label* label_ = nullptr;
  Editor* output_ = nullptr;
};

const char* const kReimportTip =
    "Click this button to reimport the list of trackers on the mesh that have links to specific vertices or faces. Do "
    "this after adding more links to the mesh.";
const char* const kLinkedMeshLabel = "Currently linked mesh";
const char* const kSelectMeshText = "Select the mesh containing tracker-vertex links, then click this button.";
const char* const kBakeScaleText =
    "This mesh contains existing scaling. OK to bake the scaling into the vertices? This is required to use this "
    "constraint.";

const TipTable kMeshTexts{"Link Mesh",  kLinkMeshTip,    kLinkedMeshLabel, "Reimport",
                          kReimportTip, kSelectMeshText, kBakeScaleText};

/// A click on the button calls the panel's member.
template <class Panel>
void ConnectClicked(PushButton* button, Panel* panel, void (Panel::*member)()) {
  Connect(button, &PushButton::Clicked, [panel, member] { (panel->*member)(); });
}

/// The mesh the constraint fits, and the reload of its linked trackers: two buttons, one below the other.
class MeshCnsOpts final : public AdvCnsOptionsBase {
 public:
  MeshCnsOpts(MrvI& scene, HWND panel) : AdvCnsOptionsBase(scene, panel) {
    auto* area = new Widget(nullptr, panel);
    window_ = area->window;
    RelativeLayout* layout = InstallRelativeLayout(area);
    if (layout->margins != MvRect{}) layout->SetMargins(0);
    layout->SetSpacing(area->Unit() / 4);

    link_ = area->Add<PushButton>(PanelText(kMeshTexts, "Link Mesh"));
    link_->SetControlId(IDC_ADVCNS_OPT_LINK_MESH);
    link_->SetToolTip(PanelText(kMeshTexts, kLinkMeshTip), kLinkMeshTip);
    layout->Append(link_, RelativeLayout::Position::TopLeft, {RelativeLayout::Stretch::Horizontal, 1.0f});

    reimport_ = area->Add<PushButton>(PanelText(kMeshTexts, "Reimport"));
    reimport_->SetControlId(IDC_ADVCNS_OPT_REIMPORT);
    reimport_->SetToolTip(PanelText(kMeshTexts, kReimportTip), kReimportTip);
    layout->AddRelativeTo(reimport_, RelativeLayout::Side::Below, RelativeLayout::Align::Auto, -1, link_,
                          {RelativeLayout::Stretch::Horizontal, 1.0f});

    ConnectClicked(link_, this, &MeshCnsOpts::LinkMesh);
    ConnectClicked(reimport_, this, &MeshCnsOpts::Reimport);

    area->minSize = layout->SizeHint();
    const IPoint size = area->ConstrainSize(area->Size());
    if (size != area->Size()) area->Resize(size);
  }

  void RefreshFromConstraint() override {
    const int c = CurrentConstraint();
    link_->SetEnabled(c >= 0);
    reimport_->SetEnabled(c >= 0);
    if (c < 0) return;
    const int m = AdvCns(scene_).ConstraintMesh(c);
    link_->SetText(m >= 0 ? Db(scene_).GetS(MESH, m, MESH_NAME) : PanelText(kMeshTexts, "Link Mesh"));
    std::string tip = PanelText(kMeshTexts, kLinkMeshTip), english = kLinkMeshTip;
    if (m >= 0) {
      const std::string name = Db(scene_).GetS(MESH, m, MESH_NAME);
      tip += "\r" + PanelText(kMeshTexts, kLinkedMeshLabel) + ": " + name;
      english += std::string("\r") + kLinkedMeshLabel + ": " + name;
    }
    link_->SetToolTip(tip, english);
  }

 private:
  /// The trackers with links on the linked mesh, read anew as one undo step; nothing without a linked mesh.
  void Reimport() {
    const int c = CurrentConstraint();
    if (c < 0 || AdvCns(scene_).ConstraintMesh(c) < 0) return;
    Edit(scene_, "Reimport linked trackers", [&] { ReimportLinkedTrackers(scene_, c); });
  }

  void LinkMesh() {
    const int c = CurrentConstraint();
    if (c < 0) return;
    const std::span<const int> selected = Db(scene_).List<int>(SCENE, SCENE_SELMESH);
    if (selected.size() != 1) {
      ShowMessage(MessageIconKind::Exclamation, "Moravelle", PanelText(kMeshTexts, kSelectMeshText));
      return;
    }
    const int m = selected[0];
    if (m < 0 || m >= Db(scene_).Count(MESH)) return;
    const Vector scale = Db(scene_).Get<Vector>(MESH, m, MESH_SCALE);
    if ((scale.x != 1.0 || scale.y != 1.0 || scale.z != 1.0) &&
        ShowMessage(MessageIconKind::Question, "Moravelle", PanelText(kMeshTexts, kBakeScaleText),
                    kMessageYes | kMessageCancel, kMessageYes) != kMessageYes)
      return;
    Db(scene_).Begin();
    if (!LinkConstraintMesh(scene_, c, m).empty()) {
      Db(scene_).Cancel();
      Windows(scene_).RedrawAll();
      return;
    }
    Db(scene_).Accept(Translate("Link to constrained mesh"));
    Windows(scene_).RedrawAll();
  }

  PushButton* link_ = nullptr;
  PushButton* reimport_ = nullptr;
};

const char* const kParallelTip = "Make AB parallel to BC, i.e., ABC a straight line, or AB parallel to CD";
const char* const kPerpendicularTip = "Make AB perpendicular to BC, or AB perpendicular to CD.";

const TipTable kModeNames{"Parallel", "Perpendicular"};
const TipTable kModeTips{kParallelTip, kPerpendicularTip};

/// Whether the two segments are made parallel (button 0) or perpendicular (button 1): the lowest bit of the
/// constraint's options.
class Simple34Opts final : public AdvCnsOptionsBase {
 public:
  Simple34Opts(MrvI& scene, HWND panel) : AdvCnsOptionsBase(scene, panel) {
    auto* area = new Widget(nullptr, panel);
    window_ = area->window;
    layout_ = InstallRelativeLayout(area);
    if (layout_->margins != MvRect{}) layout_->SetMargins(0);
    layout_->SetSpacing(area->Unit() / 4);

    parallel_ = area->Add<RadioButton>(PanelText(kModeNames, "Parallel"));
    parallel_->SetControlId(IDC_ADVCNS_OPT_PARALLEL);
    parallel_->SetToolTip(PanelText(kModeTips, kParallelTip));
    layout_->Append(parallel_, RelativeLayout::Position::TopLeft, {RelativeLayout::Stretch::Horizontal, 1.0f});

    perpendicular_ = area->Add<RadioButton>(PanelText(kModeNames, "Perpendicular"));
    perpendicular_->SetControlId(IDC_ADVCNS_OPT_PERPENDICULAR);
    perpendicular_->SetToolTip(PanelText(kModeTips, kPerpendicularTip));
    layout_->AddRelativeTo(perpendicular_, RelativeLayout::Side::Below, RelativeLayout::Align::Auto, -1, parallel_,
                           {RelativeLayout::Stretch::Horizontal, 1.0f});

    group_ = std::make_unique<ButtonGroup>();
    group_->AddButton(parallel_);
    group_->AddButton(perpendicular_);
    Connect(group_.get(), &ButtonGroup::ButtonClicked, this, &Simple34Opts::SetMode);

    area->minSize = layout_->SizeHint();
    const IPoint size = area->ConstrainSize(area->Size());
    if (size != area->Size()) area->Resize(size);
  }

  void RefreshFromConstraint() override {
    const int c = CurrentConstraint();
    parallel_->SetEnabled(c >= 0);
    perpendicular_->SetEnabled(c >= 0);
    if (c >= 0) group_->SetCheckedIndex(Db(scene_).Get<int>(ADVCNS, c, ADVCNS_OPTIONS) & 1);
  }

  /// Every click of a button writes its mode as one undo step.
  void SetMode(unsigned short index) {
    const int c = CurrentConstraint();
    if (c < 0) return;
    Edit(scene_, "Set constraint mode", [&] { Db(scene_).Put(index & 1, ADVCNS, c, ADVCNS_OPTIONS); });
  }

 private:
  RelativeLayout* layout_ = nullptr;
  RadioButton* parallel_ = nullptr;
  RadioButton* perpendicular_ = nullptr;
  /// Owned, and gone with its listeners before the base destroys the window with the buttons.
  std::unique_ptr<ButtonGroup> group_;
};

}  // namespace

AdvCnsOptionsBase::~AdvCnsOptionsBase() {
  if (window_) DestroyWindowSafely(window_);
}

int AdvCnsOptionsBase::CurrentConstraint() const { return AdvCnsPanel::CurrentConstraintOf(panel_); }

std::unique_ptr<AdvCnsOptionsBase> CreateOptionsPanel(const AdvCnsDescription& kind, MrvI& scene, HWND panel) {
  if (!kind.HasOptionsPanel()) return nullptr;
  const std::string_view name = kind.Name();
  std::unique_ptr<AdvCnsOptionsBase> area;
  if (name == "Box") {
    area = std::make_unique<GenerateMeshOpts>(scene, panel, true);
  } else if (name == "Circle" || name == "Cylinder" || name == "Rectangular") {
    area = std::make_unique<GenerateMeshOpts>(scene, panel, false);
  } else if (name == "DistanceRatio") {
    area = std::make_unique<DistanceRatioOpts>(scene, panel);
  } else if (name == "EvenlySpaced" || name == "FarEvenlySpaced") {
    area = std::make_unique<PlaceholderOpts>(scene, panel);
  } else if (name == "IntersectsAtPoint") {
    area = std::make_unique<IntersectPtsOpts>(scene, panel);
  } else if (name == "MeshLinked") {
    area = std::make_unique<MeshCnsOpts>(scene, panel);
  } else if (name == "Simple 3-4 Trackers") {
    area = std::make_unique<Simple34Opts>(scene, panel);
  }
  if (area && !area->Window()) return nullptr;
  return area;
}
