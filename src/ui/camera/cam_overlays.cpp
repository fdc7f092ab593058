// Blips, notes and script line overlays over the camera view, and their pick tests.

#include "ui/camera/cam_overlays.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/autotrack/blips/blips.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/other_access.h"
#include "scene/items/pick_tests.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/script_graphics.h"
#include "scene/items/shot_access.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/burn_in_overlay.h"
#include "ui/gl/view_canvas.h"
#include "ui/gl/view_surface.h"

namespace {

constexpr PackedColor kDefaultNoteColor = 0x818283;
/// Text of a note stands this far inside its box.
constexpr int kNotePadding = 6;
/// The arms of the mark in a note's corner by its anchor.
constexpr double kNoteMark = 10;
/// A trail is followed at most this many frames when its length is measured.
constexpr int kLongestTrail = 1 << 30;

MvPoint Pixel(const CamView& view, const MvPoint& uv) { return CanvasPixel(view.ToWindow(uv)); }
/// The window point of an image point taken to the nearest integer (ties to even). A whole canvas coordinate is the
/// centre of that pixel, so this is also where the painter without OpenGL draws, on the device context's own grid.
MvPoint WholeWindowPixel(const CamView& view, const MvPoint& uv) {
  const MvPoint window = view.ToWindow(uv);
  return {std::nearbyint(window.x), std::nearbyint(window.y)};
}
/// Where a blip or its trail is drawn: at the canvas pixel with OpenGL, on the whole window point without it.
MvPoint BlipPixel(const CamView& view, const MvPoint& uv, bool openGL) {
  return openGL ? Pixel(view, uv) : WholeWindowPixel(view, uv);
}

// Blips.

/// The blip preferences that choose which blips are shown.
struct BlipFilter {
  bool onlyUnassigned = PrefBool(Pref::onlyunass);
  int kind = PrefInt(Pref::showbltype);  // 0 all, 1 spots, 2 corners

