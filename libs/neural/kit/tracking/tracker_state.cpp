/*
 * Follows objects from frame to frame: update ages the known objects, moves their filter positions
 * on, matches them against the frame's readings and starts a new object for each reading left
 * over. A match goes through TrackedObject::hit, which raises the hit counter, may confirm the
 * object and give it an id, and runs the Kalman model. The filter then rebuilds current_estimate,
 * the smoothed record that getDistances and getReading use. Successive states share their objects
 * by pointer, and one set of Kalman tensors serves all objects of an update, so hits must run one
 * at a time.
 */
#include "neural/kit/tracking/tracker_types.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace ML::Tracking {

namespace {

// Readings carry appearance embeddings of this length.
constexpr size_t kEmbeddingLength = 512;

}  // namespace

// ---- Kalman filter state ----

void KalmanFilterState::init(const TrackedObjectReading& reading) {
  dim_z = 2;
  // Entries 2 and 3, the velocity, start at 0, so a new object is taken to stand still until an
  // update gives it motion. The at calls throw on a reading with fewer than two coordinates.
  x.resize(4, 0.0f);
  x.at(0) = reading.pos.at(0);
  x.at(1) = reading.pos.at(1);
  pos_var.resize(size_t(dim_z), 10.0f);
  pos_vel_covar.resize(size_t(dim_z), 0.0f);
  vel_var.resize(size_t(dim_z), 1.0f);
  r.resize(size_t(dim_z), 4.0f);
  q = 0.1f;
  // Set before update_estimate, which uses it as the number of history entries to read; at 1 the
  // smoothed angle is simply the first rotation.
  num_readings = 1;
  past_scales.push_back(reading.scale);
  past_rots.push_back(reading.rot);
  update_estimate(reading.bbox);
}

void KalmanFilterState::update(const std::shared_ptr<KalmanFilterBackendResources>& k,
                               const TrackedObjectReading& reading) {
  // set gets a bare pointer without a length, so each vector is first brought to its tensor's
  // element count, with zeros for missing values.
  const auto pad = [](std::vector<float> values, size_t n) {
    values.resize(n, 0.0f);
    return values;
  };
  // The tensors are shared between objects, so every input is written anew before run, and the
  // results must be copied out before another object's update overwrites them.
  k->x_in->set(pad(x, 4).data());
  k->z_in->set(pad(reading.pos, 2).data());
  k->pos_var_in->set(pad(pos_var, 2).data());
  k->pos_vel_covar_in->set(pad(pos_vel_covar, 2).data());
  k->vel_var_in->set(pad(vel_var, 2).data());
  k->q_in->set(&q);
  k->r_in->set(pad(r, 2).data());
  k->h_in->set(pad(measurement_matrix, 8).data());
  k->model->run({k->x_in, k->z_in, k->pos_var_in, k->pos_vel_covar_in, k->vel_var_in, k->q_in, k->r_in, k->h_in},
                {k->x_out, k->pos_var_out, k->pos_vel_covar_out, k->vel_var_out});
  // get writes through a raw pointer, so the vectors need their full length first.
  x.resize(4);
  pos_var.resize(2);
  pos_vel_covar.resize(2);
  vel_var.resize(2);
  k->x_out->get(x.data());
  k->pos_var_out->get(pos_var.data());
  k->pos_vel_covar_out->get(pos_vel_covar.data());
  k->vel_var_out->get(vel_var.data());

  // The history grows to past_capacity entries and then wraps. With a capacity of 5, the sixth
  // reading arrives with num_readings at 5 and overwrites slot 0, the oldest; the seventh
  // overwrites slot 1. This relies on the counter being raised afterwards.
  if (num_readings < past_capacity) {
    past_scales.push_back(reading.scale);
    past_rots.push_back(reading.rot);
  } else {
    past_scales[size_t(num_readings % past_capacity)] = reading.scale;
    past_rots[size_t(num_readings % past_capacity)] = reading.rot;
  }
  ++num_readings;
  update_estimate(reading.bbox);
}

void KalmanFilterState::update_estimate(const std::vector<int32_t>& box) {
  // Starting from a blank reading clears whatever is not set below, so the estimate has no
  // embedding, score or keypoints. Its box is the latest one as measured, not a smoothed one.
  current_estimate = TrackedObjectReading{};
  current_estimate.pos = {x.at(0), x.at(1)};
  const size_t n = size_t(std::min(num_readings, past_capacity));
  // Each axis takes the largest scale in the history, not the mean: 40, 44 and 42 give 44 until
  // that reading leaves the ring. With no history, -1 remains.
  current_estimate.scale = {-1.0f, -1.0f};
  for (size_t i = 0; i < n && i < past_scales.size(); ++i)
    for (size_t axis = 0; axis < 2 && axis < past_scales[i].size(); ++axis)
      current_estimate.scale[axis] = std::max(current_estimate.scale[axis], past_scales[i][axis]);
  current_estimate.rot = getSmoothedAngle();
  current_estimate.bbox = box;
}

