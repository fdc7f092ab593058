/*
 * Runs a modal dialog that thins the editor's keys again at each change of a limit. The
 * constructor opens a transaction and runs a first preview, and each spinner change cancels that
 * transaction and opens a new one. The entry function closes whichever transaction is open when
 * the dialog ends, so Begin and its Accept or Cancel sit in different places and must stay paired.
 * Two file-level variables carry the limits to the next opening.
 */
#include "ui/graph/approximate_dialog.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "scene/items/mrvi.h"
#include "ui/graph/gredit.h"
#include "ui/graph/key_sets.h"
#include "widgets/controls/label.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/layout/grid_layout.h"

namespace {

// The last limits the dialog took, for the next time in this run.
int lastStopCount = 24;
double lastErrorLimit = 1;

class ApproximateKeysDialog final : public ModalWindow {
 public:
  explicit ApproximateKeysDialog(Gredit& editor) : ModalWindow("Approximate Keys"), editor_(editor) {
    GridLayout* grid = InstallGridLayout(this);
    grid->AddWidget(Add<Label>("Maximum frames"), 0, 0);
    frames_ = Add<Spinner>();
    frames_->SetControlId(1792);
    frames_->Setup(Spinner::eInteger, false, 0, 24, 1000, 1);
    frames_->SetValue(std::clamp(lastStopCount, 0, 1000));
    grid->AddWidget(frames_, 0, 1);
    grid->AddWidget(Add<Label>("Maximum error"), 1, 0);
    error_ = Add<Spinner>();
    error_->SetControlId(1794);
    error_->Setup(Spinner::eFloat, false, 0, 1, 1000, 0.01);
    error_->SetDecimals(2);
    error_->SetValue(std::clamp(lastErrorLimit, 0.0, 1000.0));
    grid->AddWidget(error_, 1, 1);
    report_ = Add<Label>("");
    grid->AddWidget(report_, 2, 0, 1, 2);
    AddOkCancel();
    // Connected after both SetValue calls, so filling in the starting limits can't reach Preview,
    // whose Cancel expects the transaction that begins below.
    for (Spinner* spinner : {frames_, error_})
      Connect(spinner, &Spinner::ValueChanged, [this](double, bool) { Preview(); });
    // Still open when the constructor returns; RunApproximateKeysDialog ends it.
    editor_.scene.Begin();
    Run();
  }

  /// Each preview starts again from the keys as they were when the dialog opened.
  void Preview() {
    editor_.scene.Cancel();
    editor_.scene.Begin();
    Run();
  }
  int StopCount() const { return frames_->IntValue(); }
  double ErrorLimit() const { return error_->Value(); }

 private:
  void Run() {
    std::string report;
    ApproximateKeys(editor_, StopCount(), report, ErrorLimit());
    report_->SetText(report);
    editor_.scene.RedrawAll();
  }

  Gredit& editor_;
  Spinner* frames_ = nullptr;
  Spinner* error_ = nullptr;
  Label* report_ = nullptr;
};

}  // namespace

void RunApproximateKeysDialog(Gredit& editor) {
  MrvI& scene = editor.scene;
  ApproximateKeysDialog dialog(editor);
  dialog.Exec();
  // Read while the dialog object, which owns the spinners, still exists, and kept after Cancel as
  // well as OK.
  lastStopCount = dialog.StopCount();
  lastErrorLimit = dialog.ErrorLimit();
  if (dialog.accepted)
    scene.Accept("Approximate keys");
  else
    scene.Cancel();
  scene.RedrawAll();
}
