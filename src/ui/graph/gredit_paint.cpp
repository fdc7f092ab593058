// One picture of a graph editor: the canvas (coverage background, range ends, grids, curves or track rows, the
// current frame), the channel list with its number zone and scroll bar, the time bar, the toolbars and the rubber
// band. Zones are kept in GL coordinates (y up); the canvas draws with y down, so every zone is flipped here.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "scene/items/tracker_lists.h"
#include "ui/gl/icon_sheet.h"
#include "ui/gl/view_canvas.h"
#include "ui/graph/graph_curves.h"
#include "ui/graph/gredit.h"
#include "ui/graph/gredit_list_paint.h"
#include "ui/graph/gredit_window.h"
#include "ui/graph/track_rows.h"

namespace {

int Nearest(double x) { return int(std::nearbyint(x)); }

/// A zone as the canvas sees it: {left, top, right, bottom} with y down, edges as RECTs have them.
MvRectD Flip(const Gredit& editor, const GlRect& zone) {
  return {double(zone.left), double(editor.clientH - zone.top), double(zone.right),
          double(editor.clientH - zone.bottom)};
}

/// The canvas row of a zone's middle: rounded, halves to even, in the zone's own y-up pixels, then flipped.
double MiddleRow(const Gredit& editor, const GlRect& zone) {
  return editor.clientH - Nearest((zone.top + zone.bottom) / 2.0);
}

void DrawCoverage(Gredit& editor, ViewCanvas& canvas) {
  MrvI& scene = editor.scene;
  const int shot = Focus(scene).ActiveShot();
  if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT)) return;
  const int first = std::max(Shots(scene).GetShotStart(shot), editor.FirstVisibleFrame());
  const int last = std::min(Shots(scene).GetShotEnd(shot), editor.LastVisibleFrame());
  if (last < first) return;
  const std::array<PackedColor, 5> palette = {PrefColor(UiColor::TimebarOffEnd), PrefColor(UiColor::LifetimesBad),
                                              PrefColor(UiColor::LifetimesAtEdge), PrefColor(UiColor::LifetimesSafe),
                                              PrefColor(UiColor::LifetimesOK)};
  const std::vector<PackedColor> colors = TrackerCoverageColors(scene, first, last, palette);
  const MvRectD c = Flip(editor, editor.canvasRect);
  for (int f = first; f <= last;) {
    int end = f;
    const PackedColor color = f < int(colors.size()) ? colors[f] : palette[0];
    while (end + 1 <= last && end + 1 < int(colors.size()) && colors[end + 1] == color) ++end;
    canvas.SetColor(color);
    canvas.Fill(MvRectD{std::max(c.left, double(Nearest(editor.FrameToX(f)))), c.top,
                        std::min(c.right, double(Nearest(editor.FrameToX(end + 1)))), c.bottom});
    f = end + 1;
  }
}

void DrawTerminator(Gredit& editor, ViewCanvas& canvas, double x, double w) {
  const MvRectD c = Flip(editor, editor.canvasRect);
  canvas.SetColor(PrefColor(UiColor::GrphEdTerminatorBkg));
  canvas.Fill(MvRectD{std::min(x, x + w), c.top, std::max(x, x + w), c.bottom});
  canvas.SetColor(PrefColor(UiColor::GrphEdTerminatorLines));
  for (double y = c.bottom + 10; y >= c.top; y -= 10) canvas.Line({x, y}, {x + w, y + w});
}

/// Frames a minor and a major grid step apart at s pixels a frame.
void GridSteps(double s, int& minor, int& major) {
  const int least = int(std::ceil(50 / std::max(s, 1e-9)));
  int step = 1, decade = 1;
  for (;; decade *= 10) {
    if (decade >= least) {
      step = decade;
      break;
    }
    if (2 * decade >= least) {
      step = 2 * decade;
      break;
    }
    if (5 * decade >= least) {
      step = 5 * decade;
      break;
    }
    if (decade > 100000000) break;
  }
  minor = step;
  major = 10 * decade;
}

