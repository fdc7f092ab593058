// The lens panel's aids in the camera view: a reference grid bent by the lens model, with the lens centre, and the
// object's check lines, straight in the undistorted image and therefore bent in the view.

#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/lens/solver_lens.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/pick_tests.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/view_canvas.h"
#include "ui/window/scene_window.h"

namespace {

/// Bits of a check line's type word.
constexpr int kChecklineAxisMask = 3, kChecklineDirected = 0x100;
/// A check line is drawn through this many pieces, straight in undistorted space.
constexpr int kChecklinePieces = 16;
constexpr PackedColor kAxisRed = 0x2020FF, kAxisGreen = 0x20FF20, kAxisBlue = 0xFF2020;

MvPoint Pixel(const CamView& view, const MvPoint& uv) { return CanvasPixel(view.ToWindow(uv)); }

/// The lens at the frame, with the focal factor of the object's field of view.
struct LensMap {
  SolverLens lens;
  double focal = 1;

  LensMap(const MrvI& scene, int object, int frame, double aspect)
      : lens(Objects(scene).GetObjLensParams(object, frame), aspect) {
    // The field of view is kept in radians, as the solver and the image maps read it.
    const double fov = Objects(scene).GetObjFOV(object, frame);
    if (fov > 0 && fov < kPi) focal = 1 / std::tan(fov / 2);
  }
  MvPoint Forward(const MvPoint& ideal) const { return lens.HasDistortion() ? lens.Distort(ideal, focal) : ideal; }
  MvPoint Inverse(const MvPoint& image) const { return lens.HasDistortion() ? lens.Undistort(image, focal) : image; }
};

/// Where the lens centre lies, by the lens type. A type this program doesn't know, as a damaged file may hold, reads
/// the first two parameters.
MvPoint LensCenter(const MrvI& scene, int object, int frame) {
  const int type = Db(scene).Get<int>(OBJECT, object, OBJ_LENSTYPE);
  int first;
  switch (type) {
    case 1: return Db(scene).Get<MvPoint>(OBJECT, object, OBJ_LENS_CENTER);
    case 2:
    case 6:
    case 9:
    case 10:
    case 11:
    case 12: first = 6; break;
    case 3:
    case 7: first = 18; break;
    case 4: first = 5; break;
    case 5:
    case 8: first = 9; break;
    default: first = 0; break;
  }
  return MvPoint{Objects(scene).GetObjAdvParm(first, object, frame),
                 Objects(scene).GetObjAdvParm(first + 1, object, frame)};
}

void DrawLensGrid(ViewCanvas& canvas, const CamView& view, int object, int frame) {
  MrvI& scene = view.scene;
  const LensMap map(scene, object, frame, Db(scene).Get<double>(SHOT, view.shotIndex, SHOT_ASPECT));
  canvas.SetColor(UiColor::CamVuLensGrid);
  // A hairline for the painter; OpenGL's may be anti-aliased wider.
  canvas.SetLineWidth(canvas.IsOpenGL() ? CamLineWidth() : 1);
  std::vector<MvPoint> points;
  const auto line = [&](auto at) {
    points.clear();
    for (int k = 0; k <= 100; ++k) points.push_back(Pixel(view, map.Forward(at(-1 + 0.02 * k))));
    canvas.Polyline(points);
  };
  for (int i = 0; i <= 10; ++i) line([v = -1 + 0.2 * i](double u) { return MvPoint{u, v}; });
  for (int i = 0; i <= 12; ++i) line([u = -1 + i / 6.0](double v) { return MvPoint{u, v}; });
  const MvPoint c = Pixel(view, LensCenter(scene, object, frame));
  // The canvas's lines include both end pixels, so the X covers 8 pixels out from the centre each way.
  canvas.Line(c + MvPoint{-8, -8}, c + MvPoint{8, 8});
  canvas.Line(c + MvPoint{8, -8}, c + MvPoint{-8, 8});
}

struct Checkline {
  MvPoint ends[2];
  int type;
};

std::vector<Checkline> ChecklinesOf(const MrvI& scene, int object) {
  const Scene& db = Db(scene);
  std::vector<Checkline> lines;
  if (object < 0 || object >= db.Count(OBJECT)) return lines;
  const int count = db.CountOrZero(OBJECT, object, OBJ_CKLINE) / 2;
  const int types = db.CountOrZero(OBJECT, object, OBJ_CKLTYPE);
  for (int k = 0; k < count; ++k)
    lines.push_back(
        {{db.Get<MvPoint>(OBJECT, object, OBJ_CKLINE, 2 * k), db.Get<MvPoint>(OBJECT, object, OBJ_CKLINE, 2 * k + 1)},
         k < types ? db.Get<int>(OBJECT, object, OBJ_CKLTYPE, k) : 0});
  return lines;
}

/// The check line, and its end (0, 1) or the whole line (-1), that is the scene's selection.
struct ChecklinePick {
  int object = -1, line = -1, part = -1;
};

ChecklinePick SelectedCheckline(MrvI& scene) {
  const ThingPtr thing = MakeSelectionThing(scene);
  if (!thing || thing->Kind() != THING_CHECKLINE) return {};
  return {ChecklineObject(thing->Index()), ChecklineLine(thing->Index()), ChecklinePart(thing->Index())};
}

/// The colour of a check line by its axis kind and the scene's axes; a directed line of the second kind runs the
/// other way with Y up.
Color ChecklineColor(const ViewCanvas& canvas, int type, int axes, bool& swapped) {
  const int kind = type & kChecklineAxisMask;
  swapped = axes == 1 && (type & (kChecklineDirected | kChecklineAxisMask)) == (kChecklineDirected | 2);
  if (swapped) return Color::FromPacked(kAxisBlue);
  if (kind == 1) return Color::FromPacked(kAxisRed);
  if ((kind == 3 && axes == 1) || (kind == 2 && axes == 0)) return Color::FromPacked(kAxisGreen);
  if ((kind == 3 && axes == 0) || (kind == 2 && axes == 1)) return Color::FromPacked(kAxisBlue);
  return canvas.ColorOf(UiColor::CamVuCheckline);
}

// Set and cleared on the interface thread, which draws the views.
EditedChecklines editedChecklines = nullptr;

std::optional<CamChecklineSet> EditedChecklinesOf(MrvI& scene, int object) {
  if (!editedChecklines || object < 0) return std::nullopt;
  return editedChecklines(scene, object);
}

/// The lines the image preprocessor is editing for the view's shot while its dialog is open, else the object's own;
/// with the line and end selected among them: the preprocessor's own selection, or the scene's for the object's.
struct ShownChecklines {
  std::vector<Checkline> lines;
  ChecklinePick selected;
};
ShownChecklines ChecklinesShown(const CamView& view, int object) {
  // Only in the camera's own view: the lines the preprocessor edits are the shot camera's (OK stores them there), and
  // a pick selects a shown line as a check line of the view's object, so a moving object's view would select, and set
  // the type of, lines that object does not have.
  if (view.shotIndex >= 0 && object == view.objectIndex && object == Shots(view.scene).GetShotCamera(view.shotIndex))
    if (const auto edited = EditedChecklinesOf(view.scene, object)) {
      ShownChecklines shown;
      for (const CamCheckline& line : edited->lines) shown.lines.push_back({{line.ends[0], line.ends[1]}, line.type});
      if (edited->selected >= 0) shown.selected = {object, edited->selected / 4, edited->selected % 4 - 1};
      return shown;
    }
  ChecklinePick selected = SelectedCheckline(view.scene);
  if (selected.object != object) selected = {};
  return {ChecklinesOf(view.scene, object), selected};
}

void DrawChecklines(ViewCanvas& canvas, const CamView& view, int object, int frame) {
  MrvI& scene = view.scene;
  const auto [lines, selected] = ChecklinesShown(view, view.objectIndex);
  if (lines.empty()) return;
  const double handle = PrefInt(Pref::handleSize);
  const int thick = TrackerLineWidth(view), axes = Db(scene).Get<int>(SCENE, SCENE_AXES);
  const int shot = Objects(scene).GetObjShot(object);
  const LensMap map(scene, object, frame,
                    shot >= 0 && shot < Db(scene).Count(SHOT) ? Shots(scene).GetShotAspect(shot) : 1);
  // With OpenGL every line is thickened with the trackers; the painter draws a directed line solid at the trackers'
  // line width and dashes every other line one pixel wide, whatever the anti-aliasing settings.
  const bool openGL = canvas.IsOpenGL();
  const double thickWidth = CamSmoothWidth() != 0 ? CamSmoothWidth() + 1 : 2;
  // A line's end boxes at their stored (distorted) places; a selected end, or both with the whole line, in the
  // selection's colour.
  const auto endBoxes = [&](int k) {
    for (int end = 0; end < 2; ++end) {
      canvas.SetColor(k == selected.line && selected.part != 1 - end ? UiColor::CamVuSelectedTrackers
                                                                     : UiColor::CamVuChecklineEndpoint);
      const MvPoint p = Pixel(view, lines[k].ends[end]);
      canvas.Fill(MvRectD{p.x - handle, p.y - handle, p.x + handle, p.y + handle});
    }
  };
  std::vector<MvPoint> points;
  for (int k = 0; k < int(lines.size()); ++k) {
    const Checkline& line = lines[k];
    // The painter draws each line's end boxes first, so the line runs over them and a later line's boxes cover it;
    // OpenGL draws every box after all the lines, on top of them.
    if (!openGL) endBoxes(k);
    bool swapped;
    const Color color = ChecklineColor(canvas, line.type, axes, swapped);
    canvas.SetColor(k == selected.line && selected.part == -1 ? canvas.ColorOf(UiColor::CamVuSelectedTrackers) : color);
    MvPoint a = map.Inverse(line.ends[0]), b = map.Inverse(line.ends[1]);
    if (swapped) std::swap(a, b);
    const bool directed = line.type & kChecklineDirected;
    if (openGL)
      canvas.SetLineWidth(thick != 0 ? thickWidth : CamLineWidth());
    else
      canvas.SetLineWidth(directed && thick != 0 ? thick : 1);
    canvas.SetDashes(directed ? 0 : 8, 8);
    points.clear();
    for (int j = 0; j <= kChecklinePieces; ++j)
      points.push_back(Pixel(view, map.Forward(a + (b - a) * (double(j) / kChecklinePieces))));
    canvas.Polyline(points);
    canvas.SetDashes(0);
    const MvPoint end = points.back(), before = points[points.size() - 2];
    const double length = Length(before - end);
    if (directed && length > 0) {
      const MvPoint d = (before - end) * (5 / length);
      canvas.Line(end, {std::round(end.x + 3 * d.x - d.y), std::round(end.y + 3 * d.y + d.x)});
      canvas.Line(end, {std::round(end.x + 3 * d.x + d.y), std::round(end.y + 3 * d.y - d.x)});
    }
  }
  if (openGL)
    for (int k = 0; k < int(lines.size()); ++k) endBoxes(k);
  canvas.SetLineWidth(CamLineWidth());
}

}  // namespace

