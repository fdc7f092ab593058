// The JSON forms of the tracker's records. A frame's state is stored in the host's cache as MessagePack of these, and
// a later render resumes from it. Writers write every key; readers of readings take a missing key as the default,
// the others require every key.
#include "neural/kit/tracking/tracker_types.h"

namespace ML::Tracking {

namespace {

template <class T>
void readOptional(const nlohmann::json& json, const char* key, T& value) {
  if (const auto found = json.find(key); found != json.end()) found->get_to(value);
}

}  // namespace

void to_json(nlohmann::json& json, const TrackedObjectReading& r) {
  json = {{"pos", r.pos},
          {"scale", r.scale},
          {"rot", r.rot},
          {"bbox", r.bbox},
          {"reIdEnabled", r.reIdEnabled},
          {"reIdEmbedding", r.reIdEmbedding},
          {"reIdCropCx", r.reIdCropCx},
          {"reIdCropCy", r.reIdCropCy},
          {"reIdCropRotation", r.reIdCropRotation},
          {"reIdCropScale", r.reIdCropScale},
          {"frameIdxSet", r.frameIdxSet},
          {"frameIdx", r.frameIdx},
          {"scoreSet", r.scoreSet},
          {"score", r.score},
          {"keypoints", r.keypoints}};
}

void to_json(nlohmann::json& json, const KalmanFilterState& s) {
  json = {{"dim_z", s.dim_z},
          {"x", s.x},
          {"pos_var", s.pos_var},
          {"pos_vel_covar", s.pos_vel_covar},
          {"vel_var", s.vel_var},
          {"q", s.q},
          {"r", s.r},
          {"num_readings", s.num_readings},
          {"past_scales", s.past_scales},
          {"past_rots", s.past_rots},
          {"current_estimate", s.current_estimate}};
}

void to_json(nlohmann::json& json, const TrackedObject& o) {
  json = {{"id", o.id},
          {"age", o.age},
          {"hit_counter", o.hit_counter},
          {"last_distance", o.last_distance},
          {"is_initializing", o.is_initializing},
          {"last_detection", o.last_detection},
          {"filter_state", o.filter_state}};
}

void to_json(nlohmann::json& json, const std::shared_ptr<TrackedObject>& object) {
  if (object)
    to_json(json, *object);
  else
    json = nullptr;
}

void to_json(nlohmann::json& json, const TrackerState& state) {
  nlohmann::json objects = nlohmann::json::array();
  for (const auto& object : state.tracked_objects) {
    nlohmann::json element;
    to_json(element, object);
    objects.push_back(std::move(element));
  }
  json = {{"next_id", state.next_id}, {"tracked_objects", std::move(objects)}};
}

void from_json(const nlohmann::json& json, TrackedObjectReading& r) {
  r = TrackedObjectReading{};
  readOptional(json, "pos", r.pos);
  readOptional(json, "scale", r.scale);
  readOptional(json, "rot", r.rot);
  readOptional(json, "bbox", r.bbox);
  readOptional(json, "reIdEnabled", r.reIdEnabled);
  readOptional(json, "reIdEmbedding", r.reIdEmbedding);
  readOptional(json, "reIdCropCx", r.reIdCropCx);
  readOptional(json, "reIdCropCy", r.reIdCropCy);
  readOptional(json, "reIdCropRotation", r.reIdCropRotation);
  readOptional(json, "reIdCropScale", r.reIdCropScale);
  readOptional(json, "frameIdxSet", r.frameIdxSet);
  readOptional(json, "frameIdx", r.frameIdx);
  readOptional(json, "scoreSet", r.scoreSet);
  readOptional(json, "score", r.score);
  readOptional(json, "keypoints", r.keypoints);
}

void from_json(const nlohmann::json& json, KalmanFilterState& s) {
  json.at("dim_z").get_to(s.dim_z);
  json.at("x").get_to(s.x);
  json.at("pos_var").get_to(s.pos_var);
  json.at("pos_vel_covar").get_to(s.pos_vel_covar);
  json.at("vel_var").get_to(s.vel_var);
  json.at("q").get_to(s.q);
  json.at("r").get_to(s.r);
  json.at("num_readings").get_to(s.num_readings);
  json.at("past_scales").get_to(s.past_scales);
  json.at("past_rots").get_to(s.past_rots);
  from_json(json.at("current_estimate"), s.current_estimate);
}

void from_json(const nlohmann::json& json, TrackedObject& o) {
  json.at("id").get_to(o.id);
  json.at("age").get_to(o.age);
  json.at("hit_counter").get_to(o.hit_counter);
  json.at("last_distance").get_to(o.last_distance);
  json.at("is_initializing").get_to(o.is_initializing);
  from_json(json.at("last_detection"), o.last_detection);
  from_json(json.at("filter_state"), o.filter_state);
}

void from_json(const nlohmann::json& json, std::shared_ptr<TrackedObject>& object) {
  if (json.is_null()) {
    object.reset();
    return;
  }
  object = std::make_shared<TrackedObject>();
  from_json(json, *object);
}

std::shared_ptr<TrackerState> trackerStateFromJson(const nlohmann::json& json) {
  auto state = std::make_shared<TrackerState>();
  json.at("next_id").get_to(state->next_id);
  for (const auto& element : json.at("tracked_objects")) {
    std::shared_ptr<TrackedObject> object;
    from_json(element, object);
    state->tracked_objects.push_back(std::move(object));
  }
  return state;
}

}  // namespace ML::Tracking
