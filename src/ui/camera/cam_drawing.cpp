#include "ui/camera/cam_drawing.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/image/img_buffer.h"
#include "core/os/assertion.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/autotrack/blips/blip_filters.h"
#include "engine/autotrack/edges/edge_detector.h"
#include "engine/autotrack/screen/green_screen.h"
#include "engine/autotrack/tools/solved_views.h"
#include "engine/frames/frame_bitmaps.h"
#include "engine/frames/matte_services.h"
#include "engine/mesh/mesh_access.h"
#include "engine/raster/map3d.h"
#include "engine/roto/roto_masks.h"
#include "engine/tracking/track_guess.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/script_graphics.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_color_modes.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/light_drawing.h"
#include "ui/gl/mesh_drawing.h"
#include "ui/gl/view_canvas.h"
#include "ui/gl/wire_models.h"
#include "ui/tracking/green_screen_panel.h"
#include "ui/window/main_window.h"

namespace {

constexpr PackedColor kNoOwnColor = 0x818283;
/// The arms of an offset tracker's crosshair reach this many pixels from where it is shown.
constexpr double kOffsetArm = 8;
// Pixels across each vertex of a trail seen close up.
constexpr double kTrailPointSize = 5;
// Camera view types (`SCENE_CAMVUTYPE`): the small and big blip filters of auto-tracking, the frame's alpha, the
// blue- or green-screen key, and the edge detector's pictures: each pixel's edge strength and direction ("Edges"),
// and the traced edges with the corners where they meet ("Corners").
constexpr int kCamViewNormal = 0, kCamViewBlipSmall = 1, kCamViewBlipBig = 2, kCamViewAlpha = 3, kCamViewScreen = 4,
              kCamViewEdges = 5, kCamViewCorners = 6;

MvPoint Pixel(const CamView& view, const MvPoint& uv) { return CanvasPixel(view.ToWindow(uv)); }

/// The shot's processing depth: its storage depth, or while that follows the processing, the processing depth.
int ProcessingDepth(const CamView& view) {
  const int stored = Db(view.scene).Get<int>(SHOT, view.shotIndex, SHOT_16BITOUT);
  return stored >= 0 ? stored : Db(view.scene).Get<int>(SHOT, view.shotIndex, SHOT_16BITSRC);
}

/// What an internal picture was made from. The frame is held, so that a frame read again makes a new picture.
struct InternalPictureKey {
  int shot = -1, frame = -1, type = 0;
  BlipFilterSize size;
  /// The edge detector's settings of the shot, and what its filter's size and kind follow.
  std::vector<double> edgeSettings;
  ImgPtr image;
  bool operator==(const InternalPictureKey& other) const {
    return shot == other.shot && frame == other.frame && type == other.type && size.across == other.size.across &&
           size.down == other.size.down && size.wide == other.size.wide && edgeSettings == other.edgeSettings &&
           image == other.image;
  }
};

std::vector<double> EdgeSettings(const MrvI& scene, int shot) {
  std::vector<double> settings;
  for (const int entry : {SHOT_BLIPAR_EDGE_SIZE, SHOT_BLIPAR_EDGE_MIN_LENGTH, SHOT_BLIPAR_EDGE_INTERSECT,
                          SHOT_BLIPAR_EDGE_INTERSECT_MARGIN, SHOT_BLIPAR_EDGE_CUTOFF, SHOT_BLIPAR_EDGE_USABLE})
    settings.push_back(Db(scene).Get<int>(SHOT, shot, SHOT_BLIPAR, entry));
  for (const int entry : {SHOT_BLIPAR_EDGE_THRESHOLD, SHOT_BLIPAR_EDGE_CONTRAST, SHOT_BLIPAR_EDGE_CURVATURE,
                          SHOT_BLIPAR_EDGE_SHARPNESS, SHOT_BLIPAR_EDGE_SATURATED})
    settings.push_back(Db(scene).Get<double>(SHOT, shot, SHOT_BLIPAR, entry));
  settings.push_back(Db(scene).Get<double>(SHOT, shot, SHOT_ASPECT));
  settings.push_back(Db(scene).Get<int>(SHOT, shot, SHOT_16BITOUT));
  settings.push_back(Db(scene).Get<int>(SHOT, shot, SHOT_16BITSRC));
  return settings;
}

}  // namespace

struct CamView::InternalPicture {
  InternalPictureKey key;
  EasyDIB bitmap;
};

namespace {

/// The frame as auto-tracking's blip filter or edge detector of that type sees it, or its alpha plane as grey. Made
/// once for each frame and setting, not on every paint: a paint that filtered the frame again would be slow enough on a
/// busy machine for the next frame's repaint to queue behind it. Null when the frame has no alpha plane to show.
const EasyDIB* InternalPictureOf(const CamView& view, ShotCache& cache, int type) {
  MrvI& scene = view.scene;
  const int shot = view.shotIndex, frame = view.Frame();
  InternalPictureKey key{.shot = shot, .frame = frame, .type = type, .size = {}, .image = cache.GetImage(frame)};
  if (type == kCamViewEdges || type == kCamViewCorners)
    key.edgeSettings = EdgeSettings(scene, shot);
  else if (type != kCamViewAlpha)
    key.size = GetBlipFilterSize(
        scene, shot,
        type == kCamViewBlipBig ? Shots(scene).GetShotBigBlipSize(shot) : Shots(scene).GetShotSmallBlipSize(shot));
  else if (!key.image->HasAlpha())
    return nullptr;
  auto& picture = view.internalPicture;
  if (picture && picture->key == key) return &picture->bitmap;
  picture = std::make_shared<CamView::InternalPicture>();
  if (type == kCamViewAlpha) {
    const ImgBuffer& image = *key.image;
    picture->bitmap.Create(image.Width(), image.Height());
    for (int y = 0; y < image.Height(); ++y) {
      const uint8_t* alpha = image.AlphaData() + ptrdiff_t(y) * image.Width();
      uint8_t* row = picture->bitmap.Row(y);
      for (int x = 0; x < image.Width(); ++x) std::fill_n(row + 3 * x, 3, alpha[x]);
    }
  } else if (type == kCamViewEdges || type == kCamViewCorners) {
    picture->bitmap = EdgeImageRequest(scene, shot, frame, type == kCamViewCorners);
  } else {
    BWImage grey;
    cache.GetBWImage(frame, grey);
    BlurWorkspace workspace;
    Image16ToDIB(BlurImage16(grey, key.size, workspace), picture->bitmap);
  }
  picture->key = std::move(key);
  return &picture->bitmap;
}

/// The colour a tracker is drawn in, by its state in this view.
struct TrackerLook {
  bool own, selected, cross, zwt, automatic;
  PackedColor ownColor;
  /// The flash's phase while this tracker flashes: 1 highlighted, 0 plain; -1 when it doesn't flash.
  int flashPhase = -1;
  /// The canvas the tracker is drawn on, which gives the colour preferences as it draws them.
  const ViewCanvas* canvas = nullptr;

