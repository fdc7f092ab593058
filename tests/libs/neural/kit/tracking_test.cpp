// The multi-object tracker on scripted readings, with a Kalman model run through the backend.
#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/kit/model_context.h"
#include "neural/kit/tracking/tracker_types.h"
#include "support/libs/bin_folder.h"

#include <cmath>

namespace {

using namespace ML::Tracking;

TrackedObjectReading ReadingAt(float x, float y, std::vector<float> embedding = {}) {
  TrackedObjectReading reading;
  reading.pos = {x, y};
  reading.scale = {40, 50};
  reading.bbox = {int(x) - 20, int(y) - 25, int(x) + 20, int(y) + 25};
  reading.reIdEnabled = !embedding.empty();
  reading.reIdEmbedding = std::move(embedding);
  return reading;
}

/// A unit embedding along one axis of 512, with a little of a second.
std::vector<float> Embedding(size_t axis, size_t other = 0, float amount = 0) {
  std::vector<float> e(512, 0.0f);
  e[axis] = 1;
  e[other] += amount;
  return e;
}

class Tracking : public kit_fixture::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    test_models::writeKalman(models / "kalman_cv.pt");
    context = openContext();
    kalman = std::make_shared<KalmanFilterBackendResources>(context, "kalman_cv");
    config.kalman_name = "kalman_cv";
  }
  void TearDown() override {
    kalman.reset();
    context.reset();
    KitTest::TearDown();
  }

  /// Steps a chain of states through the frames; returns the active ids by object of every frame.
  std::shared_ptr<TrackerState> Step(const std::shared_ptr<TrackerState>& previous,
                                     const std::vector<TrackedObjectReading>& readings) {
    auto state = std::make_shared<TrackerState>(previous);
    state->update(config, kalman, readings);
    return state;
  }

  std::shared_ptr<ML::ModelContext> context;
  std::shared_ptr<KalmanFilterBackendResources> kalman;
  TrackerConfiguration config;
};

/// The id of the active object nearest to a point.
int IdNear(const TrackerState& state, const TrackerConfiguration& config, float x, float y) {
  int id = -1;
  float best = 1e30f;
  for (const auto& object : state.get_active_objects(config)) {
    const auto& pos = object->last_detection.pos;
    const float d = std::hypot(pos[0] - x, pos[1] - y);
    if (d < best) best = d, id = object->id;
  }
  return id;
}

TEST_F(Tracking, CrossingObjectsKeepTheirIdentities) {
  config.hits_to_confirm = 0;
  config.tracking_mode = 1;
  struct Path {
    float x0, y0, dx, dy;
  };
  // Two faces that pass one above the other, and a third whose path crosses both of theirs where they have been or
  // will be a few frames apart.
  const std::vector<Path> paths{{100, 200, 10, 0}, {640, 260, -10, 0}, {520, 60, 0, 10}};
  std::shared_ptr<TrackerState> state;
  std::vector<int> ids;
  for (int frame = 0; frame < 36; ++frame) {
    std::vector<TrackedObjectReading> readings;
    for (const Path& p : paths) readings.push_back(ReadingAt(p.x0 + p.dx * frame, p.y0 + p.dy * frame));
    // The detector's order says nothing of identity.
    if (frame % 2) std::reverse(readings.begin(), readings.end());
    state = Step(state, readings);
    std::vector<int> now;
    for (const Path& p : paths) now.push_back(IdNear(*state, config, p.x0 + p.dx * frame, p.y0 + p.dy * frame));
    if (frame == 0) {
      ids = now;
      EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
    }
    EXPECT_EQ(now, ids) << "frame " << frame;
  }
  EXPECT_EQ(state->next_id, 4);
  EXPECT_EQ(state->get_active_objects(config).size(), 3u);
  // The filter follows the steady motion: its estimate lies on the path and it has learnt the velocity.
  for (const auto& object : state->tracked_objects) {
    const auto& estimate = object->getReading(ML::Plugin::SMOOTHING_KALMAN);
    EXPECT_NEAR(estimate.pos[0], object->last_detection.pos[0], 3.0f);
    EXPECT_NEAR(estimate.pos[1], object->last_detection.pos[1], 3.0f);
    EXPECT_EQ(estimate.scale, (std::vector<float>{40, 50}));
  }
  EXPECT_NEAR(state->tracked_objects[0]->filter_state.x[2], 10.0f, 1.0f);
  EXPECT_THROW(state->tracked_objects[0]->getReading(ML::Plugin::SMOOTHING_GAUSSIAN), ML::Exception);
}

TEST_F(Tracking, ObjectsAreConfirmedLostAndDroppedByTheirHits) {
  // Defaults: confirmed at the third reading in a row, counter up to 5.
  std::shared_ptr<TrackerState> state = Step(nullptr, {ReadingAt(100, 100)});
  EXPECT_TRUE(state->get_active_objects(config).empty());
  state = Step(state, {ReadingAt(105, 100)});
  EXPECT_TRUE(state->get_active_objects(config).empty());
  state = Step(state, {ReadingAt(110, 100)});
  ASSERT_EQ(state->get_active_objects(config).size(), 1u);
  EXPECT_EQ(state->get_active_objects(config)[0]->id, 1);
  for (int f = 0; f < 3; ++f) state = Step(state, {ReadingAt(115 + 5 * f, 100)});
  EXPECT_EQ(state->tracked_objects[0]->hit_counter, 5);
  // Four frames without it stay active, the fifth loses it, the sixth drops it.
  for (int f = 0; f < 4; ++f) {
    state = Step(state, {});
    EXPECT_EQ(state->get_active_objects(config).size(), 1u) << f;
  }
  state = Step(state, {});
  EXPECT_TRUE(state->get_active_objects(config).empty());
  EXPECT_EQ(state->tracked_objects.size(), 1u);
  state = Step(state, {});
  EXPECT_TRUE(state->tracked_objects.empty());

  // A tentative object missed once is dropped and uses up no id.
  state = Step(state, {ReadingAt(500, 500)});
  state = Step(state, {});
  state = Step(state, {});
  EXPECT_TRUE(state->tracked_objects.empty());
  EXPECT_EQ(state->next_id, 2);
}