void DrawGrids(Gredit& editor, ViewCanvas& canvas) {
  const MvRectD c = Flip(editor, editor.canvasRect);
  int minor, major;
  GridSteps(editor.timeScale, minor, major);
  const int f0 = editor.FirstVisibleFrame(), f1 = editor.LastVisibleFrame();
  // Each family of lines is gathered as pairs of ends and drawn at once.
  std::vector<std::array<float, 2>>& ends = editor.vertexBuf;
  const auto drawPairs = [&](float alpha) {
    canvas.SetColor(Color{0, 0, 0, alpha});
    canvas.Lines(ends);
    ends.clear();
  };
  // Curves are drawn from -0.02 to 1.02 of the height, values 0 and 1 a little inside the canvas.
  const auto yOf = [&](double normalised) { return c.bottom - (normalised + 0.02) / 1.04 * (c.bottom - c.top); };
  // The frames' lines span the values 0 to 1 of the curves, the whole height of the tracks.
  const double low = editor.graff ? yOf(0) : c.bottom, high = editor.graff ? yOf(1) : c.top;
  for (const auto& [step, alpha] : {std::pair{minor, 0.15f}, std::pair{major, 0.5f}}) {
    const int start = f0 - ((f0 % step) + step) % step;
    for (int f = start; f <= (f1 / step + 1) * step; f += step) {
      const double x = editor.FrameToX(f);
      if (x < c.left || x > c.right) continue;
      editor.PushVertex(x, high);
      editor.PushVertex(x, low);
    }
    drawPairs(alpha);
  }
  if (!editor.graff) return;
  const double height = std::max(2.0, c.bottom - c.top);
  static constexpr int kDivisions[][2] = {{24, 6}, {20, 5}, {16, 4}, {12, 3}, {10, 5},
                                          {8, 4},  {6, 3},  {4, 2},  {2, 1},  {1, 1}};
  int n = 1, majorStep = 1;
  for (const auto& row : kDivisions) {
    n = row[0];
    majorStep = row[1];
    if (height / n >= 50) break;
  }
  for (const bool major : {false, true}) {
    for (int k = 0; k <= n; k += major ? majorStep : 1) {
      editor.PushVertex(c.left, yOf(double(k) / n));
      editor.PushVertex(c.right, yOf(double(k) / n));
    }
    drawPairs(major ? 0.5f : 0.15f);
  }
}

void DrawCurrentFrame(Gredit& editor, ViewCanvas& canvas, const MvRectD& zone) {
  const double x = Nearest(editor.FrameToX(Focus(editor.scene).CurrentFrame()) - 1);
  canvas.SetColor(PrefColor(UiColor::LifetimesCurrentTime));
  canvas.Fill(MvRectD{x, zone.top, x + 2, zone.bottom});
}

void DrawScrollBar(Gredit& editor, ViewCanvas& canvas, ChannelNode& root) {
  const MvRectD zone = Flip(editor, editor.scrollRect);
  canvas.SetColor(PrefColor(UiColor::GrphEdScrollBkg));
  canvas.Fill(zone);
  const int rows = root.endRow, visible = editor.scrollRect.Height() / kRowHeight;
  if (rows > 0) DrawScrollMarks(editor, root, canvas, zone, rows);
  if (visible >= rows || rows <= 0) return;
  const int first = -editor.yOffset / kRowHeight;
  const double span = zone.bottom - zone.top - 2;
  // The thumb reaches one pixel past its share at the lower end; the hit rectangle, in window coordinates with y
  // upward, runs from that share's end up to the thumb's top row inclusive.
  const double top = zone.top + 1 + span * first / rows, end = zone.top + 1 + span * (first + visible) / rows;
  const double bottom = end + 1;
  editor.thumbRect[0] = editor.scrollRect.left + 1;
  editor.thumbRect[1] = Nearest(editor.clientH - 1 - end);
  editor.thumbRect[2] = editor.scrollRect.right - 1;
  editor.thumbRect[3] = Nearest(editor.clientH - top);
  canvas.SetColor(PrefColor(editor.scrollHover ? UiColor::GrphEdScrollHilt : UiColor::GrphEdScroll));
  const MvRectD thumb{zone.left + 1, top, zone.right - 1, bottom};
  if (!PrefBool(Pref::roundScroll)) return canvas.Fill(thumb);
  // Round end caps, one at each end, or both at the middle of a thumb shorter than it is wide: smoothed points, or
  // where OpenGL cannot draw points that large, the cap sprites in the scroll knob's colours.
  const double w = thumb.right - thumb.left, r = w / 2, cx = (thumb.left + thumb.right) / 2;
  const auto cap = [&](double y) {
    if (editor.lineScale * w > editor.maxPointSize && editor.capIcons)
      editor.capIcons->DrawIcon(canvas, editor.scrollHover ? 1 : 0, {editor.lineScale > 1 ? cx + 0.5 : cx, y},
                                w / editor.capIcons->IconSize().x, w / editor.capIcons->IconSize().y);
    else
      canvas.RoundDot({cx - 0.5, y - 0.5}, w);
  };
  if (thumb.bottom - thumb.top + 1 > 2 * r) {
    canvas.Fill(MvRectD{thumb.left, thumb.top + r, thumb.right, thumb.bottom - r});
    cap(thumb.top + r);
    cap(thumb.bottom - r);
  } else {
    cap((thumb.top + thumb.bottom) / 2);
  }
}

