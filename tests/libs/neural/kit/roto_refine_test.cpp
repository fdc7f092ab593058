// The roto chain's refine block on the backend with its weightless graphs: a spline started off a rendered outline is
// fitted back onto it; the objects, sampling, batches and optimiser follow their rules; bad requests are refused.
#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/roto_graphs.h"
#include "libs/neural/kit/roto_host.h"
#include "neural/kit/half.h"
#include "neural/kit/log.h"
#include "neural/kit/model_context.h"
#include "neural/kit/model_info.h"
#include "neural/kit/roto/refine.h"
#include "neural/kit/roto/rude3v_shapes.h"
#include "neural/kit/roto/shapes.h"
#include "neural/kit/roto/spline.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <type_traits>

namespace {

using namespace RotoPipeline;
using nlohmann::json;
using roto_test::nearest;
using roto_test::shippedModel;

// An ellipse with semi-axes 30 and 18 px that moves 1.5 px a frame to the right and turns 0.015 rad a frame.
struct Ellipse {
  // Offsets from the true path, in pixels: `dx` and `dy` shift the centre on each frame and `grow`
  // is added to both semi-axes. With `grow` at -4 the ellipse is 26 by 14. All zero is the truth
  // the fits are measured against.
  double dx = 0, dy = 0, grow = 0;
  double cx(int f) const { return 50 + 1.5 * f + dx; }
  double cy(int f) const { return 55 + 0.5 * f + dy; }
  double angle(int f) const { return 0.2 + 0.015 * f; }
  // Turns the offset from the centre back by the frame's angle, so `u` and `v` lie along the
  // ellipse's own axes, then applies the ellipse equation. Points exactly on the rim count as
  // inside.
  bool inside(int f, double x, double y) const {
    const double ex = x - cx(f), ey = y - cy(f), c = std::cos(angle(f)), s = std::sin(angle(f));
    const double u = ex * c + ey * s, v = -ex * s + ey * c, a = 30 + grow, b = 18 + grow;
    return (u * u) / (a * a) + (v * v) / (b * b) <= 1.0;
  }
  // Traces the same ellipse as `inside`, so a mask and its outline agree. The 1000 points are at
  // most about 0.19 px apart, which means that measuring to the nearest point instead of the curve
  // adds less than 0.1 px.
  std::vector<Vec2> outline(int f) const {
    std::vector<Vec2> points;
    const double c = std::cos(angle(f)), s = std::sin(angle(f));
    for (int i = 0; i < 1000; ++i) {
      const double t = 2 * M_PI * i / 1000, u = (30 + grow) * std::cos(t), v = (18 + grow) * std::sin(t);
      points.push_back({static_cast<float>(cx(f) + u * c - v * s), static_cast<float>(cy(f) + u * s + v * c)});
    }
    return points;
  }
};

/// The object's outline on frame f of its range, in image pixels.
std::vector<Vec2> placedOutline(const RefineObject& object, int f) {
  // `denseShape` is one flat array: frames, then control points, then x and y. With 24 control
  // points, point 3 of frame 2 starts at entry (2 * 24 + 3) * 2 = 102. `f` counts from the start
  // of the object's range, not from frame 0 of the shot.
  const int n = object.numCtrlPts;
  std::vector<Vec2> ctrl(n);
  for (int k = 0; k < n; ++k) ctrl[k] = {object.denseShape[(f * n + k) * 2], object.denseShape[(f * n + k) * 2 + 1]};
  // The control points are in the object's local space. The spline is evaluated there first, and
  // its 400 points are then placed with this frame's centre, angle and two scales.
  const ObjectTransform place{
      {object.centerX[f], object.centerY[f]}, object.angle[f], object.scaleAlong[f], object.scalePerp[f]};
  std::vector<Vec2> fitted;
  for (const auto& local : evalClosedBSpline(ctrl, 400)) fitted.push_back(place.place(local));
  return fitted;
}

/// The centroid of the area a closed outline encloses.
Vec2 areaCentroid(const std::vector<Vec2>& outline) {
  // Shoelace sums, where `area` gathers twice the signed area, hence the division by 3 and not 6.
  // A square of side 2 with a corner at the origin gives area 8 and x 24, so a centre of 24 / (3 *
  // 8) = 1. The winding direction cancels out, but an outline that encloses no area would divide
  // by zero.
  double area = 0, x = 0, y = 0;
  for (size_t i = 0; i < outline.size(); ++i) {
    const Vec2 a = outline[i], b = outline[(i + 1) % outline.size()];
    const double cross = double(a.x) * b.y - double(b.x) * a.y;
    area += cross, x += (a.x + b.x) * cross, y += (a.y + b.y) * cross;
  }
  return {static_cast<float>(x / (3 * area)), static_cast<float>(y / (3 * area))};
}

/// The symmetric worst distance between the object's outline and the truth over every frame of the object.
double worstDistance(const RefineObject& object, const Ellipse& truth) {
  // Both directions are needed. From fitted to truth finds an outline that strays, and from truth
  // to fitted finds a part of the ellipse that the outline does not reach. The second pass takes
  // one truth point in five to keep the quadratic search short.
  double worst = 0;
  for (int f = 0; f < object.numFrames; ++f) {
    const std::vector<Vec2> fitted = placedOutline(object, f);
    // The truth is a function of the shot's frame number, so the object's first frame has to be
    // added to its local index.
    const auto outline = truth.outline(object.firstFrame + f);
    for (const auto& p : fitted) worst = std::max(worst, nearest(outline, p));
    for (size_t i = 0; i < outline.size(); i += 5) worst = std::max(worst, nearest(fitted, outline[i]));
  }
  return worst;
}

/// The roto host with a matte (mask layer -1) and an optional ignore mask (mask layer 1904) of their own.
class MatteHost : public roto_test::RotoHost {
 public:
  // Answers the two extra mask layers and leaves other requests to the base host. A layer whose
  // function is empty goes there too, and since neither index is one of its objects, the base
  // returns a null image, which stands for an absent layer. Images made here are not counted in
  // `maskFetches`.
  ML::Result<ML::Ptr<ML::Image>> getInputImage(void* ctx, int32_t frame, ML::Image::Rect rect,
                                               ML::Plugin::Layer layer) override {
    std::function<bool(int32_t, int32_t, int32_t)>* source = nullptr;
    if (layer.kind == kLayerMask && layer.index == kLayerExternalMatte && matte) source = &matte;
    if (layer.kind == kLayerMask && layer.index == kLayerIgnoreMask && ignore) source = &ignore;
    if (!source) return RotoHost::getInputImage(ctx, frame, rect, layer);
    auto image = ML::makeOwnedImage(rect, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
    auto* row = static_cast<uint8_t*>(image->getData());
    // `x` and `y` are frame coordinates while `row` starts at the rectangle's left edge, so the
    // column is shifted by `rect.left`. Rows advance by the image's own stride, which need not
    // equal its width.
    for (int32_t y = rect.top; y < rect.bottom; ++y, row += image->getRowBytes())
      for (int32_t x = rect.left; x < rect.right; ++x) row[x - rect.left] = (*source)(frame, x, y) ? 255 : 0;
    return ML::Result<ML::Ptr<ML::Image>>::Success(image);
  }
  // Serves the pose buffers by frame: the first of the pair is the scene text, the second its
  // float data. A frame without an entry, or another buffer id, falls through to the base host,
  // which holds the input shapes.
  ML::Result<ML::Ptr<ML::Buffer>> getInputBuffer(void* ctx, int32_t frame, ML::Plugin::BufferLayer id) override {
    const auto found = pose.find(frame);
    if (found == pose.end() || (id != kBufferRude3VScene && id != kBufferRude3VData))
      return RotoHost::getInputBuffer(ctx, frame, id);
    return ML::Result<ML::Ptr<ML::Buffer>>::Success(id == kBufferRude3VScene ? found->second.first
                                                                             : found->second.second);
  }
  // Empty until a test sets them, which makes the layer count as missing. A function that returns
  // false everywhere is a different case: the layer is there but blank.
  std::function<bool(int32_t, int32_t, int32_t)> matte, ignore;
  std::map<int32_t, std::pair<ML::Ptr<ML::Buffer>, ML::Ptr<ML::Buffer>>> pose;
};

// The size check keeps memcpy away from the pointer of an empty vector, which may be null.
ML::Ptr<ML::Buffer> bufferOf(const void* data, size_t size) {
  ML::Ptr<ML::Buffer> buffer(new ML::BufferImp);
  buffer->resize(size);
  if (size) std::memcpy(buffer->getData(), data, size);
  return buffer;
}

/// One person's pose result: keypoints, then one mask a class over the box `box`, set where `inside(x, y)`.
std::pair<ML::Ptr<ML::Buffer>, ML::Ptr<ML::Buffer>> poseResult(
    const std::vector<Vec2>& keypoints, const std::vector<std::pair<std::string, std::array<int, 4>>>& masks,
    const std::function<bool(const std::string&, int, int)>& inside) {
  // Keypoints come first, at offset 0, followed by the masks in the order given. Mask offsets are
  // in bytes and are taken before the mask's own pixels are added: 70 keypoints fill 140 floats,
  // so the first mask starts at byte 560, and after a 4 x 4 mask the next starts at 624.
  std::vector<float> data;
  for (const auto& p : keypoints) data.push_back(p.x), data.push_back(p.y);
  json person = {{"keypoints_2d", {{"shape", {keypoints.size(), 2}}, {"offset", 0}}}, {"masks", json::array()}};
  for (const auto& [name, box] : masks) {
    person["masks"].push_back({{"class", name}, {"bbox", box}, {"mask_buffer_offset", data.size() * 4}});
    // The box is half open, x0, y0, x1, y1, so a mask holds (x1 - x0) * (y1 - y0) floats, row by
    // row, and `inside` is asked in frame coordinates.
    for (int y = box[1]; y < box[3]; ++y)
      for (int x = box[0]; x < box[2]; ++x) data.push_back(inside(name, x, y) ? 1.0f : 0.0f);
  }
  const std::string scene = json{{"objects", {person}}}.dump();
  // The scene is passed with its closing NUL as part of the buffer's size.
  return {bufferOf(scene.c_str(), scene.size() + 1), bufferOf(data.data(), data.size() * 4)};
}

// Holds one backend context and one host for a test. The usual order is `startFrom` to produce the
// input shapes, then setting a matte or pose results, then `render` with a context of its own and
// `refined` to read the objects back.
class RotoRefine : public kit_fixture::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    backend = openContext();
    // The helper's fatal assertions leave only the helper, so the remaining lines here still run,
    // but GoogleTest then skips the test body.
    test_models::writeRotoRefineGraphs(models);
    host.width = 180;
    host.height = 140;
    host.startFrame = 0;
    // The range is inclusive, so 0 to 7 is eight frames.
    host.endFrame = 7;
    logging.emplace(&host.logger);
  }
  void TearDown() override {
    // The log hook points at the host's logger, so it is taken down first, before the base fixture
    // closes.
    logging.reset();
    KitTest::TearDown();
  }
  // Renders the whole range from its first frame and parses the text left in that frame's output
  // buffer. The cache is cleared so that a result from an earlier render cannot be reused. A
  // render that writes nothing leaves an empty string, which makes the parse throw.
  json render(RotoContext& context, const std::string& params) {
    host.paramsJson = params;
    host.currentFrame = host.startFrame;
    host.cache.clear();
    context.render(host, &request, false, model, ML::Plugin::ROTOSCOPING);
    return json::parse(host.output(host.startFrame));
  }
  /// The shapes that the masks of `start` give, as the refine block's input.
  void startFrom(const Ellipse& start) {
    // The shapes block runs here without a backend, as both pointers are null.
    RotoContext source(nullptr, nullptr);
    host.inside = [start](int32_t f, int32_t, int32_t x, int32_t y) { return start.inside(f, x, y); };
    host.inputShapes = render(source, R"({"block": {"name": "shapes_masks"}})").dump();
    // Outputs are dropped so that a later render cannot be read as these shapes, and the object
    // masks are taken away so that a following refine gets its target only from what the test sets
    // next.
    host.outputs.clear();
    host.inside = nullptr;
  }
  // Reads the bones of the first subject over the host's current range. Changing `endFrame`
  // between the render and this call would therefore change `numFrames` and the frames compared.
  std::vector<RefineObject> refined(const json& result) {
    std::vector<RefineObject> objects;
    for (const auto& bone : result.at("subjects").at(0).at("bones"))
      objects.push_back(*parseObject(bone, host.startFrame, host.endFrame));
    return objects;
  }
  // Returns the message of the kit's own exception. A request that is accepted gives "no failure",
  // which contains none of the expected texts, so the caller's check fails. Other exception types
  // pass through and fail the test themselves.
  std::string failure(const std::string& params) {
    RotoContext context(backend, nullptr);
    try {
      render(context, params);
    } catch (const ML::Exception& error) {
      return error.message();
    }
    return "no failure";
  }

