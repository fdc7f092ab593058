/*
 * Holds the fixed layout, the tooltips and the translated message texts of the two planar panels
 * as constant tables, and hands them out through small functions. A control's id ties everything
 * together: the template places it, the tip table explains it, and the command code finds the
 * widget or picks its handler by it. An id changed in one place must therefore change in the
 * others too. The tables are private to this file and constant, so callers share them by
 * reference. PlanarPanelText differs in doing a lookup and returning a string of its own.
 */
#include "ui/planar/planar_panel_layout.h"

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/dialog_items.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/planar_control_ids.h"
#include "core/platform/ids/roto_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "ui/window/playback_items.h"

namespace {

using dlg::Button;
using dlg::Check;
using dlg::Combo;
using dlg::Label;
using dlg::Spin;
using dlg::Title;

// The main panel, 108 wide and 365 high. Each rectangle is left, top, width and height. The shared
// playback items are joined in front of the panel's own controls, with the frame field passed in
// so that it sits where this panel wants it. From the motion type at 180 the rows follow 15 apart
// down to 270, and the search region repeats that step from 290. The last row starts at 350 and
// ends at 362, so a further row needs a taller panel. Labels end before 56, where the right-hand
// column of spinners and drop-downs begins.
const DialogTemplate kPlanarPanel{IDD_PLANAR_PANEL,
                                  "Planar Panel",
                                  108,
                                  365,
                                  dlg::kPanel,
                                  dlg::Join({PanelPlaybackItems(dlg::Edit(IDC_PB_FRAME, {26, 5, 55, 12})),
                                             {
                                                 dlg::Control("TrackerView", IDC_TRK_MONITOR, "", {5, 62, 100, 100}),
                                                 Button(IDC_TRK_CREATE, "Create", {5, 45, 16, 15}),
                                                 Button(IDC_TRK_DELETE, "Delete", {25, 45, 16, 15}),
                                                 Button(IDC_TRK_CHANNEL, "Channel", {45, 45, 16, 15}),
                                                 Button(IDC_PLN_SHOWRGB, "ShowRGB", {65, 45, 16, 15}),
                                                 Button(IDC_TRK_DONE, "Done", {85, 45, 16, 15}),
                                                 Button(IDC_PLN_AUTOMASKBTN, "AutoMask", {5, 162, 16, 15}),
                                                 Button(IDC_TRK_BWD, "Backwards", {25, 162, 16, 15}),
                                                 Button(IDC_TRK_ENA, "Enable", {39, 162, 16, 15}),
                                                 dlg::ColorSwatch(IDC_TRK_COLOR, {58, 164, 12, 11}),
                                                 Spin(IDC_TRK_SPNGAIN, {75, 162, 8, 12}),
                                                 Spin(IDC_TRK_SPNBRITE, {83, 162, 8, 12}),
                                                 Button(IDC_PLN_MORE, "More", {90, 162, 15, 15}),
                                                 Combo(IDC_PLN_MOTYPE, {5, 180, 100, 12}),
                                                 Label("Sensitivity", {5, 195, 46, 12}),
                                                 Combo(IDC_PLN_DETAILBOX, {56, 195, 49, 12}),
                                                 Label("Lighting", {5, 210, 46, 12}),
                                                 Combo(IDC_PLN_LIGHTBOX, {56, 210, 49, 12}),
                                                 Label("Own FOV", {5, 225, 46, 12}),
                                                 Spin(IDC_PLN_FOV, {56, 225, 49, 12}),
                                                 Label("3-D Aspect", {5, 240, 46, 12}),
                                                 Spin(IDC_PLN_ASPECT, {56, 240, 49, 12}),
                                                 Label("3-D Size", {5, 255, 46, 12}),
                                                 Spin(IDC_PLN_SIZE, {56, 255, 49, 12}),
                                                 Check(IDC_PLN_WIDTH, "Width", {5, 270, 43, 12}),
                                                 Check(IDC_PLN_HEIGHT, "Height", {56, 270, 40, 12}),
                                                 Title("Search Region", {5, 290, 100, 15}),
                                                 Label("Horizontal", {5, 305, 43, 12}),
                                                 Spin(IDC_TRK_SPNSRX, {56, 305, 49, 12}),
                                                 Label("Vertical", {5, 320, 43, 12}),
                                                 Spin(IDC_TRK_SPNSRY, {56, 320, 49, 12}),
                                                 Label("Rotation", {5, 335, 43, 12}),
                                                 Spin(IDC_PLN_SRCHROT, {56, 335, 49, 12}),
                                                 Label("Scaling", {5, 350, 43, 12}),
                                                 Spin(IDC_PLN_SRCHSCL, {56, 350, 49, 12}),
                                             }})};

// The second panel, as wide as the first but 200 high, so that either fits the same column. The
// stack list covers 5 to 89 across, which leaves the space from 91 for the two buttons that move a
// planar in the stack. The six mask buttons stand 17 apart, from 5 to 90, and the last one ends at
// 106, so that row has no space for a seventh. The bottom spinner ends at 197. The drop-down gets
// no entries here, just as in the main panel; the template gives its place and id.
const DialogTemplate kPlanarOptions{IDD_PLANAR2ND_PANEL,
                                    "Planar Options Panel",
                                    108,
                                    200,
                                    dlg::kPanel,
                                    {
                                        Title("Stacking", {5, 0, 100, 15}),
                                        dlg::List(IDC_ROTO_OSM, {5, 15, 84, 65}),
                                        Button(IDC_PLN_UP, "Move Up in ZOrder", {91, 28, 16, 15}),
                                        Button(IDC_PLN_DN, "Move Down in ZOrder", {91, 50, 16, 15}),
                                        dlg::CenterLabel("Alpha channel", {5, 85, 50, 12}),
                                        Combo(IDC_PLN_ALPHAPOL, {56, 85, 49, 12}),
                                        Title("In-plane masks", {5, 105, 100, 15}),
                                        Button(IDC_ROTO_CRE, "Create", {5, 120, 16, 15}),
                                        Button(IDC_ROTO_POLAR, "+/-", {22, 120, 16, 15}),
                                        Button(IDC_ROTO_DEL, "Delete", {39, 120, 16, 15}),
                                        Button(IDC_ROTO_CIR, "Circle", {56, 120, 16, 15}),
                                        Button(IDC_ROTO_UP, "Move IPM Up", {73, 120, 16, 15}),
                                        Button(IDC_ROTO_DN, "Move IPM Down", {90, 120, 16, 15}),
                                        Title("Auto-mask", {5, 140, 100, 15}),
                                        Label("Threshold", {5, 155, 43, 12}),
                                        Spin(IDC_PLN_AMDIFF, {56, 155, 49, 12}),
                                        Label("Coverage", {5, 170, 43, 12}),
                                        Spin(IDC_PLN_AMCOVER, {56, 170, 49, 12}),
                                        Label("Spread", {5, 185, 43, 12}),
                                        Spin(IDC_PLN_AMSPREAD, {56, 185, 49, 12}),
                                    }};

// The planar panel's tooltips.
const ControlTipTable kPlanarPanelTips{
    "planarpan",
    {
        {IDC_TRK_CREATE,
         "Create new planar tracker: click top-left, top-right, bottom-right, bottom-left corners. Or use 'C'"},
        {IDC_TRK_CHANNEL, "Channel(s) used for tracking this tracker."},
        {IDC_PLN_SHOWRGB, "Show the incoming RGB image in the monitor window, or only the utilized channel(s)"},
        {IDC_TRK_DELETE, "Delete selected trackers. If nothing selected, toggle delete-tracker mode."},
        {IDC_TRK_DONE, "Trackers are done and locked, don't track further."},
        {IDC_TRK_BWD, "Tracker runs forwards or backwards in shot."},
        {IDC_TRK_ENA,
         "Tracker is enabled for this frame. Right-, shift-, or control-click to delete/truncate/remove all "
         "keys."},
        {IDC_TRK_SPNGAIN, "Gain control for monitor window."},
        {IDC_TRK_SPNBRITE, "Brightness control for monitor window."},
        {IDC_TRK_SPNSRX, "U-direction (horizontal) search size."},
        {IDC_TRK_SPNSRY, "V-direction (vertical) search size."},
        {IDC_PLN_MORE,
         "Open the Planar Options panel as a floating window, with additional controls, e.g. masking. "
         "Control-click to open Planar Tracking script bar."},
        {IDC_PLN_MOTYPE,
         "Tracked motion axes. T=Translate, R=Rotate, S=Scale, A=Rectangle Aspect, Z=Camera Zoom (FOV)."},
        {IDC_PLN_LIGHTBOX, "Type of lighting compensation applied. (More takes longer.)"},
        {IDC_PLN_DETAILBOX, "Sensitivity to fine details in the image. (More takes longer.)"},
        {IDC_PLN_ASPECT,
         "Width/Height ratio of tracker in 3-D. Changeable only on main frame, clears all other keys and "
         "tracker history."},
        {IDC_PLN_FOV,
         "The field of view implied by the current corner placement. If changed, clears all other keys and "
         "tracker history. NOT the 'known' value for the known-FOV motion types---see the Lens panel."},
        {IDC_PLN_WIDTH, "'3-D Size' is the width of the planar tracker in 3-D. Height values are preferred."},
        {IDC_PLN_HEIGHT, "'3-D Size' is the height of the planar tracker in 3-D."},
        {IDC_PLN_SIZE,
         "Your on-set measured height or width of the planar tracker in 3-D (height values preferred). "
         "Controls only the scaling and 3-D distance of the tracker from the camera."},
        {IDC_PLN_SRCHROT, "Rotational search size (degrees/frame)."},
        {IDC_PLN_SRCHSCL, "Scale search size (percent change/frame)."},
        {IDC_TRK_COLOR, "Tracker (unselected) color. Right-click for default"},
        {IDC_PLN_AUTOMASKBTN,
         "Enable AutoMask when the human figure is visible. With colored background, force RGB processing. Or "
         "disable AutoMask."},
    }};

// Tips for the Options panel, under a table name different from the main panel's. Every control
// with an id in that template has a row except the stack list. Neighbouring string literals are
// joined by the compiler into one tip, so a piece that breaks between words must keep its trailing
// space: "matted " and "out." give "matted out.", while without the space the words would run
// together. A control added to the template needs its row here to get a tip.
const ControlTipTable kPlanarOptionsTips{
    "planaropt",
    {
        {IDC_PLN_UP, "Move planar tracker up in stacking order, on top of other trackers"},
        {IDC_PLN_DN, "Move planar tracker down in stacking order, behind other trackers"},
        {IDC_PLN_ALPHAPOL,
         "Effect of an existing image alpha channel (don't forget \"Keep Alpha\"). Ignore: not used; Include: track in "
         "the keyed area; Exclude: do NOT track in the keyed area"},
        {IDC_ROTO_CRE, "Create in-plane mask in front of others"},
        {IDC_ROTO_POLAR, "In-plane mask's polarity, plus(overlay) or minus(cut out)"},
        {IDC_ROTO_DEL, "Delete in-plane mask (or shift-right-click it)"},
        {IDC_ROTO_CIR, "Create a fixed pre-built circular in-plane mask for reference. Use with a Known Aspect of 1.0"},
        {IDC_ROTO_UP, "Move in-plane mask up in list, on top of other in-plane masks"},
        {IDC_ROTO_DN, "Move in-plane mask down in list, behind other in-plane masks"},
        {IDC_PLN_AMDIFF,
         "Difference threshold. 1.0 is black to white Large values permit bigger differences before a pixel is matted "
         "out. A small value requires each pixel to closely approximate the reference."},
        {IDC_PLN_AMCOVER,
         "Neighborhood coverage. A higher value forces more conformance between each pixel and its neighbors. A lower "
         "value permits singletons and isolated pairs."},
        {IDC_PLN_AMSPREAD,
         "Spreading. Increasing values cause the matte to expand more, to accommodate more motion in the occluding "
         "object from frame to frame."},
    }};

// The planar panel's own messages, listed for translators by their English texts.
const TipTable kPlanarPanelTexts{kPlanarPanelTitle, kPlanarMainFrameChanged};

}  // namespace

