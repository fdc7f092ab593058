// The roto shapes document: what the reader keeps, rounds, converts and drops, what the writer gives back, and the
// words of its refusals.
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/roto/dense_track.h"
#include "neural/kit/roto/shape_ops.h"
#include "neural/kit/roto/shapes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace {

using namespace RotoPipeline;
using nlohmann::json;

// Small JSON factories nest control points into keyframes, keyframes into objects and objects into
// a whole document, which parseDoc then reads. The first test follows one document through the
// reader and back out through docToJson. The second gathers refusals through failure, which turns
// a thrown message into a string to search. The last fills a ShapeTrack by hand and samples it
// with densifyTrack, without any JSON.
json square(float side) { return json::array({{0, 0}, {side, 0}, {side, side}, {0, side}}); }

// Fields of `extra` replace the defaults of the same name, because update overwrites:
// {"angle_deg", 1} gives a key of 1 degree, not two angles. The defaults leave out scale_perp and
// locked, so a plain key also shows what the reader assumes for those.
json motionKey(double frame, json extra = json::object()) {
  json key = {{"frame", frame}, {"center", {10, 20}}, {"angle_deg", 30}, {"scale_along", 2}};
  key.update(extra);
  return key;
}

// Without a shape_type in `extra` the object is read as a b-spline, which is why the x-spline and
// bezier cases have to name theirs. The motion and shape keys are separate lists and need not
// share frames or length.
json object(json motion, json shapes, json extra = json::object()) {
  json bone = {{"keyframes", std::move(motion)}, {"shape_keyframes", std::move(shapes)}};
  bone.update(extra);
  return bone;
}

// The main subject has index 4 rather than 0, so that the round trip can show the writer numbering
// subjects itself. Subjects in `more` follow it in order.
json document(json bones, json more = json::array()) {
  json subjects = json::array({{{"subject_idx", 4}, {"bones", std::move(bones)}}});
  for (auto& subject : more) subjects.push_back(subject);
  return {{"width", 64}, {"height", 48}, {"subjects", subjects}};
}

// An empty string means that the document was accepted. Only ML::Exception is caught, so an error
// of the JSON library passes through; the cases that expect json::type_error call parseDoc
// directly for this reason.
std::string failure(const json& doc) {
  try {
    parseDoc(doc, "simplify");
  } catch (const ML::Exception& e) {
    return e.what();
  }
  return "";
}

TEST(RotoShapesDocument, ReadingRoundsConvertsAndDropsAsTheFormatSays) {
  // These keys carry weights and tan_in although the object names no shape type, so a b-spline
  // reader has something to leave out. The frames lie exactly on a half, one positive and one
  // negative, and stand in descending order.
  const json shapes = json::array({
      {{"frame", 0}, {"ctrl_pts", json::array({{9, 9}, {9, 9}})}, {"ghost", true}},  // another count: skipped
      {{"frame", 12.5}, {"ctrl_pts", square(4)}, {"weights", {0, 0, 0, 0}}, {"tan_in", square(1)}},
      {{"frame", -2.5}, {"ctrl_pts", square(6)}, {"locked", true}},
  });
  // The second key spells out "locked": false, which the writer later omits, and a scale_perp,
  // which the first key lacks. The third is a ghost and must vanish from every motion channel.
  const json motion = json::array(
      {motionKey(12.5), motionKey(-2.5, {{"locked", false}, {"scale_perp", 3}}), motionKey(7, {{"ghost", true}})});
  // This subject holds a usable object of its own, yet one track is expected below. The subject
  // read is the first in the list, not the one with the lowest index: this one has 1 against 4.
  const json second = {{"subject_idx", 1}, {"bones", json::array({object(json::array({motionKey(1)}), shapes)})}};
  const json doc = document(
      json::array({object(motion, shapes, {{"name", "hand"}}), object(json::array(), shapes, {{"name", "dropped"}})}),
      json::array({second}));

  const RotoDoc read = parseDoc(doc, "simplify");
  EXPECT_EQ(read.width, 64);
  EXPECT_EQ(read.height, 48);
  // One track is left of three objects: "dropped" has no motion keyframes, and the second subject
  // is not read.
  ASSERT_EQ(read.tracks.size(), 1u);
  const ShapeTrack& t = read.tracks[0];
  EXPECT_EQ(t.name, "hand");
  // Halves round away from zero: 12.5 becomes 13 and -2.5 becomes -3, where rounding to even would
  // give 12 and -2. The keys keep the document's order and are not sorted.
  EXPECT_EQ(t.mFrame, (std::vector<float>{13, -3}));
  EXPECT_EQ(t.sFrame, (std::vector<float>{13, -3}));
  // A key without scale_perp reads as 1; it does not take over the scale_along of 2.
  EXPECT_EQ(t.mScalePerp, (std::vector<float>{1, 3}));
  EXPECT_FLOAT_EQ(t.mAngle[0], 0.5235987756f);
  EXPECT_EQ(t.sLocked, (std::vector<uint8_t>{0, 1}));
  EXPECT_TRUE(t.sWeights.empty());
  EXPECT_TRUE(t.sTanIn.empty());
  ASSERT_EQ(t.canonicalCtrlPts.size(), 4u);
  // The canonical points come from the first key that is kept, the square of side 4. The ghost
  // before it would have given two points at (9, 9).
  EXPECT_EQ(t.canonicalCtrlPts[2], (Vec2{4, 4}));

  const json written = docToJson(read);
  ASSERT_EQ(written.at("subjects").size(), 1u);
  EXPECT_EQ(written["subjects"][0]["subject_idx"], 0);
  const json& bone = written["subjects"][0]["bones"][0];
  EXPECT_FALSE(bone.contains("shape_type"));
  EXPECT_EQ(bone["keyframes"][0]["frame"], 13);
  EXPECT_EQ(bone["keyframes"][1]["frame"], -3);
  EXPECT_EQ(bone["keyframes"][0]["scale_perp"], 1);
  EXPECT_EQ(bone["keyframes"][0]["angle_deg"].get<double>(), 30.0);
  // Only a true flag is written, so an explicit false in the input does not come back.
  EXPECT_FALSE(bone["keyframes"][1].contains("locked"));
  EXPECT_EQ(bone["shape_keyframes"][1]["locked"], true);
  EXPECT_FALSE(bone["shape_keyframes"][0].contains("weights"));
  EXPECT_FALSE(bone["shape_keyframes"][0].contains("tan_in"));
  EXPECT_EQ(bone["canonical_ctrl_pts"], square(4));
  // One degree comes back one float step low, as the stored factors make it.
  json oneDegree = document(json::array({object(json::array({motionKey(0, {{"angle_deg", 1}})}), shapes)}));
  EXPECT_EQ(docToJson(parseDoc(oneDegree, "x"))["subjects"][0]["bones"][0]["keyframes"][0]["angle_deg"].get<double>(),
            0.9999999403953552);
  // A float written back is the double of the stored float.
  json tenth = document(json::array({object(json::array({motionKey(0, {{"scale_along", 0.1}})}), shapes)}));
  EXPECT_EQ(docToJson(parseDoc(tenth, "x"))["subjects"][0]["bones"][0]["keyframes"][0]["scale_along"].get<double>(),
            0.10000000149011612);
}

