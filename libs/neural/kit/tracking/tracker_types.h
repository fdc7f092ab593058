// The records of the multi-object tracker: a tracker's settings, one measurement of an object, the per-object
// Kalman filter, a tracked object and the state after one frame. The tracker knows no detector: an object type turns
// its detections into readings, and the head-pose model drives the same state with readings of its own.
#pragma once

#include "neural/kit/model_context.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace ML::Plugin {
/// Host parameter 503: how detections are smoothed over time.
enum HostParamObjectDetection_SmoothingMode : int32_t {
  SMOOTHING_NONE = 0,
  SMOOTHING_GAUSSIAN = 1,
  SMOOTHING_KALMAN = 2,
};
}  // namespace ML::Plugin

namespace ML::Tracking {

struct TrackerConfiguration {
  std::string kalman_name;
  int32_t reserved_setting = 5;
  /// Motion mode: a pair matches only below this distance in frame pixels.
  float max_distance = 200.0f;
  /// An object is confirmed once its hit counter exceeds this.
  int32_t hits_to_confirm = 2;
  int32_t max_hits = 5;
  /// Appearance mode: a pair matches only above this cosine similarity.
  float min_reid_similarity = 0.34f;
  int32_t reid_execH = 112;
  int32_t reid_execW = 112;
  std::string reid_name;
  /// 0 none, 1 motion, 2 advanced (appearance).
  int32_t tracking_mode = 0;
  Plugin::HostParamObjectDetection_SmoothingMode smoothing_mode = Plugin::SMOOTHING_NONE;
};

/// One measurement of an object. Positions are in frame pixels, angles in radians.
struct TrackedObjectReading {
  std::vector<float> pos;
  std::vector<float> scale;
  float rot = 0;
  std::vector<int32_t> bbox;
  bool reIdEnabled = false;
  /// 512 values when reIdEnabled.
  std::vector<float> reIdEmbedding;
  float reIdCropCx = 0, reIdCropCy = 0;
  float reIdCropRotation = 0;
  /// Frame pixels per crop pixel.
  float reIdCropScale = 0;
  bool frameIdxSet = false;
  int32_t frameIdx = 0;
  bool scoreSet = false;
  float score = 0;
  /// (x, y, score) triples.
  std::vector<float> keypoints;
};

/// The Kalman filter model and the tensors it runs on, all F32; loaded once per detector context.
struct KalmanFilterBackendResources {
  KalmanFilterBackendResources(std::shared_ptr<ModelContext> modelContext, const std::string& modelName);

  std::shared_ptr<BackendModel> model;
  std::shared_ptr<BackendTensor> x_in, z_in, pos_var_in, pos_vel_covar_in, vel_var_in, q_in, r_in, h_in;
  std::shared_ptr<BackendTensor> x_out, pos_var_out, pos_vel_covar_out, vel_var_out;
};

/// The crop and re-identification models with their tensors, in the detector's data type.
struct ReIdBackendResources {
  ReIdBackendResources(std::shared_ptr<ModelContext> modelContext, const std::string& modelName, int execH, int execW,
                       DataType dataType);
  /// The full-frame tensor [1, 3, height, width], made again only when the size changes.
  std::shared_ptr<BackendTensor> get_img_full(int height, int width);

  std::shared_ptr<BackendModel> warp_model;
  std::shared_ptr<BackendModel> reid_model;
  std::shared_ptr<BackendTensor> crop_tensor;
  std::shared_ptr<BackendTensor> affine_tensor;
  std::shared_ptr<BackendTensor> embedding_tensor;
  std::shared_ptr<ModelContext> model_context;
  DataType data_type;
  int32_t img_full_height = -1, img_full_width = -1;
  std::shared_ptr<BackendTensor> img_full;
};

/// The per-object filter of a constant-velocity model: state (px, py, vx, vy) with per-axis variances.
struct KalmanFilterState {
  static constexpr int32_t kHistoryCapacity = 5;

  void init(const TrackedObjectReading& reading);
  /// The correction by the backend's Kalman model, then the reading joins the history.
  void update(const std::shared_ptr<KalmanFilterBackendResources>& resources, const TrackedObjectReading& reading);
  void update_estimate(const std::vector<int32_t>& box);
  /// The mean of the recent rotations, leaving out values far from the mean.
  float getSmoothedAngle() const;