  bool Passes(const Blip& blip) const {
    if (blip.type < 0) return false;
    // A blip belongs to no tracker while the upper half of its tracker id is negative.
    if (onlyUnassigned && int32_t(uint64_t(blip.trk) >> 32) >= 0) return false;
    const bool corner = blip.type & kBlipCorner;
    return !(kind == 1 && corner) && !(kind == 2 && !corner);
  }
};

int MinimumTrail() { return PrefBool(Pref::enforceBlipTrail) ? PrefInt(Pref::minbliptrail) : 0; }

bool Skipped(const MrvI& scene, int shot, int frame) { return Shots(scene).IsShotSkipFrame(shot, frame); }

/// The frame whose blips are drawn: the current one, or on a skipped frame the nearest usable one before it, else
/// after it.
int TrailBase(const MrvI& scene, int shot, int frame) {
  if (!Skipped(scene, shot, frame)) return frame;
  for (int f = frame - 1; f >= Shots(scene).GetShotStart(shot); --f)
    if (!Skipped(scene, shot, f)) return f;
  for (int f = frame + 1; f <= Shots(scene).GetShotEnd(shot); ++f)
    if (!Skipped(scene, shot, f)) return f;
  return frame;
}

/// The next usable frame after `frame` going `step`, or -1 beyond `last` (forward) or `first` (backward).
int NextUsable(const MrvI& scene, int shot, int frame, int step, int first, int last) {
  for (int f = frame + step; f >= first && f <= last && f >= 0; f += step)
    if (!Skipped(scene, shot, f)) return f;
  return -1;
}

/// The trail from a blip of `base` towards later (`step` 1) or earlier (-1) frames, up to `length` frames from the
/// current one.
void AddTrail(const CamView& view, bool openGL, int shot, int base, const Blip& start, int step, int length,
              std::vector<MvPoint>& points) {
  MrvI& scene = view.scene;
  const int current = view.Frame();
  const int first = Shots(scene).GetShotStart(shot), last = Shots(scene).GetShotEnd(shot);
  points.assign(1, BlipPixel(view, {start.u, start.v}, openGL));
  int link = step > 0 ? start.following : start.previous;
  for (int f = base; link >= 0;) {
    f = NextUsable(scene, shot, f, step, first, last);
    // The length counts from the current frame, in the walk's direction only.
    if (f < 0 || (f - current) * step > length) break;
    const std::span<const Blip> blips = FrameBlips(scene, shot, f);
    if (size_t(link) >= blips.size()) break;
    const Blip& blip = blips[link];
    points.push_back(BlipPixel(view, {blip.u, blip.v}, openGL));
    link = step > 0 ? blip.following : blip.previous;
  }
}

// Notes.

struct NoteBox {
  MvRect box;
  bool leftward, upward;
  double textLeft;  ///< the measured text's rounded left edge, which the pen is moved back by
};

/// Whether the note shows on the view at the frame.
bool NoteShown(const CamView& view, int note, int frame) {
  MrvI& scene = view.scene;
  const int shot = Notes(scene).FindShotOfNote(note);
  return (shot < 0 || shot == view.shotIndex) && frame >= Db(scene).Get<int>(NOTE, note, NOTE_START) &&
         frame <= Db(scene).Get<int>(NOTE, note, NOTE_END) && Db(scene).Get<int>(NOTE, note, NOTE_SHOW);
}

/// The box opens away from the window's centre, from the anchor. With OpenGL it is sized from the text's rounded
/// edges, and the text starts the padding inside it less its left edge; through a device context from its size.
NoteBox PlaceNote(const CamView& view, int note) {
  const MvRectD text = view.MeasureTextBox(Db(view.scene).GetS(NOTE, note, NOTE_TEXT));
  const bool openGL = view.Surface().IsOpenGL();
  const double left = std::round(text.left), top = std::round(text.top);
  MrvI& scene = view.scene;
  const MvPoint anchor = Notes(scene).GetNotePos(note);
  MvPoint at;
  if (Db(scene).Get<int>(NOTE, note, NOTE_STATIONARY))
    at = {std::round((anchor.x + 1) * 0.5 * view.clientWidth - 0.5),
          std::round((anchor.y + 1) * 0.5 * view.clientHeight - 0.5)};
  else
    at = {std::round(view.ToWindow(anchor).x), std::round(view.ToWindow(anchor).y)};
  const int x = int(at.x), y = int(at.y);
  const int width = int(openGL ? std::round(text.right) - left : std::ceil(text.Width())) + 2 * kNotePadding,
            height = int(openGL ? std::round(text.bottom) - top : std::ceil(text.Height())) + 2 * kNotePadding;
  NoteBox placed{{}, x >= view.clientWidth / 2, y >= view.clientHeight / 2, {}};
  placed.box.left = placed.leftward ? x - width : x;
  placed.box.right = placed.box.left + width;
  placed.box.top = placed.upward ? y - height : y;
  placed.box.bottom = placed.box.top + height;
  placed.textLeft = openGL ? left : 0;
  return placed;
}

}  // namespace

void DrawCamBlips(ViewCanvas& canvas, const CamView& view) {
  MrvI& scene = view.scene;
  const int shot = view.shotIndex;
  if (UiState(scene).primaryPanel != PANEL_FEATURES || shot < 0 || shot >= Db(scene).Count(SHOT)) return;
  const int frame = view.Frame();
  const BlipFilter filter;
  const bool trails = PrefBool(Pref::showbliptrails);
  const int minimum = MinimumTrail(), length = PrefInt(Pref::trail);
  const auto visible = [&](int f, int index) { return BlipTrailLength(scene, shot, f, index, minimum) != 0; };
  // The painter without OpenGL draws the trails with plain one-pixel pens, whatever the anti-aliasing preferences,
  // and puts the canvas's pen back after them.
  const bool plainTrails = !canvas.IsOpenGL();
  const double lineWidth = canvas.LineWidth();
  const bool smooth = canvas.IsSmooth();
  if (plainTrails) {
    canvas.SetLineWidth(1);
    canvas.SetSmooth(false);
  } else {
    canvas.SetLineWidth(CamLineWidth());
  }
  // On a skipped frame the trails are those of the nearest usable frame; so are the squares with OpenGL, while the
  // painter without it keeps the current frame's.
  const int base = TrailBase(scene, shot, frame), dotted = canvas.IsOpenGL() ? base : frame;
  if (trails) {
    const std::span<const Blip> blips = FrameBlips(scene, shot, base);
    std::vector<MvPoint> points;
    // Each blip's future trail, then its prior one, before the next blip's.
    for (size_t k = 0; k < blips.size(); ++k) {
      if (!filter.Passes(blips[k]) || !visible(base, int(k))) continue;
      for (const int step : {1, -1}) {
        canvas.SetColor(step > 0 ? UiColor::CamVuFutureBlipPath : UiColor::CamVuPriorBlipPath);
        AddTrail(view, canvas.IsOpenGL(), shot, base, blips[k], step, length, points);
        canvas.Polyline(points);
      }
    }
  }
  if (plainTrails) {
    canvas.SetLineWidth(lineWidth);
    canvas.SetSmooth(smooth);
  }
  const std::span<const Blip> blips = FrameBlips(scene, shot, dotted);
  const double handle = PrefInt(Pref::handleSize);
  for (size_t k = 0; k < blips.size(); ++k) {
    const Blip& blip = blips[k];
    if (!filter.Passes(blip) || (trails && !visible(dotted, int(k)))) continue;
    const UiColor color = blip.type & kBlipCorner   ? UiColor::CamVuCornerBlip
                          : blip.type & kBlipBright ? UiColor::CamVuPositiveBlip
                                                    : UiColor::CamVuNegativeBlip;
    canvas.SetColor(color);
    const double s = handle + (blip.type & kBlipBig ? 2 : 0);
    const MvPoint p = BlipPixel(view, {blip.u, blip.v}, canvas.IsOpenGL());
    canvas.Fill(MvRectD{p.x - s, p.y - s, p.x + s, p.y + s});
  }
}

