// The preprocessor's preview: its mapping from image coordinates to the view, its mouse editing and its drawing.
#include "ui/preprocess/prep_image_view.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "core/base/undo_record.h"
#include "core/image/img_buffer.h"
#include "core/platform/gdi.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/shot_cache.h"
#include "engine/preprocess/prep_mapper.h"
#include "engine/preprocess/prep_pipeline.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/pick_tests.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_picking.h"
#include "ui/preprocess/prep_layout.h"
#include "ui/preprocess/prep_ui.h"
#include "ui/window/time_scrub.h"
#include "widgets/cursors.h"
#include "widgets/paint/bitmap.h"
#include "widgets/paint/painter.h"

namespace {

// Shows a shot through the preprocessor and turns mouse drags into edits of its region of
// interest, its point of interest, its check lines and the tracker selection. A PrepMapper,
// rebuilt from the shot's settings before painting and pressing, carries points between image
// coordinates and pixels in ToView and FromView, which hit tests and drawing share. A press opens
// an undo step and sets `mode`, moves redo the change from the state before the drag, and the
// release accepts the step or CancelMode drops it. The check lines live in this one file-wide
// buffer, in camera coordinates: Attach loads them from the camera object, and WriteBackCheckLines
// stores them once they were modified.
CheckLineBuffer checkLines;

/// The check lines before a change, and after it once it has been undone, which undo and redo put back.
class PrepCheckUndo final : public IUndo {
 public:
  explicit PrepCheckUndo(CheckLineBuffer before) : before_(std::move(before)) {}
  void Undo() override {
    // The record is made before the change, so the changed state can first be seen here. Later
    // undos keep that first copy, so that redo gives the same lines however often the two
    // alternate.
    if (!after_) after_ = checkLines;
    checkLines = before_;
  }
  void Redo() override {
    if (after_) checkLines = *after_;
  }
  std::string Description() const override { return "Prep Checkline"; }
  int64_t MemoryUse() const override {
    static_assert(sizeof(CheckLine) == 40);
    // With 3 lines before and 4 after, this reports 7 * 40 + 56 = 336 bytes. The assertion above
    // stops the build if the size of a line drifts from the 40 used here.
    return int64_t(before_.lines.size() + (after_ ? after_->lines.size() : 0)) * 40 + 56;
  }

 private:
  CheckLineBuffer before_;
  /// Taken at the first undo.
  std::optional<CheckLineBuffer> after_;
};

int Tolerance() { return PrefInt(Pref::hitlineTOL); }

// Tests a square, not a circle: a radius of 3 accepts the 7 by 7 pixels around `b`.
bool Near(IPoint a, IPoint b, int radius) { return std::abs(a.x - b.x) <= radius && std::abs(a.y - b.y) <= radius; }

// The last point is not joined to the first, so a closed outline has to repeat its starting point,
// as OutlinePoints does. Fewer than two points are never hit.
bool OnPolyline(const std::vector<IPoint>& points, IPoint at) {
  for (size_t i = 1; i < points.size(); ++i)
    if (PointNearSegment(points[i - 1], points[i], at)) return true;
  return false;
}

/// A winding-number test of a closed polygon.
bool Inside(const std::vector<MvPoint>& polygon, MvPoint p) {
  // For the square (0,0), (4,0), (4,4), (0,4) and the point (2,2), only the edge from (4,0) to
  // (4,4) counts: its cross product is 8, the winding becomes 1, and the point is inside. An empty
  // polygon holds nothing.
  int winding = 0;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const MvPoint a = polygon[i], b = polygon[(i + 1) % polygon.size()];
    const double cross = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
    // One end is compared with <= and the other with >, so a corner exactly level with the point
    // is counted for one of its two edges, and level edges are not counted.
    if (a.y <= p.y) {
      if (b.y > p.y && cross > 0) ++winding;
    } else if (b.y <= p.y && cross < 0) {
      --winding;
    }
  }
  return winding != 0;
}

}  // namespace

// Hands out the buffer itself. A caller that edits it has to call PushCheckLineUndo first, and set
// `modified` if the edit is to reach the camera object.
CheckLineBuffer& PrepCheckLines() { return checkLines; }

// Copies the buffer as it stands, so it must run before the change and inside an open undo step.
void PushCheckLineUndo(MrvI& scene) { Db(scene).AddUndo(std::make_unique<PrepCheckUndo>(checkLines)); }

PrepImageView::PrepImageView(Widget* parent) : Widget(parent, "PrepView") {}
PrepImageView::PrepImageView(WindowRef ref) : Widget(ref) {}

// Edits still held in the buffer are stored when the view goes. Without a scene there is nowhere
// to put them.
PrepImageView::~PrepImageView() {
  if (scene_) WriteBackCheckLines();
}

void PrepImageView::SetScene(MrvI* scene) {
  SceneClient::SetScene(scene);
  frame = scene ? Focus(*scene).CurrentFrame() : 0;
}

void PrepImageView::SetEnable(bool on) {
  enable = on;
  // The kept image was made with the other pass flags, and a frozen view would go on painting it.
  cachedImage_.reset();
  Invalidate();
}

// Makes the next paint fetch a new image even while `freeze` is set, since a frozen view only
// reuses an image it still has.
void PrepImageView::DropImage() {
  cachedImage_.reset();
  Invalidate();
}