// Gives the text to show for one of the panel's own messages. The English wording is itself the
// lookup key, so callers pass the shared constants, as the motion type questions do with
// kPlanarPanelTitle for their box title. A wording typed anew and slightly different would not
// match its entry.
std::string PlanarPanelText(std::string_view english) {
  std::string text = kPlanarPanelTexts.Lookup(english);
  // An empty result means there is no translation to use, and the English text is returned in its
  // place, so a message box does not come up without its title. The view is copied into a string,
  // so the result stays valid after the caller's text is gone.
  return text.empty() ? std::string(english) : text;
}

// Returns a reference to a constant that lives as long as the program, so callers may keep it
// without copying. It should not be called while another file's static objects are being set up,
// since C++ fixes no order between files and the table may not be built yet. The same holds for
// the three functions below.
const DialogTemplate& PlanarPanelTemplate() { return kPlanarPanel; }
const DialogTemplate& PlanarOptionsTemplate() { return kPlanarOptions; }
// The tips are handed out apart from the template, so the caller must pair them with the matching
// panel: these ids belong to PlanarPanelTemplate, and the ones below to PlanarOptionsTemplate.
const ControlTipTable& PlanarPanelTips() { return kPlanarPanelTips; }
const ControlTipTable& PlanarOptionsTips() { return kPlanarOptionsTips; }
