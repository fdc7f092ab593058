// What the curves of graphs mode and the rows of tracks mode draw, hit and collect, over small trees of stand-in
// channels.
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core/prefs/prefs.h"
#include "support/scene/test_scene.h"
#include "ui/gl/view_canvas.h"
#include "ui/graph/channel_node.h"
#include "ui/graph/graph_curves.h"
#include "ui/graph/gredit.h"
#include "ui/graph/gredit_list_paint.h"
#include "ui/graph/gredit_window.h"
#include "ui/graph/key_sets.h"
#include "ui/graph/track_rows.h"

namespace {

/// A channel with flat curves: each sub-channel holds one value over frames 0 to 59, with keys where asked.
class StandInChannel final : public ChannelNode {
 public:
  StandInChannel(Gredit& owner, uint32_t flags) : ChannelNode(owner), flags_(flags) {}

  std::string GetName() const override { return "stand-in"; }
  uint32_t GetFlags() const override { return flags_; }
  bool IsExposed(int) const override { return exposed; }
  void SetExposed(int, bool on) override { exposed = on; }
  int ChildCount() const override { return int(kids.size()); }
  int SubCount() const override { return int(values.size()); }
  bool IsSubListed(int sub) const override { return sub < listed; }
  CurveSet GetCurves(int first, int last) override {
    CurveSet curves;
    for (int sub = 0; sub < SubCount(); ++sub) {
      if (std::ranges::count(withoutCurve, sub)) continue;
      Curve& curve = curves.emplace_back();
      curve.sub = sub;
      curve.color = colors[sub];
      curve.Reset(std::max(first, 0), std::min(last, 59));
      for (int f = curve.firstFrame; f <= curve.LastFrame(); ++f)
        curve.Set(f, values[sub] + (f == glitchFrame ? 1 : 0), std::ranges::count(keys[sub], f) ? kKey : kValue);
    }
    return curves;
  }
  void SetValue(int sub, int frame, double value) override { writes.push_back({sub, frame, value}); }
  void GetFrameRange(int& first, int& last) override { first = 0, last = 59; }
  int GetRowState() const override { return rowState; }
  bool IsSelected() const override { return selected; }
  bool IsToggleSub(int sub) const override { return toggles.contains(sub); }
  /// A toggle holds the state of its last key at or before the frame; off before its first key.
  bool IsOnAt(int sub, int frame) const override {
    const auto it = toggles.find(sub);
    if (it == toggles.end()) return false;
    const auto at = it->second.upper_bound(frame);
    return at != it->second.begin() && std::prev(at)->second;
  }

  StandInChannel& AddChild(uint32_t childFlags) {
    kids.push_back(std::make_unique<StandInChannel>(owner, childFlags));
    return *kids.back();
  }
  void AddSub(double value, uint32_t color, std::vector<int> keyFrames = {}) {
    values.push_back(value);
    colors.push_back(color);
    keys.push_back(std::move(keyFrames));
  }

  bool exposed = true, selected = false;
  int listed = 99;
  int glitchFrame = -1;           ///< one frame off its neighbours by 1
  std::vector<int> withoutCurve;  ///< sub-channels that give no curve
  struct Write {
    int sub, frame;
    double value;
    bool operator==(const Write&) const = default;
  };
  std::vector<Write> writes;
  std::vector<double> values;
  std::vector<uint32_t> colors;
  std::vector<std::vector<int>> keys;
  int rowState = 0;
  std::map<int, std::map<int, bool>> toggles;  ///< per toggle sub-channel: key frame -> on

 protected:
  std::unique_ptr<ChannelNode> MakeChild(int i) override { return std::move(kids[i]); }

 private:
  uint32_t flags_;
  std::vector<std::unique_ptr<StandInChannel>> kids;
};

/// Keeps every triangle and line that reaches the back end, with its colour.
class ShapeRecorder final : public ViewCanvas {
 public:
  ShapeRecorder() : ViewCanvas({900, 600}, 1) {}
  MvPoint MeasureText(std::string_view, int) const override { return {}; }

  struct Shape {
    std::vector<MvPoint> points;
    Color color;
  };
  std::vector<Shape> triangles, lines;
  struct Point {
    MvPoint center;
    double size;
    Color color;
    bool blended;
  };
  std::vector<Point> points;  ///< the smoothed points, in the order drawn
  /// Where each picture and text went; a text's point is its top left.
  std::vector<MvRectD> pictures;
  struct Label {
    IPoint at;
    std::string text;
    Color color;
  };
  std::vector<Label> labels;