/// Minor and major steps of the time bar's ticks, over `frames` frames in `width` pixels.
void TickSteps(int frames, int width, int& minor, int& major) {
  if (width <= 0 || frames < 1) {
    minor = major = 1;
    return;
  }
  const long w = (50L * frames + width - 1) / width;
  if (w >= 5000000) {
    minor = 1;
    major = frames;
    return;
  }
  const auto lead = [](long x) {
    while (x >= 10) x /= 10;
    return x;
  };
  // The series 2, 5, 10, 20, 50, 100 ...: the first above w.
  long d = 2;
  while (d <= w) d = lead(d) == 2 ? d / 2 * 5 : d * 2;
  major = int(d);
  minor = d == 2 ? 1 : lead(d) == 2 ? int(d / 4) : int(d / 5);
}

/// Bands of the active object's hold regions along the bar's top, over the active shot's frames (with `clip`, only
/// those the canvas shows), at the x that `toX` gives.
template <typename ToX>
void DrawHoldBars(Gredit& editor, ViewCanvas& canvas, const MvRectD& bar, bool clip, ToX toX) {
  MrvI& scene = editor.scene;
  const int object = Focus(scene).ActiveObject(), shot = Focus(scene).ActiveShot();
  if (object < 0 || object >= Db(scene).CountOrZero(OBJECT) || shot < 0 || shot >= Db(scene).CountOrZero(SHOT)) return;
  int first = Db(scene).Get<int>(SHOT, shot, SHOT_START), last = Db(scene).Get<int>(SHOT, shot, SHOT_END);
  if (clip) {
    first = std::max(first, int(std::floor(editor.XToFrame(editor.canvasRect.left))));
    last = std::min(last, int(std::ceil(editor.XToFrame(editor.canvasRect.right))));
  }
  canvas.SetColor(PrefColor(UiColor::LifetimeHoldRgn));
  const int words = Db(scene).CountOrZero(OBJECT, object, OBJ_AXIS_LOCK);
  for (int k = std::max(0, first); k <= std::min(last, words - 1); ++k)
    if (Db(scene).Get<int>(OBJECT, object, OBJ_AXIS_LOCK, k) & SOFTLOCK_HOLD)
      canvas.Fill(MvRectD{toX(k), bar.top, toX(k + 1), bar.top + 4});
}

// Icons of the time bar's sheet, and the bracket's grip of the list's.
constexpr int kIconRulerHandle = 0, kIconScrollerHandle = 1, kIconSliderWidget = 2, kIconScrollerWidget = 3,
              kIconOffCanvas = 5, kIconBracketGrip = 53;
// Icons of the toolbar sheet for the toolbox button, open and folded.
constexpr int kIconToolboxOpen = 31, kIconToolboxFolded = 23;

