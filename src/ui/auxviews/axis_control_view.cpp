// The constrained-points view: which trackers of the active object carry 3-D constraints, what they are locked to,
// and how far the solve misses them. Positions and axis letters are shown in the scene's axis setting.
#include "ui/auxviews/axis_control_view.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/preset_undo.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "ui/auxviews/axis_control_widget.h"
#include "ui/viewports/viewport_edit.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/floating_windows.h"
#include "ui/window/main_window.h"
#include "ui/window/pane_kinds.h"
#include "ui/window/scene_window.h"
#include "ui/window/usage_events.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/cursors.h"
#include "widgets/paint/painter.h"

namespace {

// The constructor looks up each title in kColumns here, and the paint code looks up "Error", so a
// title has to be spelled alike in both tables.
const TipTable kTexts{
    "Axes", "Tracker", "Locked To", "Distance", "Solved Position", "Error", "Constrained Points View"};

// minWidth is in logical pixels; the constructor multiplies it by the window's scale before it
// reaches an AxisColumn.
struct ColumnSpec {
  const char* title;
  int minWidth;
};
// The order is fixed by index: PaintEvent fills cells through c[0] to c[5], and the view state
// keeps widths as "column0" to "column5". Moving an entry would give saved widths to the wrong
// columns.
constexpr ColumnSpec kColumns[kAxisColumnCount] = {{"Axes", 40},     {"Tracker", 60},          {"Locked To", 200},
                                                   {"Distance", 60}, {"Solved Position", 110}, {"Error", 70}};

// Rounds a non-negative product to the nearest pixel, halves up: 70 at scale 1.25 is 87.5 and
// gives 88.
int ScaledInt(double value, double scale) { return int(value * scale + 0.5); }

// `share` is the weight of `a` and the rest goes to `b`, so 0.2 gives mostly `b`. The result is
// opaque whatever the alphas of the inputs.
Color Blend(Color a, double share, Color b) {
  return {float(a.r * share + b.r * (1 - share)), float(a.g * share + b.g * (1 - share)),
          float(a.b * share + b.b * (1 - share)), 1};
}

}  // namespace

// The scene's constraint arithmetic, in stored axes.

Vector ShownPoint(const MrvI& scene, const Vector& stored) {
  // Stored (1, 2, 3) is shown as (1, 3, -2) in setting 1 and as (1, 3, 2) in setting 2. This is
  // for display only: the errors are computed on stored points, so a shown point must not be
  // passed to Sums.
  switch (Db(scene).Get<int>(SCENE, SCENE_AXES)) {
    case 1: return {stored.x, stored.z, -stored.y};
    case 2: return {stored.x, stored.z, stored.y};
    default: return stored;
  }
}

// A lock has no direction, so the negated axis of setting 1 needs no case of its own: the Y and Z
// bits just change places. Other bits, such as TKLOCK_ZERO and TKLOCK_PEGGED, pass through.
int ShownLocks(const MrvI& scene, int locks) {
  if (Db(scene).Get<int>(SCENE, SCENE_AXES) == 0) return locks;
  const int y = locks & TKLOCK_Y, z = locks & TKLOCK_Z;
  return (locks & ~(TKLOCK_Y | TKLOCK_Z)) | (y ? TKLOCK_Z : 0) | (z ? TKLOCK_Y : 0);
}

// Bits 0x01, 0x02 and 0x04 mean x, y and z above zero; 0x10, 0x20 and 0x40 mean below zero. The
// mapping has to agree with ShownPoint, or the row would state a sign that its own coordinates
// contradict.
int ShownSigns(const MrvI& scene, int signs) {
  const int axes = Db(scene).Get<int>(SCENE, SCENE_AXES);
  if (axes != 1 && axes != 2) return signs;
  // Of both signs on one stored axis only "greater than zero" carries over.
  const bool yPlus = signs & 0x02, yMinus = (signs & 0x20) && !yPlus, zPlus = signs & 0x04,
             zMinus = (signs & 0x40) && !zPlus;
  // The x axis is the same in each setting, so its two bits stay. The other bits are rebuilt from
  // nothing, which drops any bit outside these six.
  int shown = signs & (0x01 | 0x10);
  if (axes == 1) {
    // Shown z is minus stored y here, so the sign flips: stored y > 0 (0x02) becomes shown z < 0
    // (0x40).
    shown |= (yPlus ? 0x40 : 0) | (yMinus ? 0x04 : 0);
  } else {
    shown |= (yPlus ? 0x04 : 0) | (yMinus ? 0x40 : 0);
  }
  shown |= (zPlus ? 0x02 : 0) | (zMinus ? 0x20 : 0);
  return shown;
}