// Without `makeKeys` edits go to frame 0, so a drag changes one value there instead of adding a
// key at the current frame.
int PrepImageView::RoiFrame() const { return makeKeys ? ShownFrame() : 0; }
int PrepImageView::ShownFrame() const {
  const int interlace = Db(Scene()).GetOr(0, SHOT, shot, SHOT_INTLC);
  // With these two interlace settings two successive frames share one stored picture: frames 6 and
  // 7 both give 3.
  return interlace == INTERLACE_EVEN || interlace == INTERLACE_ODD ? frame / 2 : frame;
}
// Unlike the region's key, this one uses the frame number as it is, not halved for interlaced
// shots.
int PrepImageView::PoiFrame() const { return makeKeys ? frame : 0; }

PrepPassFlags PrepImageView::PassFlags() const {
  return (enable ? kPassGeometryOnly : 0) | (stage == 0 ? kPassPaddedFrame : 0);
}

// The mapper holds the settings of one shot at one frame, so it has to be rebuilt before use
// whenever either may have changed. With no valid shot it is left null, and ToView and FromView
// then apply only margin and scale.
void PrepImageView::RebuildMapper() {
  if (!scene_ || shot < 0 || shot >= Db(Scene()).Count(SHOT)) {
    mapper_.reset();
    return;
  }
  mapper_ = std::make_unique<PrepMapper>(PrepMapper::ForShot(Scene(), shot, frame, PassFlags()));
  if (Db(Scene()).GetOr(0, SHOT, shot, SHOT_PREAPPLY))
    aspect = mapper_->workAspect;
  else
    aspect = stage == 1 ? mapper_->outputAspect : mapper_->paddedAspect;
  // The negated test also catches NaN. ToView and FromView divide by this value, so it must be
  // positive and finite.
  if (!(aspect > 0) || !std::isfinite(aspect)) aspect = 1;
}

// Loads the shared buffer afresh from the shot's camera object; edits still in it are dropped, not
// stored. The mapper comes first because the stored ends are in corrected coordinates and the
// buffer keeps camera coordinates. `modified` stays 0, so opening a shot alone writes nothing
// back.
void PrepImageView::Attach() {
  RebuildMapper();
  checkLines.modified = 0;
  // A negative frame tells WriteBackCheckLines to leave the stored check-line frame alone.
  checkLines.frame = -1;
  checkLines.lines.clear();
  checkLines.selection = -1;
  const int camera = Shots(Scene()).GetShotCamera(shot);
  if (camera < 0 || !mapper_) return;
  // Two stored points make one line, so a count of 7 gives 3 lines and the odd point is ignored.
  const int count = Db(Scene()).CountOrZero(OBJECT, camera, OBJ_CKLINE) / 2;
  for (int line = 0; line < count; ++line) {
    const MvPoint a = Db(Scene()).Get<MvPoint>(OBJECT, camera, OBJ_CKLINE, 2 * line);
    const MvPoint b = Db(Scene()).Get<MvPoint>(OBJECT, camera, OBJ_CKLINE, 2 * line + 1);
    checkLines.lines.push_back({mapper_->MapPoint(kMapCorrectedToCamera, a).value_or(a),
                                mapper_->MapPoint(kMapCorrectedToCamera, b).value_or(b),
                                Db(Scene()).GetOr(0, OBJECT, camera, OBJ_CKLTYPE, line)});
  }
}

// `mapping` names the space that `p` is in: 2 for camera coordinates, as in the check lines, 0 and
// 1 for the spaces shown unmapped at stage 0 and stage 1. Passing the stage itself thus only
// applies margin and scale. A point that cannot be mapped is used as it is.
IPoint PrepImageView::ToView(int mapping, MvPoint p) const {
  if (mapper_) {
    std::optional<MvPoint> mapped = p;
    if (mapping == 2) mapped = mapper_->MapPoint(stage == 1 ? kMapCameraToCorrected : kMapLens | kMapPadding, p);
    if (mapping == 1 && stage == 0) mapped = MapPrepPoint(Scene(), shot, frame, p, PassFlags());
    if (mapping == 0 && stage == 1) mapped = mapper_->MapPoint(kMapStabilize, p);
    p = mapped.value_or(p);
  }
  // A margin of 0.5 divides by 2, so the picture takes half the size and leaves room around it.
  if (margin != 0) p = p * (1 / (2 * margin + 1));
  const int w = Width(), h = Height();
  const int l = int(std::lround(w / aspect));
  // Fits the picture into the view with its aspect kept. At aspect 4/3 a view of 800 by 400 would
  // need a height of 600, so the width shrinks to 800 * 400 / 600 = 533; a view of 800 by 700
  // gives 800 by 600. The spare room is on the right or at the bottom.
  const int width = h < l ? int(std::lround(double(w) * h / std::max(1, l))) : w, height = h < l ? h : l;
  return {int(std::lround((p.x * 0.5 + 0.5) * (width - 1))), int(std::lround((p.y * 0.5 + 0.5) * (height - 1)))};
}

// The inverse of ToView with mapping 2, giving camera coordinates for the check lines. Both must
// compute the same fitted size, or a dragged end would slip away from the pointer.
MvPoint PrepImageView::FromView(IPoint pixel) const {
  const int w = Width(), h = Height();
  const int l = int(std::lround(w / aspect));
  const int width = h < l ? int(std::lround(double(w) * h / std::max(1, l))) : w, height = h < l ? h : l;
  // In a fitted width of 533, pixel 266 gives 266 / 532 * 2 - 1 = 0, the centre. The floor of 1
  // avoids dividing by zero in a tiny view.
  MvPoint p{double(pixel.x) / std::max(1, width - 1) * 2 - 1, double(pixel.y) / std::max(1, height - 1) * 2 - 1};
  if (margin != 0) p = p * (2 * margin + 1);
  if (mapper_)
    p = mapper_->MapPoint(stage == 1 ? kMapCorrectedToCamera : kMapCorrectedToCamera & ~kMapStabilize, p).value_or(p);
  return p;
}