  /// The tracker pen's width: the thick width for a tracker of the shown object, thin for another object's, however
  /// it is selected or flashes.
  int PenWidth(int thick) const { return thick && own ? thick : 1; }

  Color Body(bool dotOrDiamond) const {
    if (flashPhase >= 0) return canvas->ColorOf(flashPhase ? UiColor::FlashOn : UiColor::FlashOff);
    return Plain(dotOrDiamond);
  }
  Color Plain(bool dotOrDiamond) const {
    if (selected) return canvas->ColorOf(UiColor::CamVuSelectedTrackers);
    if (cross) return canvas->ColorOf(UiColor::CamVuCrossTrackers);
    if (!own) return canvas->ColorOf(UiColor::CamVuOtherTrackers);
    if (ownColor != kNoOwnColor) return Color::FromPacked(ownColor);
    if (zwt) return canvas->ColorOf(UiColor::CamVuZWTTrackers);
    return canvas->ColorOf(dotOrDiamond ? UiColor::CamVuAutoTrackers : UiColor::CamVuTrackers);
  }
  Color Name() const {
    if (selected || cross || !own || ownColor != kNoOwnColor) return Plain(false);
    if (zwt) return canvas->ColorOf(UiColor::CamVuZWTTrackers);
    return canvas->ColorOf(automatic ? UiColor::CamVuAutoTrackers : UiColor::CamVuTrackers);
  }
};

/// The rectangle around `center` by `half` (normalized), as canvas pixels.
MvRectD BoxAround(const CamView& view, const MvPoint& center, const MvPoint& half) {
  const MvPoint a = Pixel(view, center - half), b = Pixel(view, center + half);
  return {a.x, a.y, b.x, b.y};
}

/// One round dot at the image point `uv`: three pixels across when `big`, else one.
void DrawTrackerDot(ViewCanvas& canvas, const CamView& view, const Color& color, bool big, const MvPoint& uv) {
  canvas.SetColor(color);
  canvas.RoundDot(Pixel(view, uv), big ? 3.0 : 1.0);
}

/// A tracker's dot is big while trackers are drawn thick, for a tracker of the shown object.
bool BigDot(const CamView& view, bool own) { return own && TrackerLineWidth(view) != 0; }

/// A square handle from `r` pixels above and left of the display point `at` to `r` pixels below and right of it, so
/// 2r pixels across, centred on the corner between four pixels.
void EmitHandleQuad(ViewCanvas& canvas, const Color& color, const MvPoint& at, int r) {
  canvas.SetColor(color);
  canvas.Fill(MvRectD{at.x - r, at.y - r, at.x + r, at.y + r});
}

/// Where a tracker's trails start on the view's shot: its shown position on this frame.
std::optional<MvPoint> TrailStart(const CamView& view, int tracker) {
  MrvI& scene = view.scene;
  MvPoint start;
  if (!(UiState(scene).view_flags & VIEW_TRAILS) || Trackers(scene).GetTkShot(tracker) != view.shotIndex ||
      !Db(scene).Get<int>(TRACKER, tracker, TRACKER_SHOWN) ||
      !(Trackers(scene).GetTkPos(tracker, view.Frame(), start) & TK_VALID))
    return std::nullopt;
  return start;
}

/// The path ahead (`step` 1) or behind (-1) of a tracker from `start`, through the current frame's own position, to the
/// first frame without a position, at most the trail length away.
void TrailPoints(const CamView& view, int tracker, const MvPoint& start, int step, std::vector<MvPoint>& points) {
  MrvI& scene = view.scene;
  const int frame = view.Frame(), shot = view.shotIndex;
  const int first = Shots(scene).GetShotStart(shot), last = Shots(scene).GetShotEnd(shot);
  const int length = PrefInt(Pref::trail);
  points.assign(1, Pixel(view, start));
  for (int f = frame; f >= first && f <= last && std::abs(f - frame) <= length; f += step) {
    MvPoint at;
    if (!(Trackers(scene).GetTkPos(tracker, f, at) & TK_VALID)) break;
    points.push_back(Pixel(view, at));
  }
}

/// Smooths the lines drawn while it lives when the camera view is anti-aliased: a tracker's trails, link line, radar
/// circle and flash ring.
struct TrackerSmoothing {
  TrackerSmoothing(ViewCanvas& canvas, const CamView& view) : canvas(canvas), width(view.lineWidth) {
    if (width != 0) canvas.SetSmooth(true);
  }
  ~TrackerSmoothing() {
    if (width != 0) canvas.SetSmooth(false);
  }
  TrackerSmoothing(const TrackerSmoothing&) = delete;
  TrackerSmoothing& operator=(const TrackerSmoothing&) = delete;