// Works on directions because angles wrap: 3.1 and -3.1 lie close together, yet their plain mean
// is 0. Their sines cancel and their cosines average about -1, so atan2 returns an angle of about
// π in size.
float KalmanFilterState::getSmoothedAngle() const {
  if (past_rots.empty()) return 0.0f;
  if (num_readings == 1) return past_rots[0];
  const size_t n = std::min(size_t(std::min(num_readings, past_capacity)), past_rots.size());
  // Sines and cosines are averaged apart, and values beyond three deviations of their mean are left out.
  const auto robustMean = [&](auto component) {
    double mean = 0;
    for (size_t i = 0; i < n; ++i) mean += component(past_rots[i]);
    mean /= double(n);
    double variance = 0;
    for (size_t i = 0; i < n; ++i) variance += (component(past_rots[i]) - mean) * (component(past_rots[i]) - mean);
    variance /= double(n);
    // The floor keeps the band at least 0.03 wide on each side. Equal rotations have a variance of
    // 0, and without it the strict comparisons below would reject them all.
    const double deviation = std::sqrt(std::max(1e-4, variance));
    double kept = 0;
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
      const double value = component(past_rots[i]);
      if (value > mean - 3 * deviation && value < mean + 3 * deviation) kept += value, ++count;
    }
    return std::pair<double, size_t>{count ? kept / double(count) : mean, count};
  };
  double sine = 0, cosine = 0;
  for (size_t i = 0; i < n; ++i) sine += std::sin(past_rots[i]), cosine += std::cos(past_rots[i]);
  sine /= double(n), cosine /= double(n);
  const auto [keptSine, sines] = robustMean([](float a) { return std::sin(double(a)); });
  const auto [keptCosine, cosines] = robustMean([](float a) { return std::cos(double(a)); });
  // The filtered means replace the plain ones only as a pair, so atan2 never mixes the two kinds.
  if (sines > 0 && cosines > 0) sine = keptSine, cosine = keptCosine;
  return float(std::atan2(sine, cosine));
}

// ---- Tracked object ----

TrackedObject::TrackedObject(const TrackerConfiguration& configuration, const TrackedObjectReading& reading,
                             const std::function<int()>& nextId)
    : hit_counter(1), last_detection(reading) {
  // The counter starts at 1, so hits_to_confirm of 0 confirms at once, while the default of 2
  // leaves the object tentative with id -1.
  is_initializing = hit_counter <= configuration.hits_to_confirm;
  if (!is_initializing) {
    if (!nextId) throw std::bad_function_call();
    id = nextId();
  }
  filter_state.init(reading);
}

void TrackedObject::hit(const TrackerConfiguration& configuration,
                        const std::shared_ptr<KalmanFilterBackendResources>& kalman,
                        const TrackedObjectReading& reading, const std::function<int()>& nextId) {
  // update has already taken 1 off in this frame, so a hit nets 1. With the defaults an object
  // matched in each frame goes 1, 2, 3 and is confirmed at 3; further hits stop at max_hits, 5.
  hit_counter = std::min(hit_counter + 2, configuration.max_hits);
  last_detection = reading;
  if (is_initializing && hit_counter > configuration.hits_to_confirm) {
    // Throws before the flag changes, so an object is not marked confirmed while it has no id to
    // show for it.
    if (!nextId) throw std::bad_function_call();
    is_initializing = false;
    id = nextId();
  }
  filter_state.update(kalman, reading);
}

// The reference points into this object: it must not outlive the object, and its content changes
// with the next hit.
const TrackedObjectReading& TrackedObject::getReading(Plugin::HostParamObjectDetection_SmoothingMode mode) const {
  if (mode == Plugin::SMOOTHING_NONE) return last_detection;
  if (mode == Plugin::SMOOTHING_KALMAN) return filter_state.current_estimate;
  Util::fail("Unexpected smoothing mode: " + std::to_string(int(mode)));
}

// ---- Tracker state ----