// Lens mapping can bend a straight edge, so each edge is split into 12 steps that are mapped one
// by one. The result has 4 * 12 + 1 = 49 points, the last one repeating the first to close the
// outline.
std::vector<IPoint> PrepImageView::OutlinePoints(MvPoint a, MvPoint b, int mapping) const {
  const MvPoint corners[] = {a, {b.x, a.y}, b, {a.x, b.y}, a};
  std::vector<IPoint> points;
  for (int edge = 0; edge < 4; ++edge)
    for (int step = 0; step < 12; ++step) {
      const double t = step / 12.0;
      points.push_back(ToView(mapping, corners[edge] + (corners[edge + 1] - corners[edge]) * t));
    }
  points.push_back(ToView(mapping, a));
  return points;
}

std::vector<PrepImageView::VisibleTracker> PrepImageView::VisibleTrackers() const {
  std::vector<VisibleTracker> found;
  const int camera = Shots(Scene()).GetShotCamera(shot);
  if (camera < 0) return found;
  // On a solved camera a solved tracker is shown where the camera films its point, when that lies in the image.
  const bool solvedPath = Db(Scene()).CountOrZero(OBJECT, camera, OBJ_PATHHIST) > 0;
  const auto inImage = [](MvPoint at) { return std::abs(at.x) <= 1 && std::abs(at.y) <= 1; };
  for (const int tracker : Trackers(Scene()).ObjTrackers(camera)) {
    std::optional<MvPoint> at = solvedPath ? Trackers(Scene()).GetTkPredictedUV(tracker, frame) : std::nullopt;
    // Falls back on the tracked position when there is no prediction or it lies outside the image.
    // A tracker with neither at this frame is left out.
    if (!at || !inImage(*at)) at = Trackers(Scene()).GetTkValidUV(tracker, frame);
    if (at) found.push_back({tracker, *at, Trackers(Scene()).IsTkSelected(tracker)});
  }
  return found;
}

int PrepImageView::HitCheckLine(IPoint point) const {
  const int radius = Scaled(4);
  for (int i = 0; i < int(checkLines.lines.size()); ++i) {
    const IPoint a = ToView(2, checkLines.lines[i].start), b = ToView(2, checkLines.lines[i].end);
    // The ends are tested before the segment, because they lie on it too and would otherwise be
    // taken for the whole line.
    if (Near(point, a, radius)) return 4 * i + 1;
    if (Near(point, b, radius)) return 4 * i + 2;
    if (PointNearSegment(a, b, point)) return 4 * i;
  }
  return -1;
}

CursorShape PrepImageView::CursorAt() {
  POINT at;
  GetCursorPos(&at);
  ScreenToClient(window, &at);
  return CursorFor({at.x, at.y});
}

CursorShape PrepImageView::CursorFor(IPoint point) const {
  // While this setting is on, a left press starts no edit, so the pointer promises none.
  if (!scene_ || Db(Scene()).GetOr(0, SHOT, shot, SHOT_PREAPPLY)) return CursorShape::Arrow;
  const PrepROI roi = GetShotROI(Scene(), shot, ShownFrame());
  // The POI is drawn, and can be dragged, only once the stabiliser has reference keys.
  const bool hasPoi = Db(Scene()).CountOrZero(SHOT, shot, SHOT_GYRO_REF) > 0;
  // The 3-pixel reach for this handle and the corner is the one MousePressEvent uses; the two have
  // to stay equal for the pointer to tell the truth.
  if (hasPoi && Near(point, ToView(1, Shots(Scene()).GetShotPOI(shot, frame)), 3)) return CursorShape::Move;
  if (Near(point, ToView(1, roi.center + roi.size), 3)) return CursorShape::SizeNWSE;
  if (HitCheckLine(point) >= 0) return CursorShape::Move;
  if (OnPolyline(OutlinePoints(roi.center - roi.size, roi.center + roi.size, 1), point)) return CursorShape::Move;
  return CursorShape::Arrow;
}