// Once the tracker is solved, what the solve made of it counts; before that, only what was asked
// for.
bool IsFarTracker(const MrvI& scene, int tracker) {
  return Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSOLVED)
             ? Db(scene).Get<bool>(TRACKER, tracker, TRACKER_GOTFAR)
             : Db(scene).Get<bool>(TRACKER, tracker, TRACKER_WANTFAR);
}

namespace {

/// The seed, scaled for a far tracker to the length of its solved position.
Vector RowSeed(const MrvI& scene, int tracker) {
  // With the lengths made equal, the miss of a far tracker reflects direction, not an arbitrary
  // seed distance. Seed (0, 3, 4) with a solved length of 10 becomes (0, 6, 8). A zero seed has no
  // direction and stays zero, which also avoids a division by zero.
  Vector seed = Db(scene).Get<Vector>(TRACKER, tracker, TRACKER_SEED);
  if (IsFarTracker(scene, tracker)) {
    const double length = Length(seed);
    if (length != 0) seed = seed * (Length(Db(scene).Get<Vector>(TRACKER, tracker, TRACKER_SOLVE)) / length);
  }
  return seed;
}

// Both sums are squared misses, so they can be added before the root is taken. The flags tell a
// constraint that is met exactly from one that does not exist, which matters when
// ObjectConstraintRms counts samples.
struct ConstraintSums {
  double axes = 0, distance = 0;
  bool hasAxes = false, hasDistance = false;
};

// Works in stored axes throughout. `scaledSeed` chooses between RowSeed and the seed as stored; it
// has no effect when a target or TKLOCK_ZERO supplies the aim.
ConstraintSums Sums(const MrvI& scene, int tracker, bool scaledSeed) {
  const Scene& db = Db(scene);
  ConstraintSums sums;
  const int locks = db.Get<int>(TRACKER, tracker, TRACKER_AXLOCK);
  const int target = db.Get<int>(TRACKER, tracker, TRACKER_LINK);
  const Vector solved = db.Get<Vector>(TRACKER, tracker, TRACKER_SOLVE);
  Vector aim = scaledSeed ? RowSeed(scene, tracker) : db.Get<Vector>(TRACKER, tracker, TRACKER_SEED);
  // A target takes precedence over TKLOCK_ZERO, and that over the seed. With a target, the locked
  // axes are measured against the target's solved position.
  if (target >= 0) {
    aim = db.Get<Vector>(TRACKER, target, TRACKER_SOLVE);
  } else if (locks & TKLOCK_ZERO) {
    aim = {};
  }
  // Relies on lock bits 0, 1 and 2 being X, Y and Z. With only X locked, aim (1, 0, 0) and solved
  // (1.5, 2, 0) give 0.25: the miss in y is not counted.
  for (int axis = 0; axis < 3; ++axis)
    if (locks & (1 << axis)) {
      sums.axes += (solved[axis] - aim[axis]) * (solved[axis] - aim[axis]);
      sums.hasAxes = true;
    }
  const double distance = db.Get<double>(TRACKER, tracker, TRACKER_DIST);
  // Three locked axes already fix the offset from the target, so a distance counts only while one
  // axis is free; 0 means no distance is set. PaintEvent repeats this test as showsDistance, and
  // the two must stay the same. An offset of (3, 4, 0) with distance 6 misses by -1 and adds 1.
  if (target >= 0 && distance != 0 && (locks & TKLOCK_XYZ) != TKLOCK_XYZ) {
    const double miss = Length(solved - aim) - distance;
    sums.distance = miss * miss;
    sums.hasDistance = true;
  }
  return sums;
}

}  // namespace

// Gives 0 for a tracker without locks or distance, so such rows, like those held only by a sign
// constraint, come first in the error order.
double TrackerConstraintError(const MrvI& scene, int tracker) {
  const ConstraintSums sums = Sums(scene, tracker, false);
  return std::sqrt(sums.axes + sums.distance);
}

// A tracker gives up to two samples: its locked axes together, however many there are, and its
// distance. Squared sums of 1 and 7 give sqrt(8 / 2) = 2. Without samples the result is 0, not a
// division by zero.
double ObjectConstraintRms(const MrvI& scene, int object) {
  const Scene& db = Db(scene);
  double total = 0;
  int samples = 0;
  for (const int tracker : Trackers(scene).ObjTrackers(object)) {
    if (!db.Get<int>(TRACKER, tracker, TRACKER_ISSOLVED)) continue;
    const int target = db.Get<int>(TRACKER, tracker, TRACKER_LINK);
    // Without a solve, the target has no position to measure against.
    if (target >= 0 && !db.Get<int>(TRACKER, target, TRACKER_ISSOLVED)) continue;
    const ConstraintSums sums = Sums(scene, tracker, true);
    const bool pegged = db.Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & TKLOCK_PEGGED;
    // A pegged tracker's axes are left out, but its distance still counts. PaintEvent uses the
    // same lock test to decide whether the header shows the figure.
    if (sums.hasAxes && !pegged) total += sums.axes, ++samples;
    if (sums.hasDistance) total += sums.distance, ++samples;
  }
  return samples ? std::sqrt(total / samples) : 0;
}

