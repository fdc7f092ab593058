// "Neural Net Settings": the model that the selected Neural Net trackers track with. It offers "(no neural net)" and
// every installed model that serves some use (a kind other than 0); the trackers store the model's folder name.
#include <string>
#include <vector>

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/ml/nn_models.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"
#include "ui/tracking/tracker_panel.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/boxer.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/dialog_placement.h"
#include "widgets/toolkit_host.h"

namespace {

const DialogTemplate kNeuralNetSettings{
    IDD_NNSETTINGS,
    "Neural Net Settings",
    170,
    52,
    dlg::kResizable,
    {
        dlg::Label("Model:", {7, 9, 30, 12}),
        dlg::Combo(IDC_FEAT_NNMODEL, {40, 7, 123, 12}).Tip("The neural net that the selected trackers track with"),
        dlg::DefButton(IDOK, "OK", {59, 30, 50, 14}),
        dlg::Button(IDCANCEL, "Cancel", {113, 30, 50, 14}),
    }};

/// The dialog's answer when cancelled; OK answers the chosen model's index, -1 for none.
constexpr INT_PTR kCancelled = -3;

RememberedPlacement placement;

struct Anchors {
  AnchorRecord ok{IDOK, kAnchorLeft | kAnchorRight}, cancel{IDCANCEL, kAnchorLeft | kAnchorRight},
      list{IDC_FEAT_NNMODEL, kAnchorRight};
  void Apply(HWND dialog) {
    for (AnchorRecord* record : {&ok, &cancel, &list}) AnchorControl(*record, dialog);
  }
};
Anchors anchors;

/// The models offered: those whose kind is not 0, in the order they were found.
std::vector<const NNModelSpec*> OfferedModels() {
  std::vector<const NNModelSpec*> models;
  for (const NNModelSpec& spec : NNModelList())
    if (spec.kind != 0) models.push_back(&spec);
  return models;
}

struct ChooserRecord {
  std::vector<std::string> names;  ///< shown after "(no neural net)"
  int initial = -1;                ///< the model shown first, -1 for none
  bool mixed = false;              ///< the trackers differ: nothing is shown
};

void Open(HWND dialog, const ChooserRecord& record) {
  open_adjust(dialog, IDD_NNSETTINGS);
  anchors = {};
  anchors.Apply(dialog);
  if (placement.Restore(dialog)) anchors.Apply(dialog);
  if (auto* list = Widget::Find<Boxer>(dialog, IDC_FEAT_NNMODEL)) {
    std::vector<std::string> entries = {"(no neural net)"_tr};
    entries.insert(entries.end(), record.names.begin(), record.names.end());
    list->SetTexts(entries, record.mixed ? -1 : record.initial + 1);
  }
  ReportUIEvent(IDD_NNSETTINGS, dialog, UIEventType::DialogOpened);
}

void Close(HWND dialog, INT_PTR result) {
  placement.Keep(dialog);
  ReportUIEvent(IDD_NNSETTINGS, dialog, UIEventType::DialogClosed);
  EndDialog(dialog, result);
}

INT_PTR NeuralNetDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    Open(dialog, *reinterpret_cast<const ChooserRecord*>(lParam));
    return 1;
  }
  if (!GetWindowLongPtr(dialog, GWLP_USERDATA)) return 0;
  switch (message) {
    case WM_SIZE:
      anchors.Apply(dialog);
      InvalidateRect(dialog, nullptr, true);
      return 0;
    case WM_CLOSE: Close(dialog, kCancelled); return 1;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id != IDOK && id != IDCANCEL) return 0;
      const UIEventScope report(id, dialog);
      const auto* list = Widget::Find<Boxer>(dialog, IDC_FEAT_NNMODEL);
      Close(dialog, id == IDOK ? (list ? list->current : -1) - 1 : kCancelled);
      return 1;
    }
    case WM_DESTROY: SetWindowLongPtr(dialog, GWLP_USERDATA, 0); return 0;
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

}  // namespace

void ChooseNeuralNetModel(MrvI& scene) {
  const std::vector<int> trackers = Trackers(scene).SelectedTrackers();
  // The trackers' model, when they agree on one; else the preference's, for trackers that name none.
  std::string name;
  bool mixed = false;
  for (const int tracker : trackers) {
    const std::string model = Db(scene).GetS(TRACKER, tracker, TRACKER_NN_MODEL);
    if (name.empty())
      name = model;
    else if (model != name)
      mixed = true;
  }
  if (name.empty()) name = PrefText(Pref::nnSupvModel);

  const std::vector<const NNModelSpec*> models = OfferedModels();
  ChooserRecord record;
  record.mixed = mixed;
  for (size_t i = 0; i < models.size(); ++i) {
    record.names.push_back(models[i]->name);
    if (record.initial < 0 && models[i]->folderName == name) record.initial = int(i);
  }
  const INT_PTR chosen =
      DialogBoxParam(kNeuralNetSettings, MainWindowOf(scene), NeuralNetDlgProc, reinterpret_cast<LPARAM>(&record));
  // Nothing chosen from a mixed selection, or cancelled: the trackers keep their models.
  if (chosen < -1 || chosen >= INT_PTR(models.size())) return;
  const std::string folder = chosen < 0 ? std::string() : models[size_t(chosen)]->folderName;
  for (const int tracker : trackers) Db(scene).PutS(folder, TRACKER, tracker, TRACKER_NN_MODEL);
}
