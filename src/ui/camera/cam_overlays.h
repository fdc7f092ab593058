// The camera view's overlays that are not trackers or meshes: the automatic tracker's blips, viewport notes, the lens
// grid and check lines, and the line overlays that scripts add; with the pick tests that the mouse and the tooltips
// use on them. Points are window points of the view's mapping.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "core/math/vector.h"

class CamView;
class MrvI;
class ViewCanvas;
class Thing;
using ThingPtr = std::unique_ptr<Thing>;

/// The blips of the view's shot on the current frame, with their trails, while the feature panel is current.
void DrawCamBlips(ViewCanvas& canvas, const CamView& view);
/// The index of the blip under the point in the frame's list, or -1.
int BlipAt(const CamView& view, const MvPoint& window, int shot, int frame);
/// With a negative `limit`, the number of usable frames that the trail through the blip covers, its own included; else
/// 1 when the trail covers at least `limit` frames and 0 when it is shorter. Skipped frames are passed over.
int BlipTrailLength(const MrvI& scene, int shot, int frame, int blip, int limit);

/// The notes of the view's shot that are shown on the current frame.
void DrawCamNotes(ViewCanvas& canvas, const CamView& view);
/// The index of the note whose box holds the point, the one drawn last first, or -1.
int NoteAt(const CamView& view, const MvPoint& window, int frame);

/// The line overlays that scripts placed over the camera view, while the view shows the active shot.
void DrawCamLineOverlays(ViewCanvas& canvas, const CamView& view);
/// The index of the line overlay with a segment under the point, the one drawn last first, or -1.
int LineOverlayAt(const CamView& view, const MvPoint& window);

/// While the lens panel is current: the distorted reference grid with the lens centre ("Show Lens Grid"), and the
/// object's check lines, bent through the lens model. While the image preprocessor's dialog is open on the view's
/// shot, the check lines it edits, whatever the panel.
void DrawCamLensOverlays(ViewCanvas& canvas, const CamView& view);
/// A check line in its camera object's coordinates: two ends and the type bits of SetChecklineType.
struct CamCheckline {
  MvPoint ends[2];
  int type = 0;
};
/// The check lines that an open image preprocessor is editing, with its own selection: a pick code as ChecklineAt's,
/// negative for none.
struct CamChecklineSet {
  std::vector<CamCheckline> lines;
  int selected = -1;
};
/// Those of an object's shot, as the object's view shows them at the scene's current frame; nothing when the
/// preprocessor is not editing that shot.
using EditedChecklines = std::optional<CamChecklineSet> (*)(MrvI& scene, int object);
/// Set by the image preprocessor's dialog while it runs, and cleared (null) when it closes.
void SetEditedChecklines(EditedChecklines source);
/// Pick codes of check lines: 4 times the line, plus 0 for the line, 1 and 2 for its endpoints. While the image
/// preprocessor edits the view's lines, its lines are the ones tested.
bool ChecklineAt(const CamView& view, const MvPoint& window, int object, int& code);
/// Gives the selected check line a type: bits 0 and 1 the axis (1 X, 2 Y, 3 Z), 0x100 on the axis rather than
/// parallel to it, 0x200 with its length. One undo step; asks before taking the length from another line.
void SetChecklineType(MrvI& scene, int type);

/// The roto splines of the view's shot ("Show Splines"), with their control points while the roto panel edits them.
void DrawCamSplines(ViewCanvas& canvas, const CamView& view);
/// The safe areas of the scene's presets whose bits are set in the scene's safe-area mask, as outlines over the image.
void DrawCamSafeAreas(ViewCanvas& canvas, const CamView& view);
/// The shown extra points, each an X where it projects.
void DrawCamExtras(ViewCanvas& canvas, const CamView& view);
/// The motion-estimate diagnostic: where the object's motion estimate moves the image centre, the shot's areal
/// motion map as arrows, and its average velocity. Drawn while the program-wide switch is on, which the developer
/// configuration's "glob" "mest" value sets at start.
std::atomic<bool>& MotionEstimateShown();
void DrawCamMotionEstimate(ViewCanvas& canvas, const CamView& view);
/// The 3-D flex curves while the view shows them.
void DrawCamFlexes(ViewCanvas& canvas, const CamView& view);
/// The solved constraints, drawn as the view's picking finds them.
void DrawCamConstraints(ViewCanvas& canvas, const CamView& view);
/// Whether the 2-D curves show: while their display is on or the flex panel is current.
bool CurvesShown(const MrvI& scene);
/// The selected flex, curve and control point; -1 each where the selection has none.
struct CurveSelection {
  int flex = -1, curve = -1, point = -1;
};
CurveSelection SelectedCurve(MrvI& scene);
/// The shown and enabled 2-D curves of the view's camera; the control points of the selected curve only.
void DrawCamCurves(ViewCanvas& canvas, const CamView& view);
/// The curve, or the selected curve's control point, under the window point; null for none. On the curve itself,
/// `parameter` (when given) gets the position along it, 0 to 1: the middle of the chord hit.
ThingPtr HitTestCurve(const CamView& view, const MvPoint& window, double* parameter = nullptr);
/// The flex under the window point, with the part hit (a control point, the curve, an anchor); null for none.
/// `parameter` as for HitTestCurve.
ThingPtr HitTestFlex(const CamView& view, const MvPoint& window, double* parameter = nullptr);