std::array<int, 3> SolvedPositionRights(const AxisColumn& column, int panX, const std::array<int, 3>& widths, int gap) {
  // A quarter of the width beyond the minimum is left free at the right. With left 300, no pan,
  // width 190 and minimum 110, a third is 63 and the ends are 343, 406 and 469.
  const int third = column.width / 3, first = panX + column.left + third - (column.width - column.minWidth) / 4;
  std::array<int, 3> rights = {first, first + third, first + 2 * third};
  // Values wider than a third would run together ("928.828700.660"): each moves right until it starts a gap after the
  // one before, the first a gap inside the column.
  int end = panX + column.left;
  for (size_t k = 0; k < 3; ++k) {
    // With left 300, gap 6, nominal ends 336, 372, 408 and values 50 wide, the ends become 356,
    // 412 and 468. Each step builds on the end already moved, so the order matters, and the last
    // value may pass the column's right edge.
    rights[k] = std::max(rights[k], end + gap + widths[k]);
    end = rights[k];
  }
  return rights;
}

namespace {

/// The decimal digits that start at `at`, none giving 0: no blank or sign is taken, and a run too long for an int
/// counts as the largest int.
int TrackerNumberAt(const std::string& name, size_t at) {
  const char* first = name.data() + std::min(at, name.size());
  const char* last = name.data() + name.size();
  int number = 0;
  // std::from_chars would take a leading minus, so "Tracker-5" has to be stopped here to count as
  // 0.
  if (first == last || *first < '0' || *first > '9') return 0;
  // On overflow std::from_chars leaves `number` unchanged, which would sort a very long number
  // first instead of last.
  if (std::from_chars(first, last, number).ec == std::errc::result_out_of_range) return INT_MAX;
  return number;
}

}  // namespace

// Collects and sorts afresh on each call, and the result depends on the scene and both flags. A
// row index is therefore valid only until one of them changes; keep the tracker number across
// edits instead.
std::vector<int> CollectConstrainedRows(const MrvI& scene, bool showSeeds, bool byError) {
  const Scene& db = Db(scene);
  std::vector<ConstrainedRow> rows;
  for (const int tracker : Trackers(scene).ObjTrackers(Focus(scene).ActiveObject())) {
    // Any one of these is enough for a row. A seed without another constraint appears only while
    // `showSeeds` is on.
    const bool constrained = (db.Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & TKLOCK_ANY) ||
                             db.Get<int>(TRACKER, tracker, TRACKER_LINK) >= 0 ||
                             db.Get<int>(TRACKER, tracker, TRACKER_POLAR) ||
                             (showSeeds && db.Get<int>(TRACKER, tracker, TRACKER_ISSEED));
    if (!constrained) continue;
    const std::string name = Trackers(scene).GetTkName(tracker);
    // In name order the errors stay 0, so the first comparison of the sort always ties and the
    // number decides.
    ConstrainedRow row{tracker, name, 0, byError ? TrackerConstraintError(scene, tracker) : 0};
    // "LeftTracker12" gets the stem "Left12" and the number 12. A name without "Tracker" keeps
    // number 0 and so comes before Tracker1.
    if (const size_t at = name.find("Tracker"); at != std::string::npos) {
      row.nameStem = name.substr(0, at) + name.substr(at + 7);
      row.number = TrackerNumberAt(name, at + 7);
    }
    rows.push_back(std::move(row));
  }
  // Numbers are compared as numbers, which puts Tracker2 before Tracker10. The stem decides only
  // between equal numbers, byte by byte, so capitals come before small letters.
  std::sort(rows.begin(), rows.end(), [](const ConstrainedRow& a, const ConstrainedRow& b) {
    if (a.error != b.error) return a.error < b.error;
    if (a.number != b.number) return a.number < b.number;
    return std::strcmp(a.nameStem.c_str(), b.nameStem.c_str()) < 0;
  });
  std::vector<int> trackers;
  for (const ConstrainedRow& row : rows) trackers.push_back(row.tracker);
  return trackers;
}

