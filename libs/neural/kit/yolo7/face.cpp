/*
 * Turns detections of faces and licence plates into result JSON and, when a mask image is given,
 * into filled shapes drawn on it. Faces arrive as plain detections, tracked objects or smoothed
 * chains; each route builds parallel lists of ovals, boxes, scores and keypoints, draws the ovals
 * over the region, then joins the lists into one JSON object per face. Plates become four-cornered
 * polygons instead. The render state's scales are applied to the shapes, not to the reported boxes
 * and keypoints. For tracking, getTrackerReading packs a detection into a reading whose layout the
 * tracked route later unpacks, so the two must change together.
 */
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/util.h"
#include "neural/kit/yolo7/rasterize.h"
#include "neural/kit/yolo7/yolo7.h"

#include <cmath>

namespace YOLO7 {

const char* const Face::keypointNames[5] = {"eye_left", "eye_right", "nose", "mouth_left", "mouth_right"};

namespace {

// An eye counts for the oval's turn when the detector is more than this sure of it.
constexpr float kEyeScore = 0.25f;
// Eyes closer than this share of the box width give no turn.
constexpr float kLeastEyeSpread = 0.1f;

ML::Image::Rect boxOf(const Detection& d) {
  return {int(std::ceil(d.x1)), int(std::ceil(d.y1)), int(std::floor(d.x2)), int(std::floor(d.y2))};
}

/// Clears the mask over the region and draws the ovals there, when the host asked for a mask.
void drawMask(RenderState& state, const std::vector<ovalRecord>& ovals) {
  // The clearing below happens even for an empty list of ovals, so a frame without faces leaves an
  // empty mask rather than what the image held before.
  if (!state.maskOutput) return;
  ML::Ptr<ML::Image> view = ML::ImageImp::makeNewImageView(state.maskOutput, state.roi);
  ML::Util::clearImage(view);
  Face::drawOvals(view, ovals);
}

}  // namespace

// Builds the oval from the box and turns it by the line between the eyes. The scales act on the
// radii alone; the inherited box and keypoints stay as detected.
Face::FaceDetection::FaceDetection(const Detection& d, float scaleX, float scaleY)
    : Detection(d), scaleX(scaleX), scaleY(scaleY) {
  if (keypoints.size() != 5) ML::Util::fail("must have 5 keypoints to intereperet detection as face detection");
  // The indices follow the order of keypointNames, so a reordering there has to be matched here.
  eyeLeft = keypoints[0];
  eyeRight = keypoints[1];
  nose = keypoints[2];
  mouthLeft = keypoints[3];
  mouthRight = keypoints[4];
  const float w = x2 - x1, h = y2 - y1;
  // Centre of the box and half its sides, scaled: a box from (100, 50) to (200, 190) with scales
  // 1.2 and 1 gives centre (150, 120) and radii 60 and 70. The angle stays 0 unless the eyes
  // supply one.
  oval = {x1 + 0.5f * w, y1 + 0.5f * h, scaleX * 0.5f * w, scaleY * 0.5f * h, 0.0f};
  // One confident eye is enough to use both positions.
  if (eyeLeft.score > kEyeScore || eyeRight.score > kEyeScore) {
    const float dx = eyeRight.x - eyeLeft.x, dy = eyeRight.y - eyeLeft.y;
    // Requiring the right eye to have the larger x keeps the angle within a quarter turn either
    // way. For eyes at (120, 100) and (160, 110) in a box 100 wide, the distance is about 41, a
    // share of 0.41, and the angle is atan2(10, 40), about 0.245 radians.
    if (eyeRight.x > eyeLeft.x && std::hypot(dx, dy) / w > kLeastEyeSpread) oval.angle = std::atan2(dy, dx);
  }
}

// An empty list gives an empty array; a sixth keypoint throws std::out_of_range because there are
// only five names.
nlohmann::json Face::getKeypointsJSON(const std::vector<Keypoint>& keypoints) {
  nlohmann::json list = nlohmann::json::array();
  for (size_t k = 0; k < keypoints.size(); ++k)
    list.push_back({{"name", keypointNames[k < 5 ? k : throw std::out_of_range("keypoint name")]},
                    {"x", keypoints[k].x},
                    {"y", keypoints[k].y},
                    {"score", keypoints[k].score}});
  return list;
}

// Takes ovals in frame pixels and wipes the whole image first, so all ovals for one image must
// come in a single call.
void Face::drawOvals(const ML::Ptr<ML::Image>& image, const std::vector<ovalRecord>& ovals) {
  ML::Util::clearImage(image);
  const ML::Image::Rect r = image->getRect();
  // The rasteriser counts pixels from the image's own corner, so a copy of the ovals is shifted:
  // in an image whose rectangle starts at x = 100, a centre at 150 moves to 50. The caller's ovals
  // keep their frame coordinates for the JSON.
  std::vector<ovalRecord> moved = ovals;
  for (ovalRecord& oval : moved) oval.centerX -= float(r.left), oval.centerY -= float(r.top);
  writeRuns(image, ovalListToRaster(moved, r.right - r.left, r.bottom - r.top));
}

// Entry i of every list describes the same face. Lists shorter than the ovals throw through at();
// ids may instead be left empty, and each object then gets -1. Scores and keypoints are passed as
// JSON so that an entry can be null.
nlohmann::json Face::convertOvalsToJSON(const std::vector<ovalRecord>& ovals, const std::vector<ML::Image::Rect>& boxes,
                                        const nlohmann::json& scores, const nlohmann::json& keypoints,
                                        const std::vector<int>& ids) {
  if (!ids.empty() && ids.size() != ovals.size()) ML::Util::fail("Oval ids must be parallel array to ovals!");
  nlohmann::json objects = nlohmann::json::array();
  for (size_t i = 0; i < ovals.size(); ++i) {
    nlohmann::json object = getOvalJSON(ovals[i], boxes.at(i), ids.empty() ? -1 : ids[i], name);
    object["score"] = scores.at(i);
    object["keypoints"] = keypoints.at(i);
    objects.push_back(std::move(object));
  }
  return {{"objects", objects}};
}

nlohmann::json Face::process(RenderState& state, const std::vector<Detection>& detections) {
  std::vector<ovalRecord> ovals;
  std::vector<ML::Image::Rect> boxes;
  nlohmann::json scores = nlohmann::json::array(), keypoints = nlohmann::json::array();
  for (const Detection& d : detections) {
    ovals.push_back(FaceDetection(d, state.scaleX, state.scaleY).oval);
    boxes.push_back(boxOf(d));
    scores.push_back(d.score);
    keypoints.push_back(getKeypointsJSON(d.keypoints));
  }
  drawMask(state, ovals);
  // The empty id list marks these faces as untracked.
  return convertOvalsToJSON(ovals, boxes, scores, keypoints, {});
}

nlohmann::json Face::process(RenderState& state, const ML::Tracking::TrackedObjects& objects) {
  std::vector<ovalRecord> ovals;
  std::vector<ML::Image::Rect> boxes;
  nlohmann::json scores = nlohmann::json::array(), keypoints = nlohmann::json::array();
  std::vector<int> ids;
  for (const auto& object : objects) {
    // The reading is chosen by smoothing mode, and its position, scale and rotation are used
    // directly as the oval. The render state's scales are not applied again, as getTrackerReading
    // has already put them into the radii.
    const ML::Tracking::TrackedObjectReading& r = object->getReading(state.trackerConfig.smoothing_mode);
    ovals.push_back({r.pos.at(0), r.pos.at(1), r.scale.at(0), r.scale.at(1), r.rot});
    boxes.push_back({r.bbox.at(0), r.bbox.at(1), r.bbox.at(2), r.bbox.at(3)});
    ids.push_back(object->id);
    const auto& last = object->last_detection;
    // Score and keypoints are reported only if the object was really detected in the current
    // frame. An object that is merely carried on by the tracker gets null for both, while its oval
    // and box are still given.
    if (last.scoreSet && last.frameIdxSet && last.frameIdx == state.frameIdx) {
      scores.push_back(last.score);
      std::vector<Keypoint> points;
      // Keypoints are stored flat as x, y, score, so 15 floats give five points; the bound skips
      // an incomplete triple at the end.
      for (size_t k = 0; k + 2 < last.keypoints.size(); k += 3)
        points.push_back({last.keypoints[k], last.keypoints[k + 1], last.keypoints[k + 2]});
      keypoints.push_back(getKeypointsJSON(points));
    } else {
      scores.push_back(nullptr);
      keypoints.push_back(nullptr);
    }
  }
  drawMask(state, ovals);
  return convertOvalsToJSON(ovals, boxes, scores, keypoints, ids);
}

// Smooths the five oval values separately over the chain. The angle has its own function, since
// plain averaging fails where angles wrap round.
ovalRecord Face::get_smoothed_oval(const std::vector<float>& kernel, std::vector<FaceDetection> chain) {
  std::vector<float> cx, cy, rx, ry, angle;
  for (const FaceDetection& face : chain) {
    const ovalRecord& o = face.oval;
    cx.push_back(o.centerX), cy.push_back(o.centerY), rx.push_back(o.radiusX), ry.push_back(o.radiusY);
    angle.push_back(o.angle);
  }
  return {ML::Smoothing::get_smoothed_value(cx, kernel), ML::Smoothing::get_smoothed_value(cy, kernel),
          ML::Smoothing::get_smoothed_value(rx, kernel), ML::Smoothing::get_smoothed_value(ry, kernel),
          ML::Smoothing::get_smoothed_angle_value(angle, kernel)};
}

nlohmann::json Face::process(RenderState& state, const std::vector<std::vector<Detection>>& chains) {
  const std::vector<float> kernel = ML::Smoothing::get_gaussian_1d_kernel(state.smoothingLevel, -1);
  std::vector<ovalRecord> ovals;
  std::vector<ML::Image::Rect> boxes;
  nlohmann::json scores = nlohmann::json::array(), keypoints = nlohmann::json::array();
  for (const auto& chain : chains) {
    std::vector<FaceDetection> faces;
    for (const Detection& d : chain) faces.emplace_back(d, state.scaleX, state.scaleY);
    ovals.push_back(get_smoothed_oval(kernel, std::move(faces)));
    // The middle entry stands for the current frame: in a chain of five it is index 2. Its box is
    // reported unsmoothed, next to a smoothed oval.
    const Detection& middle = chain.at(chain.size() / 2);
    boxes.push_back(boxOf(middle));
    // An interpolated detection has its frame unset at -1, so it fails this test and its score and
    // keypoints become null instead of passing as measured values.
    if (middle.frame == state.frameIdx) {
      scores.push_back(middle.score);
      keypoints.push_back(getKeypointsJSON(middle.keypoints));
    } else {
      scores.push_back(nullptr);
      keypoints.push_back(nullptr);
    }
  }
  drawMask(state, ovals);
  return convertOvalsToJSON(ovals, boxes, scores, keypoints, {});
}

// Stores the scaled oval as position, scale and rotation, and the rounded box as left, top, right,
// bottom, which is the order the tracked process method reads. The frame index set here is what
// lets that method tell a fresh detection from an old one.
ML::Tracking::TrackedObjectReading Face::getTrackerReading(const RenderState& state, const Detection& d) {
  const ovalRecord o = FaceDetection(d, state.scaleX, state.scaleY).oval;
  ML::Tracking::TrackedObjectReading r;
  r.pos = {o.centerX, o.centerY};
  r.scale = {o.radiusX, o.radiusY};
  r.rot = o.angle;
  const ML::Image::Rect box = boxOf(d);
  r.bbox = {box.left, box.top, box.right, box.bottom};
  r.frameIdxSet = true;
  r.frameIdx = d.frame;
  r.scoreSet = true;
  r.score = d.score;
  for (const Keypoint& k : d.keypoints) r.keypoints.insert(r.keypoints.end(), {k.x, k.y, k.score});
  return r;
}

// Centre and longer side of the box: corners (10, 20) and (30, 60) give 20, 40 and 40.
std::vector<float> Smoothing::get_position_and_scale(const Detection& d) {
  return {d.x1 + 0.5f * (d.x2 - d.x1), d.y1 + 0.5f * (d.y2 - d.y1), std::max(d.x2 - d.x1, d.y2 - d.y1)};
}

// ---- Licence plates ----

std::array<Keypoint, 4> LicensePlate::cornersOf(const Detection& d, float scaleX, float scaleY) {
  // The corners are taken by index, clockwise from the top left, so any other number of keypoints
  // is refused first.
  if (d.keypoints.size() != 4) ML::Util::fail("must have 4 keypoints to intereperet detection as license plate");
  Keypoint tl = d.keypoints[0], tr = d.keypoints[1], br = d.keypoints[2], bl = d.keypoints[3];
  // With both scales at 1 the detected corners pass through unchanged, without rounding from the
  // arithmetic below.
  if (!(scaleX == 1 && scaleY == 1)) {
    const float gx = (scaleX - 1) / 2, gy = (scaleY - 1) / 2;
    const float hx = (tr.x - tl.x) + (br.x - bl.x), hy = (tr.y - tl.y) + (br.y - bl.y);
    const float vx = (bl.x - tl.x) + (br.x - tr.x), vy = (bl.y - tl.y) + (br.y - tr.y);
    const auto move = [&](Keypoint& k, float sh, float sv) {
      k.x += sh * gx * hx + sv * gy * vx;
      k.y += sh * gx * hy + sv * gy * vy;
    };
    // The edge sums are computed before any corner moves, so all four shifts start from the
    // detected plate. The signs pick the direction along its edges, -1 being towards the left or
    // the top, which lets a tilted plate move along its own axes.
    move(tl, -1, -1), move(tr, 1, -1), move(br, 1, 1), move(bl, -1, 1);
  }
  return {tl, tr, br, bl};
}

LicensePlateDetection::LicensePlateDetection(const Detection& d, float scaleX, float scaleY)
    : Detection(d), scaleX(scaleX), scaleY(scaleY) {
  const auto corners = LicensePlate::cornersOf(d, scaleX, scaleY);
  topLeft = corners[0], topRight = corners[1], bottomRight = corners[2], bottomLeft = corners[3];
}

// Gives 8 floats for the plain polygon, or 12 with a 0 after each point for the spline form.
std::vector<float> LicensePlate::getLpShape(const LicensePlateDetection& plate, bool xSpline) {
  std::vector<float> shape;
  for (const Keypoint* k : {&plate.topLeft, &plate.topRight, &plate.bottomRight, &plate.bottomLeft}) {
    shape.push_back(k->x), shape.push_back(k->y);
    if (xSpline) shape.push_back(0.0f);
  }
  return shape;
}

nlohmann::json LicensePlate::convertLpDetectionsToJSON(const std::vector<LicensePlateDetection>& plates) {
  nlohmann::json objects = nlohmann::json::array();
  for (const LicensePlateDetection& plate : plates) {
    // The reported box comes from the detector's corners, whereas both shapes below use the scaled
    // plate corners.
    Detection box;
    box.x1 = plate.x1, box.y1 = plate.y1, box.x2 = plate.x2, box.y2 = plate.y2;
    const ML::Image::Rect rounded = boxOf(box);
    objects.push_back({{"type", name},
                       {"id", -1},
                       {"polygon", getLpShape(plate, false)},
                       {"x-spline", getLpShape(plate, true)},
                       {"bbox", {rounded.left, rounded.top, rounded.right, rounded.bottom}}});
  }
  return {{"objects", objects}};
}

// Writes only covered pixels and does not clear, so the caller has to empty the image beforehand.
// Corners are shifted to the image's own origin, as the rasteriser expects.
void LicensePlate::drawLpDetections(ML::Ptr<ML::Image> image, const std::vector<LicensePlateDetection>& plates) {
  const ML::Image::Rect r = image->getRect();
  std::vector<int> counts;
  std::vector<float> coordinates;
  for (const LicensePlateDetection& plate : plates) {
    for (const Keypoint* k : {&plate.topLeft, &plate.topRight, &plate.bottomRight, &plate.bottomLeft})
      coordinates.push_back(k->x - float(r.left)), coordinates.push_back(k->y - float(r.top));
    counts.push_back(4);
  }
  writeRuns(image, polygonListToRaster(counts, coordinates, r.right - r.left, r.bottom - r.top));
}

nlohmann::json LicensePlate::process(RenderState& state, const std::vector<Detection>& detections) {
  std::vector<LicensePlateDetection> plates;
  for (const Detection& d : detections) plates.emplace_back(d, state.scaleX, state.scaleY);
  if (state.maskOutput) {
    ML::Ptr<ML::Image> mask = ML::ImageImp::makeNewImageView(state.maskOutput, state.roi);
    ML::Util::clearImage(mask);
    drawLpDetections(mask, plates);
  }
  return convertLpDetectionsToJSON(plates);
}

nlohmann::json LicensePlate::process(RenderState&, const ML::Tracking::TrackedObjects&) {
  ML::Util::fail("TODO ! tracking for license plates ! ");
}

nlohmann::json LicensePlate::process(RenderState&, const std::vector<std::vector<Detection>>&) {
  ML::Util::fail("TODO ! smoothing for license plates ! ");
}

ML::Tracking::TrackedObjectReading LicensePlate::getTrackerReading(const RenderState& state, const Detection& d) {
  cornersOf(d, state.scaleX, state.scaleY);
  ML::Util::fail("TODO ! tracking for license plates ! ");
}

}  // namespace YOLO7