TrackerState::TrackerState(const std::shared_ptr<TrackerState>& previous) : get_next_id([this] { return next_id++; }) {
  if (previous) {
    next_id = previous->next_id;
    // Copies the pointers, not the objects: an update of this state also changes the records that
    // the previous one still holds. Only next_id and the list itself go separate ways from here.
    tracked_objects = previous->tracked_objects;
  }
}

void TrackerState::update(const TrackerConfiguration& configuration,
                          const std::shared_ptr<KalmanFilterBackendResources>& kalman,
                          const std::vector<TrackedObjectReading>& readings) {
  // Removes objects that ran out in an earlier frame, and null pointers, which the loop below
  // would dereference. An object that drops to 0 in this call can still be matched, which brings
  // it back to 2; otherwise the next update removes it.
  std::erase_if(tracked_objects, [](const auto& object) { return !object || object->hit_counter <= 0; });
  const TrackedObjects objects = tracked_objects;
  TrackedObjects confirmed, tentative;
  for (const auto& object : objects) {
    ++object->age;
    --object->hit_counter;
    auto& x = object->filter_state.x;
    // One step at constant velocity with the frame as time unit: a position of 100 and a velocity
    // of 3 become 103. The step is taken in frames without a match too.
    if (x.size() >= 4) x[0] += x[2], x[1] += x[3];
    (object->is_initializing ? tentative : confirmed).push_back(object);
  }
  // Confirmed objects choose first and tentative ones see just the readings left over, so a
  // tentative object cannot take a reading that a confirmed one matches.
  const auto unmatched = std::get<0>(update_objects_in_place(configuration, kalman, confirmed, readings));
  const auto unclaimed = std::get<0>(update_objects_in_place(configuration, kalman, tentative, unmatched));
  for (const auto& reading : unclaimed)
    tracked_objects.push_back(std::make_shared<TrackedObject>(configuration, reading, get_next_id));
}

std::tuple<std::vector<TrackedObjectReading>, TrackedObjects, TrackedObjects> TrackerState::update_objects_in_place(
    const TrackerConfiguration& configuration, const std::shared_ptr<KalmanFilterBackendResources>& kalman,
    const TrackedObjects& objects, const std::vector<TrackedObjectReading>& readings) {
  if (objects.empty() || readings.empty()) return {readings, {}, objects};
  std::vector<std::vector<float>> costs = getDistances(objects, readings);
  float threshold = configuration.max_distance;
  if (configuration.tracking_mode == 2) {
    // Appearance mode replaces the distance with the reciprocal of the similarity, so a smaller
    // cost is still the better match. With min_reid_similarity at 0.34 the threshold is about
    // 2.94: a similarity of 0.5 costs 2 and is below it, one of 0.3 costs 3.33 and is not.
    costs = getCombinedDistances(costs, getReIdSimilarities(objects, readings),
                                 [](float, float similarity) { return 1.0f / similarity; });
    threshold = 1.0f / configuration.min_reid_similarity;
  }
  const auto [objectIndices, readingIndices] = match_objs_and_dets(configuration, costs, threshold);
  if (objectIndices.empty()) return {readings, {}, objects};

  std::vector<bool> readingTaken(readings.size(), false), objectTaken(objects.size(), false);
  for (size_t m = 0; m < objectIndices.size(); ++m)
    objectTaken[size_t(objectIndices[m])] = readingTaken[size_t(readingIndices[m])] = true;
  std::vector<TrackedObjectReading> unmatchedReadings;
  for (size_t j = 0; j < readings.size(); ++j)
    if (!readingTaken[j]) unmatchedReadings.push_back(readings[j]);
  TrackedObjects matched, unmatched;
  for (size_t i = 0; i < objects.size(); ++i)
    if (!objectTaken[i]) unmatched.push_back(objects[i]);
  // Pairs come in order of rising cost, so when several objects are confirmed in one call, the one
  // with the lowest cost gets the lowest id.
  for (size_t m = 0; m < objectIndices.size(); ++m) {
    const auto& object = objects[size_t(objectIndices[m])];
    const float cost = costs[size_t(objectIndices[m])][size_t(readingIndices[m])];
    if (!(cost < configuration.max_distance)) Util::fail("what? why match outside threshold?");
    object->hit(configuration, kalman, readings[size_t(readingIndices[m])], get_next_id);
    // In appearance mode this is a reciprocal similarity, not a distance in pixels.
    object->last_distance = cost;
    matched.push_back(object);
  }
  return {std::move(unmatchedReadings), std::move(matched), std::move(unmatched)};
}

