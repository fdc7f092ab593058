/*
 * Builds one roto object record per bone from the per-frame pose results. A first pass over the
 * frames parses each scene, keeps its first person and data buffer and reads the keypoints; a
 * second pass, bone by bone, reads the masks and derives a transform for each frame, then hands
 * both series to buildObjectShapes. A frame that lacks a person, mask or keypoint leaves an empty
 * optional, so the series keep one slot per frame, counted from startFrameIdx.
 */
#include "neural/kit/roto/rude3v_shapes.h"

#include "neural/kit/roto/object_shapes.h"
#include "neural/kit/roto/roto_common.h"

#include <cmath>
#include <cstring>

namespace RotoPipeline {

using nlohmann::json;

namespace {

bool emptyList(const json& value) {
  return value.is_null() || ((value.is_array() || value.is_object()) && value.empty());
}

// The pose model addresses its arrays by byte offsets into the data buffer; a range past its end is refused here
// rather than read.
const uint8_t* bytesAt(const ML::Ptr<ML::Buffer>& data, uint64_t offset, uint64_t count, const char* what) {
  const uint64_t size = data ? data->size() : 0;
  // Compared by subtraction because offset + count could wrap around: in a 100-byte buffer, offset
  // 90 with 20 bytes fails as 20 > 10.
  if (offset > size || count > size - offset)
    ML::Util::fail(std::string("roto: the pose result's ") + what + " lies outside its data buffer (offset " +
                   std::to_string(offset) + ", " + std::to_string(count) + " bytes, buffer " + std::to_string(size) +
                   " bytes)");
  return static_cast<const uint8_t*>(data->getData()) + offset;
}

float floatAt(const uint8_t* bytes, uint64_t index) {
  float value;
  // A byte offset need not be aligned for float, so the value is copied rather than read through a
  // cast pointer.
  std::memcpy(&value, bytes + 4 * index, 4);
  return value;
}

std::optional<Vec2> meanOf(const std::vector<Vec2>& points, const std::vector<int32_t>& indices) {
  Vec2 sum;
  int count = 0;
  // Indices outside the keypoint list are skipped, and the mean is taken over those that remain;
  // with none left there is no point.
  for (int32_t i : indices)
    if (i >= 0 && i < static_cast<int32_t>(points.size())) sum.x += points[i].x, sum.y += points[i].y, ++count;
  if (count == 0) return std::nullopt;
  return Vec2{sum.x / static_cast<float>(count), sum.y / static_cast<float>(count)};
}

Vec2 maskCentre(const Mask& mask) {
  double sx = 0, sy = 0;
  int64_t count = 0;
  if (!mask.empty())
    for (int32_t y = 0; y < mask.height(); ++y)
      for (int32_t x = 0; x < mask.width(); ++x)
        if (mask.pixels[static_cast<size_t>(y) * mask.width() + x]) sx += mask.x0 + x, sy += mask.y0 + y, ++count;
  // A mask with no set pixel has no centroid, so the middle of its box stands in.
  if (count == 0)
    return {static_cast<float>(mask.x0 + std::max(0, mask.width()) * 0.5),
            static_cast<float>(mask.y0 + std::max(0, mask.height()) * 0.5)};
  return {static_cast<float>(sx / count), static_cast<float>(sy / count)};
}

}  // namespace

const std::vector<BoneAnchor>& boneAnchors() {
  // A group of several keypoints counts as their mean: the torso runs from the mean of 67 and 68
  // to the mean of 9 and 10. The order here is the order of the output records.
  static const std::vector<BoneAnchor> bones = {
      {"foot.R", {20}, {18, 19}},     {"shin.R", {12}, {14}},         {"thigh.R", {10}, {12}},
      {"foot.L", {17}, {15, 16}},     {"shin.L", {11}, {13}},         {"thigh.L", {9}, {11}},
      {"torso", {67, 68}, {9, 10}},   {"upperarm.L", {67}, {63, 65}}, {"forearm.L", {63, 65}, {62}},
      {"upperarm.R", {68}, {64, 66}}, {"forearm.R", {64, 66}, {41}},  {"neck", {69}, {0}},
      {"head", {0}, {1, 2}},
  };
  return bones;
}

std::optional<std::vector<Vec2>> parseKeypoints2D(const json& person, const ML::Ptr<ML::Buffer>& data) {
  if (!person.is_object() || !person.contains("keypoints_2d")) return std::nullopt;
  const json& entry = person.at("keypoints_2d");
  const int32_t count = entry.at("shape").at(0).get<int32_t>();
  // Checked before the count is widened to unsigned, where a negative value would become huge.
  if (count < 0) ML::Util::fail("roto: the pose result has a negative keypoint count");
  const uint64_t offset = entry.at("offset").get<uint64_t>();
  const uint8_t* bytes = bytesAt(data, offset, 8 * static_cast<uint64_t>(count), "keypoints");
  std::vector<Vec2> points(static_cast<size_t>(count));
  // x and y alternate as 4-byte floats: point 3 is floats 6 and 7, starting 24 bytes in.
  for (int32_t i = 0; i < count; ++i) points[i] = {floatAt(bytes, 2 * i), floatAt(bytes, 2 * i + 1)};
  return points;
}

std::optional<Mask> parseBoneMask(const json& person, const ML::Ptr<ML::Buffer>& data, const std::string& name) {
  if (!person.is_object() || !person.contains("masks")) return std::nullopt;
  for (const auto& entry : person.at("masks")) {
    const std::string klass = entry.contains("class") ? entry.at("class").get<std::string>() : std::string();
    if (klass != name) continue;
    const json& box = entry.at("bbox");
    Mask mask;
    mask.x0 = box.at(0).get<int32_t>();
    mask.y0 = box.at(1).get<int32_t>();
    mask.x1 = box.at(2).get<int32_t>();
    mask.y1 = box.at(3).get<int32_t>();
    // The far corner is exclusive, so x0 = 10 and x1 = 14 make 4 columns. An empty or inverted box
    // ends the search as if the bone had no mask, even if a later entry has the same class.
    if (mask.x0 >= mask.x1 || mask.y0 >= mask.y1) return std::nullopt;
    // Widened before the subtraction, as the difference of two far-apart int32 corners may not fit
    // in int32.
    const uint64_t pixels = static_cast<uint64_t>(static_cast<int64_t>(mask.x1) - mask.x0) *
                            static_cast<uint64_t>(static_cast<int64_t>(mask.y1) - mask.y0);
    const uint8_t* bytes = bytesAt(data, entry.at("mask_buffer_offset").get<uint64_t>(), 4 * pixels, "mask");
    mask.pixels.resize(pixels);
    // Strictly above 0.5 counts as covered; 0.5 itself and NaN become 0.
    for (uint64_t k = 0; k < pixels; ++k) mask.pixels[k] = floatAt(bytes, k) > 0.5f ? 1 : 0;
    return mask;
  }
  return std::nullopt;
}

std::optional<json> firstPerson(const ML::Ptr<ML::Buffer>& scene, const ML::Ptr<ML::Buffer>& data) {
  if (!scene || !data || scene->size() <= 1 || data->size() <= 1) return std::nullopt;
  const char* text = static_cast<const char*>(scene->getData());
  const size_t size = scene->size();
  // Every byte of the buffer is JSON text. The parser ends its input at a NUL byte and would drop whatever follows
  // it, so a NUL is accepted only as the buffer's last byte, the terminator a C-string writer adds.
  const char* nul = static_cast<const char*>(std::memchr(text, '\0', size));
  if (nul && nul != text + size - 1)
    throw json::parse_error::create(101, static_cast<size_t>(nul - text) + 1,
                                    "syntax error while parsing the pose scene - a NUL byte before the end of its " +
                                        std::to_string(size) + " bytes",
                                    nullptr);
  const json parsed = json::parse(text, text + size);
  if (!parsed.is_object() || !parsed.contains("objects") || emptyList(parsed.at("objects"))) return std::nullopt;
  return parsed.at("objects").at(0);
}

json shapesFromRude3VRun(RenderState& state) {
  const int nCtrl = state.params.get<int>("nCtrl");
  const float smoothSigma = state.params.get<float>("smoothSigma");
  const float ctrlPtSmoothSigma = state.params.get<float>("ctrlPtSmoothSigma");
  const float scaleTarget = state.params.get<float>("scaleTarget");
  // Checked before the masks are fetched, in words that say what to change, rather than left to the library's length
  // error when the shapes are built.
  if (nCtrl < 0) ML::Util::fail("roto/shapes_rude3v: nCtrl must not be negative, got " + std::to_string(nCtrl));

  const int32_t frames = state.frameCount();
  std::vector<std::optional<json>> persons(frames);
  std::vector<ML::Ptr<ML::Buffer>> data(frames);
  std::vector<std::optional<std::vector<Vec2>>> keypoints(frames);
  for (int32_t f = 0; f < frames; ++f) {
    auto [scene, buffer] = state.getRude3VResult(state.startFrameIdx + f);
    persons[f] = firstPerson(scene, buffer);
    if (!persons[f]) continue;
    // Kept for the bone loop, where parseBoneMask reads the mask values at offsets into this same
    // frame's buffer.
    data[f] = buffer;
    keypoints[f] = parseKeypoints2D(*persons[f], buffer);
  }

  const auto& bones = boneAnchors();
  json records = json::array();
  for (size_t b = 0; b < bones.size(); ++b) {
    state.checkCancelled();
    state.reportProgress(std::min(1.0f, static_cast<float>(b) / static_cast<float>(bones.size())));
    std::vector<std::optional<Mask>> masks(frames);
    std::vector<std::optional<ObjectTransform>> transforms(frames);
    for (int32_t f = 0; f < frames; ++f) {
      if (persons[f]) {
        masks[f] = parseBoneMask(*persons[f], data[f], bones[b].name);
        // Filled before the centre is taken, so former holes count in the centroid.
        if (masks[f]) fillHoles(*masks[f]);
      }
      // Without keypoints a frame still passes on its mask, only without a transform.
      if (!keypoints[f]) continue;
      const auto a = meanOf(*keypoints[f], bones[b].fromKeypoints);
      const auto e = meanOf(*keypoints[f], bones[b].toKeypoints);
      if (!a || !e) continue;
      const Vec2 d{e->x - a->x, e->y - a->y};
      ObjectTransform t;
      // From (10, 10) to (10, 40): d = (0, 30), angle pi/2, length 30 and centre (10, 25), unless
      // a mask moves the centre to its own centroid.
      t.angle = std::atan2(d.y, d.x);
      t.center = {(a->x + e->x) * 0.5f, (a->y + e->y) * 0.5f};
      t.scaleAlong = std::sqrt(d.x * d.x + d.y * d.y);
      // Keypoints give no measure across the bone, so zero is passed on.
      t.scalePerp = 0;
      if (masks[f]) t.center = maskCentre(*masks[f]);
      transforms[f] = t;
    }
    records.push_back(buildObjectShapes(bones[b].name, masks, std::move(transforms), state.startFrameIdx, nCtrl,
                                        smoothSigma, ctrlPtSmoothSigma, scaleTarget));
  }
  state.reportProgress(1.0f);
  return {{"width", state.width},
          {"height", state.height},
          {"subjects", json::array({{{"subject_idx", 0}, {"bones", std::move(records)}}})}};
}

}  // namespace RotoPipeline