  int32_t dim_z = 0;
  std::vector<float> x;
  std::vector<float> pos_var;
  std::vector<float> pos_vel_covar;
  std::vector<float> vel_var;
  float q = 0;
  std::vector<float> r;
  /// 2×4, row-major.
  std::vector<float> measurement_matrix = {1, 0, 0, 0, 0, 1, 0, 0};
  int32_t past_capacity = kHistoryCapacity;
  int32_t num_readings = 0;
  /// A ring of the last past_capacity scales and rotations.
  std::vector<std::vector<float>> past_scales;
  std::vector<float> past_rots;
  TrackedObjectReading current_estimate;
};

class TrackedObject {
 public:
  /// A tentative object, or a confirmed one with an id from `nextId` when one hit already confirms.
  TrackedObject(const TrackerConfiguration& configuration, const TrackedObjectReading& reading,
                const std::function<int()>& nextId);
  /// The record a stored state is read into; from_json fills it.
  TrackedObject() = default;

  void hit(const TrackerConfiguration& configuration, const std::shared_ptr<KalmanFilterBackendResources>& kalman,
           const TrackedObjectReading& reading, const std::function<int()>& nextId);
  /// The unsmoothed last reading (mode 0) or the filtered estimate (mode 2); other modes throw.
  const TrackedObjectReading& getReading(Plugin::HostParamObjectDetection_SmoothingMode mode) const;

  int32_t id = -1;
  int32_t age = 0;
  int32_t hit_counter = 0;
  float last_distance = -1.0f;
  bool is_initializing = true;
  TrackedObjectReading last_detection;
  KalmanFilterState filter_state;
};

using TrackedObjects = std::vector<std::shared_ptr<TrackedObject>>;

class TrackerState {
 public:
  /// A fresh state, or the successor of `previous`, sharing its object records.
  explicit TrackerState(const std::shared_ptr<TrackerState>& previous = nullptr);
  TrackerState(const TrackerState&) = delete;
  TrackerState& operator=(const TrackerState&) = delete;

  /// Advances the state by one frame's readings.
  void update(const TrackerConfiguration& configuration, const std::shared_ptr<KalmanFilterBackendResources>& kalman,
              const std::vector<TrackedObjectReading>& readings);
  /// Matches one group of objects; returns (unmatched readings, matched objects, unmatched objects).
  std::tuple<std::vector<TrackedObjectReading>, TrackedObjects, TrackedObjects> update_objects_in_place(
      const TrackerConfiguration& configuration, const std::shared_ptr<KalmanFilterBackendResources>& kalman,
      const TrackedObjects& objects, const std::vector<TrackedObjectReading>& readings);

  /// One row per object, one column per reading.
  static std::vector<std::vector<float>> getDistances(const TrackedObjects& objects,
                                                      const std::vector<TrackedObjectReading>& readings);
  static std::vector<std::vector<float>> getReIdSimilarities(const TrackedObjects& objects,
                                                             const std::vector<TrackedObjectReading>& readings);
  static std::vector<std::vector<float>> getCombinedDistances(const std::vector<std::vector<float>>& distances,
                                                              const std::vector<std::vector<float>>& similarities,
                                                              const std::function<float(float, float)>& cost);
  /// Greedy: the smallest cost below `threshold` first, ties to the lowest row, then column.
  static std::pair<std::vector<int>, std::vector<int>> match_objs_and_dets(const TrackerConfiguration& configuration,
                                                                           std::vector<std::vector<float>> costs,
                                                                           float threshold);
  /// The confirmed objects with a positive hit counter, in creation order.
  TrackedObjects get_active_objects(const TrackerConfiguration& configuration) const;

  int32_t next_id = 1;
  TrackedObjects tracked_objects;
  const std::function<int()> get_next_id;
};

void to_json(nlohmann::json& json, const TrackedObjectReading& reading);
void to_json(nlohmann::json& json, const KalmanFilterState& state);
void to_json(nlohmann::json& json, const TrackedObject& object);
void to_json(nlohmann::json& json, const std::shared_ptr<TrackedObject>& object);
void to_json(nlohmann::json& json, const TrackerState& state);
void from_json(const nlohmann::json& json, TrackedObjectReading& reading);
void from_json(const nlohmann::json& json, KalmanFilterState& state);
void from_json(const nlohmann::json& json, TrackedObject& object);
void from_json(const nlohmann::json& json, std::shared_ptr<TrackedObject>& object);
/// A stored state: a fresh state whose next id and objects come from the JSON.
std::shared_ptr<TrackerState> trackerStateFromJson(const nlohmann::json& json);

}  // namespace ML::Tracking