/// The time scroller: the whole frame range in the bar, with the current frame and a bracket round the visible part.
void DrawTimeScroller(Gredit& editor, ViewCanvas& canvas) {
  MrvI& scene = editor.scene;
  const MvRectD bar = Flip(editor, editor.timeBarRect);
  const double cy = MiddleRow(editor, editor.timeBarRect);
  int first, last;
  GetTimeRange(editor, first, last, false);
  const int count = last - first;
  const auto x = [&](double k) { return ScrollerX(editor, k); };
  canvas.SetColor(Color{0, 0, 0});
  canvas.Line({bar.left, bar.top}, {bar.right, bar.top});
  canvas.Line({bar.left, bar.bottom - 1}, {bar.right, bar.bottom - 1});
  canvas.Line({bar.left, bar.top}, {bar.left, bar.bottom});
  canvas.Line({bar.right - 1, bar.top}, {bar.right - 1, bar.bottom});
  int minor, major;
  TickSteps(count, editor.timeBarRect.Width(), minor, major);
  const int offset = Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < Db(scene).CountOrZero(SHOT)
                         ? Shots(scene).GetFrameUIOffset(Focus(scene).ActiveShot())
                         : 0;
  canvas.SetColor(PrefColor(UiColor::GrphEdTimeScrText));
  // From the major tick at or before the first frame to the one at or after the last; ticks, labels and the handle are
  // drawn wherever they fall, past the bar's ends too (the buttons beside the bar are drawn over them afterwards).
  const int lastMajor = last + major - 1 - (((last + major - 1) % major) + major) % major;
  const int firstMajor = first - ((first % major) + major) % major;
  // Ticks stand on the bar's bottom edge, the labels resting just above it, clear of the hold bands at the top; every
  // tick is drawn before the labels, so that no tick crosses the label of the frame before it.
  for (int k = firstMajor; k <= lastMajor; k += minor) {
    const double at = x(k);
    const bool big = ((k % major) + major) % major == 0;
    canvas.Line({at, big ? bar.top + 1 : bar.bottom - 6}, {at, bar.bottom - 1});
  }
  for (int k = firstMajor; k <= lastMajor; k += major)
    canvas.Text({x(k) + 3, bar.bottom - 2}, std::to_string(k + offset), kAnchorBaseline);
  const int current = Focus(scene).CurrentFrame();
  const double cx = Nearest(x(current));
  canvas.SetColor(PrefColor(UiColor::LifetimesCurrentTime));
  // Clear of the bar's bottom row, where the outline runs.
  canvas.Fill(MvRectD{cx - 1, bar.top, cx + 1, bar.bottom - 1});
  const std::string label = std::to_string(current + offset);
  const MvPoint size = canvas.MeasureText(label);
  // The flag beside the current frame, on the side with more room.
  constexpr double kHalf = 24;
  const bool rightHalf = x(current) > (bar.left + bar.right) / 2;
  const double anchor = rightHalf ? Nearest(x(current) - kHalf) - 4 : Nearest(x(current) + kHalf) + 4;
  if (rightHalf)
    DrawBarIcon(editor.iconsC.get(), canvas, kIconScrollerHandle, {double(Nearest(x(current) - kHalf)), cy}, -1, -1);
  else
    DrawBarIcon(editor.iconsC.get(), canvas, kIconScrollerHandle, {double(Nearest(x(current) + kHalf)), cy}, 1, -1);
  canvas.SetColor(Color{0, 0, 0});
  canvas.Text({anchor - Nearest(size.x / 2), cy + 4}, label, kAnchorBaseline);
  // The bracket round the frames the canvas shows, when it does not show them all.
  const int vs = Nearest(editor.XToFrame(editor.canvasRect.left));
  const int ve = Nearest(editor.XToFrame(editor.canvasRect.right));
  if (ve - vs < count) {
    const double x0 = x(vs), x1 = x(ve + 1) - 1;
    canvas.SetColor(PrefColor(UiColor::GrphEdTimeScroll));
    canvas.Fill(MvRectD{x0, bar.bottom - 4, x1, bar.bottom - 1});
    canvas.Fill(MvRectD{x1 - 3, bar.top + 1, x1, bar.bottom - 1});
    canvas.Fill(MvRectD{x0, bar.top + 1, x1, bar.top + 4});
    canvas.Fill(MvRectD{x0, bar.top + 1, x0 + 3, bar.bottom - 1});
    const double xm = Nearest((x0 + x1) / 2);
    canvas.SetColor(Color{0.125f, 0.125f, 0.125f});
    canvas.Line({xm, bar.top + 5}, {xm, bar.bottom - 5});
    DrawBarIcon(editor.iconsA.get(), canvas, kIconBracketGrip, {xm + 1, bar.top + 4}, 1, -1);
  }
  DrawHoldBars(editor, canvas, bar, false, [&](int k) { return double(Nearest(x(k))); });
}