AxisControlView::AxisControlView(MrvI& scene, HWND parent, const RECT& rect)
    : Widget(kAxisControlClass, parent, 0, parent ? nullptr : MainWindowOf(scene)), RScroll(this) {
  SetScene(&scene);
  SetDescription("Constrained Points View");
  // Remembers the scale the pixel widths below are made for; ResizeEvent needs it to convert them
  // when the scale changes.
  layoutScale_ = scale;
  rowHeight = headerHeight = Unit();
  for (int i = 0; i < kAxisColumnCount; ++i) {
    columns[size_t(i)].title = kTexts.Lookup(kColumns[i].title);
    columns[size_t(i)].minWidth = ScaledInt(kColumns[i].minWidth, scale);
    columns[size_t(i)].width = columns[size_t(i)].minWidth;
  }
  const WFPUndoBase::Suppress quiet(PresetStore());
  ViewStateEdit edit;
  // The destructor saves the view state only if this succeeded.
  registered_ = VuCache::OpenView(edit, IDM_LAUNCH_AXISCTL, 0, !parent, window);
  if (edit.Find("pan", WFVT_pnt)) {
    const MvPoint pan = edit.GetPoint("pan");
    panX = ScaledInt(std::lround(pan.x), scale), panY = ScaledInt(std::lround(pan.y), scale);
  }
  showSeeds = edit.GetInt("show_seeds", 1) != 0;
  const int width = rect.right > rect.left ? rect.right - rect.left : 0;
  // The destructor writes the sort mode together with the column widths, so finding it means that
  // a saved layout exists. Without it the widths are worked out from the window.
  if (edit.Find("axc_sort_mode", WFVT_dbl)) {
    sortMode = edit.GetInt("axc_sort_mode") != kSortByName ? kSortByError : kSortByName;
    for (int i = 0; i < kAxisColumnCount; ++i) {
      AxisColumn& column = columns[size_t(i)];
      // The stored width is in logical pixels; a fraction is cut off, not rounded.
      const int stored = int(edit.GetDouble(StringPrintf("column%d", i), kColumns[i].minWidth));
      // A width below the column's minimum is raised to it: at scale 1.5, a stored 45 for
      // "Tracker" becomes 60, then 90 pixels.
      column.width = ScaledInt(std::max(int(column.minWidth / scale + 0.5), stored), scale);
    }
  } else {
    // The columns fill the window, at most at twice their minimum widths.
    int total = 0;
    for (const AxisColumn& column : columns) total += column.minWidth;
    const double available = (width ? width : Size().x) - ScaledInt(8, scale);
    // The minimums add up to 540 at scale 1. A window 800 wide leaves 792 beside the scroll bar, a
    // factor of 1.47, and "Locked To" gets 293 pixels. At 1200 the limit of 2 applies; at 400 the
    // columns keep their minimums and run past the edge.
    const double factor = std::min(2.0, available / std::max(total, 1));
    for (AxisColumn& column : columns)
      column.width = std::max(column.minWidth, int(std::rint(factor * column.minWidth)));
  }
  PlaceColumns();
  edit.Commit();
  // An empty rectangle leaves the window at the size it has, which is also the size the columns
  // were fitted to above.
  if (width) SetGeometry({width, rect.bottom - rect.top}, {rect.left, rect.top});
}

AxisControlView::~AxisControlView() {
  if (registered_ && window) {
    const WFPUndoBase::Suppress quiet(PresetStore());
    // The keys must match those the constructor reads. Pixel values are divided by the scale, so
    // the layout can be restored on a display with another one.
    std::vector<ViewStateValue> values{
        {"show_seeds", int(showSeeds)},
        {"axc_sort_mode", int(sortMode)},
        {"pan", MvPoint{double(int(panX / scale + 0.5)), double(int(panY / scale + 0.5))}}};
    for (int i = 0; i < kAxisColumnCount; ++i)
      values.push_back({StringPrintf("column%d", i), int(columns[size_t(i)].width / scale + 0.5)});
    VuCache::CloseViewWithValues(window, values);
  }
}

// Has to run after each change of a width, since painting and CursorAt use the stored left edges.
// Widths 40, 60 and 200 give lefts 0, 40 and 100; the pan is not included.
void AxisControlView::PlaceColumns() {
  int left = 0;
  for (AxisColumn& column : columns) {
    column.left = left;
    left += column.width;
  }
}

std::vector<int> AxisControlView::CollectRows() const {
  return CollectConstrainedRows(*SceneClient::scene_, showSeeds, sortMode == kSortByError);
}

std::string AxisControlView::TrackerLabel(int tracker) const {
  const MrvI& scene = *SceneClient::scene_;
  const std::string name = Trackers(scene).GetTkName(tracker);
  // Only a leading "Tracker" is shortened: "LeftTracker3" stays whole, though the sort finds the
  // number in it.
  std::string label = name.starts_with("Tracker") ? "#" + name.substr(7) : name;
  if (Trackers(scene).IsTkZWT(tracker)) label += " (ZWT)";
  return label;
}