void PrepImageView::MousePressEvent(MouseEvent& event) {
  SetFocus();
  if (!scene_) return;
  MrvI& scene = Scene();
  // A right press gives up a drag under way, and does nothing when there is none.
  if (event.Right()) return CancelMode();
  if (event.Middle() && event.Control() && mode == 0 && owner) {
    mode = kScrub;
    owner->BeginScrub(scene, window, Shots(scene).GetShotCamera(shot), MK_CONTROL | (event.Shift() ? MK_SHIFT : 0),
                      event.pos);
    return;
  }
  if (!event.Left()) return;
  // `pressPoint` stays put for the whole drag, while `anchorPoint` is shifted when the pointer
  // wraps around the display.
  pressPoint = anchorPoint = event.pos;
  if (mode != 0 || Db(scene).GetOr(0, SHOT, shot, SHOT_PREAPPLY)) return;
  // Hit tests must use the settings in force now, not those of the last paint.
  RebuildMapper();
  const int vrmode = Db(scene).GetOr(0, SHOT, shot, SHOT_VRMODE);
  if (!(vrmode & 1)) {
    const PrepROI now = GetShotROI(scene, shot, ShownFrame());
    const IPoint corner = ToView(1, now.center + now.size), poi = ToView(1, Shots(scene).GetShotPOI(shot, frame));
    const bool hasPoi = Db(scene).CountOrZero(SHOT, shot, SHOT_GYRO_REF) > 0;
    // The small handles are tested before the outline, since the corner handle lies on it and
    // would otherwise start a drag of the whole region.
    if (hasPoi && Near(event.pos, poi, 3))
      mode = kDragPOI;
    else if (Near(event.pos, corner, 3))
      mode = kSizeROI;
    else if (OnPolyline(OutlinePoints(now.center - now.size, now.center + now.size, 1), event.pos))
      mode = kDragROI;
    if (mode) {
      CaptureMouse();
      // Windows counts these calls, so each hide needs one matching show; MouseReleaseEvent and
      // CancelMode make it.
      ShowCursor(false);
      roi = now;
      // The step stays open for the whole drag, until the release accepts it or CancelMode cancels
      // it.
      Db(scene).Begin();
      return;
    }
    const int hit = HitCheckLine(event.pos);
    if (hit >= 0 || PrepCreateCheckLineMode()) {
      mode = kCheckLine;
      CaptureMouse();
      ShowCursor(false);
      Db(scene).Begin();
      // This record lies before SubStart, so the SubCancel in each move keeps it. It lets undo
      // take back the selection or the new line even when no movement follows.
      PushCheckLineUndo(scene);
      Db(scene).SubStart();
      lineMoved = false;
      bool changed = true;
      if (hit >= 0) {
        grabbedHandle = hit;
        changed = hit != checkLines.selection;
        checkLines.selection = hit;
      } else {
        const MvPoint at = FromView(event.pos);
        checkLines.lines.push_back({at, at, 0});
        // A new line starts with both ends at the pointer and is held by its end, so dragging
        // stretches it. For the third line the handle is 4 * 2 + 2 = 10.
        grabbedHandle = checkLines.selection = 4 * (int(checkLines.lines.size()) - 1) + 2;
        checkLines.modified = 1;
        checkLines.frame = PoiFrame();
      }
      Invalidate();
      if (changed) Emit(&PrepImageView::UserAction, kCheckLine);
      return;
    }
  }
  if (!showOverlays) return;
  const int c = Tolerance();
  std::vector<VisibleTracker> trackers = VisibleTrackers();
  // Selected trackers are tried first, as they are painted last and so lie on top where markers
  // overlap.
  std::stable_partition(trackers.begin(), trackers.end(), [](const VisibleTracker& t) { return t.selected; });
  for (const VisibleTracker& tracker : trackers) {
    const IPoint at = ToView(0, tracker.position);
    const int dx = std::abs(event.pos.x - at.x), dy = std::abs(event.pos.y - at.y);
    // The accepted area is a plus sign, like the marker. With a tolerance of 5 it reaches 9 pixels
    // along one axis and 5 along the other.
    if ((dx <= c + 4 && dy <= c) || (dx <= c && dy <= c + 4)) {
      Db(scene).Begin();
      if (event.Shift()) {
        Trackers(scene).SetTkSelected(tracker.tracker, !tracker.selected);
      } else {
        Trackers(scene).ClearTkSelection();
        Trackers(scene).SetTkSelected(tracker.tracker, true);
      }
      Db(scene).Accept("Select tracker");
      Invalidate();
      Emit(&PrepImageView::UserAction, kPickTracker);
      return;
    }
  }
  // A press on empty space clears the selection, then starts a lasso. The clearing comes before
  // SubStart, so it survives the SubCancel in each move, and a plain click still deselects.
  mode = kLasso;
  Db(scene).Begin();
  Trackers(scene).ClearTkSelection();
  Db(scene).SubStart();
  lasso = {MvPoint(event.pos.x, event.pos.y)};
  Emit(&PrepImageView::UserAction, kLasso);
  CaptureMouse();
}