  std::shared_ptr<ML::ModelContext> backend;
  // Declared before `logging`, which points into it, so the host is also destroyed after it.
  MatteHost host;
  std::optional<kit_fixture::KitLogging> logging;
  test_host::Request request;
  ModelInfo model = shippedModel();
};

TEST_F(RotoRefine, ASplineStartedSixPixelsOffTheMatteEndsOnItsOutline) {
  const Ellipse truth;
  struct Case {
    const char* name;
    Ellipse start;
    const char* params;
  } cases[] = {{"moved", {6, 0, 0}, R"({"block": {"name": "refine"}})"},
               {"grown, in batches", {0, 0, 6}, R"({"block": {"name": "refine", "batchSize": 3}})"},
               {"shrunk and moved, shape only", {-3, 3, -4}, R"({"block": {"name": "refine", "relaxTransform": 0}})"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before the render being tested, since it overwrites the input shapes and clears
    // the outputs left by the previous case.
    startFrom(c.start);
    // Measures the input shapes with the same ruler as the result. The bound of 5 px proves that
    // the start really is off the truth; without it, a fit that did nothing could pass.
    const double before = worstDistance(refined(json::parse(host.inputShapes)).at(0), truth);
    EXPECT_GT(before, 5.0);
    host.matte = [truth](int32_t f, int32_t x, int32_t y) { return truth.inside(f, x, y); };
    RotoContext context(backend, nullptr);
    const json result = render(context, c.params);
    const auto objects = refined(result);
    ASSERT_EQ(objects.size(), 1u);
    const double after = worstDistance(objects[0], truth);
    EXPECT_LT(after, 1.0);
    // Puts the distances before and after into the test report, so a slow loss of accuracy shows
    // up while the 1 px bound still holds.
    RecordProperty(std::string("worst_px_") + c.name, std::to_string(before) + " -> " + std::to_string(after));
  }
}

// The masks' own pixel grid, centres on whole numbers, is the one the fit samples: a matte equal to the masks that
// gave the shapes leaves the outline where they put it, not half a pixel down and to the right.
TEST_F(RotoRefine, AMatteEqualToTheMasksLeavesTheOutlineOnThem) {
  const Ellipse truth;
  startFrom(truth);
  host.matte = [truth](int32_t f, int32_t x, int32_t y) { return truth.inside(f, x, y); };
  RotoContext context(backend, nullptr);
  const auto objects = refined(render(context, R"({"block": {"name": "refine"}})"));
  ASSERT_EQ(objects.size(), 1u);
  const RefineObject& object = objects[0];
  for (int f = 0; f < object.numFrames; ++f) {
    SCOPED_TRACE(f);
    // The centroid averages over the whole outline, so noise along the edge largely cancels while
    // a common shift stays. A half-pixel shift would exceed the 0.15 px bound more than three
    // times, yet might slip under the 0.6 px bound on the worst distance.
    const Vec2 centre = areaCentroid(placedOutline(object, f));
    EXPECT_NEAR(centre.x, truth.cx(object.firstFrame + f), 0.15);
    EXPECT_NEAR(centre.y, truth.cy(object.firstFrame + f), 0.15);
  }
  EXPECT_LT(worstDistance(object, truth), 0.6);
}

TEST_F(RotoRefine, BonesFitTheirOwnPoseMasksOrTheirUnion) {
  // Two bones side by side, each started 5 px off its own mask; apart, their union fits each to its own as well.
  const Ellipse head{-5, 0, 0}, torso{85, 0, 0};
  const Ellipse headStart{0, 0, 0}, torsoStart{80, 0, 0};
  const std::vector<std::pair<std::string, const Ellipse*>> bones = {{"head", &head}, {"torso", &torso}};
  host.objects = 2;
  host.width = 260;
  host.endFrame = 4;
  host.inside = [&](int32_t f, int32_t object, int32_t x, int32_t y) {
    return (object == 0 ? headStart : torsoStart).inside(f, x, y);
  };
  RotoContext source(nullptr, nullptr);
  json shapes = render(source, R"({"block": {"name": "shapes_masks", "numObjects": 2}})");
  // The shapes block gives the bones in object order, so object 0 becomes the head. The new names
  // equal the classes of the pose masks set below.
  shapes["subjects"][0]["bones"][0]["name"] = "head";
  shapes["subjects"][0]["bones"][1]["name"] = "torso";
  host.inputShapes = shapes.dump();
  // With the host's object masks gone, the pose results are what is left to provide a mask for
  // each bone.
  host.inside = nullptr;
  // The boxes share columns 100 to 129, but the ellipses do not meet, so the union still holds two
  // separate regions. No keypoints are given, which makes their shape 0 by 2.
  for (int f = host.startFrame; f <= host.endFrame; ++f)
    host.pose[f] = poseResult(
        {}, {{"head", {0, 0, 130, 140}}, {"torso", {100, 0, 260, 140}}},
        [&](const std::string& name, int x, int y) { return (name == "head" ? head : torso).inside(f, x, y); });
  // Both targets start from the same input shapes. A new context for each keeps state of the first
  // run out of the second.
  for (const char* target : {"own_masks", "mask_union"}) {
    SCOPED_TRACE(target);
    RotoContext context(backend, nullptr);
    const auto objects =
        refined(render(context, std::string(R"({"block": {"name": "refine", "fitTarget": ")") + target + R"("}})"));
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_LT(worstDistance(objects[0], head), 1.0);
    EXPECT_LT(worstDistance(objects[1], torso), 1.0);
  }
  // The logger has gathered both runs by now. Neither request names a sample mode, so "adaptive"
  // in the text shows which default was used.
  EXPECT_TRUE(host.logger.contains("  own="));
  EXPECT_TRUE(host.logger.contains("mask_union / adaptive"));
}

TEST_F(RotoRefine, BadRequestsAreRefusedBeforeAnythingIsFitted) {
  // The requests below share this host and change it step by step, so their order matters. Several
  // states break more than one rule, and the message then shows which check comes first.
  startFrom(Ellipse{});
  host.matte = [](int32_t, int32_t, int32_t) { return false; };
  // The value differs from a valid spelling only in case or form, and it is refused instead of
  // falling back to a default. The same holds for 'Uniform' further down.
  EXPECT_NE(failure(R"({"block": {"name": "refine", "fitTarget": "Ext_matte"}})")
                .find("fitTarget must be 'own_masks' (each object against its own per-part mask)"),
            std::string::npos);
  EXPECT_NE(failure(R"({"block": {"name": "refine", "convergeRelTol": -1}})").find("`convergeRelTol` is negative"),
            std::string::npos);
  EXPECT_NE(failure(R"({"block": {"name": "refine", "sample_mode": "Uniform"}})").find("unknown sample_mode 'Uniform'"),
            std::string::npos);
  // `startFrom` removed the object masks and no pose is set, so there is nothing to build a union
  // from, even though a matte is present.
  EXPECT_NE(failure(R"({"block": {"name": "refine", "fitTarget": "mask_union"}})")
                .find("fitTarget 'mask_union' needs per-object masks"),
            std::string::npos);
  // An empty matte on every frame leaves nothing to sample but the whole frame as crop; an ignore mask over all of
  // it leaves nothing at all.
  host.matte = [](int32_t, int32_t x, int32_t) { return x < 20; };
  host.ignore = [](int32_t, int32_t, int32_t) { return true; };
  EXPECT_NE(failure(R"({"block": {"name": "refine"}})").find("the ignore mask excluded every sample point"),
            std::string::npos);
  // The ignore mask is still set here, yet the message is about the matte: a missing matte is
  // reported before any samples are dropped.
  host.matte = nullptr;
  EXPECT_NE(failure(R"({"block": {"name": "refine"}})").find("matte required on frame 0"), std::string::npos);
  // Three frames are too few for the object. The matte is still missing too, so the length of the
  // objects is checked before the matte.
  host.endFrame = 2;
  EXPECT_NE(failure(R"({"block": {"name": "refine"}})").find("no object in the input shapes has enough frames"),
            std::string::npos);
  EXPECT_TRUE(host.logger.contains("roto/refine: skipping 'object_0' - 3 frames, 24 ctrl pts"));
  // An empty string makes the host return a null buffer, the same as having no shapes input at
  // all.
  host.inputShapes.clear();
  EXPECT_NE(failure(R"({"block": {"name": "refine"}})").find("no input roto shapes"), std::string::npos);
}

// The data graphs' gradients against finite differences of the loss they stand for: one frame of a closed
// b-spline, placed by a turned and scaled transform, against a disc under a lattice of samples.
TEST_F(RotoRefine, TheMatteGraphsGradientsAgreeWithFiniteDifferences) {
  const RefineGraphs graphs(backend, true);
  // Eight control points and a lattice of 25 by 25 samples, 625 in all.
  constexpr int N = 8, P = 25 * 25;
  auto tensor = [&](std::vector<int64_t> shape, ML::DataType type, const void* data) {
    auto t = backend->createTensor(std::move(shape), type);
    if (data) t->set(data);
    return t;
  };
  auto scalar = [&](float value) { return tensor({}, ML::DataType::F32, &value); };
  // Control points in local units on a 0.5 by 0.4 ellipse. The placement below scales them by 44
  // and 40, so the control polygon reaches about 22 by 16 px.
  std::vector<float> keys;
  for (int k = 0; k < N; ++k)
    keys.insert(keys.end(), {0.5f * std::cos(6.2831853f * k / N), 0.4f * std::sin(6.2831853f * k / N)});
  std::vector<float> points;
  std::vector<uint8_t> labels;
  std::vector<uint16_t> weights;
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 25; ++x) {
      // Points are stored half a pixel on from the position where the label is judged, so in
      // sample coordinates the disc of radius 22 is centred at (52.5, 49.5). The spline is placed
      // at (50, 48), which leaves a misfit and so gradients that are not zero.
      points.insert(points.end(), {4.0f * x + 0.5f, 4.0f * y + 0.5f});
      labels.push_back(std::hypot(4.0 * x - 52, 4.0 * y - 49) < 22 ? 1 : 0);
      weights.push_back(ML::floatToHalf(1.0f));
    }
  const float one = 1, origin[2] = {0, 0}, w = 1;
  const int64_t row = 0;
  const uint8_t present = 1, noOwn = 0;
  const Eigen::MatrixXd& basisD = bsplineMatrix(N, 96);
  // Copied entry by entry because Eigen stores this matrix by columns, while the tensor of shape
  // 96 by N is filled by rows. Passing the matrix's own memory would transpose it, and its values
  // are doubles.
  std::vector<float> basis;
  for (int i = 0; i < 96; ++i)
    for (int j = 0; j < N; ++j) basis.push_back(static_cast<float>(basisD(i, j)));
  auto pts = tensor({1, P, 2}, ML::DataType::F32, points.data()), lab = tensor({1, P}, ML::DataType::U8, labels.data()),
       wgt = tensor({1, P}, ML::DataType::F16, weights.data()),
       zeros = backend->createTensor({1, P}, ML::DataType::F32), acc = backend->createTensor({1, P}, ML::DataType::F32),
       grad = backend->createTensor({1, P}, ML::DataType::F32), loss = backend->createTensor({1}, ML::DataType::F32);
  // The union starts from an accumulator of zeros, written explicitly so that nothing depends on
  // what a new tensor contains.
  const std::vector<float> zero(P, 0.0f);
  zeros->set(zero.data());
  auto basisT = tensor({96, N}, ML::DataType::F32, basis.data()), weightT = tensor({1, 1}, ML::DataType::F32, &w),
       originT = tensor({2}, ML::DataType::F32, origin), rows = tensor({1}, ML::DataType::I64, &row),
       mask = tensor({1}, ML::DataType::U8, &present), own = tensor({1, 1}, ML::DataType::U8, &noOwn),
       sharp = scalar(0.5f), total = scalar(static_cast<float>(P)), oneT = scalar(one);
  // Centre x, centre y, angle, scale along, scale across.
  float placement[5] = {50, 48, 0.3f, 44, 40};
  // Runs the forward pass and the loss for one set of keys and placement. It builds new tensors
  // for those inputs but writes into the shared `acc` and `grad`, so each call replaces the
  // results of the one before. The placement tensors are returned so the gradient pass can use the
  // very same inputs.
  auto lossAt = [&](const std::vector<float>& k, const float* t) {
    auto keysT = tensor({1, N, 2}, ML::DataType::F32, k.data());
    std::vector<TensorRef> channels;
    for (int c = 0; c < 5; ++c) channels.push_back(tensor({1}, ML::DataType::F32, &t[c]));
    // The graph takes scale along first, then centre x, centre y and angle, and scale across after
    // them, which is not the order of `placement`.
    graphs.unionForward->run({zeros, keysT, weightT, basisT, channels[3], channels[0], channels[1], channels[2],
                              channels[4], originT, pts, rows, sharp},
                             {acc});
    graphs.extReduce->run({acc, lab, wgt, total, oneT}, {grad, loss});
    float value = 0;
    loss->get(&value);
    return std::pair{static_cast<double>(value), channels};
  };
  // The gradient run below reads `acc` and `grad` as this call left them. It must therefore come
  // before the finite differences, whose calls to `lossAt` overwrite both with shifted values.
  auto [base, channels] = lossAt(keys, placement);
  auto keysT = tensor({1, N, 2}, ML::DataType::F32, keys.data());
  auto dKeys = backend->createTensor({1, N, 2}, ML::DataType::F32),
       ownLoss = backend->createTensor({1}, ML::DataType::F32);
  std::vector<TensorRef> dPlace;
  for (int c = 0; c < 5; ++c) dPlace.push_back(backend->createTensor({1}, ML::DataType::F32));
  graphs.chunkGrad->run(
      {keysT, channels[0], channels[1], channels[2], channels[3], weightT, basisT, channels[4], originT, pts, lab,
       wgt,   acc,         grad,        rows,        own,         mask,    sharp,  scalar(1),   oneT,    oneT},
      {dKeys, dPlace[0], dPlace[1], dPlace[2], dPlace[3], dPlace[4], ownLoss});
  // A zero loss would mean there is no misfit to differentiate, and the comparisons below would
  // show little.
  EXPECT_GT(base, 0.0);
  // The angle is in radians and needs a smaller step: 0.002 at a radius of about 22 px moves the
  // outline by 0.044 px, close to the 0.05 px of the centre steps.
  const float steps[5] = {0.05f, 0.05f, 0.002f, 0.05f, 0.05f};
  for (int c = 0; c < 5; ++c) {
    float analytic = 0;
    dPlace[c]->get(&analytic);
    float plus[5], minus[5];
    std::copy(placement, placement + 5, plus);
    std::copy(placement, placement + 5, minus);
    plus[c] += steps[c];
    minus[c] -= steps[c];
    // A central difference, whose error shrinks with the square of the step. The bound allows 3
    // percent of the value, plus a small constant for gradients near zero.
    const double numeric = (lossAt(keys, plus).first - lossAt(keys, minus).first) / (2 * steps[c]);
    EXPECT_NEAR(analytic, numeric, 0.03 * std::abs(numeric) + 1e-6) << "channel " << c;
    RecordProperty("channel_" + std::to_string(c), std::to_string(analytic) + " vs " + std::to_string(numeric));
  }
  std::vector<float> analyticKeys(2 * N);
  dKeys->get(analyticKeys.data());
  // Keys are stored as x, y pairs, so entries 0 and 14 are the x of points 0 and 7, and entries 3
  // and 9 the y of points 1 and 4. The divisor 0.004 below is twice the step.
  for (int e : {0, 3, 9, 14}) {
    std::vector<float> plus = keys, minus = keys;
    plus[e] += 0.002f;
    minus[e] -= 0.002f;
    const double numeric = (lossAt(plus, placement).first - lossAt(minus, placement).first) / 0.004;
    EXPECT_NEAR(analyticKeys[e], numeric, 0.03 * std::abs(numeric) + 1e-6) << "key entry " << e;
  }
}

TEST(RotoRefineObjects, KeysAreReadOntoTheRangeAndWrittenBack) {
  const json object = json::parse(R"({"name": "arm",
    "keyframes": [{"frame": 5, "center": [1, 2], "angle_deg": 10, "scale_along": 2},
                  {"frame": 10, "center": [3, 4], "angle_deg": 30, "scale_along": 3, "locked": true},
                  {"frame": 12.5, "center": [9, 9], "angle_deg": 0, "scale_along": 1, "ghost": true},
                  {"frame": 40, "center": [5, 6], "angle_deg": 50, "scale_along": 4}],
    "shape_keyframes": [{"frame": 9, "ctrl_pts": [[0, 0], [1, 0], [0, 1]]},
                        {"frame": 20, "ctrl_pts": [[0, 0], [2, 0], [0, 2]], "locked": true}]})");
  const auto parsed = parseObject(object, 8, 30);
  ASSERT_TRUE(parsed);
  // Both ends count: 30 - 8 + 1 = 23. Key positions are relative to the first frame, so frame 10
  // becomes 2, and shape frames 9 and 20 become 1 and 12. Frames 5 and 40 lie outside the range
  // and 12.5 is a ghost, which leaves one motion key.
  EXPECT_EQ(parsed->numFrames, 23);
  EXPECT_EQ(parsed->motionKeyPos, std::vector<float>{2});
  EXPECT_EQ(parsed->shapeKeyPos, (std::vector<float>{1, 12}));
  EXPECT_FLOAT_EQ(parsed->keyCenterX[0], 3);
  // The keyframes give no scale across, and it then reads as 1.
  EXPECT_FLOAT_EQ(parsed->keyScalePerp[0], 1);
  EXPECT_EQ(parsed->shapeKeyLocked, (std::vector<uint8_t>{0, 1}));
  // Between the shape keys the dense shape follows their weights; at a key it is the key.
  EXPECT_FLOAT_EQ(parsed->denseShape[12 * 6 + 2], 2);
  const json written = objectToJson(*parsed);
  // Only the key that was kept is written, at its original frame number. The flag `locked` appears
  // when it is set and is left out otherwise.
  ASSERT_EQ(written.at("keyframes").size(), 1u);
  EXPECT_EQ(written["keyframes"][0]["frame"], 10);
  EXPECT_NEAR(written["keyframes"][0]["angle_deg"].get<double>(), 30, 1e-4);
  EXPECT_TRUE(written["keyframes"][0]["locked"].get<bool>());
  EXPECT_FALSE(written["shape_keyframes"][0].contains("locked"));
  EXPECT_EQ(written["shape_keyframes"][1]["frame"], 20);

  // Keys only outside the range leave one key at its start, holding the nearest keyframe's values.
  const auto outside = parseObject(object, 0, 3);
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->motionKeyPos, std::vector<float>{0});
  EXPECT_FLOAT_EQ(outside->keyCenterX[0], 1);

  // With nothing but ghosts there is no nearest keyframe to fall back on, so the result is empty,
  // unlike the case of keys that are merely outside the range.
  json ghosts = object;
  for (auto& key : ghosts["keyframes"]) key["ghost"] = true;
  EXPECT_FALSE(parseObject(ghosts, 8, 30));
  json uneven = object;
  uneven["shape_keyframes"][1]["ctrl_pts"].push_back({1, 1});
  // Caught by hand because the message is checked too: it has to name the object and both counts.
  try {
    parseObject(uneven, 8, 30);
    ADD_FAILURE() << "differing counts accepted";
  } catch (const ML::Exception& error) {
    EXPECT_NE(error.message().find("'arm' has shape keyframes with differing control-point counts (3 vs 4)"),
              std::string::npos);
  }
  // A point that is no array is the JSON library's type error, passed out as it is; an array of one number is the
  // kit's own refusal.
  json shortPoint = object;
  shortPoint["shape_keyframes"][0]["ctrl_pts"][1] = {1};
  EXPECT_THROW(parseObject(shortPoint, 8, 30), ML::Exception);
  json numberPoint = object;
  numberPoint["shape_keyframes"][0]["ctrl_pts"][1] = 1;
  EXPECT_THROW(parseObject(numberPoint, 8, 30), json::type_error);
  json numberCenter = object;
  numberCenter["keyframes"][1]["center"] = 3;
  EXPECT_THROW(parseObject(numberCenter, 8, 30), json::type_error);

  // Padding goes on the left and the minus sign counts towards the width. A number that is already
  // wider is kept whole.
  EXPECT_EQ(padInt(7, 4), "   7");
  EXPECT_EQ(padInt(12345, 4), "12345");
  EXPECT_EQ(padInt(-3, 4), "  -3");
}

