/*
 * Loads the models and creates the tensors that the tracker's Kalman filter and its appearance
 * matching run on. Both constructors do this once and with fixed shapes, so the same tensors serve
 * run after run. The full-frame tensor is the exception: its size is known only once there is a
 * frame, so get_img_full makes it on demand and keeps it.
 */
#include "neural/kit/tracking/tracker_types.h"

namespace ML::Tracking {

KalmanFilterBackendResources::KalmanFilterBackendResources(std::shared_ptr<ModelContext> context,
                                                           const std::string& modelName) {
  model = context->loadModel(modelName, "");
  const auto tensor = [&](std::vector<int64_t> shape) {
    return context->createTensor(std::move(shape), DataType::F32);
  };
  x_in = tensor({4, 1});
  z_in = tensor({2, 1});
  pos_var_in = tensor({2, 1});
  pos_vel_covar_in = tensor({2, 1});
  vel_var_in = tensor({2, 1});
  q_in = tensor({1});
  r_in = tensor({2, 1});
  h_in = tensor({2, 4});
  x_out = tensor({4, 1});
  pos_var_out = tensor({2, 1});
  pos_vel_covar_out = tensor({2, 1});
  vel_var_out = tensor({2, 1});
}

ReIdBackendResources::ReIdBackendResources(std::shared_ptr<ModelContext> context, const std::string& modelName,
                                           int /*execH*/, int /*execW*/, DataType dataType)
    : model_context(std::move(context)), data_type(dataType) {
  warp_model = model_context->loadModel("warp_affine_crop", "");
  reid_model = model_context->loadModel(modelName, "");
  // The crop is 112 × 112 whatever size the alignment aims at.
  crop_tensor = model_context->createTensor({1, 3, 112, 112}, data_type);
  affine_tensor = model_context->createTensor({2, 3}, data_type);
  embedding_tensor = model_context->createTensor({1, 512}, data_type);
}

std::shared_ptr<BackendTensor> ReIdBackendResources::get_img_full(int height, int width) {
  if (height != img_full_height || width != img_full_width || !img_full) {
    img_full.reset();
    img_full = model_context->createTensor({1, 3, height, width}, data_type);
    // The size is recorded only after the tensor exists: if createTensor throws, img_full stays
    // null and the next call tries again.
    img_full_height = height;
    img_full_width = width;
  }
  return img_full;
}

}  // namespace ML::Tracking
