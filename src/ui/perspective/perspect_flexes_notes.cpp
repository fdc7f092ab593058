// Flexes and notes in the perspective view. A flex is its 3-D curve, with its control points while it is selected and
// unsolved, and its start and end markers; a note is a box of text anchored at its place in the shot's image, or in
// the window when it is stationary.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/prefs/ui_colors.h"
#include "engine/raster/persp_hit.h"
#include "engine/roto/flexes.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/note.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "ui/gl/view_canvas.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"

namespace {

// A colour word that means "no colour of its own".
constexpr int kNoOwnColor = 0x818283;
// Samples of a flex's curve for each of its points.
constexpr int kSamplesPerPoint = 24;
// The note box's margin round its text, and the arms of its corner mark, pixels.
constexpr int kNotePadding = 6;
constexpr double kNoteMark = 10;

/// The selected flex and part (-1 the curve, k >= 0 a control point, -2 the start marker, -3 the end marker).
struct FlexSelection {
  int flex = -1, part = -1;
};
FlexSelection SelectedFlex(MrvI& scene) {
  const ThingPtr selection = MakeSelectionThing(scene);
  if (!selection || selection->Kind() != THING_FLEX) return {};
  return {selection->FlexIndex(), selection->PartIndex()};
}

/// A viewer-facing square about a point, `factor` times the key mark size, standing for a flex's `part`.
struct FlexMarker {
  Vector at;
  double factor = 1;
  int part = -1;
};

/// What is drawn and picked of one flex.
struct FlexFigure {
  std::vector<Vector> curve;
  std::vector<FlexMarker> markers;
};

/// A marker as the view draws or picks it: half-axes of the key mark size along the eye's right and up.
void DrawFlexMarker(const Perspect& view, int flex, const FlexMarker& marker) {
  const double s = KeyMarkSize(view);
  const Vector right = view.Eye().worldFromEye.row[0] * s, up = view.Eye().worldFromEye.row[1] * s;
  view.DrawOrientedQuad(right, up, flex, marker.part, marker.factor, marker.at);
}

FlexFigure FigureOf(const Perspect& view, int flex, int frame, const FlexSelection& selected) {
  MrvI& scene = view.scene;
  FlexFigure figure;
  const FlexSpline spline = NewFlexSpline(scene, flex, frame);
  const int n = kSamplesPerPoint * int(spline.points.size());
  for (int j = 0; j <= n && n > 0; ++j) figure.curve.push_back(spline.At(double(j) / n));
  const bool isSelected = selected.flex == flex;
  // Control points only while it is selected and has not been solved.
  if (isSelected && Db(scene).CountOrZero(FLEX, flex, FLEX_WAY) == 0)
    for (int k = 0; k < int(spline.points.size()); ++k)
      figure.markers.push_back({spline.points[k], selected.part == k ? 2.0 : 1.0, k});
  const Transform worldFromObject = GetFlexTransform(scene, flex, frame);
  const auto marker = [&](int has, int point, int part) {
    if (!Db(scene).Get<int>(FLEX, flex, has)) return;
    const Vector at = TransformPoint(Db(scene).GetOr(Vector(), FLEX, flex, point), worldFromObject);
    figure.markers.push_back({at, isSelected && selected.part == part ? 2.0 : 1.0, part});
  };
  marker(FLEX_HAS_START, FLEX_START, -2);
  marker(FLEX_HAS_END, FLEX_END, -3);
  return figure;
}

bool FlexesShown(const MrvI& scene) { return UiState(scene).view_flags & VIEW_FLEXES; }

/// Where a note's anchor lies in the window: a stationary note's place is in the window itself, another's in the
/// image of the locked camera's shot, moved by the view's 2-D zoom and pan. Halves go to the even pixel.
MvPoint NoteAnchor(const Perspect& view, int note) {
  const MrvI& scene = view.scene;
  const MvPoint location = Notes(scene).GetNotePos(note);
  const double w = view.clientWidth, h = view.clientHeight;
  if (Db(scene).Get<int>(NOTE, note, NOTE_STATIONARY))
    return {std::nearbyint((1 + location.x) / 2 * w - 0.5), std::nearbyint((1 + location.y) / 2 * h - 0.5)};
  // A shot whose pixels are not square stretches its image's height.
  double factor = 1;
  if (const int camera = view.LockedCamera(); camera >= 0)
    if (const int shot = Objects(scene).GetObjShot(camera); shot >= 0) {
      const ShotImageSize size = Shots(scene).GetShotImageSize(shot);
      if (const double aspect = Shots(scene).GetShotAspect(shot); aspect > 0 && size.width > 0 && size.height > 0)
        factor = double(size.width) / size.height / aspect;
    }
  const double x = ((location.x - view.offset2D.x) * view.zoom2D + 1) / 2 * w - 0.5;
  const double y = ((location.y * factor + view.offset2D.y) * view.zoom2D + 1) / 2 * h - 0.5;
  return {std::nearbyint(x), std::nearbyint(y)};
}

bool NoteShown(const Perspect& view, int note, int frame) {
  MrvI& scene = view.scene;
  const int shot = Notes(scene).FindShotOfNote(note);
  const int camera = view.IsLocked() ? view.LockedCamera() : -1;
  const int viewShot = camera >= 0 ? Objects(scene).GetObjShot(camera) : -1;
  return (shot < 0 || shot == viewShot) && frame >= Db(scene).Get<int>(NOTE, note, NOTE_START) &&
         frame <= Db(scene).Get<int>(NOTE, note, NOTE_END) && Db(scene).Get<int>(NOTE, note, NOTE_SHOW);
}

/// A note's box round its text of that size: it opens away from the window's centre, from the anchor.
struct NoteBox {
  MvRectD box;
  bool leftward = false, upward = false;
};
NoteBox PlaceNote(const Perspect& view, int note, const MvPoint& textSize) {
  const MvPoint anchor = NoteAnchor(view, note);
  const double w = std::ceil(textSize.x) + 2 * kNotePadding, h = std::ceil(textSize.y) + 2 * kNotePadding;
  NoteBox placed;
  placed.leftward = anchor.x >= view.clientWidth / 2.0;
  placed.upward = anchor.y >= view.clientHeight / 2.0;
  const double left = placed.leftward ? anchor.x - w : anchor.x, top = placed.upward ? anchor.y - h : anchor.y;
  placed.box = {left, top, left + w, top + h};
  return placed;
}

}  // namespace