TEST(RotoRefineSampling, GridsSamplesAndBatchesFollowTheirRules) {
  std::vector<uint8_t> dot(9, 0);
  dot[4] = 1;
  // A boundary pixel has a direct neighbour of the other value, on either side of the edge. The
  // dot and its four neighbours qualify, the corners do not, and the image border by itself makes
  // no boundary, as the single pixel shows.
  EXPECT_EQ(boundaryOf(dot, 3, 3), (std::vector<uint8_t>{0, 1, 0, 1, 1, 1, 0, 1, 0}));
  EXPECT_EQ(boundaryOf({1}, 1, 1), std::vector<uint8_t>{0});
  std::vector<uint8_t> one(4 * 3, 0);
  one[1 * 4 + 2] = 1;
  std::vector<float> distance;
  squaredEDT(one, 4, 3, distance);
  // Distances stay squared. The set pixel is at (2, 1), so (0, 0) gives 4 + 1 = 5 and (3, 2) gives
  // 1 + 1 = 2.
  EXPECT_FLOAT_EQ(distance[0], 5);
  EXPECT_FLOAT_EQ(distance[1 * 4 + 2], 0);
  EXPECT_FLOAT_EQ(distance[2 * 4 + 3], 2);

  FrameTarget target{std::vector<uint8_t>(32 * 32, 0), 32, 32, true};
  for (int y = 8; y < 24; ++y)
    for (int x = 8; x < 24; ++x) target.pixels[y * 32 + x] = 1;
  const FrameSamples lattice = uniformSamples(target, 1, 5, 9, 9, 4);
  // The lattice starts at the box's corner, includes its far edge and runs row by row: x = 1, 5, 9
  // on y = 5 and y = 9. Only (9, 9) falls inside the square, which covers 8 to 23.
  EXPECT_EQ(lattice.points, (std::vector<float>{1, 5, 5, 5, 9, 5, 1, 9, 5, 9, 9, 9}));
  EXPECT_EQ(lattice.labels, (std::vector<uint8_t>{0, 0, 0, 0, 0, 1}));
  // Against the distance to the nearest boundary pixel found by brute force.
  const FrameSamples tiers = adaptiveSamples(target, 0, 0, 31, 31, 2, 1, 6, 2, 8);
  const auto edge = boundaryOf(target.pixels, 32, 32);
  std::vector<float> expected;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      int best = 1 << 30;
      for (int by = 0; by < 32; ++by)
        for (int bx = 0; bx < 32; ++bx)
          if (edge[by * 32 + bx]) best = std::min(best, (bx - x) * (bx - x) + (by - y) * (by - y));
      // Three tiers: each pixel within 2 px of the boundary, even coordinates within 6 px, and
      // multiples of 8 anywhere. The left edge has boundary columns 7 and 8, so (4, 16), 3 px
      // away, is kept; (3, 15), 4 px away, is odd and dropped; (0, 16), 7 px away, is kept by the
      // last tier.
      if (best <= 4 || (best <= 36 && x % 2 == 0 && y % 2 == 0) || (x % 8 == 0 && y % 8 == 0))
        expected.insert(expected.end(), {float(x), float(y)});
    }
  EXPECT_EQ(tiers.points, expected);

  auto ranges = [](const std::vector<FrameBatch>& batches) {
    std::vector<std::pair<int, int>> out;
    for (const auto& b : batches) out.emplace_back(b.begin, b.end);
    return out;
  };
  using R = std::vector<std::pair<int, int>>;
  // A size of 0 means one batch with everything.
  EXPECT_EQ(ranges(planBatches(10, 0)), (R{{0, 10}}));
  EXPECT_EQ(ranges(planBatches(10, 10)), (R{{0, 10}}));
  // The count is rounded up and the frames are spread evenly, larger batches first. Ten frames in
  // batches of up to 3 need four, giving 3, 3, 2, 2 and not 3, 3, 3 with a lone frame at the end.
  EXPECT_EQ(ranges(planBatches(10, 4)), (R{{0, 4}, {4, 7}, {7, 10}}));
  EXPECT_EQ(ranges(planBatches(10, 3)), (R{{0, 3}, {3, 6}, {6, 8}, {8, 10}}));
  EXPECT_EQ(ranges(planBatches(7, 2)), (R{{0, 2}, {2, 4}, {4, 6}, {6, 7}}));
}

