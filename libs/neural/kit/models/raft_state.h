// The optical-flow network's tensors for one size, kept by the model common and shared by every model of the context
// that measures flow at that size.
#pragma once

#include "neural/kit/image_imp.h"
#include "neural/kit/model_context.h"

#include <memory>

namespace RAFT {

/// The tensors of one size: the two frames in, the scale of the displacements, the flow out and its colours.
struct TempState {
  TempState(const std::shared_ptr<ML::ModelContext>& context, int width, int height, ML::DataType type)
      : width(width),
        height(height),
        image1(context->createTensor({1, 3, height, width}, type)),
        image2(context->createTensor({1, 3, height, width}, type)),
        scale(context->createTensor({1, 1, 1, 2}, type)),
        flow(context->createTensor({1, 2, height, width}, type)),
        flowColors(context->createTensor({1, 3, height, width}, type)),
        imageDescription(
            new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, width, height}, ML::Image::RGB, ML::Image::CHW, type)),
        flowDescription(
            new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, width, height}, ML::Image::RG, ML::Image::CHW, type)) {}

  int width, height;
  std::shared_ptr<ML::BackendTensor> image1, image2, scale, flow, flowColors;
  ML::Ptr<ML::Image> imageDescription, flowDescription;
};

}  // namespace RAFT