int AxisControlView::RowAt(IPoint point) const {
  if (point.y < headerHeight) return -1;
  // The inverse of the row position in PaintEvent. With header and rows 20 high and panY -40, y =
  // 65 gives 85 / 20, row 4, which is painted from 60 to 80.
  const int row = (point.y - headerHeight - panY) / rowHeight;
  return row >= 0 && row < int(CollectRows().size()) ? row : -1;
}

MvRect AxisControlView::BarRect() const {
  const MvRect client = ClientRect();
  // The bar starts below the header, so its height is also the height left for rows, which
  // VisibleSize returns. The constructor leaves out the same 8 logical pixels when it fits the
  // columns.
  return {client.right - ScaledInt(8, scale), client.top + headerHeight, client.right, client.bottom};
}

void AxisControlView::Repaint() {
  // Paints at once only for a top-level view or one whose parent has been painted; otherwise the
  // area is just marked and waits for the normal paint message.
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ALLCHILDREN | (!GetParent() || GetParent()->painted ? RDW_UPDATENOW : 0));
}

LRESULT AxisControlView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (HandleScrollMessage(message, wParam, lParam)) return 0;
  if (message == kMsgRefresh) {
    Repaint();
    return 0;
  }
  return Widget::WindowProc(message, wParam, lParam);
}

CursorShape AxisControlView::CursorAt() {
  const IPoint at = PointerPos();
  if (!Contains(at)) return CursorShape::Default;
  // The first column's left edge is the table's own and has no column before it to resize, hence
  // the test for 0. With the pan at 0 and scale 1, an edge at 40 responds from 38 to 42.
  for (const AxisColumn& column : columns)
    if (column.left != 0 && std::abs(at.x - (panX + column.left)) <= ScaledInt(2, scale)) return CursorShape::SizeWE;
  return CursorShape::Default;
}

void AxisControlView::ResizeEvent(SizeEvent&) {
  if (scale != layoutScale_) {
    // Goes back through whole logical pixels: a width of 90 at scale 1.5 is 60, and becomes 120 at
    // scale 2. The lambda reads layoutScale_ by reference, so that is updated only after the last
    // conversion.
    const auto rescale = [&](int value) { return int(int(value / layoutScale_ + 0.5) * scale + 0.5); };
    for (AxisColumn& column : columns) column.width = rescale(column.width);
    panX = rescale(panX), panY = rescale(panY);
    layoutScale_ = scale;
  }
  PlaceColumns();
  rowHeight = headerHeight = Unit();
  Invalidate();
}