void DrawFlexes(ViewCanvas& canvas, const Perspect& view, const Map3D& map, int frame) {
  MrvI& scene = view.scene;
  if (!FlexesShown(scene)) return;
  const FlexSelection selected = SelectedFlex(scene);
  const double nearDepth = view.Eye().orthographic ? -INFINITY : view.nearDistance * 0.1;
  const PerspectPassScope drawing(view, &canvas, &map);
  for (int flex = 0; flex < Db(scene).Count(FLEX); ++flex) {
    if (!Db(scene).Get<int>(FLEX, flex, FLEX_SHOW)) continue;
    const FlexFigure figure = FigureOf(view, flex, frame, selected);
    const int own = Db(scene).Get<int>(FLEX, flex, FLEX_COLOR);
    if (flex == selected.flex)
      canvas.SetColor(UiColor::Flex3DSelected);
    else if (own == kNoOwnColor)
      canvas.SetColor(UiColor::Flex3DCurve);
    else
      canvas.SetColor(PackedColor(own));
    for (size_t i = 1; i < figure.curve.size(); ++i)
      DrawWorldSegment(canvas, map, figure.curve[i - 1], figure.curve[i], nearDepth);
    for (const FlexMarker& marker : figure.markers) {
      const bool chosen = flex == selected.flex && selected.part == marker.part;
      canvas.SetColor(chosen ? UiColor::FlexCurvePointSelected : UiColor::FlexCurvePoint);
      DrawFlexMarker(view, flex, marker);
    }
  }
}

void PickPerspectFlexes(const Perspect& view, const Map3D& map, int frame, double tolerance, const MvPoint& at,
                        PerspHit& hit) {
  MrvI& scene = view.scene;
  if (!FlexesShown(scene)) return;
  const FlexSelection selected = SelectedFlex(scene);
  const int kind = PickPrimKind(PickClass::Flex);
  for (int flex = 0; flex < Db(scene).Count(FLEX); ++flex) {
    if (!Db(scene).Get<int>(FLEX, flex, FLEX_SHOW)) continue;
    const FlexFigure figure = FigureOf(view, flex, frame, selected);
    // Each stage finds its own nearest hit; a marker beats the control points, which beat the curve.
    PerspHit curve, point, marker;
    PerspHitPrims(map, PrimMode::LineStrip, figure.curve, kind, flex, -1, 0, 1, tolerance, at, curve);
    for (const FlexMarker& quad : figure.markers) {
      const PerspectPassScope picking(view, nullptr, &map, quad.part >= 0 ? &point : &marker, at, tolerance);
      DrawFlexMarker(view, flex, quad);
    }
    if (marker.Hit() && marker.depth <= point.depth && marker.depth <= hit.depth)
      hit = marker;
    else if (point.Hit() && point.depth <= hit.depth)
      hit = point;
    else if (curve.Hit() && curve.depth <= hit.depth)
      hit = curve;
  }
}

void DrawPerspectNotes(ViewCanvas& canvas, const Perspect& view, int frame) {
  MrvI& scene = view.scene;
  if (!(UiState(scene).view_flags & VIEW_NOTES)) return;
  for (int note = 0; note < Db(scene).Count(NOTE); ++note) {
    if (!NoteShown(view, note, frame)) continue;
    const std::string text = Db(scene).GetS(NOTE, note, NOTE_TEXT);
    const MvPoint size = canvas.MeasureText(text);
    const NoteBox placed = PlaceNote(view, note, size);
    const MvRectD& box = placed.box;
    const int color = Db(scene).Get<int>(NOTE, note, NOTE_COLOR);
    if (color == kNoOwnColor)
      canvas.SetColor(UiColor::NoteDefaultBackground);
    else
      canvas.SetColor(PackedColor(color));
    canvas.Fill(box);
    canvas.SetColor(UiColor::NoteText);
    canvas.SetLineWidth(1);
    // A corner mark at the corner that touches the anchor.
    const double x = placed.leftward ? box.right - 2 : box.left + 2, y = placed.upward ? box.bottom - 1 : box.top + 2;
    const double across = placed.leftward ? -kNoteMark : kNoteMark, down = placed.upward ? -kNoteMark : kNoteMark;
    const MvPoint mark[] = {{x + across, y}, {x, y}, {x, y + down}};
    canvas.Polyline(mark);
    canvas.Text({box.left + kNotePadding, box.top + (box.bottom - box.top - size.y) / 2}, text);
  }
}

int Perspect::HitNote(int frame, const MvPoint& at) const {
  if (!(UiState(scene).view_flags & VIEW_NOTES) || !measureText) return -1;
  // The last note is drawn on top.
  for (int note = Db(scene).Count(NOTE) - 1; note >= 0; --note) {
    if (!NoteShown(*this, note, frame)) continue;
    const MvRectD box = PlaceNote(*this, note, measureText(Db(scene).GetS(NOTE, note, NOTE_TEXT))).box;
    if (at.x >= box.left && at.x < box.right && at.y >= box.top && at.y < box.bottom) return note;
  }
  return -1;
}