int BlipAt(const CamView& view, const MvPoint& window, int shot, int frame) {
  const MrvI& scene = view.scene;
  const std::span<const Blip> blips = FrameBlips(scene, shot, frame);
  const BlipFilter filter;
  const int minimum = MinimumTrail();
  const double tolerance = PrefInt(Pref::handleSize) + PrefInt(Pref::handleSlop);
  for (size_t k = 0; k < blips.size(); ++k) {
    const Blip& blip = blips[k];
    if (!filter.Passes(blip) || !BlipTrailLength(scene, shot, frame, int(k), minimum)) continue;
    const double t = tolerance + (blip.type & kBlipBig ? 2 : 0);
    const MvPoint p = WholeWindowPixel(view, {blip.u, blip.v});
    if (std::abs(window.x - p.x) <= t && std::abs(window.y - p.y) <= t) return int(k);
  }
  return -1;
}

int BlipTrailLength(const MrvI& scene, int shot, int frame, int blip, int limit) {
  if (limit >= 0 && limit < 2) return 1;
  const int goal = limit < 0 ? kLongestTrail : limit;
  const std::optional<Blip> start = GetBlip(scene, shot, frame, blip);
  if (!start) return 0;
  int count = 1;
  const int last = std::max(Shots(scene).GetShotEnd(shot), frame), first = Shots(scene).GetShotStart(shot);
  // The forward walk is bounded only above: a frame asked about before the shot's start (a view on another shot than
  // the current one) still counts the usable frames that follow it.
  for (int link = start->following, f = frame; link >= 0;) {
    f = NextUsable(scene, shot, f, 1, 0, last);
    if (f < 0) break;
    if (count == goal - 1) return 1;
    ++count;
    const std::span<const Blip> blips = FrameBlips(scene, shot, f);
    if (!blips.empty()) {
      // A link to a slot the frame doesn't have ends the trail.
      if (size_t(link) >= blips.size()) break;
      link = blips[link].following;
    }
  }
  for (int link = start->previous, f = frame; link >= 0;) {
    f = NextUsable(scene, shot, f, -1, first, last);
    if (f < 0) break;
    if (++count >= goal) return 1;
    const std::span<const Blip> blips = FrameBlips(scene, shot, f);
    if (size_t(link) >= blips.size()) break;
    link = blips[link].previous;
  }
  return limit < 0 ? count : 0;
}