TEST(RotoRefineOptimiser, TheFirstStepMovesByTheLearningRateAndLockedEntriesStay) {
  // Learning rate, step count, then the first and second moments, one entry per parameter.
  AdamState state{0.25f, 0, {0, 0, 0}, {0, 0, 0}};
  std::vector<float> p = {1, 1, 1};
  adamUpdate(p, {1000.0f, -0.001f, 5.0f}, state, [](size_t e) { return e == 2; });
  // After bias correction the first Adam step is the gradient divided by its own size, so 1000 and
  // -0.001 both move by about the rate of 0.25, against their sign.
  EXPECT_NEAR(p[0], 0.75f, 1e-5f);
  EXPECT_NEAR(p[1], 1.25f, 1e-4f);
  EXPECT_EQ(p[2], 1.0f);
  // A locked entry keeps its moment at zero as well, so its gradient leaves no momentum behind for
  // later steps.
  EXPECT_EQ(state.m[2], 0.0f);
  adamUpdate(p, {0, 0, 0}, state, [](size_t) { return true; });
  // The step count belongs to the call and not to an entry, so it rises even when every entry is
  // locked.
  EXPECT_EQ(state.step, 2);
}

// True for a type that cannot be copied and whose moves do not throw. It is checked at compile
// time for the four tensor sets, so adding a member that breaks this stops the build.
template <class Set>
constexpr bool kMovedOnly = !std::is_copy_constructible_v<Set> && !std::is_copy_assignable_v<Set> &&
                            std::is_nothrow_move_constructible_v<Set> && std::is_nothrow_move_assignable_v<Set>;
