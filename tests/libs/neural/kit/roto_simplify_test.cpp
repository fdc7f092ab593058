// The roto chain's simplify block and the rasters its union mode judges by: fewer control points and keyframes while
// outlines stay within their tolerances, locked keys kept, and points hidden under another object removed in union
// mode.
#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/roto_host.h"
#include "neural/kit/log.h"
#include "neural/kit/roto/dense_track.h"
#include "neural/kit/roto/row_spans.h"
#include "neural/kit/roto/simplify.h"
#include "neural/kit/roto/spline.h"
#include "neural/kit/roto/union_reduce.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace RotoPipeline;
using nlohmann::json;
using roto_test::nearest;

// Checks the simplify code from the bottom up: first the row rasters, then the two control-point
// reductions on plain circles, and last the whole block run through a host. RowSpans keep x
// intervals for rows half a pixel high, and union mode decides with them which points are hidden.
// The block tests turn tracks into JSON, render, and read both the resulting document and the log.
// Fitted outlines are judged by distances between sampled splines, so their limits leave room for
// the sample spacing.
std::vector<float> rowValues(const RowSpans& spans, int32_t r) {
  const auto [begin, end] = spans.row(r);
  return {begin, end};
}

/// A circle of `count` control points of radius `radius` in object space (placed by a unit transform).
std::vector<Vec2> circle(int count, double radius) {
  // The first point lies at (radius, 0) and is not repeated at the end, since the splines close by
  // themselves; a duplicate would pull the curve towards it.
  std::vector<Vec2> points;
  for (int i = 0; i < count; ++i)
    points.push_back({static_cast<float>(radius * std::cos(2 * M_PI * i / count)),
                      static_cast<float>(radius * std::sin(2 * M_PI * i / count))});
  return points;
}

/// An object keyed on every frame 0 ... frames - 1: its centre moves 2 px a frame from `start`.
ShapeTrack movingTrack(const std::string& name, Vec2 start, const std::vector<Vec2>& shape, int frames) {
  // The motion is linear and the shape constant, so keys between the ends carry no information and
  // may go unless they are locked. All channels must grow together, as densifying refuses a motion
  // channel shorter than mFrame.
  ShapeTrack track;
  track.name = name;
  for (int f = 0; f < frames; ++f) {
    track.mFrame.push_back(static_cast<float>(f));
    track.mCenterX.push_back(start.x + 2.0f * f);
    track.mCenterY.push_back(start.y);
    track.mAngle.push_back(0);
    track.mScaleAlong.push_back(1);
    track.mScalePerp.push_back(1);
    track.mLocked.push_back(0);
    track.sFrame.push_back(static_cast<float>(f));
    track.sCtrlPts.push_back(shape);
    track.sLocked.push_back(0);
  }
  track.canonicalCtrlPts = shape;
  return track;
}

// The larger of the distances from a to b and from b to a. One direction alone would miss a curve
// that covers only a part of the other. With 600 samples on a circle of radius 40 the points are
// about 0.4 px apart, which adds a little to the result.
double outlineDistance(const std::vector<Vec2>& a, const std::vector<Vec2>& b) {
  const auto ea = evalClosedBSpline(a, 600), eb = evalClosedBSpline(b, 600);
  double worst = 0;
  for (const auto& p : ea) worst = std::max(worst, nearest(eb, p));
  for (const auto& p : eb) worst = std::max(worst, nearest(ea, p));
  return worst;
}

