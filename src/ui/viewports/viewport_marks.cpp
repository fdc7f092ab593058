// The viewports' fixed marks: the colour a tracker is drawn in and the axis triad in the corner.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/math/handed.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_axes.h"
#include "scene/items/scene_db.h"
#include "ui/gl/view_canvas.h"
#include "ui/viewports/viewport.h"
#include "ui/viewports/viewport_internal.h"
#include "ui/window/main_window.h"

using namespace viewport_internal;

namespace {

/// One arrow of the axis triad from a to b, its head 5 pixels back, and its label beyond the tip; an arrow of no
/// length is its label's letter followed by "t" (toward the viewer) or "a" (away). A dashed arrow's lines are
/// dashes. The label stands above the tip of an arrow that points up; on a device context also of a level one.
void DrawAxisArrow(ViewCanvas& canvas, MvPoint a, MvPoint b, bool toward, PackedColor color, const char* label,
                   bool dashed) {
  canvas.SetColor(color);
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  if (length == 0) {
    canvas.Text(MvPoint{a.x + 4, a.y}, std::string(1, label[0]) + (toward ? "t" : "a"), kAnchorBottom);
    return;
  }
  canvas.SetDashes(dashed ? 4 : 0, dashed ? 2 : 0);
  canvas.Line(a, b);
  const double g = std::trunc(5 * (a.x - b.x) / length), h = std::trunc(5 * (a.y - b.y) / length);
  canvas.Line(b, MvPoint{b.x + g - h, b.y + g + h});
  canvas.Line(b, MvPoint{b.x + g + h, b.y + h - g});
  const int align = b.x < a.x ? kAnchorRight : a.x < b.x ? 0 : kAnchorCenter;
  canvas.SetDashes(0);
  const bool above = canvas.IsOpenGL() ? a.y > b.y : a.y >= b.y;
  canvas.Text(b, label, align | (above ? kAnchorBottom : 0));
}

}  // namespace

Color ViewportTrackerColor(MrvI& scene, int tracker, bool selected, bool own, bool flashes) {
  Scene& db = Db(scene);
  constexpr PackedColor kNoOwnColor = 0x818283;
  const auto palette = [](UiColor entry) { return Color::FromPacked(PrefColor(entry)); };
  const MainWindowState& state = WindowState(scene);
  if (flashes && state.flashState >= 0 && std::ranges::find(state.flashTrackers, tracker) != state.flashTrackers.end())
    return palette(state.flashState ? UiColor::FlashOn : UiColor::FlashOff);
  if (selected) return palette(UiColor::View3DSelectedTrackers);
  if (!own) return palette(UiColor::View3DOtherTrackers);
  const PackedColor ownColor =
      db.Get<int>(TRACKER, tracker, UiState(scene).taffy_flags & TAFFY_ALT_COLORS ? TRACKER_ALTCOLOR : TRACKER_COLOR);
  if (ownColor != kNoOwnColor) return Color::FromPacked(ownColor);
  if (db.Get<int>(TRACKER, tracker, TRACKER_ISZWT)) return palette(UiColor::CamVuZWTTrackers);
  if (db.Get<int>(TRACKER, tracker, TRACKER_EXPORTABLE))
    return palette(db.Get<int>(TRACKER, tracker, TRACKER_BLIP) < 0 ? UiColor::View3DTrackers
                                                                   : UiColor::CamVuAutoTrackers);
  return palette(UiColor::View3DTrackersNotExported);
}

/// The displayed X, Y and Z axes in the bottom left corner, in red, green and blue; an axis along the line of sight
/// is its letter with "t" when it points toward the viewer, "a" when away.
void DrawViewportAxisTriad(ViewCanvas& canvas, MrvI& scene, const ViewportMapping& mapping, bool dashed) {
  constexpr double kLength = 28;
  const Transform toUser = SceneHandedConverter(scene, false).ToUser();
  // The kind's fixed axes alone: the triad shows the world's axes also while the view follows an object.
  const Transform viewFromWorld = ViewFromWorld(mapping.axes);
  struct Arrow {
    MvPoint offset;  // y up
    bool toward;
  } arrows[3];
  bool anyLeft = false, anyDown = false;
  for (int axis = 0; axis < 3; ++axis) {
    // The stored direction of the displayed axis: the column of the conversion to the user's axes.
    const Vector direction = toUser.Column(axis);
    const Vector inView = TransformDirection(direction, viewFromWorld);
    arrows[axis] = {{inView.x * kLength, inView.y * kLength}, inView.z >= 0};
    anyLeft |= arrows[axis].offset.x < -1e-9;
    anyDown |= arrows[axis].offset.y < -1e-9;
  }
  const MvPoint origin{anyLeft ? 42.0 : 14.0, mapping.height - (anyDown ? 42.0 : 14.0)};
  static constexpr PackedColor kColors[] = {PackColor(255, 0, 0), PackColor(0, 255, 0), PackColor(0, 0, 255)};
  static constexpr const char* kLabels[] = {"X", "Y", "Z"};
  for (int axis = 0; axis < 3; ++axis) {
    const MvPoint b{std::round(origin.x + arrows[axis].offset.x), std::round(origin.y - arrows[axis].offset.y)};
    DrawAxisArrow(canvas, origin, b, arrows[axis].toward, kColors[axis], kLabels[axis], dashed);
  }
}