void DrawCamLensOverlays(ViewCanvas& canvas, const CamView& view) {
  MrvI& scene = view.scene;
  // The grid and the check lines, the image preprocessor's as well as the object's, belong to the lens panel.
  if (UiState(scene).primaryPanel != PANEL_LENS || view.objectIndex < 0 || view.objectIndex >= Db(scene).Count(OBJECT))
    return;
  const int object = CamRootObject(scene, view.objectIndex), frame = view.Frame();
  if ((UiState(scene).view_flags & VIEW_LENS_GRID) && view.shotIndex >= 0 && view.shotIndex < Db(scene).Count(SHOT))
    DrawLensGrid(canvas, view, object, frame);
  DrawChecklines(canvas, view, object, frame);
}

void SetEditedChecklines(EditedChecklines source) { editedChecklines = source; }

void SetChecklineType(MrvI& scene, int type) {
  Scene& db = Db(scene);
  constexpr int kWithLength = 0x200;
  const ChecklinePick selected = SelectedCheckline(scene);
  if (selected.object < 0 || selected.object >= db.Count(OBJECT)) return;
  const int object = selected.object;
  // With Y up, the menu's Y and Z are the stored Z and Y.
  if (db.Get<int>(SCENE, SCENE_AXES) && (type & kChecklineAxisMask) >= 2) type ^= 1;
  db.Begin();
  const int entries = db.CountOrZero(OBJECT, object, OBJ_CKLINE);
  if ((type & kWithLength) && entries > 1) {
    for (int other = 0; other < entries / 2; ++other) {
      if (other == selected.line || !(Objects(scene).GetCheckLineType(object, other) & kWithLength)) continue;
      const int answer = MessageBox(MainWindowOf(scene),
                                    "There are already other lines with distances.\rMake this the only one (YES), "
                                    "leave the existing\rone as is (NO), or cancel?"_tr,
                                    "Moravelle", MB_YESNOCANCEL | MB_ICONINFORMATION);
      if (answer == IDCANCEL) {
        db.Cancel();
        return;
      }
      if (answer == IDYES)
        db.Put(Objects(scene).GetCheckLineType(object, other) & ~kWithLength, OBJECT, object, OBJ_CKLTYPE, other);
      break;
    }
  }
  db.Put(type, OBJECT, object, OBJ_CKLTYPE, selected.line);
  db.Accept("Set checkline type");
  Windows(scene).RedrawAll();
}

bool ChecklineAt(const CamView& view, const MvPoint& window, int object, int& code) {
  const std::vector<Checkline> lines = ChecklinesShown(view, object).lines;
  const double tolerance = PrefInt(Pref::handleSize) + PrefInt(Pref::handleSlop);
  const auto near = [&](const MvPoint& p) {
    return std::abs(window.x - p.x) <= tolerance && std::abs(window.y - p.y) <= tolerance;
  };
  const auto whole = [](const MvPoint& p) { return IPoint{int(p.x), int(p.y)}; };
  for (int k = 0; k < int(lines.size()); ++k) {
    const MvPoint a = Pixel(view, lines[k].ends[0]), b = Pixel(view, lines[k].ends[1]);
    // The straight segment between the ends counts, even where the drawn line bends.
    const int part = near(a) ? 1 : near(b) ? 2 : PointNearSegment(whole(a), whole(b), whole(window)) ? 0 : -1;
    if (part < 0) continue;
    code = 4 * k + part;
    return true;
  }
  return false;
}
