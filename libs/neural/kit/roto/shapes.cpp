/*
 * Turns roto shapes JSON into in-memory tracks and back, validating on the way in. Reading goes
 * from the first subject to its bones, then to each bone's motion and shape keys, whose fields
 * land in parallel lists sharing one index per key. Bones left without usable keys are dropped
 * quietly, while mismatched counts or an unknown shape family stop the read with an error. Writing
 * walks the same lists back into a single subject numbered 0, so further subjects and ghost keys
 * don't survive a round trip.
 */
#include "neural/kit/roto/shapes.h"

#include "neural/backend/api/ml_exception.h"

#include <cmath>
#include <cstdio>

namespace RotoPipeline {
namespace {

using nlohmann::json;

// Callers pass floats, whose longest text here is a sign, 39 digits, a point and six decimals, 47
// characters, so the buffer holds it.
std::string sixDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// Halves round away from zero, so 2.5 becomes 3. Keys at 4.6 and 5.2 both land on frame 5 and are
// both kept, as nothing here merges them.
float roundFrame(const json& value) { return std::round(value.get<float>()); }

// A point is an array whose first two elements are x and y. Anything but an array is the library's type error; a
// shorter array is refused rather than read past.
Vec2 readPoint(const json& value) {
  const json::array_t& pair = value.get_ref<const json::array_t&>();
  if (pair.size() < 2) ML::Util::fail("roto: a point must be an array of two numbers [x, y]");
  // Elements after the second are ignored.
  return {pair[0].get<float>(), pair[1].get<float>()};
}

std::vector<Vec2> readPoints(const json& value) {
  std::vector<Vec2> points;
  for (const auto& point : value.get_ref<const json::array_t&>()) points.push_back(readPoint(point));
  return points;
}

// A missing name counts as false, but one present with a value other than a boolean, null
// included, raises the library's type error.
bool flag(const json& keyframe, const char* name) { return keyframe.value(name, false); }

// Null, [] and {} count as empty. A number or string doesn't, because the library reports those as
// non-empty.
bool emptyList(const json& value) { return value.is_null() || value.empty(); }

// Handles pair by index with the n control points of the same key, so the count is compared before
// any point is parsed and the error can name object, frame and list.
std::vector<Vec2> readHandles(const json& keyframe, const char* key, const std::string& name, float frame, size_t n) {
  if (!keyframe.is_object() || !keyframe.contains(key))
    ML::Util::fail("roto: object '" + name + "' is bezier but shape keyframe " + sixDecimals(frame) + " has no '" +
                   key + "'");
  const json& list = keyframe.at(key);
  if (list.size() != n)
    ML::Util::fail("roto: object '" + name + "' has " + std::to_string(list.size()) + " '" + key + "' for " +
                   std::to_string(n) + " control points");
  return readPoints(list);
}

}  // namespace

// Scales along the object's own axes first and rotates afterwards; swapping the two would skew the
// shape when the scales differ. With center (10, 20), a quarter turn, scaleAlong 2 and scalePerp
// 1, the local point (3, 1) scales to (6, 1) and lands at (9, 26).
Vec2 ObjectTransform::place(Vec2 local) const {
  const float c = std::cos(angle), s = std::sin(angle);
  const float u = local.x * scaleAlong, v = local.y * scalePerp;
  return {center.x + u * c - v * s, center.y + u * s + v * c};
}

// The names must stay the ones parseTrack accepts, or written documents would no longer read back.
// The final return also covers a value outside the enumerators.
const char* shapeTypeName(ShapeType type) {
  switch (type) {
    case ShapeType::XSpline: return "x-spline";
    case ShapeType::Bezier: return "bezier";
    case ShapeType::BSpline: break;
  }
  return "b-spline";
}

// A missing key list and an empty one differ: the first throws from at(), the second gives
// nullopt, which makes parseDoc skip the object.
std::optional<ShapeTrack> parseTrack(const json& value) {
  const json& motion = value.at("keyframes");
  const json& shapes = value.at("shape_keyframes");
  if (emptyList(motion) || emptyList(shapes)) return std::nullopt;
  ShapeTrack track;
  track.name = value.value("name", std::string("object"));
  const std::string family = value.value("shape_type", std::string("b-spline"));
  if (family == "b-spline")
    track.shapeType = ShapeType::BSpline;
  else if (family == "x-spline")
    track.shapeType = ShapeType::XSpline;
  else if (family == "bezier")
    track.shapeType = ShapeType::Bezier;
  else
    ML::Util::fail("roto: object '" + track.name + "' has unknown shape_type '" + family +
                   "' - expected 'b-spline', 'x-spline' or 'bezier'");

  for (const auto& key : motion) {
    // Skipped before any other field is read, so a ghost key may be incomplete.
    if (flag(key, "ghost")) continue;
    // Each kept key appends once to all seven m-lists or throws and abandons the track, which
    // keeps index i on the same key throughout.
    track.mFrame.push_back(roundFrame(key.at("frame")));
    const Vec2 center = readPoint(key.at("center"));
    track.mCenterX.push_back(center.x);
    track.mCenterY.push_back(center.y);
    track.mAngle.push_back(key.at("angle_deg").get<float>() * kDegToRad);
    track.mScaleAlong.push_back(key.at("scale_along").get<float>());
    // This is the one numeric motion field that may be absent; 1 leaves the perpendicular axis
    // unscaled.
    track.mScalePerp.push_back(key.value("scale_perp", 1.0f));
    track.mLocked.push_back(flag(key, "locked") ? 1 : 0);
  }
  for (const auto& key : shapes) {
    if (flag(key, "ghost")) continue;
    std::vector<Vec2> points = readPoints(key.at("ctrl_pts"));
    const size_t n = points.size();
    // Compared with the first kept key, so ghost keys may differ in count. Later code sizes its
    // per-point arrays from one polygon and indexes the others with it.
    if (!track.sCtrlPts.empty() && track.sCtrlPts.front().size() != n)
      ML::Util::fail("roto: object " + track.name + " has shape keyframes with differing control-point counts (" +
                     std::to_string(track.sCtrlPts.front().size()) + " vs " + std::to_string(n) + ")");
    const float frame = roundFrame(key.at("frame"));
    track.sFrame.push_back(frame);
    track.sCtrlPts.push_back(std::move(points));
    // Handles are stored for Bezier objects and weights for x-splines. The lists of the other
    // families stay empty, and trackToJson relies on that to decide what to write.
    if (track.shapeType == ShapeType::Bezier) {
      track.sTanIn.push_back(readHandles(key, "tan_in", track.name, frame, n));
      track.sTanOut.push_back(readHandles(key, "tan_out", track.name, frame, n));
    } else if (track.shapeType == ShapeType::XSpline) {
      if (!key.contains("weights"))
        ML::Util::fail("roto: object '" + track.name + "' is x-spline but shape keyframe " + sixDecimals(frame) +
                       " has no 'weights'");
      const json& list = key.at("weights");
      if (list.size() != n)
        ML::Util::fail("roto: object '" + track.name + "' has " + std::to_string(list.size()) + " weights for " +
                       std::to_string(n) + " control points");
      std::vector<float> weights;
      for (const auto& entry : list) {
        const float weight = entry.get<float>();
        // The negated comparison also refuses NaN, which fails every ordering test. Both -1 and 1
        // pass, 1.25 doesn't.
        if (!(std::fabs(weight) <= 1.0f))
          ML::Util::fail("roto: object '" + track.name + "' has x-spline weight " + sixDecimals(weight) +
                         " outside [-1, +1]");
        weights.push_back(weight);
      }
      track.sWeights.push_back(std::move(weights));
    }
    track.sLocked.push_back(flag(key, "locked") ? 1 : 0);
  }
  // The earlier test saw the raw lists; this one catches lists holding nothing but ghost keys, and
  // makes the front() below valid.
  if (track.mFrame.empty() || track.sFrame.empty()) return std::nullopt;
  if (value.contains("canonical_ctrl_pts")) track.canonicalCtrlPts = readPoints(value.at("canonical_ctrl_pts"));
  // A missing or empty canonical list falls back to the polygon of the first kept shape key.
  if (track.canonicalCtrlPts.empty()) track.canonicalCtrlPts = track.sCtrlPts.front();
  return track;
}

// The block name serves only as a prefix for the error messages.
RotoDoc parseDoc(const json& value, const std::string& blockName) {
  if (!value.is_object() || !value.contains("subjects") || emptyList(value.at("subjects")))
    ML::Util::fail(blockName + ": input roto shapes have no subjects");
  RotoDoc doc;
  doc.width = value.value("width", 0);
  doc.height = value.value("height", 0);
  const json& bones = value.at("subjects").at(0).at("bones");
  // Dropped bones shift the numbering: if the second of three is unusable, bones 0 and 2 become
  // tracks 0 and 1.
  for (const auto& bone : bones)
    if (auto track = parseTrack(bone)) doc.tracks.push_back(std::move(*track));
  if (doc.tracks.empty()) ML::Util::fail(blockName + ": input roto shapes have no usable objects");
  return doc;
}

json pointsToJson(const std::vector<Vec2>& points) {
  json list = json::array();
  // Widening to double is exact, so readPoint gets the same floats back.
  for (const auto& point : points) list.push_back({static_cast<double>(point.x), static_cast<double>(point.y)});
  return list;
}

json trackToJson(const ShapeTrack& track) {
  json motion = json::array();
  for (size_t i = 0; i < track.mFrame.size(); ++i) {
    json key = {{"frame", static_cast<int64_t>(std::round(track.mFrame[i]))},
                {"center", {static_cast<double>(track.mCenterX[i]), static_cast<double>(track.mCenterY[i])}},
                {"angle_deg", static_cast<double>(track.mAngle[i] * kRadToDeg)},
                {"scale_along", static_cast<double>(track.mScaleAlong[i])},
                {"scale_perp", static_cast<double>(track.mScalePerp[i])}};
    // Written only when set, since the reader takes absence as false.
    if (track.mLocked[i] == 1) key["locked"] = true;
    motion.push_back(std::move(key));
  }
  json shapes = json::array();
  for (size_t i = 0; i < track.sFrame.size(); ++i) {
    json key = {{"frame", static_cast<int64_t>(std::round(track.sFrame[i]))},
                {"ctrl_pts", pointsToJson(track.sCtrlPts[i])}};
    if (track.sLocked[i] == 1) key["locked"] = true;
    // For other families sWeights is empty, so the index test has to come before the access.
    if (i < track.sWeights.size() && !track.sWeights[i].empty()) {
      json weights = json::array();
      for (float weight : track.sWeights[i]) weights.push_back(static_cast<double>(weight));
      key["weights"] = std::move(weights);
    }
    if (i < track.sTanIn.size() && !track.sTanIn[i].empty()) {
      key["tan_in"] = pointsToJson(track.sTanIn[i]);
      // Written under the test on sTanIn alone, so whoever fills one handle list must fill the
      // other for the same key.
      key["tan_out"] = pointsToJson(track.sTanOut[i]);
    }
    shapes.push_back(std::move(key));
  }
  json out = {{"keyframes", std::move(motion)},
              {"shape_keyframes", std::move(shapes)},
              {"canonical_ctrl_pts", pointsToJson(track.canonicalCtrlPts)},
              {"name", track.name}};
  // The reader's default is b-spline, so leaving the field out loses nothing.
  if (track.shapeType != ShapeType::BSpline) out["shape_type"] = shapeTypeName(track.shapeType);
  return out;
}

// A document without tracks still gets its one subject, with an empty bones array, which parseDoc
// would refuse.
json docToJson(const RotoDoc& doc) {
  json bones = json::array();
  for (const auto& track : doc.tracks) bones.push_back(trackToJson(track));
  return {{"width", doc.width},
          {"height", doc.height},
          {"subjects", json::array({{{"subject_idx", 0}, {"bones", std::move(bones)}}})}};
}

}  // namespace RotoPipeline
