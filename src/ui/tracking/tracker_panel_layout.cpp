/*
 * Builds the panel's dialog template in a narrow and a wide form, together with the one tooltip
 * table that serves both. A single function lists the items for either form: its flag picks the
 * rectangles and, in two places, the order, while the control ids stay the same, so code that
 * finds a control by id works with both forms. The two templates and the table are built once,
 * during static initialization, and are then handed out by reference. The template fixes only the
 * starting visibility of rows that share a place; UpdateTrackerPanel later shows one set or the
 * other according to the selection.
 */
#include "ui/tracking/tracker_panel_layout.h"

#include <initializer_list>
#include <vector>

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/planar_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "ui/window/playback_items.h"

namespace {

using dlg::Button;
using dlg::Check;
using dlg::Combo;
using dlg::Edit;
using dlg::Label;
using dlg::Spin;

// The play controls at the top are the play bar's and serve it too. The Size and Aspect rows share their places with
// the Model and Pixels rows, and the Tevra parameters with four blank placeholders; the panel shows one set, labels
// and all: the Tevra rows while every selected tracker is a Tevra one, the others otherwise. The narrow panel has its
// buttons in columns beside a 64-unit monitor; the wide one has them in a row above a 100-unit monitor, and lists Fin.
// before Done and the Key smooth spinner before its label.
std::vector<DialogItem> TrackerPanelItems(bool wide) {
  // Takes the narrow box first and the wide one second. A control that moves between the forms
  // carries both boxes side by side, so a change to one form must leave the other argument alone.
  const auto at = [wide](DialogBox narrow, DialogBox broad) { return wide ? broad : narrow; };
  // Done and Fin. are built ahead of the list because their order in it depends on the form.
  // Narrow stacks them in one column, at y 45 and y 60; wide puts them in one row, with Fin. at x
  // 65 to the left of Done at x 85.
  const DialogItem done = Button(IDC_TRK_DONE, "Done", at({90, 45, 16, 15}, {85, 45, 16, 15}));
  const DialogItem finalize = Button(IDC_TRK_FINAL, "Fin.", at({90, 60, 16, 15}, {65, 45, 16, 15}));
  // The label and its spinner are also made first, since the two forms list them in opposite
  // orders. Both move down by 50 units in the wide form, from y 145 to y 195.
  const DialogItem smoothLabel = Label("Key smooth", at({5, 145, 44, 12}, {5, 195, 44, 12}));
  const DialogItem smooth = Spin(IDC_TRK_SPNMIX, at({56, 145, 49, 12}, {56, 195, 49, 12}));
  // The playback items open the list and take the same places in both forms. The frame field is
  // passed in because its box and right alignment belong to this panel.
  std::vector<DialogItem> items = PanelPlaybackItems(Edit(IDC_PB_FRAME, {26, 5, 55, 12}).With(ES_RIGHT));
  // Create keeps its box in both forms, while Delete and Channel move from the column under it to
  // the row beside it. The monitor is square only in dialog units here, 64 by 64 or 100 by 100;
  // MakeMonitorSquare evens out its pixel size once the window exists.
  items.insert(items.end(),
               {
                   dlg::Control("TrackerView", IDC_TRK_MONITOR, "", at({22, 45, 64, 64}, {5, 62, 100, 100})),
                   Button(IDC_TRK_CREATE, "Create", {5, 45, 16, 15}),
                   Button(IDC_TRK_DELETE, "Delete", at({5, 60, 16, 15}, {25, 45, 16, 15})),
                   Button(IDC_TRK_CHANNEL, "Channel", at({5, 75, 16, 15}, {45, 45, 16, 15})),
               });
  // Both arms of the conditional need the same type. The first names DialogItem and the second
  // deduces it from its elements, so the two agree. The elements are copied into the vector, which
  // leaves done and finalize usable afterwards.
  items.insert(items.end(),
               wide ? std::initializer_list<DialogItem>{finalize, done} : std::initializer_list{done, finalize});
  // These boxes are written out for each form because the shift is not uniform. The Type row goes
  // from y 112 to y 163, which is 51 units, and the Key row from y 130 to y 180, which is 50. The
  // Type row has to clear the monitor, which ends at y 109 in the narrow form and at y 162 in the
  // wide one.
  items.insert(items.end(), {
                                Button(IDC_TRK_TYPE, "Type", at({5, 112, 16, 15}, {5, 163, 16, 15})),
                                Button(IDC_TRK_BWD, "Backwards", at({25, 112, 16, 15}, {25, 163, 16, 15})),
                                Button(IDC_TRK_ENA, "Enable", at({39, 112, 16, 15}, {39, 163, 16, 15})),
                                dlg::ColorSwatch(IDC_TRK_COLOR, at({58, 114, 12, 11}, {58, 165, 12, 11})),
                                Spin(IDC_TRK_SPNGAIN, at({75, 114, 8, 12}, {75, 165, 8, 12})),
                                Spin(IDC_TRK_SPNBRITE, at({83, 114, 8, 12}, {83, 165, 8, 12})),
                                Button(IDC_MAKEKEY, "Now", at({33, 130, 21, 12}, {33, 180, 21, 12})),
                                Label("Key", at({5, 130, 20, 12}, {5, 180, 20, 12})),
                                Spin(IDC_TRK_SPNAKEY, at({56, 130, 49, 12}, {56, 180, 49, 12})),
                            });
  items.insert(items.end(), wide ? std::initializer_list<DialogItem>{smooth, smoothLabel}
                                 : std::initializer_list{smoothLabel, smooth});
  // The rows below the monitor stand 50 units lower in the wide panel.
  const int down = wide ? 50 : 0;
  // Gives a box 12 units high, with y stated for the narrow form. For example, row(56, 160, 49)
  // yields {56, 160, 49, 12} in the narrow panel and {56, 210, 49, 12} in the wide one.
  const auto row = [down](int x, int y, int w) { return DialogBox{x, y + down, w, 12}; };
  // Rows follow each other every 15 units, with labels from x 5 and most fields from x 56 to x
  // 105. Controls that replace each other have equal y values, so moving a Size, Aspect or
  // placeholder row means moving its Tevra counterpart too. A label that UpdateTrackerPanel shows
  // or hides needs an id of its own, because it is looked up by that id; labels such as Position X
  // stay visible and do without one.
  items.insert(items.end(), {
                                Label("Position X", row(5, 160, 50)),
                                Spin(IDC_TRK_SPNPX, row(56, 160, 49)),
                                Label("Position Y", row(5, 175, 50)),
                                Spin(IDC_TRK_SPNPY, row(56, 175, 49)),
                                Label("Search H", row(5, 190, 50), IDC_TRK_LABELSRX),
                                Spin(IDC_TRK_SPNSRX, row(56, 190, 49)),
                                Label("Search V", row(5, 205, 50), IDC_TRK_LABELSRY),
                                Spin(IDC_TRK_SPNSRY, row(56, 205, 49)),
                                Label("Size", row(5, 220, 50), IDC_TRK_LABELSZ),
                                Spin(IDC_TRK_SPNSZ, row(56, 220, 49)),
                                Label("Aspect ratio", row(5, 235, 50), IDC_TRK_LABELASP),
                                Spin(IDC_TRK_SPNASP, row(56, 235, 49)),
                                Label("Model", row(5, 220, 50), IDC_PLN_LABELMOTYPE).Hidden(),
                                Combo(IDC_PLN_MOTYPE, row(56, 220, 49)).Hidden(),
                                Label("Pixels %", row(5, 235, 35), IDC_TRK_LABELPIX).Hidden(),
                                Check(IDC_TRK_PIXAUTO, "", row(40, 235, 12)).Hidden(),
                                Spin(IDC_TRK_SPNPIX, row(56, 235, 49)).Hidden(),
                                Label("Rotation", row(5, 250, 43), IDC_PLN_LABELROT),
                                Spin(IDC_PLN_SRCHROT, row(56, 250, 49)).Hidden(),
                                Spin(IDC_TRK_DUMMYONE, row(56, 250, 49)),
                                Label("Scaling", row(5, 265, 43), IDC_PLN_LABELSCL),
                                Spin(IDC_PLN_SRCHSCL, row(56, 265, 49)).Hidden(),
                                Spin(IDC_TRK_DUMMYTWO, row(56, 265, 49)),
                                Label("Reduce drift", row(5, 280, 43), IDC_PLN_LABELDRIFT),
                                Spin(IDC_PLN_DRIFT, row(56, 280, 49)).Hidden(),
                                Spin(IDC_TRK_DUMMYTHREE, row(56, 280, 49)),
                                Label("Smoothing", row(5, 295, 43), IDC_TRK_LABELSMOOTH),
                                Spin(IDC_TRK_SMOOTH, row(56, 295, 49)).Hidden(),
                                Spin(IDC_TRK_DUMMYFOUR, row(56, 295, 49)),
                                Label("Weight", row(5, 310, 50)),
                                Spin(IDC_TRK_SPNWEI, row(56, 310, 49)),
                                Label("H Offset", row(5, 325, 50)),
                                Spin(IDC_TRK_SPNOFX, row(56, 325, 49)),
                                Label("V Offset", row(5, 340, 50)),
                                Spin(IDC_TRK_SPNOFY, row(56, 340, 49)),
                                Button(IDC_TRK_HASOFF, "Offset", row(5, 355, 30)),
                                Button(IDC_TRK_CLONEOFF, "New", row(37, 355, 30)),
                                Check(IDC_TRK_EDITOFF, "Edit", row(75, 355, 30)),
                                Button(IDC_TRK_HANDANIM, "By Hand", row(5, 370, 49)),
                                Button(IDC_TRK_CLIFF, "Cliff", row(56, 370, 49)),
                                Button(IDC_TRK_EXACT, "Exact", row(5, 385, 49)),
                                Button(IDC_TRK_ZWT, "ZWT", row(56, 385, 49)),
                                Label("Frame error", row(5, 400, 50)),
                                Edit(IDC_TRK_FERR, row(56, 400, 49)).With(ES_READONLY | ES_RIGHT),
                                Label("Total error", row(5, 415, 49)),
                                Edit(IDC_TRK_TERR, row(56, 415, 49)).With(ES_READONLY | ES_RIGHT),
                            });
  return items;
}

// The height must cover the last row: Total error ends at 415 + 12 = 427 units, inside 430. The
// items are computed during static initialization, so TrackerPanelItems and the helpers it calls
// must not depend on objects in other source files that are themselves initialized dynamically.
const DialogTemplate kTrackerPanel{IDD_TRACKER_PANEL, "", 108, 430, dlg::kPanel, TrackerPanelItems(false)};
// The height grows by the same 50 units as the rows: the last one ends at 477, inside 480. A new
// row at the bottom needs both heights raised.
const DialogTemplate kWideTrackerPanel{IDD_WTRACKER_PANEL, "", 108, 480, dlg::kPanel, TrackerPanelItems(true)};

// Entries are found by control id, so their order here is free and one table fits both forms.
// Labels, placeholders, the monitor, the frame field and the two error fields have no entry. For
// Done, Backwards and Enable, UpdateTrackerPanel sets a tip that follows the button's state. Many
// texts describe right-, shift- and control-clicks, so a change to those commands has to be
// carried over to the wording here.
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
    }};

}  // namespace

// The reference is to an object that lives until the program ends, so callers need not copy it. It
// must not be used from another file's static initialization, which may run before the templates
// are built.
const DialogTemplate& TrackerPanelTemplate(bool wide) { return wide ? kWideTrackerPanel : kTrackerPanel; }
const ControlTipTable& TrackerPanelTips() { return kTrackerPanelTips; }