TEST(RotoRowSpans, RastersFollowTheirRules) {
  const RowSpans square = polygonRowSpans({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  EXPECT_EQ(square.y0, 0);
  // Two rows for each pixel of height: 10 px make 20 rows.
  ASSERT_EQ(square.rows(), 20);
  for (int r = 0; r < 20; ++r) EXPECT_EQ(rowValues(square, r), (std::vector<float>{0, 10})) << r;
  // A row past the last one reads as empty, so callers need no range check at that end.
  EXPECT_TRUE(rowValues(square, 20).empty());

  std::vector<Crossing> crossings;
  // The upright edge from y = 1 to y = 2 crosses rows 2 and 3, both at x = 3. The level edge after
  // it crosses no row and adds nothing.
  edgeRowCrossings({3, 1}, {3, 2}, crossings);
  edgeRowCrossings({0, 5}, {9, 5}, crossings);
  EXPECT_EQ(crossings, (std::vector<Crossing>{{2, 3.0f}, {3, 3.0f}}));

  // The first pair is out of order and 0.0005 apart, so it has to be sorted and then joined across
  // the gap. A gap of 0.002 is kept.
  IntervalRow close = {{5.0005f, 8}, {0, 5}}, apart = {{0, 5}, {5.002f, 8}};
  sortAndMerge(close);
  sortAndMerge(apart);
  EXPECT_EQ(close, (IntervalRow{{0, 8}}));
  EXPECT_EQ(apart.size(), 2u);

  EXPECT_EQ(unionRowSpans({}).rows(), 0);
  // The union covers rows 0 to 4, from the first row of one to the last of the other, and the rows
  // between them exist but are empty.
  const RowSpans low = rowSpansFromIvalRows(0, {{{0, 1}}}), high = rowSpansFromIvalRows(4, {{{2, 3}}});
  const RowSpans both = unionRowSpans({&low, &high});
  EXPECT_EQ(both.rows(), 5);
  EXPECT_TRUE(rowValues(both, 2).empty());

  // A ring fills its hole; a notch open to the last row stays open.
  std::vector<IntervalRow> ring(5, IntervalRow{{0, 5}, {15, 20}});
  ring.front() = ring.back() = IntervalRow{{0, 20}};
  const RowSpans filled = fillInteriorGaps(rowSpansFromIvalRows(0, ring));
  EXPECT_EQ(rowValues(filled, 2), (std::vector<float>{0, 20}));
  // Once the last row has the gap too, the hole reaches the outside through it and must not be
  // filled.
  ring.back() = ring[1];
  EXPECT_EQ(rowValues(fillInteriorGaps(rowSpansFromIvalRows(0, ring)), 2), (std::vector<float>{0, 5, 15, 20}));

  const RowSpans block = rowSpansFromIvalRows(0, std::vector<IntervalRow>(40, IntervalRow{{0, 20}}));
  // Eroding by 1 px takes two rows off the top and bottom but 1 px off each side, because rows are
  // half pixels.
  const RowSpans eroded = erodeRowSpans(block, 1);
  for (int r : {0, 1, 38, 39}) EXPECT_TRUE(rowValues(eroded, r).empty()) << r;
  EXPECT_EQ(rowValues(eroded, 2), (std::vector<float>{1, 19}));
  EXPECT_EQ(rowValues(eroded, 37), (std::vector<float>{1, 19}));
  EXPECT_EQ(erodeRowSpans(square, 0).xs, square.xs);
  RowSpans inner, outer;
  // The outer band grows by the same measure: two rows above and two below turn 40 rows into 44
  // and start them at -2.
  unionBands(block, 1, inner, outer);
  EXPECT_EQ(outer.y0, -2);
  EXPECT_EQ(outer.rows(), 44);
  EXPECT_EQ(rowValues(outer, 20), (std::vector<float>{-1, 21}));
  EXPECT_EQ(rowValues(inner, 20), (std::vector<float>{1, 19}));

  std::vector<Vec2> polygon;
  screenPolygon(circle(7, 10), {}, polygon);
  // The polygon has 12 points for each control point: 7 * 12 = 84.
  EXPECT_EQ(polygon.size(), 84u);
}

TEST(RotoSimplify, ControlPointsGoWhileTheOutlineStaysWithinTheTolerance) {
  const std::vector<Vec2> original = circle(96, 40);
  std::vector<std::vector<Vec2>> polys(3, original);
  const std::vector<ObjectTransform> transforms(3);
  // All three frames lose the same points, so that a point keeps its index over time. The count
  // returned is that of one frame, not the sum over them.
  const int32_t removed = reduceCtrlPts(polys, transforms, 0.5f, 3);
  EXPECT_GT(removed, 40);
  EXPECT_EQ(static_cast<int32_t>(polys[0].size()), 96 - removed);
  const double moved = outlineDistance(original, polys[2]);
  EXPECT_LT(moved, 1.0);
  RecordProperty("removed_of_96", removed);
  RecordProperty("moved_px", std::to_string(moved));

  // A tolerance of 1000 px on a radius of 40 never stops the removal, so only the floor does. Five
  // points go down to 4 although the minimum asked for is 3, while a minimum of 12 is kept as
  // given.
  struct Case {
    int points, minPts, left;
  } cases[] = {{4, 3, 4}, {5, 3, 4}, {12, 12, 12}};
  for (const auto& c : cases) {
    std::vector<std::vector<Vec2>> few(1, circle(c.points, 40));
    reduceCtrlPts(few, {ObjectTransform{}}, 1000.0f, c.minPts);
    EXPECT_EQ(static_cast<int>(few[0].size()), c.left) << c.points;
  }
}

TEST(RotoSimplify, PointsUnderAnotherObjectGoInUnionMode) {
  // A small disc whose right half lies inside a large one.
  DenseTrack small, large;
  small.numFrames = large.numFrames = 1;
  small.ctrlPts = {circle(36, 20)};
  large.ctrlPts = {circle(36, 40)};
  // The small disc spans x from 40 to 80 and the large one begins at 60.
  small.transforms = {ObjectTransform{{60, 60}, 0, 1, 1}};
  large.transforms = {ObjectTransform{{100, 60}, 0, 1, 1}};
  std::vector<UnionReduceObject> objects(2);
  objects[0].track = &small;
  objects[1].track = &large;
  ASSERT_TRUE(reduceCtrlPtsUnion(objects, 0.5f, 0.0f, 3, nullptr));
  EXPECT_GT(objects[0].removedViaUnion, 0);

  std::vector<std::vector<Vec2>> alone = {circle(36, 20)};
  // The same disc reduced without the other gives the count to beat; union mode must end with
  // fewer points.
  reduceCtrlPts(alone, small.transforms, 0.5f, 3);
  EXPECT_LT(small.ctrlPts[0].size(), alone[0].size());
  // The small disc's left side, which nothing covers, keeps its outline.
  const auto before = evalClosedBSpline(circle(36, 20), 720);
  const auto after = evalClosedBSpline(small.ctrlPts[0], 720);
  // Only samples left of x = -10 in object space are judged. The large disc starts at 0 there, so
  // this stays clear of the stretch where the outline may change.
  double worstUncovered = 0;
  for (const auto& p : before)
    if (p.x < -10) worstUncovered = std::max(worstUncovered, nearest(after, p));
  EXPECT_LT(worstUncovered, 0.7);

  bool asked = false;
  std::vector<UnionReduceObject> again(1);
  again[0].track = &large;
  // The callback notes that it was called and returns true, which stops the reduction; a stopped
  // run returns false.
  EXPECT_FALSE(reduceCtrlPtsUnion(again, 0.5f, 0.0f, 3, [&asked] { return asked = true; }));
  EXPECT_TRUE(asked);
}

class RotoSimplifyBlock : public ::testing::Test {
 protected:
  RotoSimplifyBlock() : model(roto_test::shippedModel()), context(nullptr, nullptr) {
    host.width = 320;
    host.height = 200;
    host.startFrame = 0;
    host.endFrame = 9;
    logging.emplace(&host.logger);
  }
  json render(const std::vector<ShapeTrack>& tracks, const std::string& params) {
    RotoDoc doc;
    doc.width = host.width;
    doc.height = host.height;
    doc.tracks = tracks;
    host.inputShapes = docToJson(doc).dump();
    host.paramsJson = params;
    // An emptied cache makes the chain run again, so the log lines looked for come from a real
    // run.
    host.cache.clear();
    context.render(host, &request, false, model, ML::Plugin::ROTOSCOPING);
    return json::parse(host.output(0));
  }

  roto_test::RotoHost host;
  // Declared after `host`, so it is destroyed before the logger it was given.
  std::optional<kit_fixture::KitLogging> logging;
  test_host::Request request;
  ModelInfo model;
  RotoContext context;
};

TEST_F(RotoSimplifyBlock, KeyframesOfSteadyMotionReduceToTheEndsAndLockedKeysStay) {
  // The keys run to frame 11 but the host's range ends at 9, so the last key expected is at 9 and
  // the two beyond must go.
  ShapeTrack track = movingTrack("disc", {80, 100}, circle(64, 30), 12);
  // The locks sit on different frames for motion and shape: 5 must survive only in the one list
  // and 6 only in the other.
  track.mLocked[5] = 1;
  track.sLocked[6] = 1;
  const json result = render({track}, R"({"block": {"name": "simplify"}})");
  const auto parsed = parseTrack(result.at("subjects").at(0).at("bones").at(0));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->mFrame, (std::vector<float>{0, 5, 9}));
  EXPECT_EQ(parsed->sFrame, (std::vector<float>{0, 6, 9}));
  EXPECT_EQ(parsed->mLocked, (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_LT(parsed->sCtrlPts[0].size(), 64u);
  EXPECT_GE(parsed->sCtrlPts[0].size(), 8u);
  EXPECT_EQ(parsed->canonicalCtrlPts, parsed->sCtrlPts[0]);
  EXPECT_TRUE(host.logger.contains("roto/simplify[disc]: 64 -> "));
  EXPECT_FALSE(host.logger.contains("only via union"));

  // Union mode reports what only the union allowed, for every object.
  ShapeTrack other = movingTrack("cover", {110, 100}, circle(64, 40), 12);
  render({track, other}, R"({"block": {"name": "simplify", "ctrlPtUnion": 1}})");
  EXPECT_TRUE(host.logger.contains("roto/simplify[cover]: 64 -> "));
  EXPECT_TRUE(host.logger.contains(" only via union), "));

  // An object whose keys all lie before the range is refused by name.
  ShapeTrack early = track;
  // Only the motion keys move, to -20 ... -9. The shape keys stay in range and do not save the
  // object.
  for (auto& frame : early.mFrame) frame -= 20;
  try {
    render({early}, R"({"block": {"name": "simplify"}})");
    ADD_FAILURE() << "accepted";
  } catch (const ML::Exception& error) {
    EXPECT_NE(error.message().find("roto/simplify: object 'disc' has no keyframes in [0, 9]"), std::string::npos);
  }
}

}  // namespace