void AxisControlView::PaintEvent() {
  MrvI& scene = *SceneClient::scene_;
  Painter painter(this);
  const MvRect client = ClientRect();
  const Color ground = ThemeColor(UiColor::UIBackground), text = ThemeColor(UiColor::UIText);
  // While a background job writes the scene the view shows only its background rather than read it.
  if (WindowState(scene).sceneBusy) return painter.Fill(client, ground);
  const std::vector<int> rows = CollectRows();
  // ScrollRange uses this count, so it has to be set before RScroll::Paint runs below.
  rowCount = int(rows.size());
  const Color selected = ThemeColor(UiColor::AxCtlSelected), zwt = ThemeColor(UiColor::AxCtlZWT);
  const Color selectedBand = Blend(selected, 0.5, ground);
  painter.Fill(client, ground);
  // Brings the table back if it was panned so far left that even the last column starts more than
  // 10 pixels outside the window. This must come before any x is computed from panX.
  if (panX + columns.back().left < -10) panX = 0;
  // One third of a row serves as text inset, as swatch size and as the gap between solved values.
  const int s = rowHeight / 3;
  // Cell texts are drawn whole, never shortened: a left-aligned text runs from its x to the window's right edge, a
  // right-aligned one from the window's left edge to its right end.
  constexpr UINT kWhole = kTextLeft & ~UINT(DT_END_ELLIPSIS), kWholeRight = kWhole | DT_RIGHT;
  const auto cellText = [&](int x, int top, const std::string& value, Ink ink) {
    painter.Text({x, top, std::max(x, client.right), top + rowHeight}, value, ink, kWhole);
  };
  const auto rightText = [&](int right, int top, const std::string& value, Ink ink) {
    painter.Text({std::min(client.left, right), top, right, top + rowHeight}, value, ink, kWholeRight);
  };
  // Becomes true when a painted row shows an error and has an axis lock that is not pegged. The
  // header then adds the rms, which covers the whole object, not just the rows in the window.
  bool counted = false;
  for (int i = 0; i < rowCount; ++i) {
    const int top = panY + headerHeight + i * rowHeight;
    if (top + rowHeight < client.top || top >= client.bottom) continue;
    const int t = rows[size_t(i)];
    const int target = Db(scene).Get<int>(TRACKER, t, TRACKER_LINK);
    const bool solved = Db(scene).Get<int>(TRACKER, t, TRACKER_ISSOLVED) != 0;
    // The stored locks serve the tests that must agree with Sums; the converted ones serve the
    // letters and values the user reads.
    const int storedLocks = Db(scene).Get<int>(TRACKER, t, TRACKER_AXLOCK);
    const int locks = ShownLocks(scene, storedLocks),
              signs = ShownSigns(scene, Db(scene).Get<int>(TRACKER, t, TRACKER_POLAR));
    const Vector seed = ShownPoint(scene, RowSeed(scene, t));
    const Vector position = ShownPoint(scene, Db(scene).Get<Vector>(TRACKER, t, TRACKER_SOLVE));
    const bool isSelected = Trackers(scene).IsTkSelected(t);
    Color ink = text;
    if (isSelected) {
      painter.Fill({client.left, top, client.right, top + rowHeight}, selectedBand);
      ink = Blend(selected, 0.25, Color{1, 1, 1, 1});
    } else if (Trackers(scene).IsTkZWT(t)) {
      painter.Fill({client.left, top, client.right, top + rowHeight}, zwt);
    }
    const bool isSeed = Db(scene).Get<int>(TRACKER, t, TRACKER_ISSEED) != 0;
    const double distance = Db(scene).Get<double>(TRACKER, t, TRACKER_DIST);
    const bool showsDistance = target >= 0 && distance != 0 && (storedLocks & TKLOCK_XYZ) != TKLOCK_XYZ;

    // A tracker locked in X with a distance to a tracker of another object reads "XD*"; a seed
    // locked in X and Z reads "XZ+".
    std::string axes = std::string(locks & TKLOCK_X ? "X" : "") + (locks & TKLOCK_Y ? "Y" : "") +
                       (locks & TKLOCK_Z ? "Z" : "") + (showsDistance ? "D" : "") + (isSeed ? "+" : "");
    if (target >= 0) {
      const int own = Trackers(scene).GetTkObject(t), other = Trackers(scene).GetTkObject(target);
      if (other != own) {
        axes += "*";
        // "s" marks a target on the opposite of the active object, "m" a link in which either
        // object has an OBJ_PARENT other than itself.
        if (other == Objects(scene).GetObjOpposite(Focus(scene).ActiveObject())) axes += "s";
        if (Db(scene).Get<int>(OBJECT, own, OBJ_PARENT) != own ||
            Db(scene).Get<int>(OBJECT, other, OBJ_PARENT) != other)
          axes += "m";
      }
    }
    const AxisColumn* c = columns.data();
    cellText(panX + c[0].left + s, top, axes, ink);

    PackedColor swatch = Trackers(scene).GetTkOwnColor(t);
    // Only a tracker without a color of its own takes one from the preferences, and there the
    // zero-weighted state goes before the test of TRACKER_BLIP.
    if (swatch == kDefaultItemColor)
      swatch = PrefColor(Trackers(scene).IsTkZWT(t)                         ? UiColor::CamVuZWTTrackers
                         : Db(scene).Get<int>(TRACKER, t, TRACKER_BLIP) < 0 ? UiColor::CamVuTrackers
                                                                            : UiColor::CamVuAutoTrackers);
    painter.Fill({panX + c[1].left + s, top + s, panX + c[1].left + 2 * s, top + 2 * s}, Color::FromPacked(swatch));
    cellText(panX + c[1].left + 3 * s, top, TrackerLabel(t), ink);

    // Same thirds and shift as in SolvedPositionRights, so the values of both columns are laid out
    // alike, but wide texts are not moved apart here.
    const int x0 = panX + c[2].left, w = c[2].width, shift = (w - c[2].minWidth) / 4, third = w / 3;
    if (target < 0) {
      if (signs || isSeed || (locks & TKLOCK_XYZ)) {
        static constexpr const char* kValue[] = {"x=%lg", "y=%lg", "z=%lg"};
        static constexpr const char* kAbove[] = {" (x > 0)", " (y > 0)", " (z > 0)"};
        static constexpr const char* kBelow[] = {" (x < 0)", " (y < 0)", " (z < 0)"};
        for (int axis = 0; axis < 3; ++axis) {
          std::string part;
          // A seed shows all three values even with no axis locked. TKLOCK_ZERO shows 0, the aim
          // Sums uses without a target. A lock at 2.5 with a sign reads "x=2.5 (x > 0)"; a sign
          // alone gives just the bracket.
          if ((locks & (1 << axis)) || isSeed)
            part = StringPrintf(kValue[axis], (storedLocks & TKLOCK_ZERO) ? 0.0 : seed[axis]);
          if (signs & (1 << axis)) part += kAbove[axis];
          if (signs & (0x10 << axis)) part += kBelow[axis];
          rightText(x0 + (axis + 1) * third - shift, top, part, ink);
        }
      }
    } else {
      // The cell stands for the target, so the target's selection or zero-weighted state wins over
      // that of the row, whose band is painted over here.
      const Color cell = Trackers(scene).IsTkSelected(target) ? selectedBand
                         : Trackers(scene).IsTkZWT(target)    ? zwt
                         : isSelected                         ? Blend(ground, 0.9, selectedBand)
                                                              : ground;
      painter.Fill({x0, top, x0 + w, top + rowHeight}, cell);
      static constexpr const char* kTargetSigns[] = {", dx %s 0", ", dy %s 0", ", dz %s 0"};
      std::string linked = TrackerLabel(target);
      // With a target the signs are written for the offset: bits 0x41 on Tracker7 give "#7, dx >
      // 0, dz < 0". If both bits of an axis are set, "<" is shown.
      for (int axis = 0; axis < 3; ++axis)
        if (signs & ((1 | 0x10) << axis))
          linked += StringPrintf(kTargetSigns[axis], (signs & (0x10 << axis)) ? "<" : ">");
      cellText(x0 + s, top, linked, ink);
    }
    if (showsDistance) rightText(panX + c[4].left - s, top, StringPrintf("%g", distance), ink);
    if (solved) {
      std::array<std::string, 3> texts;
      std::array<int, 3> widths{};
      // All three texts are measured before any is drawn, because the place of each depends on the
      // widths before it.
      for (size_t k = 0; k < 3; ++k) {
        texts[k] = StringPrintf("%.3f", position[int(k)]);
        widths[k] = painter.TextSize(texts[k]).x;
      }
      const auto rights = SolvedPositionRights(c[4], panX, widths, s);
      for (size_t k = 0; k < 3; ++k) rightText(rights[k], top, texts[k], ink);
    }
    // A linked row needs the target solved too; otherwise the cell stays empty rather than show a
    // miss against no real position.
    if (solved && (target < 0 || Db(scene).Get<int>(TRACKER, target, TRACKER_ISSOLVED))) {
      const ConstraintSums sums = Sums(scene, t, true);
      cellText(panX + c[5].left + s, top, StringPrintf("%.3f", std::sqrt(sums.axes + sums.distance)), ink);
      if ((storedLocks & TKLOCK_XYZ) && !(storedLocks & TKLOCK_PEGGED)) counted = true;
    }
  }
  // Drawn over the rows, using the count set above. The header follows later and covers rows that
  // are scrolled up beneath it.
  RScroll::Paint(painter);

  const Color bar = ThemeColor(UiColor::TabCtlBottomBar);
  painter.Fill({client.left, client.top, client.right, client.top + headerHeight}, Blend(bar, 0.2, ground));
  std::string errorTitle = kTexts.Lookup("Error");
  if (counted) errorTitle += StringPrintf(" (%.3lf rms)", ObjectConstraintRms(scene, Focus(scene).ActiveObject()));
  // Rebuilt from the plain title on each paint, so the rms figure is replaced, not appended again.
  columns[5].title = errorTitle;
  const std::string& sorted = columns[sortMode == kSortByError ? 5 : 1].title;
  // Each title whole from its point, past a narrow column's edge, so that the error's figure always shows.
  for (const AxisColumn& column : columns) {
    // Matched by title, so the titles must differ from each other or two of them would turn bold.
    const bool bold = column.title == sorted;
    painter.SetFont(bold ? Font().With(FontSpec::kBold) : Font());
    const int x = panX + column.left + s;
    painter.Text({x, client.top, std::max(x, client.right), client.top + headerHeight}, column.title,
                 bold ? Ink(UiColor::TabCtlSelText) : Ink(UiColor::UIText), kWhole);
  }
  painter.SetFont(Font());
  const Color grid = Blend(bar, 0.7, ground);
  for (int i = 1; i < kAxisColumnCount; ++i)
    painter.Line({panX + columns[size_t(i)].left, client.top}, {panX + columns[size_t(i)].left, client.bottom}, grid);
  painter.Frame(client, grid);
  painter.Line({client.left, client.top + headerHeight}, {client.right, client.top + headerHeight}, bar);
}