void PrepImageView::MouseMoveEvent(MouseEvent& event) {
  // The keys follow the pointer into the preview, unless a text field is being typed into.
  if (const HWND focus = GetFocus(); focus != window) {
    const std::string name = focus ? GetClassNameStr(focus) : "";
    if (strcasecmp(name.c_str(), "REdit") != 0 && strcasecmp(name.c_str(), "EDIT") != 0) SetFocus();
  }
  if (mode == 0 || !scene_) return;
  MrvI& scene = Scene();
  // This is the whole distance since the press, not since the last move, so each case below must
  // start again from the state before the drag.
  const IPoint d{event.pos.x - anchorPoint.x, event.pos.y - anchorPoint.y};
  // A drag goes on past the display's edge: the pointer reappears at the other side, and the anchor moves with it.
  anchorPoint = anchorPoint + WrapCursorAtScreenEdge(window, event.pos);
  const int w = std::max(1, Width()), h = std::max(1, Height());
  switch (mode) {
    case kDragROI:
    case kSizeROI: {
      // Takes back what the previous move wrote. Otherwise the full distance would be added again
      // at each move and the region would run away.
      Db(scene).Cancel();
      Db(scene).Begin();
      const PrepPadding padding = GetShotPadding(scene, shot);
      // Without padding in a view of 800 by 400, s is min(1/800, 1/400) = 0.00125, so 80 pixels to
      // the right add 0.1 to the centre, or 0.05 to the size.
      const double s = std::min((1 + padding.left + padding.right) / w, (1 + padding.top + padding.bottom) / h);
      PrepROI now = GetShotROI(scene, shot, RoiFrame());
      if (mode == kDragROI) {
        now.center = now.center + MvPoint(d.x, d.y) * s;
      } else {
        // The size is measured from the centre to an edge; the lower limit keeps the region from
        // turning inside out.
        now.size.x = std::clamp(now.size.x + d.x * s * 0.5, 0.0, 1.0);
        now.size.y = std::clamp(now.size.y + d.y * s * 0.5, 0.0, 1.0);
      }
      // Kept so that the paint can show the dragged region, and the release can put the pointer on
      // its corner.
      roi = now;
      SetShotROIKey(scene, shot, RoiFrame(), now);
      break;
    }
    case kDragPOI: {
      Db(scene).Cancel();
      Db(scene).Begin();
      // The direction is reversed at stage 1. In a view of 800 by 400, 80 pixels give 0.05 at
      // stage 0 and -0.05 at stage 1.
      const double s = std::min(1.0 / w, 1.0 / h) * 0.5 * (stage == 1 ? -1 : 1);
      GenKeyTrack motion = TrackAt(scene, SHOT, shot, SHOT_GYRO_FIXMOT);
      // The drag changes the stabiliser's motion track at this frame, not a stored point; the
      // drawn position is read anew through GetShotPOI.
      motion.SetKey2(PoiFrame(), motion.Get2(PoiFrame()) + MvPoint(d.x, d.y) * s);
      break;
    }
    case kCheckLine: {
      const int radius = Scaled(4);
      // Small shakes of the hand do not count as a move. Once the line has moved the test is off,
      // so it can be brought back close to where it began.
      if (!lineMoved && Near(event.pos, pressPoint, radius)) return;
      lineMoved = true;
      // Undoes the last move and then records the state again, so a whole-line drag adds its full
      // shift to the original ends.
      Db(scene).SubCancel();
      PushCheckLineUndo(scene);
      RebuildMapper();
      const int line = grabbedHandle / 4, part = grabbedHandle % 4;
      if (line < 0 || line >= int(checkLines.lines.size())) return;
      CheckLine& edited = checkLines.lines[line];
      const MvPoint at = FromView(event.pos);
      if (part == 2) edited.end = at;
      if (part == 1) edited.start = at;
      if (part == 0) {
        // Both pixels go through FromView and the difference is taken in camera coordinates, where
        // the ends are kept. Shifting by pixels would be wrong wherever the mapping is not
        // uniform.
        const MvPoint shift = at - FromView(anchorPoint);
        edited.start = edited.start + shift;
        edited.end = edited.end + shift;
      }
      checkLines.modified = 1;
      checkLines.frame = PoiFrame();
      break;
    }
    case kLasso: {
      const MvPoint last = lasso.back();
      const int radius = Scaled(4);
      // Points closer than this to the last one are skipped, which keeps the outline short.
      if (Near(event.pos, {int(last.x), int(last.y)}, radius)) return;
      lasso.push_back(MvPoint(event.pos.x, event.pos.y));
      MakeLassoRectangle(scene, lasso, -1);
      if (lasso.size() >= 2) {
        // The selection is rebuilt at each move, so a tracker that the changed outline no longer
        // holds is let go.
        Db(scene).SubCancel();
        for (const VisibleTracker& tracker : VisibleTrackers()) {
          const IPoint at = ToView(0, tracker.position);
          // The lasso is kept in view pixels, so each tracker is mapped to the view before the
          // test.
          if (Inside(lasso, MvPoint(at.x, at.y))) Trackers(scene).SetTkSelected(tracker.tracker, true);
        }
      }
      break;
    }
    case kScrub:
      if (owner) owner->ScrubTo((event.Shift() ? MK_SHIFT : 0) | (event.Control() ? MK_CONTROL : 0), event.pos);
      return;
    default: return;
  }
  Invalidate();
  Emit(&PrepImageView::UserAction, mode);
}

void PrepImageView::MouseReleaseEvent(MouseEvent& event) {
  if (!scene_) return;
  MrvI& scene = Scene();
  if (mode == kScrub && event.Middle()) {
    mode = 0;
    if (owner) owner->EndScrub();
    return;
  }
  if (!event.Left()) return;
  // `mode` is cleared before the signal goes out, so the kind of drag has to be remembered here.
  const int ended = mode;
  switch (mode) {
    case kDragROI:
    case kSizeROI:
    case kDragPOI: {
      mode = 0;
      ReleaseMouse();
      // The pointer comes back on the handle it moved, wherever the drag left it.
      const MvPoint handle = ended == kDragPOI ? Shots(scene).GetShotPOI(shot, frame) : roi.center + roi.size;
      const IPoint at = ToView(1, handle);
      POINT screen{at.x, at.y};
      ClientToScreen(window, &screen);
      SetCursorPos(screen.x, screen.y);
      ShowCursor(true);
      Db(scene).Accept(ended == kDragPOI ? "Drag POI" : "Drag ROI");
      Emit(&PrepImageView::UserAction, ended);
      break;
    }
    case kCheckLine:
      // A press that never passed the move threshold is recorded as a selection only.
      Db(scene).Accept(lineMoved ? "Move checkline" : "Select checkline");
      mode = 0;
      ReleaseMouse();
      ShowCursor(true);
      Emit(&PrepImageView::UserAction, kCheckLine);
      break;
    case kLasso:
      // A lasso that kept only its first point was a click on empty space, which just cleared the
      // selection.
      Db(scene).Accept(lasso.size() >= 2 ? "Lasso Selection" : "Clear Selection");
      lasso.clear();
      mode = 0;
      ReleaseMouse();
      Emit(&PrepImageView::UserAction, kLasso);
      break;
    default: break;
  }
  Invalidate();
}