  bool AnyTriangleAt(double y, const Color& color) const {
    return std::ranges::any_of(triangles, [&](const Shape& t) {
      const auto [low, high] = std::ranges::minmax(t.points, {}, &MvPoint::y);
      return t.color == color && low.y < y && high.y > y;
    });
  }

 protected:
  void DrawBatch(Batch batch, std::span<const MvPoint> points, std::span<const Color> colors) override {
    const size_t n = batch == Batch::Lines ? 2 : 3;
    for (size_t i = 0; i + n <= points.size(); i += n)
      (batch == Batch::Lines ? lines : triangles).push_back({{points.begin() + i, points.begin() + i + n}, colors[i]});
  }
  void DrawPicture(const PixelView&, const MvRectD& target, bool, float) override { pictures.push_back(target); }
  bool DrawSmoothPoint(const MvPoint& center, double size, const Color& color) override {
    points.push_back({center, size, color, Blending()});
    return true;
  }
  void DrawString(IPoint at, std::string_view text, int) override {
    labels.push_back({at, std::string(text), GetColor()});
  }
};

class ChannelDrawingTest : public SceneTest {
 protected:
  ChannelDrawingTest() : editor(scene, 1) {
    SetShotLength(0, 60);
    editor.Layout(900, 600);
    ResetTimeZoom(editor, false);
  }
  /// Numbers the rows as the editor does: a node's row, its sub-channels' rows when open, then its children's.
  int Number(ChannelNode& node, int row = 0) {
    node.serial = row + 1;
    node.firstRow = row++;
    if (node.IsExposed(editor.viewIndex)) {
      for (int s = 0; s < node.SubCount(); ++s)
        if (editor.graff ? node.IsSubListed(s) : node.HasSubTrack(s)) ++row;
      for (int i = 0; i < node.ChildCount(); ++i) row = Number(*node.Child(i), row);
    }
    return node.endRow = row;
  }

  Gredit editor;
};

// A curve that the list leaves out is still drawn, hit and collected while its drawn switch is on.
TEST_F(ChannelDrawingTest, ACurveTheListLeavesOutShowsByItsDrawnSwitch) {
  editor.graff = 1;
  StandInChannel root(editor, kChanContainer | kChanAlwaysShown);
  StandInChannel& node = root.AddChild(kChanAlwaysShown);
  constexpr uint32_t kListedColor = 0x0000FF, kUnlistedColor = 0x00FF00;
  node.AddSub(0.2, kListedColor, {10});
  node.AddSub(0.7, kUnlistedColor, {20});
  node.listed = 1;
  Number(root);

  ShapeRecorder canvas;
  DrawCurves(editor, root, canvas, false);
  canvas.Flush();
  EXPECT_TRUE(
      std::ranges::any_of(canvas.lines, [&](const auto& l) { return l.color == Color::FromPacked(kUnlistedColor); }));

  const int x = int(std::lround(editor.FrameToX(25.5)));
  const int y = int(std::lround(ValueToY(editor, node, 1, 0.7)));
  const std::vector<CurveHit> hits = HitCurves(editor, x, y, root, 0, 59);
  ASSERT_FALSE(hits.empty());
  EXPECT_TRUE(std::ranges::all_of(hits, [](const CurveHit& hit) { return hit.sub == 1; }));
  EXPECT_TRUE(std::ranges::any_of(hits, [](const CurveHit& hit) { return hit.frame == 25; }));

  const double rect[4] = {editor.FrameToX(19.5), y - 3.0, editor.FrameToX(20.5), y + 3.0};
  ChannelKeysList keys;
  CollectKeysInRect(editor, rect, root, 0, 59, keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].ref.sub, 1);
  EXPECT_EQ(keys[0].frames, std::vector<int>{20});
}