TEST(RotoShapesDocument, MalformedObjectsAreRefusedWithWhatIsWrong) {
  const json motion = json::array({motionKey(0)});
  auto one = [&](json shapes, json extra) { return document(json::array({object(motion, shapes, extra)})); };
  const json eight = json::array({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {2, 1}, {1, 1}, {0, 1}});
  // One point more than `eight`, for a pair of keys whose counts differ by the least possible.
  json nine = eight;
  nine.push_back({0, 0.5});
  const json xs = {{"name", "arm"}, {"shape_type", "x-spline"}};
  struct Case {
    json doc;
    std::string expected;
  };
  // Each expected text is a part of the message, since what() may hold more around it. The first
  // document also lacks width and height, and still the missing subjects are what is reported. In
  // the weight case 1.0001 is the first value out of range, as -1 and 1 before it are accepted.
  const std::vector<Case> cases = {
      {{{"subjects", json::array()}}, "simplify: input roto shapes have no subjects"},
      {document(json::array({object(json::array(), json::array({{{"frame", 0}, {"ctrl_pts", square(1)}}}))})),
       "simplify: input roto shapes have no usable objects"},
      {one(json::array({{{"frame", 0}, {"ctrl_pts", square(1)}}}), {{"name", "arm"}, {"shape_type", "spline"}}),
       "roto: object 'arm' has unknown shape_type 'spline' - expected 'b-spline', 'x-spline' or 'bezier'"},
      // The counts differ before the second keyframe's missing weights are looked at.
      {one(json::array({{{"frame", 0}, {"ctrl_pts", eight}, {"weights", json(std::vector<int>(8, 0))}},
                        {{"frame", 1}, {"ctrl_pts", nine}}}),
           xs),
       "roto: object arm has shape keyframes with differing control-point counts (8 vs 9)"},
      {one(json::array({{{"frame", 12}, {"ctrl_pts", square(1)}}}), xs),
       "roto: object 'arm' is x-spline but shape keyframe 12.000000 has no 'weights'"},
      {one(json::array({{{"frame", 0}, {"ctrl_pts", square(1)}, {"weights", {0, 0, 0}}}}), xs),
       "roto: object 'arm' has 3 weights for 4 control points"},
      {one(json::array({{{"frame", 0}, {"ctrl_pts", square(1)}, {"weights", {-1, 1, 1.0001, 0}}}}), xs),
       "roto: object 'arm' has x-spline weight 1.000100 outside [-1, +1]"},
      {one(json::array({{{"frame", 3}, {"ctrl_pts", square(1)}, {"tan_in", square(1)}}}),
           {{"name", "arm"}, {"shape_type", "bezier"}}),
       "roto: object 'arm' is bezier but shape keyframe 3.000000 has no 'tan_out'"},
      {one(json::array({{{"frame", 3}, {"ctrl_pts", square(1)}, {"tan_in", eight}, {"tan_out", square(1)}}}),
           {{"name", "arm"}, {"shape_type", "bezier"}}),
       "roto: object 'arm' has 8 'tan_in' for 4 control points"},
  };
  for (const auto& c : cases) EXPECT_NE(failure(c.doc).find(c.expected), std::string::npos) << c.expected;

  // A point that is no array is the JSON library's type error; an array of one number is the kit's own refusal.
  const json numberCenter = json::array({motionKey(0, {{"center", 5}})});
  const json shapes = json::array({{{"frame", 0}, {"ctrl_pts", square(1)}}});
  EXPECT_THROW(parseDoc(document(json::array({object(numberCenter, shapes)})), "simplify"), json::type_error);
  EXPECT_THROW(parseDoc(one(json::array({{{"frame", 0}, {"ctrl_pts", 7}}}), json::object()), "simplify"),
               json::type_error);
  EXPECT_NE(
      failure(one(json::array({{{"frame", 0}, {"ctrl_pts", json::array({{1}, {2, 3}, {4, 5}})}}}), json::object()))
          .find("roto: a point must be an array of two numbers [x, y]"),
      std::string::npos);

  // Weights of exactly -1 and +1 are in range.
  EXPECT_EQ(failure(one(json::array({{{"frame", 0}, {"ctrl_pts", square(1)}, {"weights", {-1, 1, 0, 0}}}}), xs)), "");

  // The first track is left as constructed and has to pass as a b-spline, so the refusal must come
  // from the second one and carry its name.
  RotoDoc mixed;
  mixed.tracks.resize(2);
  mixed.tracks[1].name = "leg";
  mixed.tracks[1].shapeType = ShapeType::Bezier;
  try {
    requireBSpline(mixed, "densify");
    ADD_FAILURE() << "a bezier object passed";
  } catch (const ML::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("densify: object 'leg' is bezier, and this stage only reads b-spline. Put "
                                         "{\"name\": \"convert\", \"target\": \"b-spline\"} before it."),
              std::string::npos);
    // The entry checks belong to the shape-rewriting blocks, and their messages say so.
    EXPECT_NE(std::string(e.what()).find("roto/shape_ops.cpp:"), std::string::npos) << e.what();
  }
}