void PrepImageView::CancelMode() {
  const int was = mode;
  // Cleared first, so that a second call arriving while this one winds up finds nothing to cancel.
  mode = 0;
  if (was == kScrub) {
    if (owner) owner->CancelScrub();
    return;
  }
  if (was == 0 || !scene_) return;
  ReleaseMouse();
  // The lasso never hid the pointer; an extra show would upset the count that Windows keeps.
  if (was != kLasso) ShowCursor(true);
  if (Db(Scene()).IsHolding()) Db(Scene()).Cancel();
  lasso.clear();
  Invalidate();
  Emit(&PrepImageView::UserAction, was);
}

void PrepImageView::KeyPressEvent(KeyEvent& event) {
  // The key is accepted only when it ended a drag; otherwise it stays free for others to handle.
  if (event.key == VK_ESCAPE && mode != 0) {
    CancelMode();
    event.accepted = true;
  }
}

// A drag cannot go on without the focus, and leaving it would keep its undo step open.
void PrepImageView::FocusOutEvent() { CancelMode(); }

// Gives a mapper only when the open preprocessor window belongs to this scene and shows the
// object's shot. In other cases Mapper() is null, and callers have to test for it.
PrepViewMapping::PrepViewMapping(MrvI& scene, int object) {
  const PrepUI* prep = OpenPrepUI();
  if (!prep || &prep->scene != &scene || object < 0 || object >= Db(scene).Count(OBJECT)) return;
  const int shot = Objects(scene).GetObjShot(object);
  if (shot != prep->shot || shot < 0 || shot >= Db(scene).Count(SHOT)) return;
  mapper_ = std::make_unique<PrepMapper>(PrepMapper::ForShot(scene, shot, Focus(scene).CurrentFrame()));
}
PrepViewMapping::~PrepViewMapping() = default;

std::optional<std::vector<CheckLine>> CheckLinesBeingEdited(MrvI& scene, int object) {
  const PrepViewMapping mapping(scene, object);
  const PrepMapper* mapper = mapping.Mapper();
  // A mapper exists only if the window was found open, so the window pointer can be followed
  // without another test.
  if (!mapper || !OpenPrepUI()->view) return std::nullopt;
  // Works on a copy, because the buffer itself has to stay in camera coordinates for the view.
  std::vector<CheckLine> lines = checkLines.lines;
  // An end the preprocessor cannot map stays where it is: going to (0, 0) would draw the line to, and let it be
  // picked at, the middle of the frame, a place the line never was.
  for (CheckLine& line : lines)
    for (MvPoint* end : {&line.start, &line.end}) *end = mapper->MapPoint(kMapCameraToCorrected, *end).value_or(*end);
  return lines;
}

void PrepImageView::WriteBackCheckLines() {
  if (!checkLines.modified || !mapper_) return;
  MrvI& scene = Scene();
  const int camera = Shots(scene).GetShotCamera(shot);
  // While another step is being held, the write would end up inside it. `modified` stays set, so a
  // later call can still store the lines.
  if (camera < 0 || Db(scene).IsHolding()) return;
  Db(scene).Begin();
  if (checkLines.frame >= 0) Db(scene).Put(checkLines.frame, OBJECT, camera, OBJ_CKLFRM);
  const int lines = int(checkLines.lines.size());
  // A changed number of lines rebuilds both lists with placeholder entries. The loop below then
  // finds a stored value to compare for each end and replaces it.
  if (Db(scene).CountOrZero(OBJECT, camera, OBJ_CKLINE) != 2 * lines) {
    Db(scene).Clear(OBJECT, camera, OBJ_CKLINE);
    Db(scene).Clear(OBJECT, camera, OBJ_CKLTYPE);
    for (int line = 0; line < lines; ++line) {
      Db(scene).Put(MvPoint(-0.2, 0.5), OBJECT, camera, OBJ_CKLINE, 2 * line);
      Db(scene).Put(MvPoint(0.2, 0.5), OBJECT, camera, OBJ_CKLINE, 2 * line + 1);
      Db(scene).Put(0, OBJECT, camera, OBJ_CKLTYPE, line);
    }
  }
  for (int line = 0; line < lines; ++line) {
    const CheckLine& l = checkLines.lines[line];
    const MvPoint ends[2] = {l.start, l.end};
    for (int end = 0; end < 2; ++end) {
      const MvPoint mapped = mapper_->MapPoint(kMapCameraToCorrected, ends[end]).value_or(ends[end]);
      const MvPoint stored = Db(scene).Get<MvPoint>(OBJECT, camera, OBJ_CKLINE, 2 * line + end);
      // Mapping to camera coordinates and back does not return exactly the same number, so
      // differences up to 5e-6 are ignored and lines that were not touched stay unwritten.
      if (std::abs(mapped.x - stored.x) > 5e-6 || std::abs(mapped.y - stored.y) > 5e-6)
        Db(scene).Put(mapped, OBJECT, camera, OBJ_CKLINE, 2 * line + end);
    }
    if (Db(scene).GetOr(0, OBJECT, camera, OBJ_CKLTYPE, line) != l.type)
      Db(scene).Put(l.type, OBJECT, camera, OBJ_CKLTYPE, line);
  }
  Db(scene).Accept("Update modified checklines");
  checkLines.modified = 0;
}