// Keys are round smoothed points, blended even among plain curves, in frame order: selected ones larger and in the
// selected-keys colour, or in the curve's own colour while that preference is black.
TEST_F(ChannelDrawingTest, KeysAreBlendedRoundDotsSizedAndColouredByTheirSelection) {
  editor.graff = 1;
  StandInChannel root(editor, kChanContainer | kChanAlwaysShown);
  StandInChannel& node = root.AddChild(kChanAlwaysShown);
  constexpr uint32_t kCurveColor = 0x20A040, kSelectedColor = 0x0000C8;
  node.AddSub(0.5, kCurveColor, {10, 11, 12});
  const int selected[] = {11};
  node.SetSelectedKeys(0, selected);
  Number(root);
  const uint32_t before = PrefColor(UiColor::GrphEdSelectedKeys);
  for (const uint32_t preference : {kSelectedColor, 0u}) {
    SCOPED_TRACE(preference);
    SetPrefColor(UiColor::GrphEdSelectedKeys, preference);
    ShapeRecorder canvas;
    canvas.SetBlending(false);
    DrawCurves(editor, root, canvas, false);
    canvas.Flush();
    EXPECT_FALSE(canvas.Blending());        // given back as it was
    EXPECT_TRUE(canvas.triangles.empty());  // no square marks
    const Color curve = Color::FromPacked(kCurveColor);
    const Color chosen = preference ? Color::FromPacked(kSelectedColor) : curve;
    ASSERT_EQ(canvas.points.size(), 3u);
    const double sizes[] = {4.5, 6, 4.5};
    const Color colors[] = {curve, chosen, curve};
    const double y = ValueToY(editor, node, 0, 0.5);
    for (int k = 0; k < 3; ++k) {
      const ShapeRecorder::Point& p = canvas.points[k];
      // The back end counts from the window's corner, half a pixel off the canvas's pixel centres.
      EXPECT_NEAR(p.center.x, editor.FrameToX(10 + k) + 0.5, 1e-9) << k;
      EXPECT_NEAR(p.center.y, editor.clientH - 1 - y + 0.5, 1e-9) << k;
      EXPECT_DOUBLE_EQ(p.size, sizes[k]) << k;
      EXPECT_EQ(p.color, colors[k]) << k;
      EXPECT_TRUE(p.blended) << k;
    }
  }
  SetPrefColor(UiColor::GrphEdSelectedKeys, before);
}

// An open container shows on its own row the keys that its children hand up, as any other node does.
TEST_F(ChannelDrawingTest, AnOpenContainersRowShowsTheKeysItsChildrenHandUp) {
  editor.graff = 0;
  editor.squish = 0;
  StandInChannel root(editor, kChanContainer);
  StandInChannel& folder = root.AddChild(kChanContainer);
  StandInChannel& item = folder.AddChild(kChanIncludedState);
  item.AddSub(1, 0xFFFFFF, {20});
  item.exposed = false;
  Number(root);
  ASSERT_EQ(folder.firstRow, 1);

  ShapeRecorder canvas;
  PaintTrackRows(editor, root, canvas);
  canvas.Flush();
  const double canvasTop = editor.clientH - editor.canvasRect.top;
  const auto glyphRow = [&](int row) { return canvasTop + editor.yOffset + row * kRowHeight + 9; };
  const Color plain{0.95f, 0.95f, 0.95f};
  EXPECT_TRUE(canvas.AnyTriangleAt(glyphRow(item.firstRow), plain));
  EXPECT_TRUE(canvas.AnyTriangleAt(glyphRow(folder.firstRow), plain));
  // The folder counts in no composite above it, so the root's row stays empty.
  EXPECT_FALSE(canvas.AnyTriangleAt(glyphRow(root.firstRow), plain));
}