void DrawCamNotes(ViewCanvas& canvas, const CamView& view) {
  MrvI& scene = view.scene;
  if (!(UiState(scene).view_flags & VIEW_NOTES)) return;
  const int frame = view.Frame();
  for (int note = 0; note < Db(scene).Count(NOTE); ++note) {
    if (!NoteShown(view, note, frame)) continue;
    const std::string text = Db(scene).GetS(NOTE, note, NOTE_TEXT);
    const NoteBox placed = PlaceNote(view, note);
    const MvRect& box = placed.box;
    const PackedColor color = PackedColor(Db(scene).Get<int>(NOTE, note, NOTE_COLOR));
    if (color == kDefaultNoteColor)
      canvas.SetColor(UiColor::NoteDefaultBackground);
    else
      canvas.SetColor(color);
    canvas.Fill(box);
    // A corner mark points at the anchor, its corner with OpenGL at left + 2 or right - 2 and top + 2 or bottom - 1,
    // on a device context at left + 1 or right - 2 and top + 1 or bottom - 2.
    canvas.SetColor(UiColor::NoteText);
    canvas.SetLineWidth(1);
    const int inset = canvas.IsOpenGL() ? 2 : 1;
    const double x = placed.leftward ? box.right - 2 : box.left + inset,
                 y = placed.upward ? box.bottom - (3 - inset) : box.top + inset;
    const double inward = placed.leftward ? -kNoteMark : kNoteMark, down = placed.upward ? -kNoteMark : kNoteMark;
    const MvPoint mark[] = {{x + inward, y}, {x, y}, {x, y + down}};
    canvas.Polyline(mark);
    // The text's measured top left lies exactly the padding inside the box.
    canvas.Text({box.left + kNotePadding - placed.textLeft, box.top + kNotePadding + std::round(canvas.TextBaseline())},
                text, kAnchorBaseline);
  }
}

int NoteAt(const CamView& view, const MvPoint& window, int frame) {
  MrvI& scene = view.scene;
  for (int note = Db(scene).Count(NOTE) - 1; note >= 0; --note) {
    if (!NoteShown(view, note, frame)) continue;
    const MvRect box = PlaceNote(view, note).box;
    if (window.x >= box.left && window.x < box.right && window.y >= box.top && window.y < box.bottom) return note;
  }
  return -1;
}

void DrawCamLineOverlays(ViewCanvas& canvas, const CamView& view) {
  MrvI& scene = view.scene;
  if (view.shotIndex != Focus(scene).ActiveShot()) return;
  // OpenGL draws them a pixel wider than the anti-aliasing width, or at the tracker width without it; the device
  // context always takes the tracker pen, the double-size one in a double-size view, unsmoothed.
  canvas.SetLineWidth(canvas.IsOpenGL() ? CamThickWidth(PrefInt(Pref::thicker)) : std::max(TrackerLineWidth(view), 1));
  for (const ScriptGraphicsGroup& group : Attached<ScriptGraphics>(scene).Groups()) {
    canvas.SetColor(group.color);
    // Two points a segment, where the display puts them, not rounded to a pixel (the canvas counts pixel centres);
    // an odd last point has no partner.
    const auto at = [&](const MvPoint& uv) { return view.ToWindow(uv) - MvPoint{0.5, 0.5}; };
    for (size_t i = 0; i + 1 < group.points.size(); i += 2) canvas.Line(at(group.points[i]), at(group.points[i + 1]));
  }
  canvas.SetLineWidth(1);
}

int LineOverlayAt(const CamView& view, const MvPoint& window) {
  MrvI& scene = view.scene;
  if (view.shotIndex != Focus(scene).ActiveShot()) return -1;
  const auto& groups = Attached<ScriptGraphics>(scene).Groups();
  const auto whole = [](const MvPoint& p) { return IPoint{int(p.x), int(p.y)}; };
  // The one drawn last lies on top.
  for (int g = int(groups.size()) - 1; g >= 0; --g) {
    const auto& points = groups[g].points;
    for (size_t i = 0; i + 1 < points.size(); i += 2)
      if (PointNearSegment(whole(Pixel(view, points[i])), whole(Pixel(view, points[i + 1])), whole(window))) return g;
  }
  return -1;
}

namespace {

// The frame label at the bottom right, in glyphs half the size of the perspective view's; larger on a canvas of 3840
// or more pixels across.
void DrawCamFrameLabel(ViewCanvas& canvas, const CamView& view, int frame) {
  MrvI& scene = view.scene;
  if (!(UiState(scene).burnin_when & BURNIN_CAMERA) || view.shotIndex < 0 || view.shotIndex >= Db(scene).Count(SHOT))
    return;
  const bool large = canvas.Size().x >= 3840;
  DrawBurnInOverlay(canvas, scene, view.shotIndex, frame, {large ? 21 : 11, large ? 32 : 16});
}

}  // namespace

void DrawCamViewBurnInGL(ViewCanvas& canvas, const CamView& view, int frame) { DrawCamFrameLabel(canvas, view, frame); }
void DrawCamViewBurnIn(ViewCanvas& canvas, const CamView& view, int frame) { DrawCamFrameLabel(canvas, view, frame); }