void DrawTimeBar(Gredit& editor, ViewCanvas& canvas) {
  if (editor.toolbox_mode == 0) return;
  if (!editor.show_time_slider) {
    DrawTimeScroller(editor, canvas);
    return;
  }
  MrvI& scene = editor.scene;
  const MvRectD bar = Flip(editor, editor.timeBarRect);
  const MvRectD c = Flip(editor, editor.canvasRect);
  const double cy = MiddleRow(editor, editor.timeBarRect);
  // The groove, upward from the middle: grey, black where no frame of the range lies, then a cyan and a dark grey
  // line.
  canvas.SetColor(Color{192 / 255.0f, 192 / 255.0f, 192 / 255.0f});
  canvas.Line({bar.left, cy}, {bar.right, cy});
  canvas.Line({bar.left, cy - 1}, {bar.right, cy - 1});
  {
    int first, last;
    GetTimeRange(editor, first, last, false);
    const double start = editor.FrameToX(first), end = editor.FrameToX(last + 1);
    canvas.SetColor(Color{0, 0, 0});
    for (const double y : {cy, cy - 1}) {
      if (start >= bar.left) canvas.Line({bar.left, y}, {start, y});
      if (end >= bar.left && end < bar.right) canvas.Line({end, y}, {bar.right, y});
    }
  }
  canvas.SetColor(Color{0, 192 / 255.0f, 1});
  canvas.Line({bar.left, cy - 2}, {bar.right, cy - 2});
  canvas.SetColor(Color{0.25f, 0.25f, 0.25f});
  canvas.Line({bar.left, cy - 3}, {bar.right, cy - 3});
  const int g = Nearest(editor.XToFrame(editor.canvasRect.left)), f = Nearest(editor.XToFrame(editor.canvasRect.right));
  int minor, major;
  TickSteps(f - g, editor.canvasRect.Width(), minor, major);
  const int offset = Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < Db(scene).CountOrZero(SHOT)
                         ? Shots(scene).GetFrameUIOffset(Focus(scene).ActiveShot())
                         : 0;
  // Only the frames over the canvas are marked; the labels are drawn over the small ticks that follow them.
  const int firstK = g - ((g % minor) + minor) % minor;
  const auto onCanvas = [&](double x) { return x >= c.left && x < c.right; };
  for (int k = firstK; k <= f + major; k += minor) {
    const double x = editor.FrameToX(k);
    if (!onCanvas(x)) continue;
    const bool big = ((k % major) + major) % major == 0;
    canvas.SetColor(PrefColor(big ? UiColor::GrphEdBigTick : UiColor::GrphEdSmlTick));
    // Small ticks hang from the groove, big ones reach the bar's bottom, where their labels rest.
    canvas.Line({x, cy}, {x, big ? bar.bottom - 1 : cy + 6});
  }
  canvas.SetColor(Color{1, 1, 1});
  for (int k = firstK; k <= f + major; k += minor) {
    const double x = editor.FrameToX(k);
    if (onCanvas(x) && ((k % major) + major) % major == 0)
      canvas.Text({x + 3, bar.bottom - 2}, std::to_string(k + offset), kAnchorBaseline);
  }
  const int current = Focus(scene).CurrentFrame();
  const double x = Nearest(editor.FrameToX(current));
  canvas.SetColor(PrefColor(UiColor::LifetimesCurrentTime));
  canvas.Fill(MvRectD{x - 1, bar.top, x + 1, bar.bottom});
  DrawHoldBars(editor, canvas, bar, true, [&](int k) { return editor.FrameToX(k); });
  if (current < g || current > f) {
    // Off the canvas, an arrow at that end of the bar points the way to the current frame.
    if (current < g)
      DrawBarIcon(editor.iconsC.get(), canvas, kIconOffCanvas, {bar.left - 2, cy - 2}, 1, -1);
    else
      DrawBarIcon(editor.iconsC.get(), canvas, kIconOffCanvas, {bar.right + 2, cy - 2}, -1, -1);
  } else {
    const std::string label = std::to_string(current + offset);
    const MvPoint size = canvas.MeasureText(label);
    DrawBarIcon(editor.iconsC.get(), canvas, kIconRulerHandle, {x, cy}, 1, -1);
    canvas.SetColor(Color{0, 0, 0});
    canvas.Text({x - Nearest(size.x / 2) + 1, cy + 5}, label, kAnchorBaseline);
  }
}