void AxisControlView::FrameChanged() { Windows(*SceneClient::scene_).RedrawAll(); }

namespace {

/// The floating views open now.
std::set<FloatingAxisControlView*>& OpenViews() {
  // Created on first use. The set does not own the views: the constructor of a floating view adds
  // it and the destructor takes it out.
  static std::set<FloatingAxisControlView*> views;
  return views;
}

}  // namespace

FloatingAxisControlView::FloatingAxisControlView(MrvI& scene, const RECT& rect)
    : AxisControlView(scene, nullptr, rect) {
  SetTitle(kTexts.Lookup("Constrained Points View"));
  RaiseFloatingWindow(scene, window);
  const int unit = Unit();
  minSize = {10 * unit, 10 * unit};
  // The client takes what the frame leaves of the rectangle.
  RECT frame{0, 0, 0, 0};
  // Adjusting an empty rectangle yields the frame alone. If that is (-8, -31, 8, 8), an outer size
  // of 800 by 600 leaves a client of 784 by 561. The base constructor took the rectangle as client
  // size, so the geometry is set again.
  AdjustWindowRect(&frame, Style(), false);
  const IPoint client = ConstrainSize(
      {rect.right - rect.left - (frame.right - frame.left), rect.bottom - rect.top - (frame.bottom - frame.top)});
  SetGeometry(client, {rect.left, rect.top});
  PlaceColumns();
  ShowWindow(window, SW_SHOW);
  OpenViews().insert(this);
}

