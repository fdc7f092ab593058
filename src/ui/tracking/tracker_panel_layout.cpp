#include "ui/tracking/tracker_panel_layout.h"

#include <memory>
#include <vector>

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/planar_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_control_ids.h"

namespace {

using dlg::Button;
using dlg::Check;
using dlg::Combo;
using dlg::Edit;
using dlg::Label;
using dlg::Spin;

// The play controls at the top are the play bar's and serve it too. The Size and Aspect rows share their places with
// the Model and Pixels rows, and the Tevra parameters with four blank placeholders; the panel shows one set. The Tevra
// parameters' labels stay, so that the placeholders say which settings they stand for.
const DialogTemplate kTrackerPanel{IDD_TRACKER_PANEL,
                                   "",
                                   108,
                                   495,
                                   dlg::kPanel,
                                   {
                                       Button(IDC_PB_REWIND, "<<", {0, 2, 19, 19}),
                                       Edit(IDC_PB_FRAME, {26, 5, 55, 12}),
                                       Button(IDC_PB_TOEND, ">>", {88, 2, 19, 19}),
                                       Button(IDC_PB_BACKKEY, "|<", {0, 21, 19, 19}),
                                       Button(IDC_PB_BACK1, "<", {19, 21, 19, 19}),
                                       Button(IDC_PB_PLAY, "Play", {42, 21, 24, 19}),
                                       Button(IDC_PB_FWD1, ">", {69, 21, 19, 19}),
                                       Button(IDC_PB_FWDKEY, ">|", {88, 21, 19, 19}),
                                       Button(IDC_TRK_CREATE, "Create", {5, 45, 32, 14}),
                                       Button(IDC_TRK_DELETE, "Delete", {38, 45, 32, 14}),
                                       Button(IDC_TRK_DONE, "Done", {71, 45, 32, 14}),
                                       Button(IDC_TRK_BWD, "Backwards", {5, 61, 48, 14}),
                                       Button(IDC_TRK_ENA, "Enable", {55, 61, 48, 14}),
                                       Button(IDC_TRK_FINAL, "Fin.", {5, 77, 48, 14}),
                                       Button(IDC_TRK_ZWT, "ZWT", {55, 77, 48, 14}),
                                       Button(IDC_TRK_CHANNEL, "Channel", {5, 93, 48, 14}),
                                       Button(IDC_TRK_TYPE, "Type", {55, 93, 48, 14}),
                                       dlg::Control("TrackerView", IDC_TRK_MONITOR, "", {22, 110, 64, 64}),
                                       dlg::ColorSwatch(IDC_TRK_COLOR, {5, 178, 30, 12}),
                                       Label("Gain", {38, 178, 20, 12}),
                                       Spin(IDC_TRK_SPNGAIN, {58, 178, 8, 12}),
                                       Label("Bright", {70, 178, 25, 12}),
                                       Spin(IDC_TRK_SPNBRITE, {97, 178, 8, 12}),
                                       Label("Key", {5, 194, 20, 12}),
                                       Button(IDC_MAKEKEY, "Now", {27, 193, 27, 13}),
                                       Spin(IDC_TRK_SPNAKEY, {56, 194, 49, 12}),
                                       Label("Key smooth", {5, 209, 50, 12}),
                                       Spin(IDC_TRK_SPNMIX, {56, 209, 49, 12}),
                                       Label("Position X", {5, 224, 50, 12}),
                                       Spin(IDC_TRK_SPNPX, {56, 224, 49, 12}),
                                       Label("Position Y", {5, 239, 50, 12}),
                                       Spin(IDC_TRK_SPNPY, {56, 239, 49, 12}),
                                       Label("Search H", {5, 254, 50, 12}, IDC_TRK_LABELSRX),
                                       Spin(IDC_TRK_SPNSRX, {56, 254, 49, 12}),
                                       Label("Search V", {5, 269, 50, 12}, IDC_TRK_LABELSRY),
                                       Spin(IDC_TRK_SPNSRY, {56, 269, 49, 12}),
                                       Label("Size", {5, 284, 50, 12}, IDC_TRK_LABELSZ),
                                       Spin(IDC_TRK_SPNSZ, {56, 284, 49, 12}),
                                       Label("Aspect ratio", {5, 299, 50, 12}, IDC_TRK_LABELASP),
                                       Spin(IDC_TRK_SPNASP, {56, 299, 49, 12}),
                                       Label("Model", {5, 284, 50, 12}, IDC_PLN_LABELMOTYPE).Hidden(),
                                       Combo(IDC_PLN_MOTYPE, {56, 284, 49, 12}).Hidden(),
                                       Label("Pixels %", {5, 299, 35, 12}, IDC_TRK_LABELPIX).Hidden(),
                                       Check(IDC_TRK_PIXAUTO, "", {40, 299, 12, 12}).Hidden(),
                                       Spin(IDC_TRK_SPNPIX, {56, 299, 49, 12}).Hidden(),
                                       Label("Rotation", {5, 314, 43, 12}, IDC_PLN_LABELROT),
                                       Spin(IDC_PLN_SRCHROT, {56, 314, 49, 12}).Hidden(),
                                       Spin(IDC_TRK_DUMMYONE, {56, 314, 49, 12}),
                                       Label("Scaling", {5, 329, 43, 12}, IDC_PLN_LABELSCL),
                                       Spin(IDC_PLN_SRCHSCL, {56, 329, 49, 12}).Hidden(),
                                       Spin(IDC_TRK_DUMMYTWO, {56, 329, 49, 12}),
                                       Label("Reduce drift", {5, 344, 48, 12}, IDC_PLN_LABELDRIFT),
                                       Spin(IDC_PLN_DRIFT, {56, 344, 49, 12}).Hidden(),
                                       Spin(IDC_TRK_DUMMYTHREE, {56, 344, 49, 12}),
                                       Label("Smoothing", {5, 359, 48, 12}, IDC_TRK_LABELSMOOTH),
                                       Spin(IDC_TRK_SMOOTH, {56, 359, 49, 12}).Hidden(),
                                       Spin(IDC_TRK_DUMMYFOUR, {56, 359, 49, 12}),
                                       Label("Weight", {5, 374, 50, 12}),
                                       Spin(IDC_TRK_SPNWEI, {56, 374, 49, 12}),
                                       Label("H Offset", {5, 389, 50, 12}),
                                       Spin(IDC_TRK_SPNOFX, {56, 389, 49, 12}),
                                       Label("V Offset", {5, 404, 50, 12}),
                                       Spin(IDC_TRK_SPNOFY, {56, 404, 49, 12}),
                                       Button(IDC_TRK_HASOFF, "Offset", {5, 419, 30, 12}),
                                       Button(IDC_TRK_CLONEOFF, "New", {37, 419, 30, 12}),
                                       Check(IDC_TRK_EDITOFF, "Edit", {71, 419, 34, 12}),
                                       Button(IDC_TRK_HANDANIM, "By Hand", {5, 434, 49, 12}),
                                       Button(IDC_TRK_CLIFF, "Cliff", {56, 434, 49, 12}),
                                       Button(IDC_TRK_EXACT, "Exact", {5, 449, 49, 12}),
                                       Label("Frame error", {5, 464, 50, 12}),
                                       Edit(IDC_TRK_FERR, {56, 464, 49, 12}),
                                       Label("Total error", {5, 479, 50, 12}),
                                       Edit(IDC_TRK_TERR, {56, 479, 49, 12}),
                                   }};

const ControlTipTable kTrackerPanelTips{
    "trackpan",
    {
        {IDC_TRK_CREATE, "Create new trackers in camera view on left click."},
        {IDC_TRK_CHANNEL, "Channel(s) used for tracking this tracker."},
        {IDC_TRK_DELETE, "Delete selected trackers etc. If nothing selected, toggle delete-trackers mode."},
        {IDC_TRK_DONE, "Trackers are done and locked, don't track further."},
        {IDC_TRK_BWD, "Tracker runs forwards or backwards in shot."},
        {IDC_TRK_ENA,
         "Tracker is enabled for this frame. Right-, shift-, or control-click to delete/truncate/remove "
         "all keys."},
        {IDC_TRK_HANDANIM,
         "Tracker is hand-animated: spline interpolate keys over this range of frames (animated). "
         "Right-, shift-, or control-click to delete/truncate/remove all keys."},
        {IDC_TRK_SPNGAIN, "Gain control for monitor window."},
        {IDC_TRK_SPNBRITE, "Brightness control for monitor window."},
        {IDC_MAKEKEY, "Add position key; right-click to kill; shift-right to truncate."},
        {IDC_TRK_SPNAKEY, "Make a key automatically after this many frames."},
        {IDC_TRK_SPNMIX, "Frames of mixing before keys."},
        {IDC_TRK_SPNPX, "Horizontal position, -1 to +1. Right-click kills key, shift-right truncate."},
        {IDC_TRK_SPNPY, "Vertical position, -1 to +1. Right-click kills key, shift-right truncates."},
        {IDC_TRK_SPNSZ, "Tracker's size."},
        {IDC_TRK_SPNASP, "Width/Height ratio of tracker."},
        {IDC_TRK_SPNSRX, "Horizontal search region."},
        {IDC_TRK_SPNSRY, "Vertical search region."},
        {IDC_TRK_SPNOFX, "Horizontal tracker offset."},
        {IDC_TRK_SPNOFY, "Vertical tracker offset."},
        {IDC_TRK_EDITOFF,
         "Edit Offset. When on, Nudge affects the offset, and offset keys are shown on the timebar. "
         "When off, Nudge affects the tracker, and tracker keys are shown."},
        {IDC_TRK_HASOFF,
         "Offset channel is active and used (animated). Right-, shift-, or control-click to "
         "delete/truncate/remove all keys."},
        {IDC_TRK_CLONEOFF, "Clone existing tracker(s) to create new offset trackers"},
        {IDC_TRK_TYPE,
         "Type (match, dark, bright, symmetric, planar, neural, Tevra). Right-click to swap match/symm "
         "or dark/bright, or set neural net type."},
        {IDC_TRK_SPNWEI, "Tracker's weight during solving. (Experts!)"},
        {IDC_TRK_FINAL, "Finalize Tracker: filter, fill gaps."},
        {IDC_TRK_ZWT, "Toggle Zero-Weighted-Tracker (ZWT) status"},
        {IDC_PLN_MOTYPE, "Tevra motion model (T=Translate, R=Rotate, S=Scale, A=Affine, P=Perspective)"},
        {IDC_TRK_EXACT, "Set 2-D key at its exact 3-D location"},
        {IDC_TRK_COLOR, "Tracker (unselected) color. Right-click for default"},
        {IDC_TRK_CLIFF, "Cliffhanger: no automatic shutoff near the image's edge, during supervised tracking "},
        {IDC_TRK_PIXAUTO, "Set the percentage of patch pixels to use automatically."},
        {IDC_TRK_SPNPIX, "Percentage of patch pixels used in tracking; higher = more precise but slower."},
        {IDC_PLN_SRCHROT, "Rotational search size (degrees/frame)."},
        {IDC_PLN_SRCHSCL, "Scale search size (percent change/frame)."},
        {IDC_PLN_DRIFT, "Perform drift reduction across this number of frames"},
        {IDC_TRK_SMOOTH, "Pixel size of smoothing filter applied to image before tracking"},
        {IDC_TRK_FERR, "Error of the selected tracker on this frame, in half-pixels"},
        {IDC_TRK_TERR, "Error of the selected tracker over the shot, in half-pixels"},
    }};

}  // namespace

/// For larger screens: the monitor grows to 100 units square, and what lies below it moves down.
std::unique_ptr<DialogTemplate> WideTrackerPanel() {
  constexpr int kMonitorTop = 110, kGrowth = 36;
  std::vector<DialogItem> items = kTrackerPanel.items;
  for (DialogItem& item : items) {
    if (item.id == IDC_TRK_MONITOR)
      item.box = {4, kMonitorTop, 100, 100};
    else if (item.box.y >= kMonitorTop)
      item.box.y += kGrowth;
  }
  return std::make_unique<DialogTemplate>(IDD_WTRACKER_PANEL, "", kTrackerPanel.width, kTrackerPanel.height + kGrowth,
                                          kTrackerPanel.style, std::move(items));
}

const DialogTemplate& TrackerPanelTemplate(bool wide) {
  if (!wide) return kTrackerPanel;
  static const std::unique_ptr<DialogTemplate> layout = WideTrackerPanel();
  return *layout;
}
const ControlTipTable& TrackerPanelTips() { return kTrackerPanelTips; }