std::shared_ptr<const ImgBuffer> PrepImageView::FrameImage() {
  MrvI& scene = Scene();
  const int shown = ShownFrame();
  const PrepPassFlags passes = (enable ? kPassGeometryOnly : 0) | (stage == 0 ? kPassPaddedFrame : 0);
  if (shot < 0 || shot >= Db(scene).Count(SHOT)) return nullptr;
  ShotCache& cache = GetShotCache(scene, shot);
  // With no special passes the cache's image for this frame serves as it is. Otherwise the raw
  // frame is read and processed here.
  if (passes == 0) return cache.GetImage(frame, true);
  // The raw picture is read by its halved number on interlaced shots, while PreprocessImage below
  // still gets the full frame number. A failed read gives null, which is painted as a disabled
  // background.
  ImgPtr raw = cache.ReadFrame(shown, false);
  if (!raw) return nullptr;
  return PreprocessImage(scene, shot, frame, raw, true, passes);
}

/// Latitude and longitude lines over a 360 VR frame, in degrees; x = longitude / 180, y = latitude / 90. A segment
/// that would cross much of the view is where the picture wraps around, and is left out.
void PrepImageView::DrawPanoramaGrid(Painter& painter, int mapping) const {
  const int widest = std::max(1, Width() / 32);
  auto segment = [&](double lon0, double lat0, double lon1, double lat1, UiColor color) {
    // Longitude 90 at latitude 30 becomes (0.5, 0.333). In a view 800 pixels wide, a piece
    // spanning more than 25 pixels across is left out.
    const IPoint a = ToView(mapping, {lon0 / 180, lat0 / 90}), b = ToView(mapping, {lon1 / 180, lat1 / 90});
    if (std::abs(a.x - b.x) <= widest) painter.Line(a, b, color);
  };
  // Parallels are drawn as dashes of 1 degree in every 6; the equator below gets 3 in every 6 and
  // stands out.
  for (const double latitude : {60.0, 30.0, -30.0, -60.0})
    for (int longitude = -178; longitude <= 176; longitude += 6)
      segment(longitude, latitude, longitude + 1, latitude, UiColor::ImgPrepVRLatLong);
  for (int longitude = -178; longitude <= 176; longitude += 6)
    segment(longitude, 0, longitude + 3, 0, UiColor::ImgPrepVREquator);
  for (const int meridian : {-180, -120, -60, 0, 60, 120})
    for (int latitude = -88; latitude <= 86; latitude += 6)
      segment(meridian, latitude, meridian, latitude + (meridian == 0 ? 3 : 1),
              meridian == 0 ? UiColor::ImgPrepVREquator : UiColor::ImgPrepVRLatLong);
}

namespace {

/// Marching ants around the closed lasso: white and black in turns every 8 pixels of its length, the pattern going on
/// round the corners.
void DrawLasso(Painter& painter, const std::vector<MvPoint>& points, int width) {
  constexpr double kDash = 8;
  double travelled = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const MvPoint a = points[i], b = points[(i + 1) % points.size()];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    double done = 0;
    // `done` runs along this edge and `travelled` along the whole outline. An edge of no length
    // skips the loop, so nothing is divided by zero.
    while (done < length) {
      const double phase = std::fmod(travelled, 2 * kDash);
      // Each step ends at the next colour change or at the edge's end. After 20 pixels the phase
      // is 4, so white goes on for 4 more pixels at most.
      const double step = std::min(length - done, (phase < kDash ? kDash : 2 * kDash) - phase);
      const MvPoint from = a + (b - a) * (done / length), to = a + (b - a) * ((done + step) / length);
      const Color ink = phase < kDash ? Color{1, 1, 1} : Color{0, 0, 0};
      painter.SetPen({ink, width, PenSpec::kSolid});
      MoveToEx(painter.dc, int(std::lround(from.x)), int(std::lround(from.y)));
      LineTo(painter.dc, int(std::lround(to.x)), int(std::lround(to.y)));
      done += step;
      travelled += step;
    }
  }
}

}  // namespace