TEST_F(Tracking, MatchingRulesAndThresholds) {
  config.hits_to_confirm = 0;
  config.tracking_mode = 1;
  // Exactly max_distance away is no match.
  auto state = Step(nullptr, {ReadingAt(100, 100)});
  state = Step(state, {ReadingAt(300, 100)});
  EXPECT_EQ(state->tracked_objects.size(), 2u);
  EXPECT_EQ(state->tracked_objects[1]->id, 2);

  // Greedy ties go to the lowest row, then the lowest column; matched costs never decrease.
  const auto [rows, columns] = TrackerState::match_objs_and_dets(config, {{5, 5, 1}, {5, 2, 9}, {1, 7, 7}}, 6);
  EXPECT_EQ(rows, (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(columns, (std::vector<int>{2, 0, 1}));
  const auto none = TrackerState::match_objs_and_dets(config, {{NAN, 7}}, 6);
  EXPECT_TRUE(none.first.empty());

  // A confirmed object takes a reading before a nearer tentative one.
  TrackerConfiguration tentative = config;
  tentative.hits_to_confirm = 2;
  auto mixed = std::make_shared<TrackerState>();
  mixed->tracked_objects.push_back(std::make_shared<TrackedObject>(config, ReadingAt(100, 100), mixed->get_next_id));
  mixed->tracked_objects.push_back(std::make_shared<TrackedObject>(tentative, ReadingAt(140, 100), mixed->get_next_id));
  mixed->update(tentative, kalman, {ReadingAt(135, 100)});
  EXPECT_EQ(mixed->tracked_objects[0]->last_detection.pos[0], 135);
  EXPECT_EQ(mixed->tracked_objects[1]->last_detection.pos[0], 140);
}

TEST_F(Tracking, AppearanceModeMatchesByEmbeddingsAlone) {
  config.hits_to_confirm = 0;
  config.tracking_mode = 2;
  auto state = Step(nullptr, {ReadingAt(100, 100, Embedding(3)), ReadingAt(400, 100, Embedding(7))});
  // The two faces swap places: appearance, not position, decides.
  state = Step(state, {ReadingAt(100, 100, Embedding(7, 1, 0.2f)), ReadingAt(400, 100, Embedding(3, 1, 0.2f))});
  ASSERT_EQ(state->tracked_objects.size(), 2u);
  EXPECT_EQ(state->tracked_objects[0]->last_detection.pos[0], 400);
  EXPECT_EQ(state->tracked_objects[1]->last_detection.pos[0], 100);
  EXPECT_NEAR(state->tracked_objects[0]->last_distance, std::sqrt(1.04f), 1e-4f);
  // A dissimilar face at the same place is a new object, as is one without an embedding.
  state = Step(state, {ReadingAt(400, 100, Embedding(11)), ReadingAt(100, 100)});
  EXPECT_EQ(state->tracked_objects.size(), 4u);
}

TEST_F(Tracking, AStoredStateResumesWithTheSameIds) {
  config.hits_to_confirm = 0;
  config.tracking_mode = 1;
  auto state = Step(nullptr, {ReadingAt(100, 100), ReadingAt(300, 300)});
  state = Step(state, {ReadingAt(110, 100), ReadingAt(310, 300)});
  nlohmann::json stored = nlohmann::json::array({*state});
  const auto bytes = nlohmann::json::to_msgpack(stored);
  auto reloaded = trackerStateFromJson(nlohmann::json::from_msgpack(bytes)[0]);
  EXPECT_EQ(nlohmann::json(*reloaded), nlohmann::json(*state));

  const std::vector<TrackedObjectReading> next{ReadingAt(320, 300), ReadingAt(120, 100), ReadingAt(600, 50)};
  auto fromMemory = Step(state, next);
  auto fromCache = Step(reloaded, next);
  EXPECT_EQ(nlohmann::json(*fromCache), nlohmann::json(*fromMemory));
  EXPECT_EQ(fromCache->tracked_objects[2]->id, 3);

  // Readings take defaults for missing keys; objects require theirs; a null object is an empty pointer.
  TrackedObjectReading reading = nlohmann::json{{"pos", {1, 2}}}.get<TrackedObjectReading>();
  EXPECT_FALSE(reading.reIdEnabled);
  EXPECT_TRUE(reading.reIdEmbedding.empty());
  nlohmann::json object = nlohmann::json(*state->tracked_objects[0]);
  object.erase("age");
  TrackedObject target;
  EXPECT_THROW(from_json(object, target), nlohmann::json::exception);
  EXPECT_EQ(trackerStateFromJson({{"next_id", 4}, {"tracked_objects", {nullptr}}})->tracked_objects[0], nullptr);
}

}  // namespace