  ViewCanvas& canvas;
  const double width;
};

/// Close up, each vertex after the first also gets a point five pixels across, ahead and behind alike; round and
/// smoothed under anti-aliasing.
void DrawTrailPoints(ViewCanvas& canvas, const CamView& view, std::span<const MvPoint> points) {
  if (points.size() >= 2) canvas.Polyline(points);
  if (view.zoom <= 4 || points.empty()) return;
  for (size_t i = 1; i < points.size(); ++i)
    view.lineWidth != 0 ? canvas.RoundDot(points[i], kTrailPointSize) : canvas.Dot(points[i], kTrailPointSize);
}

void DrawTrail(ViewCanvas& canvas, const CamView& view, int tracker, int step) {
  const std::optional<MvPoint> start = TrailStart(view, tracker);
  if (!start) return;
  std::vector<MvPoint> points;
  TrailPoints(view, tracker, *start, step, points);
  canvas.SetColor(step > 0 ? UiColor::CamVuFutureBlipPath : UiColor::CamVuPriorBlipPath);
  DrawTrailPoints(canvas, view, points);
}

/// The reference crosshair of the tracker at `center`: each of its two points, an offset from the tracker, as a line
/// through the tracker from the point to its mirror image, with a handle at both ends, larger where the point has a
/// key on this frame. The lines take the tracker's colour; each point's handles go over its own line.
void DrawReferenceCrosshairs(ViewCanvas& canvas, const CamView& view, int tracker, const MvPoint& center,
                             const Color& lineColor, const Color& handleColor) {
  MrvI& scene = view.scene;
  const int frame = view.Frame(), handle = PrefInt(Pref::handleSize);
  for (const int point : {0, 1}) {
    const MvPoint reach = Trackers(scene).GetTkCrosshair(point, tracker, frame);
    const MvPoint plus = Pixel(view, center + reach), minus = Pixel(view, center - reach);
    canvas.SetColor(lineColor);
    canvas.Line(plus, minus);
    const int reach2 = handle + (Trackers(scene).TkCrosshairKeyedAt(point, tracker, frame) ? 2 : 0);
    for (const MvPoint& end : {plus, minus}) EmitHandleQuad(canvas, handleColor, end, reach2);
  }
}

void DrawSupervised(ViewCanvas& canvas, const CamView& view, int tracker, const TrackerLook& look, bool valid,
                    const MvPoint& raw, const MvPoint& shown, bool offsetActive, MvPoint& anchor, bool& anchored) {
  MrvI& scene = view.scene;
  const int frame = view.Frame();
  const MvPoint pattern = Trackers(scene).GetTkPatternSize(tracker, frame);
  const bool done = Trackers(scene).IsTkDone(tracker);
  if (done) {
    if (!valid) return;
    canvas.SetColor(look.Body(false));
    // A finished tracker is boxed where it is shown, at its offset point when it has one.
    const MvRectD box = BoxAround(view, shown, pattern);
    canvas.Box({box.left, box.top}, {box.right, box.bottom});
    const double mx = std::floor((box.left + box.right) / 2), my = std::floor((box.top + box.bottom) / 2);
    canvas.Line({mx, box.top}, {mx, box.top - 4});
    canvas.Line({mx, box.bottom}, {mx, box.bottom + 4});
    canvas.Line({box.left, my}, {box.left - 4, my});
    canvas.Line({box.right, my}, {box.right + 4, my});
    if (UiState(scene).taffy_flags & TAFFY_CENTRAL_DOT)
      DrawTrackerDot(canvas, view, canvas.GetColor(), BigDot(view, false), shown);
    anchor = {mx, box.bottom + 3};
    anchored = true;
    return;
  }
  // An own tracker without a position here is drawn in the dead trackers' colour.
  const bool dead = look.own && !valid;
  canvas.SetColor(dead ? canvas.ColorOf(UiColor::CamVuDeadTrackers) : look.Body(false));
  // Large crosshairs show a tracker with an active offset by its offset crosshair alone, with longer arms.
  const bool large = UiState(scene).largeCrosshairs;
  const bool largeOffset = large && Trackers(scene).TkOffsetActive(tracker, frame);
  const double arm = large ? 2 * kOffsetArm : kOffsetArm;
  // The search box, around where the tracker is expected on this frame.
  MvPoint guess;
  std::optional<MvRectD> search;
  if (look.own && !largeOffset && !Trackers(scene).TkHandAnimated(tracker, frame) &&
      CamSearchGuess(view, tracker, frame, guess)) {
    // The guess is of the tracked feature, whether or not the tracker has a position here yet.
    if (Trackers(scene).TkOffsetActive(tracker, frame)) guess = guess - Trackers(scene).GetTkOffset(tracker, frame);
    search = BoxAround(view, guess, Trackers(scene).GetTkSearchSize(tracker, frame) + pattern);
    canvas.Box({search->left, search->top}, {search->right, search->bottom});
    anchor = {std::floor((search->left + search->right) / 2), search->bottom};
    anchored = true;
  }
  if (!valid) return;
  const MvRectD box = BoxAround(view, raw, pattern);
  if (!largeOffset) {
    canvas.Box({box.left, box.top}, {box.right, box.bottom});
    if (!anchored) anchor = {std::floor((box.left + box.right) / 2), box.bottom};
    anchored = true;
  }
  if (offsetActive) {
    const MvPoint p = Pixel(view, shown);
    for (const MvPoint direction : {MvPoint{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
      canvas.Line(p + direction * 4, p + direction * arm);
    if (large && !anchored) anchor = {p.x, p.y + 2 * kOffsetArm}, anchored = true;
    // Bars across the ends of the horizontal arms mark a key of the offset on this frame.
    if (look.selected && Trackers(scene).FindTkOffsetKey(tracker, frame) >= 0)
      for (const double side : {1.0, -1.0}) canvas.Line({p.x + side * arm, p.y - 4}, {p.x + side * arm, p.y + 4});
  }
  if (largeOffset) return;
  // Handles for the one tracker that the mouse can resize, while trackers are edited and the tracker panel is open to
  // resize it with.
  const bool handles = look.selected && UiState(scene).editMode == 1 && WindowState(scene).panelWindows[PANEL_TRACKER];
  // With them, a stroke across the pattern box's first corner marks a key on this frame.
  MvPoint at;
  if (handles && (Trackers(scene).GetTkPos(tracker, frame, at, nullptr, true) & TK_KEYED))
    canvas.Line({box.left + 8, box.top}, {box.left, box.top + 8});
  // The dot, then the handles, lie over the tracker's lines.
  const Color body = canvas.GetColor();
  DrawTrackerDot(canvas, view, body, BigDot(view, look.own), raw);
  if (!handles) return;
  const int reach = PrefInt(Pref::handleSize);
  const Color color = canvas.ColorOf(UiColor::CamVuSelectedTrackers);
  EmitHandleQuad(canvas, color, {box.right, box.bottom}, reach);
  if (search) EmitHandleQuad(canvas, color, {search->right, search->bottom}, reach);
  if (UiState(scene).taffy_flags & TAFFY_CROSSHAIRS) DrawReferenceCrosshairs(canvas, view, tracker, shown, body, color);
}

void DrawAutomatic(ViewCanvas& canvas, const CamView& view, int tracker, const TrackerLook& look, const MvPoint& shown,
                   MvPoint& anchor, bool& anchored) {
  const MvPoint half = Trackers(view.scene).GetTkPatternSize(tracker, view.Frame());
  const MvPoint p = Pixel(view, shown);
  const double b = std::round(half.x * view.ImageSize().x / 2 * view.scaleX);
  const double a = std::round(half.y * view.ImageSize().y / 2 * view.scaleY);
  canvas.SetColor(look.Body(true));
  const MvPoint diamond[] = {{p.x, p.y + a}, {p.x - b, p.y}, {p.x, p.y - a}, {p.x + b, p.y}};
  canvas.Polyline(diamond, true);
  if (UiState(view.scene).taffy_flags & TAFFY_CENTRAL_DOT)
    DrawTrackerDot(canvas, view, canvas.GetColor(), BigDot(view, false), shown);
  anchor = {p.x, p.y + a};
  anchored = true;
}

/// Where a link line ends at a tracker: its solved point when that lies within the view, else its position on the
/// frame, at the link's target without its offset.
std::optional<MvPoint> LinkEnd(const CamView& view, int tracker, const Map3D& map, bool target) {
  MrvI& scene = view.scene;
  const int frame = view.Frame();
  if (Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSOLVED))
    if (const auto solved = Trackers(scene).GetTkSolvedWorld(tracker, frame))
      if (const Projected point = map.Project(*solved); point.visible) return CanvasPixel(point.position);
  MvPoint at;
  if (!(Trackers(scene).GetTkPos(tracker, frame, at, nullptr, true) & TK_VALID)) return std::nullopt;
  if (Trackers(scene).TkOffsetActive(tracker, frame) && !target) at = at + Trackers(scene).GetTkOffset(tracker, frame);
  return Pixel(view, at);
}

/// The axis marker of a tracker with locked coordinates, and the line to the tracker it is linked to on its own
/// object; both at `width` unless anti-aliasing gives the line its own.
void DrawTrackerGuides(ViewCanvas& canvas, const CamView& view, int tracker, const Map3D& map, bool valid,
                       const MvPoint& shown, double width) {
  MrvI& scene = view.scene;
  const int frame = view.Frame();
  const int target = Db(scene).Get<int>(TRACKER, tracker, TRACKER_LINK);
  const bool linked = target >= 0 && target < Db(scene).Count(TRACKER);
  const bool linkedOnOwnObject = linked && Trackers(scene).GetTkObject(target) == Trackers(scene).GetTkObject(tracker);
  const bool stereoLinkHidden = linked && Trackers(scene).GetTkObject(target) == view.oppositeObject &&
                                !(UiState(scene).taffy_flags & TAFFY_STEREO_LINKS);
  if ((UiState(scene).view_flags & VIEW_SEEDS) && (Db(scene).Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & TKLOCK_ANY) &&
      !linkedOnOwnObject && !stereoLinkHidden) {
    std::optional<MvPoint> marker;
    if (Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSOLVED)) {
      if (const auto solved = Trackers(scene).GetTkSolvedWorld(tracker, frame))
        if (const Projected point = map.Project(*solved); point.visible) marker = CanvasPixel(point.position);
    } else if (valid) {
      marker = Pixel(view, shown);
    }
    if (marker) {
      canvas.SetColor(UiColor::TrackerCoordinateAxis);
      canvas.SetLineWidth(width);
      const MvPoint m = *marker;
      canvas.Line(m + MvPoint{0, 8}, m - MvPoint{0, 8});
      canvas.Line(m - MvPoint{8, 0}, m + MvPoint{8, 0});
      canvas.Line(m + MvPoint{-6, 6}, m + MvPoint{6, -6});
    }
  }
  if (linkedOnOwnObject) {
    const std::optional<MvPoint> from = LinkEnd(view, tracker, map, false), to = LinkEnd(view, target, map, true);
    if (from && to) {
      const TrackerSmoothing smooth(canvas, view);
      canvas.SetColor(UiColor::TrackerLinkedTargetTracker);
      canvas.SetLineWidth(smooth.width != 0 ? smooth.width : width);
      canvas.Line(*from, *to);
      canvas.SetLineWidth(1);
    }
  }
}

/// A circle about the solved point whose radius grows with the tracker's error against its object's: a tracker at the
/// object's error gets one four times the image width across a unit of normalized distance.
void DrawRadar(ViewCanvas& canvas, const CamView& view, int tracker, const Map3D& map, const MvPoint& shown) {
  MrvI& scene = view.scene;
  const auto solved = Trackers(scene).GetTkSolvedWorld(tracker, view.Frame());
  const double objectError = Db(scene).Get<double>(OBJECT, Trackers(scene).GetTkObject(tracker), OBJ_SCNERR);
  if (!solved || !(objectError > 0)) return;
  const Projected point = map.Project(*solved);
  if (!point.visible) return;
  const MvPoint q = view.FromWindow(point.position);
  const double deviation =
      RadarDeviation(shown, q, Shots(scene).IsShot360(view.shotIndex), Shots(scene).GetShotAspect(view.shotIndex));
  const TrackerSmoothing smooth(canvas, view);
  canvas.SetColor(UiColor::CamVuRadarOutline);
  canvas.SetLineWidth(smooth.width != 0 ? smooth.width + 1 : 2);
  // A vertex for every two pixels of radius, between 8 and 60, half a step off the axes.
  const double radius = view.imageWidth * 4 / objectError * deviation;
  const int count = std::clamp(int(std::lround(2 * radius)), 8, 60);
  const MvPoint center = CanvasPixel(point.position);
  std::vector<MvPoint> ring;
  for (int j = 0; j < count; ++j) {
    const double angle = 2 * kPi / count * (j + 0.5);
    ring.push_back(center + MvPoint{radius * std::cos(angle), radius * std::sin(angle)});
  }
  canvas.Polyline(ring, true);
  canvas.SetLineWidth(1);
}

}  // namespace

namespace {

/// A ring around a flashing tracker: about its position on the frame, or without one about its solved point.
void DrawFlashRing(ViewCanvas& canvas, const CamView& view, int tracker, const Map3D& map, bool valid,
                   const MvPoint& shown) {
  std::optional<MvPoint> center;
  if (valid) {
    center = Pixel(view, shown);
  } else if (const auto solved = Trackers(view.scene).GetTkSolvedWorld(tracker, view.Frame())) {
    if (const Projected point = map.Project(*solved); point.visible) center = CanvasPixel(point.position);
  }
  if (!center) return;
  const TrackerSmoothing smooth(canvas, view);
  canvas.SetColor(UiColor::FlashOutline);
  canvas.SetLineWidth(5);
  canvas.Circle(*center, 20);
}

}  // namespace

int CamRootObject(const MrvI& scene, int object) {
  for (int steps = 0; steps < Db(scene).Count(OBJECT); ++steps) {
    const int parent = Db(scene).Get<int>(OBJECT, object, OBJ_PARENT);
    if (parent == object || parent < 0 || parent >= Db(scene).Count(OBJECT)) return object;
    object = parent;
  }
  return object;
}

double CamSmoothWidth() { return PrefBool(Pref::aacamvu) ? PrefDouble(Pref::aalinewidth) : 0; }
double CamLineWidth() {
  const double smooth = CamSmoothWidth();
  return smooth != 0 ? smooth : 1;
}
double CamThickWidth(double otherwise) {
  const double smooth = CamSmoothWidth();
  return smooth != 0 ? smooth + 1 : otherwise;
}

MvPoint CanvasPixel(const MvPoint& window) { return {std::nearbyint(window.x - 0.5), std::nearbyint(window.y - 0.5)}; }

/// The object's roto mask at the frame as grey, white where the frame belongs to the object, with the shot's screen
/// key taken out of it when the shot is keyed.
EasyDIB RotoAlphaPicture(const CamView& view, ShotCache& cache) {
  MrvI& scene = view.scene;
  const int shot = view.shotIndex, frame = view.Frame();
  const ShotImageSize size = cache.GetImageSize();
  EasyDIB picture;
  if (size.width <= 0 || size.height <= 0) return picture;
  const ImgPtr matte = ImgBuffer::Create(size.width, size.height, kDepth8);
  // A matte whose pixels could not be allocated is a stand-in without a pixel block.
  if (!matte->RowData(0)) AssertFailed("iptr");
  const ImgPtr image = Db(scene).Get<int>(SHOT, shot, SHOT_SCNENA) ? cache.GetImage(frame) : nullptr;
  if (image) {
    SetRotoAlpha(scene, shot, view.objectIndex, frame, *matte, false);
    SetGreenScreenAlpha(scene, view.objectIndex, *image, *matte, true, true);
  } else {
    SetRotoAlpha(scene, shot, view.objectIndex, frame, *matte, true);
  }
  picture.Create(size.width, size.height);
  // Grey rows of red, green and blue alike, which the picture takes as they are.
  for (int y = 0; y < size.height; ++y) matte->GetRow8(0, y, size.width, picture.Row(y));
  return picture;
}

/// OpenGL draws just the whole pixels in view, mapped for the picture's own size: a picture of another size than the
/// image's, such as a tracker-tile display, fills the image's place all the same.
static void DrawCamPicture(ViewCanvas& canvas, const CamView& view, const PixelView& picture, const MvRectD& target) {
  if (canvas.IsOpenGL()) {
    const CamView::PictureRange part = view.VisiblePart(picture.width, picture.height);
    if (part.source.Width() > 0 && part.source.Height() > 0 && part.target.Width() > 0 && part.target.Height() > 0)
      canvas.ImagePart(picture, part.source, part.target, view.ScaleFor(picture.width, picture.height).x < 1);
    return;
  }
  // The device context stretches without smoothing at every zoom, dropping rows and columns when zoomed out.
  canvas.Image(picture, target, false);
}

void DrawCamImage(ViewCanvas& canvas, const CamView& view) {
  MrvI& scene = view.scene;
  if (!(UiState(scene).view_flags & VIEW_IMAGE) || view.shotIndex < 0 || view.shotIndex >= Db(scene).Count(SHOT))
    return;
  if (view.imageWidth <= 0 || view.imageHeight <= 0) return;
  ShotCache& cache = GetShotCache(scene, view.shotIndex);
  // While the Screen Keying panel is open a keyed shot shows its key over the normal picture: the screen checkered
  // over the image. Its eyedropper picks from the image itself. With Show mask the keyed shot is white on black,
  // whatever the camera view type and the eyedropper. The "B/G Screen" camera view type shows the checkered screen
  // whatever the panel.
  EasyDIB keyed;
  FrameDIB dib;
  const int type = Db(scene).Get<int>(SCENE, SCENE_CAMVUTYPE);
  const bool keyedShot = Db(scene).Get<int>(SHOT, view.shotIndex, SHOT_SCNENA);
  const bool matte = keyedShot && GreenScreenMaskShown();
  const bool keying = type == kCamViewNormal && GreenScreenPanel() && !GreenScreenEyedropperOn() && keyedShot;
  const int internal = view.channel == kChannelAlpha ? kCamViewAlpha : type;
  const EasyDIB* internalPicture = nullptr;
  // Gamma, exposure and a single channel change only the frame's plain picture.
  bool plain = false;
  if (matte) {
    keyed = RenderGreenScreenOverlay(scene, view.shotIndex, view.Frame(), true);
    dib = {keyed.Width(), keyed.Height(), keyed.Bits(), nullptr};
  } else if (view.rotoOverlay && view.channel == kChannelAlpha) {
    // With the roto overlay on, the alpha channel is the object's own matte. A shot without a size has none: only the
    // background shows where the image would be.
    keyed = RotoAlphaPicture(view, cache);
    if (keyed.Width() <= 0 || keyed.Height() <= 0) return;
    dib = {keyed.Width(), keyed.Height(), keyed.Bits(), nullptr};
  } else if (internal == kCamViewAlpha) {
    // A frame without an alpha plane shows its picture as it is.
    if ((internalPicture = InternalPictureOf(view, cache, internal)))
      dib = {internalPicture->Width(), internalPicture->Height(), internalPicture->Bits(), nullptr};
    else
      dib = GetDIB(cache, view.Frame(), *view.drawDib);
  } else if (keying || type == kCamViewScreen) {
    keyed = RenderGreenScreenOverlay(scene, view.shotIndex, view.Frame(), false);
    dib = {keyed.Width(), keyed.Height(), keyed.Bits(), nullptr};
  } else if ((internal == kCamViewBlipSmall || internal == kCamViewBlipBig || internal == kCamViewEdges ||
              internal == kCamViewCorners) &&
             (internalPicture = InternalPictureOf(view, cache, internal))) {
    dib = {internalPicture->Width(), internalPicture->Height(), internalPicture->Bits(), nullptr};
  } else {
    dib = GetDIB(cache, view.Frame(), *view.drawDib);
    plain = true;
  }
  const bool oneChannel = plain && view.channel >= kChannelRed && view.channel <= kChannelBlue;
  const bool neutral = !plain || (view.gamma == 1 && view.exposure == 0);
  const MvRectD target{view.panX, view.panY, view.panX + view.imageWidth * view.scaleX,
                       view.panY + view.imageHeight * view.scaleY};
  // The roto overlay checkers what lies outside the object's mask, over the picture shown.
  const bool rotoOverlay = view.rotoOverlay && view.channel != kChannelAlpha;
  const int rotoOpacity = int(std::lround(view.rotoAlpha * 256));
  // A learned matte that a script placed over the view, of the picture's size, takes the place of the roto layers.
  const std::vector<std::shared_ptr<const ImgBuffer>> overlayMasks =
      rotoOverlay ? Attached<ScriptGraphics>(scene).OverlayMasks() : std::vector<std::shared_ptr<const ImgBuffer>>{};
  // A deep frame takes gamma and exposure at its full depth, unless a channel is shown. The paint waits for the frame
  // as the plain picture's read does.
  if (plain && view.channel == kChannelAll && !neutral && ProcessingDepth(view) != kDepth8) {
    if (const ImgPtr image = cache.GetImage(view.Frame()); image && image->Depth() != kDepth8 && image->Height() > 0) {
      BITMAPINFOHEADER header;
      image->Is16Bit() ? ApplyGamma16(*image, header, view.pixelBlock, view.gamma, view.exposure)
                       : ApplyGammaFloat(*image, header, view.pixelBlock, view.gamma, view.exposure);
      PixelOrder order = PixelOrder::Rgbx;
      if (rotoOverlay) {
        // The overlay paints pixels that begin blue, green, red.
        for (size_t i = 0; i + 3 < view.pixelBlock.size(); i += 4)
          std::swap(view.pixelBlock[i], view.pixelBlock[i + 2]);
        DrawRotoOverlay(scene, view.objectIndex, view.Frame(), rotoOpacity, header.biWidth, header.biHeight, 4,
                        view.pixelBlock.data(), FindLearnedMatte(overlayMasks, header.biWidth, header.biHeight));
        order = PixelOrder::Bgrx;
      }
      const PixelView picture{view.pixelBlock.data(), image->Width(), image->Height(), image->Width() * 4, order, true};
      DrawCamPicture(canvas, view, picture, target);
      return;
    }
  }
  if (!dib.bits || dib.width <= 0 || dib.height <= 0) return;
  const BITMAPINFOHEADER header = DibInfoHeader(dib.width, dib.height, 24);
  const int stride = DibRowStride(header);
  PixelView picture{dib.bits, dib.width, dib.height, stride, PixelOrder::Bgr, true};
  if (oneChannel || !neutral || rotoOverlay) {
    // The settings change a copy: the frame's own bits are shared with the cache.
    std::vector<uint8_t>& block = view.pixelBlock;
    block.resize(size_t(stride) * dib.height);
    const auto* bits = static_cast<const uint8_t*>(dib.bits);
    if (oneChannel)
      ApplyChannel(bits, block.data(), view.channel, header);
    else if (!neutral)
      ApplyGamma8(bits, block.data(), view.gamma, view.exposure, header);
    else
      std::copy_n(bits, block.size(), block.data());
    if (rotoOverlay)
      DrawRotoOverlay(scene, view.objectIndex, view.Frame(), rotoOpacity, dib.width, dib.height, 3, block.data(),
                      FindLearnedMatte(overlayMasks, dib.width, dib.height));
    picture.pixels = block.data();
  }
  DrawCamPicture(canvas, view, picture, target);
}

void DrawCamTracker(ViewCanvas& canvas, const CamView& view, int tracker, const Map3D& map) {
  MrvI& scene = view.scene;
  if (!Db(scene).Get<int>(TRACKER, tracker, TRACKER_SHOWN)) return;
  const int frame = view.Frame();
  const int flags = UiState(scene).view_flags, taffy = UiState(scene).taffy_flags;
  TrackerLook look{};
  look.canvas = &canvas;
  look.own = Trackers(scene).GetTkObject(tracker) == view.objectIndex;
  look.selected = look.own && Trackers(scene).IsTkSelected(tracker);
  look.cross = !look.selected && view.IsViewSelected(tracker);
  look.zwt = Trackers(scene).IsTkZWT(tracker);
  look.automatic = Db(scene).Get<int>(TRACKER, tracker, TRACKER_BLIP) >= 0;
  look.ownColor = Db(scene).Get<int>(TRACKER, tracker, taffy & TAFFY_ALT_COLORS ? TRACKER_ALTCOLOR : TRACKER_COLOR);
  look.flashPhase = TrackerFlashPhase(scene, tracker);
  const int thick = TrackerLineWidth(view);
  canvas.SetLineWidth(look.PenWidth(thick));

  MvPoint raw;
  const bool valid = Trackers(scene).GetTkPos(tracker, frame, raw, nullptr, true) & TK_VALID;
  const bool offsetActive = valid && Trackers(scene).TkOffsetActive(tracker, frame);
  const MvPoint shown = offsetActive ? raw + Trackers(scene).GetTkOffset(tracker, frame) : raw;

  // The trail goes right under its own tracker: a later tracker's trail may cross an earlier one's box.
  {
    const TrackerSmoothing smooth(canvas, view);
    // Anti-aliasing draws the trail at its own width; without it the trail keeps the tracker's.
    canvas.SetLineWidth(smooth.width != 0 ? smooth.width : look.PenWidth(thick));
    for (const int step : {1, -1}) DrawTrail(canvas, view, tracker, step);
  }
  canvas.SetLineWidth(look.PenWidth(thick));

  // A tracker of an object on another shot shows no guides and no body: its positions belong to another picture, as
  // its trail and flash ring do, and the device context draws it the same way.
  const bool onShot = Trackers(scene).GetTkShot(tracker) == view.shotIndex;
  if ((flags & VIEW_TRACKERS) && onShot) {
    // An own tracker's axis marker is drawn at the thick width.
    const bool thickMarker = thick && look.own;
    DrawTrackerGuides(canvas, view, tracker, map, valid, shown, thickMarker ? thick : 1);
    canvas.SetLineWidth(look.PenWidth(thick));
  }

  MvPoint anchor;
  bool anchored = false;
  const int type = Trackers(scene).GetTkType(tracker);
  const bool planar = type == TKTYPE_PLANAR || type == TKTYPE_TEVRA;
  if ((flags & VIEW_TRACKERS) && onShot && planar) {
    DrawPlanarTracker(canvas, view, tracker, {look.own, look.selected, look.cross, look.ownColor, look.flashPhase},
                      thick);
    canvas.SetLineWidth(look.PenWidth(thick));
  }
  if ((flags & VIEW_TRACKERS) && onShot && !planar) {
    if ((taffy & TAFFY_ONLY_DOTS) && Trackers(scene).IsTkDone(tracker)) {
      if (valid) {
        anchor = Pixel(view, shown);
        DrawTrackerDot(canvas, view, look.Body(true), BigDot(view, look.own), shown);
        anchored = true;
      }
    } else if (!look.automatic) {
      DrawSupervised(canvas, view, tracker, look, valid, raw, shown, offsetActive, anchor, anchored);
    } else if (valid) {
      DrawAutomatic(canvas, view, tracker, look, shown, anchor, anchored);
    }
  }

  // The seed, a plus, and the solved position, an X.
  if (look.own && (flags & VIEW_SEEDS) && Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSEED)) {
    const Projected seed = map.Project(Trackers(scene).GetTkSeedWorld(tracker, frame));
    if (seed.visible) {
      canvas.SetColor(look.selected                  ? canvas.ColorOf(UiColor::CamVuSelected3DSeed)
                      : look.ownColor != kNoOwnColor ? Color::FromPacked(look.ownColor)
                                                     : canvas.ColorOf(UiColor::CamVu3DSeed));
      canvas.Plus(CanvasPixel(seed.position), 4);
    }
  }
  if ((flags & VIEW_POINTS) && Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSOLVED) &&
      (!(taffy & TAFFY_ONLY_VISIBLE_3D) || valid)) {
    if (const auto solved = Trackers(scene).GetTkSolvedWorld(tracker, frame)) {
      const Projected point = map.Project(*solved);
      if (point.visible) {
        const UiColor color = look.selected ? UiColor::CamVu3DPosSelected
                              : look.cross  ? UiColor::CamVu3DPosCross
                              : look.own    ? UiColor::CamVu3DPosition
                                            : UiColor::CamVu3DPosOthers;
        canvas.SetColor(look.own && !look.selected && !look.cross && look.ownColor != kNoOwnColor
                            ? Color::FromPacked(look.ownColor)
                            : canvas.ColorOf(color));
        const MvPoint p = CanvasPixel(point.position);
        canvas.Cross(p, 4);
        if (!anchored) anchor = {p.x, p.y + 4};
        anchored = true;
      }
    }
  }
  if ((taffy & TAFFY_RADAR) && look.own && valid && Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSOLVED)) {
    DrawRadar(canvas, view, tracker, map, shown);
    canvas.SetLineWidth(look.PenWidth(thick));
  }
  if (anchored) {
    const bool named = (taffy & TAFFY_ALL_NAMES) || ((taffy & TAFFY_SELECTED_NAMES) && (look.selected || look.cross)) ||
                       ((taffy & TAFFY_SUPERVISED_NAMES) && !look.automatic);
    if (named) {
      canvas.SetColor(look.Name());
      canvas.Text({anchor.x, anchor.y + 2}, Trackers(scene).GetTkName(tracker), kAnchorCenter);
    }
  }
  if (look.flashPhase >= 0 && Trackers(scene).GetTkShot(tracker) == view.shotIndex) {
    // The ring lies over the tracker's dots, handles and name.
    DrawFlashRing(canvas, view, tracker, map, valid, shown);
    canvas.SetLineWidth(look.PenWidth(thick));
  }
}