void PrepImageView::PaintEvent() {
  Painter painter(this);
  const MvRect client = ClientRect();
  if (!scene_ || shot < 0 || shot >= Db(Scene()).Count(SHOT)) {
    painter.Fill(client, UiColor::CamVuBkdWImageDisabled);
    return;
  }
  MrvI& scene = Scene();
  // Everything drawn below goes through ToView, which needs the mapper and the aspect of the
  // present settings.
  RebuildMapper();
  const int vrmode = Db(scene).GetOr(0, SHOT, shot, SHOT_VRMODE);
  // A frozen view still fetches an image when it has none yet.
  std::shared_ptr<const ImgBuffer> image = freeze && cachedImage_ ? cachedImage_ : FrameImage();
  if (image) {
    // Passing the stage as the mapping leaves the corners unmapped, so this is the picture's own
    // rectangle, and outlines drawn with other mappings show how they sit in it.
    const IPoint a = ToView(stage, {-1, -1}), b = ToView(stage, {1, 1});
    // The right and bottom edges are exclusive, hence the extra pixel.
    const MvRect area{a.x, a.y, b.x + 1, b.y + 1};
    // The bands around the image, each only where there is one; a black colour preference leaves them as they are.
    const Color around = ThemeColor(UiColor::CamVuCameraViewBackground);
    if (around.Packed() != 0)
      for (const MvRect band : {MvRect{0, 0, area.left, client.bottom}, MvRect{area.left, 0, area.right, area.top},
                                MvRect{area.right, 0, client.right, client.bottom},
                                MvRect{area.left, area.bottom, area.right, client.bottom}})
        if (band.Width() > 0 && band.Height() > 0) painter.Fill(band, around);
    painter.DrawImage(Bitmap(*image), area);
    cachedImage_ = image;
  } else {
    painter.Fill(client, UiColor::CamVuBkdWImageDisabled);
  }
  auto polyline = [&](const std::vector<IPoint>& points, const PenSpec& pen) {
    painter.SetPen(pen);
    for (size_t i = 1; i < points.size(); ++i) painter.Line(points[i - 1], points[i], pen.color);
  };
  // Picks the mapping that is not the plain one for this stage, so the outline follows the padding
  // and lens or the stabilisation.
  const int outlineMapping = stage == 0 ? 1 : 0;
  if ((vrmode & 1) && showOverlays) DrawPanoramaGrid(painter, outlineMapping);
  if (!(vrmode & 1)) polyline(OutlinePoints({-1, -1}, {1, 1}, outlineMapping), {Color(0, 0, 0), 1, PenSpec::kDashed});
  if (!Db(scene).GetOr(0, SHOT, shot, SHOT_PREAPPLY) && !(vrmode & 1)) {
    // During a drag the region comes from the mouse, since the edit is written at RoiFrame, which
    // need not be the frame shown.
    const PrepROI shown = mode == kDragROI || mode == kSizeROI ? roi : GetShotROI(scene, shot, ShownFrame());
    polyline(OutlinePoints(shown.center - shown.size, shown.center + shown.size, 1),
             {ThemeColor(UiColor::ImgPrepRegionOfInterest), 1, PenSpec::kSolid});
    const IPoint corner = ToView(1, shown.center + shown.size);
    // The square covers 7 by 7 pixels, just what the 3-pixel hit test of the corner accepts.
    painter.Fill({corner.x - 3, corner.y - 3, corner.x + 4, corner.y + 4}, UiColor::ImgPrepRegionOfInterest);
  }
  if (showOverlays) {
    // Two rounds put the selected markers on top of the others.
    for (const bool selected : {false, true})
      for (const VisibleTracker& tracker : VisibleTrackers()) {
        if (tracker.selected != selected) continue;
        const IPoint at = ToView(0, tracker.position);
        const Ink ink = selected ? UiColor::CamVuSelectedTrackers : UiColor::CamVuTrackers;
        painter.Line({at.x - 4, at.y}, {at.x + 5, at.y}, ink);
        painter.Line({at.x, at.y - 4}, {at.x, at.y + 5}, ink);
      }
  }
  if (!(vrmode & 1)) {
    // The same radius as in HitCheckLine, so the painted squares are the areas that can be
    // grabbed.
    const int r = Scaled(4);
    for (int i = 0; i < int(checkLines.lines.size()); ++i) {
      const IPoint a = ToView(2, checkLines.lines[i].start), b = ToView(2, checkLines.lines[i].end);
      // A code of 4 * i means the whole line, which colours the line and both ends; 4 * i + 1 or +
      // 2 colours a single end.
      const bool whole = checkLines.selection == 4 * i;
      polyline({a, b},
               {ThemeColor(whole ? UiColor::CamVuSelectedTrackers : UiColor::CamVuCheckline), 1, PenSpec::kDotted});
      const bool startSelected = whole || checkLines.selection == 4 * i + 1;
      const bool endSelected = whole || checkLines.selection == 4 * i + 2;
      painter.Fill({a.x - r, a.y - r, a.x + r + 1, a.y + r + 1},
                   startSelected ? UiColor::CamVuSelectedTrackers : UiColor::CamVuChecklineEndpoint);
      painter.Fill({b.x - r, b.y - r, b.x + r + 1, b.y + r + 1},
                   endSelected ? UiColor::CamVuSelectedTrackers : UiColor::CamVuChecklineEndpoint);
    }
  }
  if (Db(scene).CountOrZero(SHOT, shot, SHOT_GYRO_REF) > 0 && !(vrmode & 1)) {
    const IPoint at = ToView(1, Shots(scene).GetShotPOI(shot, frame));
    const int c = Scaled(8);
    const Ink ink = UiColor::ImgPrepPointOfInterest;
    painter.Line({at.x - c, at.y}, {at.x + c + 1, at.y}, ink);
    painter.Line({at.x, at.y - c}, {at.x, at.y + c + 1}, ink);
    painter.SetPen({Color(ink), 1, PenSpec::kSolid});
    painter.SetBrush(Color::Unset());
    const int radius = 2 * c / 3;
    Ellipse(painter.dc, at.x - radius, at.y - radius, at.x + radius, at.y + radius);
  }
  if (lasso.size() >= 2) DrawLasso(painter, lasso, scale >= 2 ? 3 : 1);
  // The centre is placed like the picture, without a mapping, so the mark stays in the middle
  // whatever the lens and stabiliser do.
  const IPoint centre = ToView(stage, {0, 0});
  painter.Line({centre.x - 8, centre.y}, {centre.x + 9, centre.y}, UiColor::ImgPrepRegionOfInterest);
  painter.Line({centre.x, centre.y - 8}, {centre.x, centre.y + 9}, UiColor::ImgPrepRegionOfInterest);
}