/// The toolbars draw from the toolbar sheet, which both painters make; a button that is on shows its mark over its
/// icon. Without a sheet the buttons are labelled cells.
void DrawToolbars(Gredit& editor, ViewCanvas& canvas) {
  UpdateGraphToolbarStates(editor);
  if (editor.toolbox_mode != 2) return;
  // The middle bar first, then the left and the right.
  for (const int bar : {1, 0, 2}) {
    const MvRectD zone = Flip(editor, editor.toolbarRect[bar]);
    const std::vector<GraphButton> buttons = GraphToolbar(editor, bar);
    const GLIconBar& icons = editor.toolbars[bar];
    if (icons.sheet) {
      icons.Draw(canvas);
      for (size_t i = 0; i < icons.buttons.size(); ++i)
        if (icons.buttons[i].on)
          icons.sheet->DrawIcon(canvas, GraphButtonExtraIcon(icons.buttons[i].id),
                                icons.origin + icons.iconOffset + IPoint{int(i) * icons.cell.x, 0});
      continue;
    }
    for (size_t i = 0; i < buttons.size() && i < icons.buttons.size(); ++i) {
      const GLIconButton& button = icons.buttons[i];
      const MvRectD cell{zone.left + 32 * double(i), zone.top, zone.left + 32 * double(i + 1), zone.bottom};
      const bool pressed = button.on || icons.LooksPressed(int(i));
      canvas.SetColor(pressed ? Color{0.55f, 0.6f, 0.75f} : Color{0.32f, 0.32f, 0.32f});
      canvas.Fill(MvRectD{cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1});
      canvas.SetColor(Color{0.1f, 0.1f, 0.1f});
      canvas.Box({cell.left + 1, cell.top + 1}, {cell.right - 2, cell.bottom - 2});
      canvas.SetColor(pressed ? Color{0, 0, 0} : Color{0.9f, 0.9f, 0.9f});
      const char* label = buttons[i].LabelFor(button.overlayIndex);
      canvas.Text({(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2}, label, kAnchorCenter | kAnchorMiddle);
    }
  }
}

/// The time widget's button, which switches the time bar between slider and scroller, and, with the toolbox shown
/// or folded, the toolbox's button.
void DrawZoneButtons(Gredit& editor, ViewCanvas& canvas) {
  const auto centre = [&](const GlRect& zone) {
    const MvRectD r = Flip(editor, zone);
    return MvPoint{double(Nearest((r.left + r.right) / 2)), double(Nearest((r.top + r.bottom) / 2))};
  };
  DrawBarIcon(editor.iconsC.get(), canvas, editor.show_time_slider ? kIconSliderWidget : kIconScrollerWidget,
              centre(editor.timeWidgetRect), 1, -1);
  if (editor.toolbox_mode != 0)
    DrawBarIcon(editor.iconsB.get(), canvas, editor.toolbox_mode == 2 ? kIconToolboxOpen : kIconToolboxFolded,
                centre(editor.toolboxRect), 1, -1);
}

void DrawRubberBand(Gredit& editor, ViewCanvas& canvas, bool fill) {
  if (!editor.showDragRect) return;
  const MvRectD band{double(std::min(editor.pressX, editor.dragX)), double(std::min(editor.pressY, editor.dragY)),
                     double(std::max(editor.pressX, editor.dragX)), double(std::max(editor.pressY, editor.dragY))};
  if (fill) {
    canvas.SetColor(PrefColor(UiColor::GrphEdSelKeyBkgd));
    canvas.Fill(band);
  } else {
    canvas.SetColor(PrefColor(UiColor::GrphEdSelKeyOutl));
    canvas.Box({band.left, band.top}, {band.right, band.bottom});
  }
}

}  // namespace