void DrawCamTrackers(ViewCanvas& canvas, const CamView& view) {
  MrvI& scene = view.scene;
  const int flags = UiState(scene).view_flags;
  if (!(flags & (VIEW_POINTS | VIEW_SEEDS | VIEW_TRACKERS | VIEW_TRAILS))) return;
  if (view.objectIndex < 0 || view.objectIndex >= Db(scene).Count(OBJECT)) return;
  Map3DCamView map(scene, view.objectIndex, {view.panX, view.panY}, view.ImageSize(), {view.scaleX, view.scaleY});
  map.Setup();
  view.UpdateViewSelection();
  // Other objects' trackers first, then the shown object's, then those shown as selected, on top.
  std::vector<int> order, selectedOrder = view.viewSelection;
  if (!(UiState(scene).taffy_flags & TAFFY_ONLY_SELECTED)) {
    if (!(flags & VIEW_ONLY_THIS_OBJECT)) {
      const int count = Db(scene).Count(TRACKER);
      for (int tracker = 0; tracker < count; ++tracker)
        if (Trackers(scene).GetTkObject(tracker) != view.objectIndex) order.push_back(tracker);
    }
    for (const int tracker : Trackers(scene).ObjTrackers(view.objectIndex))
      if (!view.IsViewSelected(tracker)) order.push_back(tracker);
  }
  // A device context takes each tracker whole, in the same order.
  if (const HDC dc = canvas.DC()) {
    canvas.Flush();
    for (const std::vector<int>* list : {&order, &selectedOrder})
      for (const int tracker : *list) view.DrawTrackerGdi(dc, tracker, view.Frame(), map);
    return;
  }
  // Each tracker whole, its dots, handles and name included, so that a later one covers an earlier one.
  for (const std::vector<int>* list : {&order, &selectedOrder})
    for (const int tracker : *list) DrawCamTracker(canvas, view, tracker, map);
  canvas.SetLineWidth(1);
}