std::vector<std::vector<float>> TrackerState::getDistances(const TrackedObjects& objects,
                                                           const std::vector<TrackedObjectReading>& readings) {
  std::vector<std::vector<float>> distances(objects.size(), std::vector<float>(readings.size()));
  for (size_t i = 0; i < objects.size(); ++i) {
    const auto& estimate = objects[i]->filter_state.current_estimate.pos;
    for (size_t j = 0; j < readings.size(); ++j) {
      const float dx = estimate.at(0) - readings[j].pos.at(0), dy = estimate.at(1) - readings[j].pos.at(1);
      distances[i][j] = std::sqrt(dx * dx + dy * dy);
    }
  }
  return distances;
}

std::vector<std::vector<float>> TrackerState::getReIdSimilarities(const TrackedObjects& objects,
                                                                  const std::vector<TrackedObjectReading>& readings) {
  std::vector<std::vector<float>> similarities(objects.size(), std::vector<float>(readings.size()));
  for (size_t i = 0; i < objects.size(); ++i) {
    // The object's side is the embedding of its latest reading, not an average over time.
    const auto& u = objects[i]->last_detection.reIdEmbedding;
    for (size_t j = 0; j < readings.size(); ++j) {
      const auto& v = readings[j].reIdEmbedding;
      // A side without a full embedding cannot be compared: the pair is not matchable.
      if (u.size() < kEmbeddingLength || v.size() < kEmbeddingLength) {
        similarities[i][j] = std::numeric_limits<float>::quiet_NaN();
        continue;
      }
      float dot = 0, uu = 0, vv = 0;
      for (size_t k = 0; k < kEmbeddingLength; ++k) dot += u[k] * v[k], uu += u[k] * u[k], vv += v[k] * v[k];
      const float quotient = dot / (std::sqrt(uu) * std::sqrt(vv));
      // A negative similarity would give a negative cost and beat every real match; the floor
      // makes it a cost of 1000 instead. NaN, as from an all-zero embedding, is kept apart because
      // std::max would turn it into 0.001.
      similarities[i][j] = std::isnan(quotient) ? quotient : std::max(0.001f, quotient);
    }
  }
  return similarities;
}

std::vector<std::vector<float>> TrackerState::getCombinedDistances(const std::vector<std::vector<float>>& distances,
                                                                   const std::vector<std::vector<float>>& similarities,
                                                                   const std::function<float(float, float)>& cost) {
  std::vector<std::vector<float>> combined = distances;
  for (size_t i = 0; i < combined.size(); ++i)
    for (size_t j = 0; j < combined[i].size(); ++j) combined[i][j] = cost(distances[i][j], similarities.at(i).at(j));
  return combined;
}

std::pair<std::vector<int>, std::vector<int>> TrackerState::match_objs_and_dets(
    const TrackerConfiguration& /*configuration*/, std::vector<std::vector<float>> costs, float threshold) {
  std::vector<int> rows, columns;
  // Comparing with < passes over NaN cells, so such pairs are never chosen. When no finite cost
  // exists the result is infinity, which ends the loop below.
  const auto smallest = [&](size_t& row, size_t& column) {
    float best = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < costs.size(); ++i)
      for (size_t j = 0; j < costs[i].size(); ++j)
        if (costs[i][j] < best) best = costs[i][j], row = i, column = j;
    return best;
  };
  size_t row = 0, column = 0;
  // With costs {5, 3} and {4, 9} and a threshold of 10, the first pass takes 3 at row 0, column 1,
  // and the second takes 4 at row 1, column 0. The result is rows {0, 1} and columns {1, 0},
  // paired by position.
  for (float best = smallest(row, column); best < threshold; best = smallest(row, column)) {
    rows.push_back(int(row));
    columns.push_back(int(column));
    // Raising the row and the column above the threshold retires both, so an object and a reading
    // are each used at most once. costs is a copy, so the caller can still look up the real cost
    // of a pair.
    for (float& cell : costs[row]) cell = threshold + 1.0f;
    for (auto& other : costs)
      if (column < other.size()) other[column] = threshold + 1.0f;
  }
  return {std::move(rows), std::move(columns)};
}

TrackedObjects TrackerState::get_active_objects(const TrackerConfiguration& /*configuration*/) const {
  TrackedObjects active;
  // A confirmed object stays listed through missed frames until its counter reaches 0: starting
  // from 5, it drops out at the fifth miss in a row.
  for (const auto& object : tracked_objects)
    if (object && !object->is_initializing && object->hit_counter > 0) active.push_back(object);
  return active;
}

}  // namespace ML::Tracking