FloatingAxisControlView::~FloatingAxisControlView() {
  // Runs before the base destructor, so the view is off the list before its state is saved.
  OpenViews().erase(this);
  if (window && SceneClient::scene_) RemoveFloatingWindow(*SceneClient::scene_, window);
}

LRESULT FloatingAxisControlView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kMsgRefresh) {
    Repaint();
    return 0;
  }
  return AxisControlView::WindowProc(message, wParam, lParam);
}

std::vector<HWND> FloatingAxisControlView::OpenWindows() {
  std::vector<HWND> windows;
  // A view can still be listed after its window is gone; IsWindow leaves it out.
  for (const FloatingAxisControlView* view : OpenViews())
    if (IsWindow(view->window)) windows.push_back(view->window);
  return windows;
}

HWND OpenConstrainedPointsView(MrvI& scene) {
  // `open` is a copy, so the loop is not disturbed when a closing view removes itself from the
  // set. With the preference off, one more view opens beside the others.
  if (const std::vector<HWND> open = FloatingAxisControlView::OpenWindows();
      PrefBool(Pref::only1Misc) && !open.empty()) {
    for (const HWND window : open) DestroyWindowSafely(window);
    return nullptr;
  }
  const WFPUndoBase::Suppress quiet(PresetStore());
  ViewStateEdit edit;
  VuCache::ExamineView(edit, IDM_LAUNCH_AXISCTL, 0);
  RECT placement{};
  // A stored placement without a positive width is treated as none.
  if (const std::optional<MvRect> stored = edit.GetRect("placement"); stored && stored->left < stored->right) {
    placement = ToRECT(*stored);
  } else {
    RECT display{};
    GetDisplayRectAtPoint({0, 0}, &display);
    // On a display of 1920 by 1080 at the origin, the window starts at (560, 240).
    placement.left = display.left + (display.right - display.left - 800) / 2;
    placement.top = display.top + (display.bottom - display.top - 600) / 2;
    placement.right = placement.left + 800, placement.bottom = placement.top + 600;
  }
  // No pointer is kept here: callers get the window, and OpenViews holds the view itself.
  return (new FloatingAxisControlView(scene, placement))->window;
}

// A docked pane does not enter OpenViews, so neither the limit to one floating view nor the
// command's open state takes it into account.
HWND CreateAxisControlPane(const PaneRequest& request) {
  auto* view = new AxisControlView(request.scene, request.parent, request.rect);
  ShowWindow(view->window, SW_SHOW);
  return view->window;
}

AxisControlView* AxisControlViewOfWindow(HWND window) { return Widget::Find<AxisControlView>(window); }

namespace {

void RegisterAxisControlView() {
  RegisterPaneView({PaneKind::AxisControl}, CreateAxisControlPane);
  // The last function reports whether a floating view is open. The command itself may close views
  // instead of opening one, depending on the preference read in OpenConstrainedPointsView.
  RegisterCommands({{IDM_LAUNCH_AXISCTL,
                     [](MrvI& scene) {
                       LogUsageEvent("LaunchAxisControl");
                       OpenConstrainedPointsView(scene);
                     },
                     {},
                     [](MrvI&) { return !FloatingAxisControlView::OpenWindows().empty(); }}});
}

}  // namespace

// The only use of RegisterAxisControlView here; without this object neither the pane nor the
// command would be registered.
const Feature kAxisControlFeature(RegisterAxisControlView);