void DrawOutline(const CamView& view, ViewCanvas& canvas, std::span<const MvPoint> outline) {
  if (outline.size() < 2) return;
  std::vector<MvPoint> points;
  for (const MvPoint& uv : outline) points.push_back(Pixel(view, uv));
  canvas.MarchingAnts(points, true);
}

namespace {

struct DrawnLassoOfScene : SceneAttachment {
  void OnSceneReplaced() override {
    outline.clear();
    object = -1;
  }
  std::vector<MvPoint> outline;
  int object = -1;
};

}  // namespace

std::vector<MvPoint>& DrawnLasso(MrvI& scene) { return Attached<DrawnLassoOfScene>(scene).outline; }
int& DrawnLassoObject(MrvI& scene) { return Attached<DrawnLassoOfScene>(scene).object; }

void DrawCamToolMarks(ViewCanvas& canvas, const CamView& view) {
  view.tools.Draw(view, canvas);
  // Only the views of the lasso's own object show it, not those of its stereo partner.
  if (view.objectIndex < 0 || view.objectIndex != DrawnLassoObject(view.scene)) return;
  if (canvas.IsOpenGL()) return DrawOutline(view, canvas, DrawnLasso(view.scene));
  // Without OpenGL the ants are one-pixel pens, whatever the anti-aliasing of the rest.
  const double width = canvas.LineWidth();
  const bool smooth = canvas.IsSmooth();
  canvas.SetSmooth(false);
  canvas.SetLineWidth(1);
  DrawOutline(view, canvas, DrawnLasso(view.scene));
  canvas.SetSmooth(smooth);
  canvas.SetLineWidth(width);
}