static_assert(kMovedOnly<SharedTensors> && kMovedOnly<ObjectTensors> && kMovedOnly<SharedBatch> &&
              kMovedOnly<ObjectBatch>);

TEST(RotoRefineTensors, AMoveTakesTheReferencesAndOptimiserStatesAndLeavesTheSourceEmpty) {
  ObjectTensors source;
  source.shapeAdam = {0.5f, 3, {1, 2}, {3, 4}};
  // The aliasing constructor of shared_ptr: the reference owns an int but points to no tensor.
  // That gives a real use count to check without opening a backend.
  source.centerX = TensorRef(std::make_shared<int>(7), static_cast<ML::BackendTensor*>(nullptr));
  ObjectTensors moved = std::move(source);
  EXPECT_EQ(moved.shapeAdam.m, (std::vector<float>{1, 2}));
  // A count of 1 shows the reference was handed over; a copy would have left 2.
  EXPECT_EQ(moved.centerX.use_count(), 1);
  ObjectTensors assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.shapeAdam.v, (std::vector<float>{3, 4}));
  EXPECT_EQ(assigned.centerX.use_count(), 1);
  // Covers both kinds of move: `source` was emptied by construction and `moved` by assignment.
  for (const ObjectTensors* empty : {&source, &moved}) {
    EXPECT_TRUE(empty->shapeAdam.m.empty() && empty->shapeAdam.v.empty());
    EXPECT_EQ(empty->centerX.use_count(), 0);
  }
}

