// Refine objects: a roto object of the shapes document read onto the render range, its dense values, and the object
// written back.
#include "neural/kit/log.h"
#include "neural/kit/roto/refine.h"
#include "neural/kit/roto/spline.h"

#include <cmath>

namespace RotoPipeline {

using nlohmann::json;

namespace {

// JSON null and an empty array or object count as empty; a bare number or string does not, and
// goes on to fail later where it is read as keyframes.
bool emptyList(const json& value) { return value.is_null() || value.empty(); }

// A scalar counts as one element, so a malformed ctrl_pts passes the count check as 1 and is then
// refused by the element access that expects an array.
size_t jsonSize(const json& value) {
  if (value.is_null()) return 0;
  if (value.is_array() || value.is_object()) return value.size();
  return 1;
}

// A point is an array whose first two elements are numbers. Anything but an array is the library's type error; a
// shorter array is refused rather than read past.
float coordinate(const json& point, size_t index) {
  const json::array_t& pair = point.get_ref<const json::array_t&>();
  if (pair.size() < 2) ML::Util::fail("roto/refine: a point must be an array of two numbers [x, y]");
  return pair[index].get<float>();
}

// The frame is read as a float, so a fractional key such as 12.6 lands on frame 13; a key without
// "frame" raises the library's exception.
int32_t roundedFrame(const json& key) { return static_cast<int32_t>(std::round(key.at("frame").get<float>())); }

// Multiplies the weight matrix, one row per frame and one column per key, by the key values. With
// weights 0.25 and 0.75 on keys 10 and 20, the frame gets 2.5 + 15 = 17.5.
void denseChannel(const std::vector<float>& weights, const std::vector<float>& keys, int32_t frames,
                  std::vector<float>& out) {
  const size_t count = keys.size();
  out.assign(static_cast<size_t>(frames), 0.0f);
  for (int32_t f = 0; f < frames; ++f)
    for (size_t j = 0; j < count; ++j) {
      const float w = weights[static_cast<size_t>(f) * count + j];
      // Skipping zero weights saves work and keeps a non-finite key out of frames it has no
      // influence on, since zero times infinity would be NaN.
      if (w != 0.0f) out[f] += w * keys[j];
    }
}

// An empty list gives 1.0, a neutral scale, instead of dividing by zero.
double meanAbs(const std::vector<float>& values) {
  double sum = 0;
  for (float v : values) sum += std::fabs(static_cast<double>(v));
  return values.empty() ? 1.0 : sum / static_cast<double>(values.size());
}

json pointsOfRow(const float* row, int32_t n) {
  json points = json::array();
  for (int32_t k = 0; k < n; ++k)
    points.push_back({static_cast<double>(row[2 * k]), static_cast<double>(row[2 * k + 1])});
  return points;
}

}  // namespace

// Rebuilds the per-frame values from the key values and the two weight matrices. The dense arrays
// are derived data, so this has to run again after a key value changes, and the weights must
// already hold numFrames rows with one column per key.
void RefineObject::refreshDense() {
  denseChannel(motionWeights, keyCenterX, numFrames, centerX);
  denseChannel(motionWeights, keyCenterY, numFrames, centerY);
  denseChannel(motionWeights, keyAngle, numFrames, angle);
  denseChannel(motionWeights, keyScaleAlong, numFrames, scaleAlong);
  denseChannel(motionWeights, keyScalePerp, numFrames, scalePerp);
  // A row is x0, y0, x1, y1 and so on, giving two floats per control point. Negative counts are
  // clamped to zero before the size is computed.
  const size_t width = 2 * static_cast<size_t>(std::max(numCtrlPts, 0));
  const size_t keys = shapeKeyPos.size();
  denseShape.assign(static_cast<size_t>(std::max(numFrames, 0)) * width, 0.0f);
  for (int32_t f = 0; f < numFrames; ++f) {
    float* row = denseShape.data() + static_cast<size_t>(f) * width;
    for (size_t s = 0; s < keys; ++s) {
      const float w = shapeWeights[static_cast<size_t>(f) * keys + s];
      if (w == 0.0f) continue;
      const float* key = shapeKeys.data() + s * width;
      for (size_t e = 0; e < width; ++e) row[e] += w * key[e];
    }
  }
}

// Merges both sets, keeps the frames inside the range and makes them relative to its start. The
// set leaves the positions ascending and without duplicates. With first 100 and count 10, keys 95,
// 103 and 112 give the single position 3.
std::vector<float> keyPositions(const std::set<int32_t>& keys, const std::set<int32_t>& locked, int32_t first,
                                int32_t count) {
  std::set<int32_t> all = keys;
  all.insert(locked.begin(), locked.end());
  std::vector<float> positions;
  for (int32_t f : all)
    if (f >= first && f < first + count) positions.push_back(static_cast<float>(f - first));
  // When no key falls inside the range, one stands in at the first frame, so callers get at least
  // one column to build weights from.
  if (positions.empty()) positions.push_back(0.0f);
  return positions;
}

// Returns nothing when the object has no usable keyframes or the range is empty, but fails
// outright when its shape keyframes disagree on the number of control points. Both ends of the
// range are inclusive.
std::optional<RefineObject> parseObject(const json& value, int32_t first, int32_t last) {
  const json& motion = value.at("keyframes");
  const json& shapes = value.at("shape_keyframes");
  if (emptyList(motion) || emptyList(shapes)) return std::nullopt;

  RefineObject object;
  object.name = value.value("name", std::string("object"));

  std::vector<float> mFrames, mCx, mCy, mAngle, mAlong, mPerp;
  std::set<int32_t> motionFrames, lockedMotion;
  // Ghost keys are left out of both the curve and the key set. Keys outside the render range stay
  // in the curve lists, so they still influence the values resampled inside it. Angles are turned
  // into radians here and back into degrees by objectToJson.
  for (const auto& key : motion) {
    if (key.value("ghost", false)) continue;
    const int32_t frame = roundedFrame(key);
    const json& center = key.at("center");
    mFrames.push_back(static_cast<float>(frame));
    mCx.push_back(coordinate(center, 0));
    mCy.push_back(coordinate(center, 1));
    mAngle.push_back(key.at("angle_deg").get<float>() * kDegToRad);
    mAlong.push_back(key.at("scale_along").get<float>());
    mPerp.push_back(key.value("scale_perp", 1.0f));
    motionFrames.insert(frame);
    if (key.value("locked", false)) lockedMotion.insert(frame);
  }
  std::vector<float> sFrames;
  std::vector<const json*> shapeKeyframes;
  std::set<int32_t> shapeFrames, lockedShape;
  for (const auto& key : shapes) {
    if (key.value("ghost", false)) continue;
    const int32_t frame = roundedFrame(key);
    sFrames.push_back(static_cast<float>(frame));
    // These pointers refer into the caller's document, which is not modified during the call, so
    // they stay valid until the table is filled.
    shapeKeyframes.push_back(&key);
    shapeFrames.insert(frame);
    if (key.value("locked", false)) lockedShape.insert(frame);
  }
  if (mFrames.empty() || sFrames.empty()) return std::nullopt;

  // The first remaining keyframe sets the expected count. A control point has to keep its index
  // across keyframes, because its coordinates are interpolated over time by that index.
  const size_t n = jsonSize(shapeKeyframes.front()->at("ctrl_pts"));
  for (const json* key : shapeKeyframes) {
    const size_t size = jsonSize(key->at("ctrl_pts"));
    if (size != n)
      ML::Util::fail("roto/refine: object '" + object.name +
                     "' has shape keyframes with differing control-point counts (" + std::to_string(n) + " vs " +
                     std::to_string(size) + ")");
  }
  if (last < first) return std::nullopt;
  // The last frame is included: 100 to 109 is 10 frames.
  const int32_t frames = last - first + 1;
  object.firstFrame = first;
  object.numFrames = frames;
  object.numCtrlPts = static_cast<int32_t>(n);

  // Rows are the 2N coordinates, columns the shape keyframes, so that each row interpolates over time on its own.
  std::vector<std::vector<float>> table(2 * n, std::vector<float>(shapeKeyframes.size()));
  for (size_t i = 0; i < shapeKeyframes.size(); ++i) {
    const json& points = shapeKeyframes[i]->at("ctrl_pts");
    for (size_t k = 0; k < n; ++k) {
      table[2 * k][i] = coordinate(points.at(k), 0);
      table[2 * k + 1][i] = coordinate(points.at(k), 1);
    }
  }

  object.frameIndex.resize(static_cast<size_t>(frames));
  for (int32_t f = 0; f < frames; ++f) object.frameIndex[f] = f;
  object.motionKeyPos = keyPositions(motionFrames, lockedMotion, first, frames);
  object.shapeKeyPos = keyPositions(shapeFrames, lockedShape, first, frames);
  for (float pos : object.motionKeyPos)
    object.motionKeyLocked.push_back(lockedMotion.count(first + static_cast<int32_t>(std::round(pos))) ? 1 : 0);
  for (float pos : object.shapeKeyPos)
    object.shapeKeyLocked.push_back(lockedShape.count(first + static_cast<int32_t>(std::round(pos))) ? 1 : 0);
  object.motionWeights = catmullRomMatrix(object.motionKeyPos, frames);
  object.shapeWeights = catmullRomMatrix(object.shapeKeyPos, frames);

  for (float pos : object.motionKeyPos) {
    const float t = static_cast<float>(first) + pos;
    object.keyCenterX.push_back(crScalar(mFrames, mCx, t));
    object.keyCenterY.push_back(crScalar(mFrames, mCy, t));
    object.keyAngle.push_back(crScalar(mFrames, mAngle, t));
    object.keyScaleAlong.push_back(crScalar(mFrames, mAlong, t));
    object.keyScalePerp.push_back(crScalar(mFrames, mPerp, t));
  }
  // Appends 2n floats per key, all coordinates of one key before the next. refreshDense and
  // objectToJson depend on this order when they step by key.
  for (float pos : object.shapeKeyPos) {
    const float t = static_cast<float>(first) + pos;
    for (size_t r = 0; r < 2 * n; ++r) object.shapeKeys.push_back(crScalar(sFrames, table[r], t));
  }
  // Needs the keys, weights and counts set above, and has to come before the statistics below,
  // which read the dense arrays.
  object.refreshDense();

  // The floor keeps the divisions by perp finite when the perpendicular scale is zero throughout.
  const double perp = std::max(1e-6, meanAbs(object.scalePerp));
  const double along = meanAbs(object.scaleAlong);
  double radius = 0, sumX = 0, sumY = 0;
  for (size_t e = 0; e + 1 < object.denseShape.size(); e += 2) {
    const double x = object.denseShape[e], y = object.denseShape[e + 1];
    // Root-mean-square sizes over the points of all frames. For a constant single point (3, 4)
    // with along 2 and perp 2, the radius is sqrt(9 + 16) = 5, while shapeRmsX is 3 / 2 = 1.5 and
    // shapeRmsY is 4 / 2 = 2.
    radius += (along * x / perp) * (along * x / perp) + y * y;
    sumX += x * x;
    sumY += y * y;
  }
  // At least 1, so an object without control points gets zero sizes rather than a division by
  // zero.
  const double count = std::max<double>(1.0, static_cast<double>(frames) * static_cast<double>(n));
  object.invScalePerp = static_cast<float>(1.0 / perp);
  object.shapeRadius = static_cast<float>(std::sqrt(radius / count));
  object.shapeRmsX = static_cast<float>(std::sqrt(sumX / count) / perp);
  object.shapeRmsY = static_cast<float>(std::sqrt(sumY / count) / perp);
  return object;
}

// Reads the bones of the first subject and keeps the objects with at least 4 frames and 3 control
// points. A smaller object is logged and skipped; the call fails only if none is left.
std::vector<RefineObject> RefineJob::parseInputShapes(const RenderState& state) {
  const std::optional<json> input = state.inputShapes();
  if (!input)
    ML::Util::fail(
        "roto/refine: no input roto shapes - this stage refines an existing fit, so put a shapes_rude3v or "
        "shapes_masks block before it, or bind roto shapes as this call's input");
  if (!input->is_object() || !input->contains("subjects") || emptyList(input->at("subjects")))
    ML::Util::fail("roto/refine: input roto shapes have no subjects");
  std::vector<RefineObject> objects;
  for (const auto& bone : input->at("subjects").at(0).at("bones")) {
    std::optional<RefineObject> object = parseObject(bone, state.startFrameIdx, state.endFrameIdx);
    if (!object) continue;
    if (object->numFrames < 4 || object->numCtrlPts < 3) {
      g_log("roto/refine: skipping '" + object->name + "' - " + std::to_string(object->numFrames) + " frames, " +
                std::to_string(object->numCtrlPts) + " ctrl pts",
            ML::Logger::INFO);
      continue;
    }
    objects.push_back(std::move(*object));
  }
  if (objects.empty()) ML::Util::fail("roto/refine: no object in the input shapes has enough frames to fit");
  return objects;
}

// The reverse of parseObject: positions become absolute frames again and radians become degrees.
// Keys outside the range and ghost keys are not written, since the object does not hold them.
json objectToJson(const RefineObject& object) {
  json keyframes = json::array();
  for (size_t i = 0; i < object.motionKeyPos.size(); ++i) {
    json key = {{"frame", object.firstFrame + static_cast<int32_t>(std::round(object.motionKeyPos[i]))},
                {"center", {static_cast<double>(object.keyCenterX[i]), static_cast<double>(object.keyCenterY[i])}},
                {"angle_deg", static_cast<double>(object.keyAngle[i] * kRadToDeg)},
                {"scale_along", static_cast<double>(object.keyScaleAlong[i])},
                {"scale_perp", static_cast<double>(object.keyScalePerp[i])}};
    // The flag is written only when set; parseObject reads a missing one as false.
    if (object.motionKeyLocked[i]) key["locked"] = true;
    keyframes.push_back(std::move(key));
  }
  const int32_t n = object.numCtrlPts;
  json shapeKeyframes = json::array();
  for (size_t s = 0; s < object.shapeKeyPos.size(); ++s) {
    json key = {{"frame", object.firstFrame + static_cast<int32_t>(std::round(object.shapeKeyPos[s]))},
                {"ctrl_pts", pointsOfRow(object.shapeKeys.data() + s * 2 * n, n)}};
    if (object.shapeKeyLocked[s]) key["locked"] = true;
    shapeKeyframes.push_back(std::move(key));
  }
  // The canonical points are the first dense row, that is, the interpolated shape on firstFrame,
  // whether or not a key sits there.
  return {{"name", object.name},
          {"keyframes", std::move(keyframes)},
          {"shape_keyframes", std::move(shapeKeyframes)},
          {"canonical_ctrl_pts", object.denseShape.empty() ? json::array() : pointsOfRow(object.denseShape.data(), n)}};
}

// Pads with spaces on the left and does not truncate: 7 at width 3 becomes two spaces and 7, while
// 1234 stays as it is. Comparing as signed integers makes a negative width add nothing.
std::string padInt(int32_t value, int32_t width) {
  std::string text = std::to_string(value);
  if (static_cast<int32_t>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return text;
}

}  // namespace RotoPipeline