void DrawCamFollowBorder(ViewCanvas& canvas, const CamView& view) {
  MrvI& scene = view.scene;
  if (view.objectIndex < 0 || view.objectIndex >= Db(scene).Count(OBJECT)) return;
  // A border in the warning colour while following keeps the selection off the centre: four frames of a pixel, each
  // inside the one before, as long as room is left. The device-context painter draws six on a large display; the
  // OpenGL one four at any size.
  const MvPoint offset = UiState(scene).followOffset;
  if (!view.IsFollowing() || (offset.x == 0 && offset.y == 0)) return;
  const double kBorder = view.largeIcons && !canvas.IsOpenGL() ? 6 : 4;
  const double w = view.clientWidth, h = view.clientHeight;
  const double band = std::min({kBorder, std::floor(w / 2), std::floor(h / 2)});
  if (band <= 0) return;
  canvas.SetColor(UiColor::ViewportLabelWarn);
  canvas.Fill(MvRectD{0, 0, w, band});
  canvas.Fill(MvRectD{0, h - band, w, h});
  canvas.Fill(MvRectD{0, band, band, h - band});
  canvas.Fill(MvRectD{w - band, band, w, h - band});
}

void DrawCamLabels(ViewCanvas& canvas, const CamView& view) {
  MrvI& scene = view.scene;
  if (view.objectIndex < 0 || view.objectIndex >= Db(scene).Count(OBJECT)) return;
  std::string label = Objects(scene).GetObjName(view.objectIndex);
  // The active object's label is starred, and through a device context in the bold font (its large variant with
  // large icons, as the canvas gives it); OpenGL draws every label with the view's own glyphs.
  const bool active = view.objectIndex == Focus(scene).ActiveObject();
  if (active) label += "*";
  // A shadow all round: the text in the shadow's colour a point away in every direction, then the text itself. With
  // OpenGL the pen is on the first baseline at (4, 12); the device context places the text's top left at (4, 4).
  const bool openGL = canvas.IsOpenGL();
  const MvPoint at = openGL ? MvPoint{4, 12} : MvPoint{4, 4};
  const int flags = openGL ? kAnchorBaseline : (active ? kBoldText : 0);
  canvas.SetColor(UiColor::ViewportLabelShadow);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) canvas.Text(at + MvPoint{double(dx), double(dy)}, label, flags);
  canvas.SetColor(Objects(scene).GetObjShot(view.objectIndex) == Focus(scene).ActiveShot()
                      ? UiColor::ViewportLabels
                      : UiColor::ViewportLabelWarn);
  canvas.Text(at, label, flags);
}