TEST(RotoPoseShapes, BonesTakeTheirPlacementFromKeypointsAndTheirCentreFromTheirMask) {
  std::vector<Vec2> keypoints(70);
  keypoints[67] = {100, 50}, keypoints[68] = {140, 50}, keypoints[9] = {105, 150}, keypoints[10] = {135, 150};
  // Two masks share the class "head", and the 4 by 4 one comes first. The check on `x1` below
  // shows that the first match is taken.
  auto [scene, data] = poseResult(keypoints, {{"head", {0, 0, 4, 4}}, {"head", {0, 0, 8, 8}}},
                                  [](const std::string&, int x, int) { return x >= 2; });
  const auto person = firstPerson(scene, data);
  ASSERT_TRUE(person);
  const auto points = parseKeypoints2D(*person, data);
  ASSERT_TRUE(points);
  EXPECT_EQ((*points)[68], (Vec2{140, 50}));
  const auto mask = parseBoneMask(*person, data, "head");
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->x1, 4);
  EXPECT_EQ(mask->pixels[0], 0);
  EXPECT_EQ(mask->pixels[2], 1);
  // A class that is not in the scene gives an empty result, not an exception.
  EXPECT_FALSE(parseBoneMask(*person, data, "neck"));
  // A buffer of one byte counts as no person, whereas the longer malformed texts below throw.
  EXPECT_FALSE(firstPerson(bufferOf("{", 1), data));

  // The scene is read over all its bytes: a NUL may only end it, and what follows a NUL is not dropped unread.
  const std::string text = json{{"objects", {*person}}}.dump();
  for (const auto& [tail, parses] : std::vector<std::pair<std::string, bool>>{{"", true},
                                                                              {std::string(1, '\0'), true},
                                                                              {std::string("\0{\"x\"", 4), false},
                                                                              {std::string(2, '\0'), false},
                                                                              {" ]", false}}) {
    // Passed with its exact size and no added NUL, so the first case has no terminator at all and
    // the others contain just the bytes listed.
    const std::string bytes = text + tail;
    const auto scene = bufferOf(bytes.data(), bytes.size());
    if (parses)
      EXPECT_EQ(firstPerson(scene, data), person) << tail.size();
    else
      EXPECT_THROW(firstPerson(scene, data), json::parse_error) << tail.size();
  }

  // Offsets past the end of the data buffer are refused, not read.
  json bad = *person;
  // The data holds 140 keypoint floats and 16 + 64 mask floats, 880 bytes in all, so this offset
  // is far beyond the end.
  bad["masks"][0]["mask_buffer_offset"] = 1u << 30;
  EXPECT_THROW(parseBoneMask(bad, data, "head"), ML::Exception);
  // A thousand points of two floats would need 8000 bytes.
  bad["keypoints_2d"]["shape"][0] = 1000;
  EXPECT_THROW(parseKeypoints2D(bad, data), ML::Exception);
}