void DrawBarIcon(const GLIconSheet* sheet, ViewCanvas& canvas, int index, MvPoint at, double scaleX, double scaleY) {
  if (sheet) sheet->DrawIcon(canvas, index, at, scaleX, -scaleY);
}

void DrawEditor(Gredit& editor, ChannelNode& root, ViewCanvas& canvas) {
  const MvRectD c = Flip(editor, editor.canvasRect);
  // One window pixel, lineScale backing pixels.
  editor.lineScale = canvas.Scale();
  canvas.SetLineWidth(1);
  canvas.SetSmooth(false);
  if (editor.color_bkg) DrawCoverage(editor, canvas);
  int first, last;
  GetTimeRange(editor, first, last, false);
  if (std::floor(editor.FrameToX(first)) > editor.canvasRect.left)
    DrawTerminator(editor, canvas, editor.FrameToX(first), -20);
  if (std::ceil(editor.FrameToX(last + 1)) < editor.canvasRect.right)
    DrawTerminator(editor, canvas, editor.FrameToX(last + 1), 20);
  DrawRubberBand(editor, canvas, true);
  editor.worldRect[0] = editor.XToFrame(editor.canvasRect.left);
  editor.worldRect[2] = editor.XToFrame(editor.canvasRect.right);
  DrawGrids(editor, canvas);
  if (editor.graff) {
    DrawCurrentFrame(editor, canvas, c);
    DrawCurves(editor, root, canvas, PrefBool(Pref::aagred));
  } else {
    PaintTrackRows(editor, root, canvas);
    DrawCurrentFrame(editor, canvas, c);
  }
  // Whatever the canvas drew beyond its edges goes under the other zones.
  canvas.SetColor(PrefColor(UiColor::GrphEdBackground));
  canvas.Fill(MvRectD{0, 0, c.left, double(editor.clientH)});
  canvas.Fill(MvRectD{c.right, 0, double(editor.clientW), double(editor.clientH)});
  canvas.Fill(MvRectD{c.left, 0, c.right, c.top});
  canvas.Fill(MvRectD{c.left, c.bottom, c.right, double(editor.clientH)});
  const MvRectD list = Flip(editor, editor.listRect);
  DrawSelectionBars(editor, root, canvas);
  DrawRowIcons(editor, root, canvas);
  DrawKeyUnderlines(editor, root, canvas);
  DrawRowNames(editor, root, canvas);
  DrawColorSwatches(editor, root, canvas);
  DrawNumberZone(editor, root, canvas);
  DrawNumberUnderlines(editor, root, canvas);
  canvas.SetColor(PrefColor(UiColor::GrphEdBackground));
  canvas.Fill(MvRectD{0, list.bottom, c.left, double(editor.clientH)});
  DrawScrollBar(editor, canvas, root);
  DrawTimeBar(editor, canvas);
  DrawZoneButtons(editor, canvas);
  DrawToolbars(editor, canvas);
  DrawRubberBand(editor, canvas, false);
}

std::string FrameStatusText(const Gredit& editor) {
  const MrvI& scene = editor.scene;
  const int object = Focus(scene).ActiveObject(), f = Focus(scene).CurrentFrame();
  if (object < 0 || object >= Db(scene).CountOrZero(OBJECT)) return {};
  const int shot = Objects(scene).GetObjShot(object);
  if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT)) return {};
  const int s = Shots(scene).GetShotStart(shot), e = Shots(scene).GetShotEnd(shot);
  if (f < s || f > e) return {};
  int normal = 0, far = 0;
  for (const int t : Trackers(scene).ObjTrackers(object)) {
    MvPoint p;
    if (!(Trackers(scene).GetTkPos(t, f, p) & 4) || !(Trackers(scene).GetTkPos(t, f == e ? f : f + 1, p) & 4)) continue;
    ++(Trackers(scene).IsTkFar(t) ? far : normal);
  }
  return StringPrintf("Frame %d:  %d normal, %d far, ongoing trackers", f + Shots(scene).GetFrameUIOffset(shot), normal,
                      far);
}

void ShowFrameStatus(const Gredit& editor) { ShowStatus(FrameStatusText(editor)); }