// A toggle shows one band per "on" key, running to the next "off" key (or the last shown frame), each with its own
// rim; a row that runs backwards reads its keys from the last, from the frame after the earlier "off" key to the frame
// after the "on" key.
TEST_F(ChannelDrawingTest, AToggleDrawsOneOutlinedBandPerOnKey) {
  editor.graff = 0;
  editor.squish = 0;
  const auto x = [&](double frame) { return double(std::lround(editor.FrameToX(frame))); };
  struct Case {
    int rowState;
    std::map<int, bool> keys;
    std::vector<std::pair<double, double>> spans;  ///< left and right of each band, in frames of x()
  };
  constexpr double kFirst = -1001, kLast = -1002;  // firstShown + 1 and lastShown stand for the ends
  const Case cases[] = {
      {0, {{10, true}, {20, true}, {30, false}}, {{10, 30}, {20, 30}}},
      {0, {{10, true}, {30, false}, {40, true}}, {{10, 30}, {40, kLast}}},
      // Backwards, the last shown frame is a key too, and on here.
      {-1, {{10, false}, {20, true}, {30, true}}, {{11, 21}, {11, 31}, {11, kLast}}},
      {-1, {{20, true}, {30, false}}, {{kFirst, 21}}},
  };
  for (const Case& c : cases) {
    StandInChannel root(editor, kChanContainer);
    StandInChannel& tracker = root.AddChild(0);
    std::vector<int> frames;
    for (const auto& [f, on] : c.keys) frames.push_back(f);
    tracker.AddSub(1, 0xFFFFFF, frames);
    tracker.toggles[0] = c.keys;
    tracker.rowState = c.rowState;
    Number(root);
    ShapeRecorder canvas;
    PaintTrackRows(editor, root, canvas);
    canvas.Flush();
    const TrackLayout layout = MakeTrackLayout(editor, root, true);
    // The rims of the sub-channel's row: the top edge of each outline, from its left to its right.
    const double barTop = layout.canvasTop + layout.origin + (tracker.firstRow + 1) * layout.h + layout.barTop;
    std::vector<std::pair<double, double>> rims;
    for (const auto& line : canvas.lines)
      if (line.color == layout.rimColor && line.points[0].y == line.points[1].y &&
          std::abs(line.points[0].y - barTop) <= 1)
        rims.push_back(std::minmax(line.points[0].x, line.points[1].x));
    std::ranges::sort(rims);
    std::vector<std::pair<double, double>> expected;
    const auto frame = [&](double f) {
      return f == kFirst ? layout.firstShown + 1.0 : f == kLast ? layout.lastShown + (c.rowState < 0 ? 1.0 : 0.0) : f;
    };
    for (const auto& [left, right] : c.spans) expected.push_back({x(frame(left)), x(frame(right))});
    std::ranges::sort(expected);
    ASSERT_EQ(rims.size(), expected.size()) << "row state " << c.rowState << ", first key " << c.keys.begin()->first;
    for (size_t i = 0; i < rims.size(); ++i) {
      EXPECT_NEAR(rims[i].first, expected[i].first, 1);
      EXPECT_NEAR(rims[i].second, expected[i].second, 1);
    }
  }
}

// The shared vertex buffer grows 4096 pairs at a time and keeps its room when emptied; a line list draws a line
// between each two of its points, a lone last point drawing nothing.
TEST_F(ChannelDrawingTest, TheVertexBufferGrowsInStepsAndALineListDrawsEachPair) {
  for (int i = 0; i < 4097; ++i) editor.PushVertex(i, 2 * i);
  EXPECT_EQ(editor.vertexBuf.capacity(), 8192u);
  EXPECT_EQ(editor.vertexBuf[4096], (std::array<float, 2>{4096, 8192}));
  editor.vertexBuf.clear();
  EXPECT_EQ(editor.vertexBuf.capacity(), 8192u);

  ShapeRecorder canvas;
  const std::array<float, 2> ends[] = {{10.5f, 20.5f}, {10.5f, 80.5f}, {30.5f, 20.5f}, {30.5f, 80.5f}, {50, 50}};
  canvas.Lines(ends);
  canvas.Flush();
  ASSERT_EQ(canvas.lines.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto [low, high] = std::minmax(canvas.lines[i].points[0].y, canvas.lines[i].points[1].y);
    // The back end counts from the window's corner, half a pixel off; each end is carried half a pixel on to cover
    // its end pixel.
    EXPECT_EQ(canvas.lines[i].points[0].x, ends[2 * i][0] + 0.5);
    EXPECT_EQ(low, 20.5);
    EXPECT_EQ(high, 81.5);
  }
}

// A hit on a channel that has no curve to mend is passed by; the hits after it are still mended.
TEST_F(ChannelDrawingTest, DeglitchingPassesByAHitWithoutACurve) {
  StandInChannel root(editor, kChanContainer | kChanAlwaysShown);
  StandInChannel& bare = root.AddChild(kChanAlwaysShown);
  bare.AddSub(0.5, 0xFF);
  bare.withoutCurve = {0};
  StandInChannel& glitched = root.AddChild(kChanAlwaysShown);
  glitched.AddSub(0.5, 0xFF00);
  glitched.glitchFrame = 12;
  Number(root);
  CurveHit first, second;
  first.node = &bare, first.serial = bare.serial, first.sub = 0, first.frame = 12;
  second.node = &glitched, second.serial = glitched.serial, second.sub = 0, second.frame = 12;
  DeglitchAtHits(editor, {first, second});
  EXPECT_TRUE(bare.writes.empty());
  EXPECT_EQ(glitched.writes, (std::vector<StandInChannel::Write>{{0, 12, 0.5}}));
}

}  // namespace