TEST_F(RotoRefine, PoseResultsBecomeOneObjectPerBone) {
  std::vector<Vec2> keypoints(70);
  // The midpoints of the two pairs are (120, 50) and (120, 130). The line between them is 80 px
  // long and points straight down, which gives the torso's scale along and its angle of pi / 2
  // below.
  keypoints[67] = {100, 50}, keypoints[68] = {140, 50}, keypoints[9] = {105, 130}, keypoints[10] = {135, 130};
  for (int f = host.startFrame; f <= host.endFrame; ++f)
    host.pose[f] = poseResult(keypoints, {{"torso", {90, 40, 150, 140}}}, [](const std::string&, int x, int y) {
      // This ellipse is centred at (118, 94), away from the keypoints' middle at (120, 90), so the
      // centre checks can tell the two sources apart. It fits wholly inside the box, so clipping
      // does not shift its centroid.
      return std::hypot((x - 118) / 25.0, (y - 94) / 45.0) <= 1;
    });
  RotoContext context(nullptr, nullptr);
  const json bones = render(context, R"({"block": {"name": "shapes_rude3v"}})").at("subjects").at(0).at("bones");
  // Thirteen bones come back although the torso alone has a mask.
  ASSERT_EQ(bones.size(), 13u);
  EXPECT_EQ(bones[0]["name"], "foot.R");
  EXPECT_EQ(bones[12]["name"], "head");
  const auto parsed = parseTrack(bones[6]);
  ASSERT_TRUE(parsed);
  const ShapeTrack& torso = *parsed;
  EXPECT_EQ(torso.name, "torso");
  ASSERT_FALSE(torso.mFrame.empty());
  EXPECT_NEAR(torso.mAngle[0], M_PI / 2, 1e-3);
  EXPECT_NEAR(torso.mCenterX[0], 118, 0.6);
  EXPECT_NEAR(torso.mCenterY[0], 94, 0.6);
  EXPECT_NEAR(torso.mScaleAlong[0], 80, 1e-3);
}

}  // namespace