TEST(RotoDenseTrack, KeysAreInterpolatedOnEveryFrameAndHeldBeyondTheEnds) {
  ShapeTrack t;
  t.name = "ring";
  // The keys are unevenly spaced, 2 and then 8 frames apart, and centre x equals the frame at
  // each. Interpolation that ignored the spacing would leave the straight line between them.
  t.mFrame = {0, 2, 10};
  t.mCenterX = {0, 2, 10};
  t.mCenterY = {5, 5, 5};
  t.mAngle = {3.1f, -3.1f, -3.1f};
  t.mScaleAlong = {1, 1, 1};
  t.mScalePerp = {2, 2, 2};
  t.mLocked = {1, 0, 0};
  t.sFrame = {4};
  t.sCtrlPts = {{{1, 2}, {3, 4}}};
  // Both ends of the range count, so -1 to 20 gives 22 frames, and index i holds frame i - 1.
  const DenseTrack dense = densifyTrack(t, -1, 20);
  ASSERT_EQ(dense.numFrames, 22);
  EXPECT_EQ(dense.firstFrame, -1);
  EXPECT_FLOAT_EQ(dense.transforms[0].center.x, 0);  // frame -1: the first key held
  // Frame 1: 3.1/2 - 3.1/2 from the values, -0.775 and +0.155 from the slopes -3.1 and -0.62; a shortest-way
  // turn across +-pi would give about pi.
  EXPECT_NEAR(dense.transforms[2].angle, -0.62, 1e-5);
  EXPECT_FLOAT_EQ(dense.transforms[7].center.x, 6);    // frame 6 on the straight line through the keys
  EXPECT_FLOAT_EQ(dense.transforms[21].center.x, 10);  // frame 20: the last key held
  EXPECT_FLOAT_EQ(dense.transforms[21].scalePerp, 2);
  // With a single shape key at frame 4 there is nothing to interpolate: its points are held before
  // and after it alike.
  for (const auto& points : dense.ctrlPts) EXPECT_EQ(points, (std::vector<Vec2>{{1, 2}, {3, 4}}));
  EXPECT_EQ(densifyTrack(t, 3, 3).numFrames, 1);

  // The first short channel in the order centre y, ..., scale perp is the one reported.
  t.mScalePerp.pop_back();
  t.mCenterY.pop_back();
  try {
    densifyTrack(t, 0, 4);
    ADD_FAILURE() << "a short channel passed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "roto track 'ring': a motion channel has 2 keys, mFrame has 3");
  }
}

}  // namespace