// A node that answers selected is shown selected whether or not it can be picked in the list (a tracker of another
// object under a phase): its row gets the bar, its name the selected colour, and the scroll bar its mark.
TEST_F(ChannelDrawingTest, ASelectedNodeIsDrawnSelectedWithOrWithoutTheSelectableFlag) {
  editor.graff = 1;
  for (const uint32_t flags : {kChanSelectable, 0u}) {
    SCOPED_TRACE(flags);
    StandInChannel root(editor, kChanContainer | kChanAlwaysShown);
    StandInChannel& picked = root.AddChild(flags);
    StandInChannel& other = root.AddChild(flags);
    picked.selected = true;
    picked.exposed = other.exposed = false;
    const int rows = Number(root);
    ASSERT_EQ(rows, 3);

    ShapeRecorder canvas;
    DrawSelectionBars(editor, root, canvas);
    DrawRowNames(editor, root, canvas);
    const MvRectD scroll{800, 100, 810, 400};
    DrawScrollMarks(editor, root, canvas, scroll, rows);
    canvas.Flush();
    const double listTop = editor.clientH - editor.listRect.top;
    const auto middle = [&](int row) { return listTop + editor.yOffset + row * kRowHeight + kRowHeight / 2.0; };
    const Color bar = Color::FromPacked(PrefColor(UiColor::GrphEdHierNameHighl));
    EXPECT_TRUE(canvas.AnyTriangleAt(middle(picked.firstRow), bar));
    EXPECT_FALSE(canvas.AnyTriangleAt(middle(other.firstRow), bar));
    // Row 1 of 3 over the 298 pixels between the bar's ends: from 100 + 1 + 298 / 3 down to 100 + 1 + 2 * 298 / 3.
    const Color mark = Color::FromPacked(PrefColor(UiColor::GrphEdScrolSelct));
    EXPECT_TRUE(canvas.AnyTriangleAt(101 + 298 * 1.5 / 3, mark));
    EXPECT_FALSE(canvas.AnyTriangleAt(101 + 298 * 2.5 / 3, mark));

    const Color selectedName = Color::FromPacked(PrefColor(UiColor::GrphEdHierSelName));
    const Color plainName = Color::FromPacked(PrefColor(UiColor::GrphEdHierUnselName));
    ASSERT_EQ(canvas.labels.size(), 3u);
    for (const auto& label : canvas.labels) {
      const bool onPicked = std::abs(label.at.y - (middle(picked.firstRow) - kRowHeight / 2.0)) < kRowHeight / 2.0;
      EXPECT_EQ(label.color, onPicked ? selectedName : plainName) << label.at.y;
    }
  }
}

// Made without OpenGL, the list's sheet still gives the rows their icons, one 16-pixel column after another from the
// row's x: the arrow of a node with a child (collapsed), then the eye and the padlock, the swatch's column left out.
TEST_F(ChannelDrawingTest, TheRowIconsComeFromTheListSheetWithoutOpenGL) {
  editor.graff = 1;
  // As at start-up, the editor's key names are known before its toolbars take them into their tips.
  RegisterGraphKeyActions();
  editor.MakeIconSheets();
  ASSERT_TRUE(editor.iconsA);
  StandInChannel root(editor, kChanContainer | kChanAlwaysShown | kChanVisible | kChanColor | kChanLock);
  root.AddChild(0);
  root.exposed = false;
  Number(root);

  ShapeRecorder canvas;
  DrawRowIcons(editor, root, canvas);
  canvas.Flush();
  const double x0 = editor.xOffset + editor.listRect.left;
  std::vector<double> centres;
  for (const MvRectD& p : canvas.pictures) centres.push_back((p.left + p.right) / 2);
  ASSERT_EQ(centres.size(), 3u);
  const double expected[] = {x0 + 8, x0 + 24, x0 + 56};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(centres[i], expected[i], 0.51) << i;
}
