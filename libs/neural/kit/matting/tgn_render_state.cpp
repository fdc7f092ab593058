/*
 * Gathers what one render request needs and refuses it early when the host's answers don't fit.
 * The constructor works in a fixed order: frame and ROI first, because every coverage check
 * measures against the ROI, then the requested outputs, the grow option, and last the colour and
 * mask inputs of each window frame. Tiling and buffer setup later read these fields.
 */
#include "neural/kit/log.h"
#include "neural/kit/matting/tgn.h"
#include "neural/kit/util.h"

namespace TGN {

namespace {

using ML::Util::fail;
using ML::Util::getRectString;

const char* const kSingleChannel = "(ML::Image::ChannelFormat::R)";

}  // namespace

RenderState::RenderState(ML::Plugin::Host& host, void* handle, const ModelInfo& modelInfo, ML::Plugin::Target,
                         bool prefetchOnly)
    : host(host), handle(handle), modelInfo(&modelInfo) {
  frame = host.getCurrentFrameIdx(handle);
  roi = ML::Util::getResultOrThrow(host.getROI(handle, frame));

  alphaOutput = Matting::outputImage(host, handle, frame, Matting::LAYER_COLOR);
  // A prefetch skips the coverage and format checks on outputs, and the coverage checks on inputs
  // below; a missing input or a mask with several channels still fails.
  if (alphaOutput && !prefetchOnly) {
    if (!ML::Util::rectACoversRectB(alphaOutput->getRect(), roi))
      fail("Alpha output rect (" + getRectString(alphaOutput->getRect()) + ") must fully cover ROI (" +
           getRectString(roi) + ")");
    if (alphaOutput->getChannelFormat() != ML::Image::R)
      fail(std::string("Alpha output should be single channel mask! ") + kSingleChannel);
  }
  trimapOutput = Matting::outputImage(host, handle, frame, Matting::LAYER_TRIMAP);
  if (trimapOutput && !prefetchOnly) {
    if (!ML::Util::rectACoversRectB(trimapOutput->getRect(), roi))
      fail("Trimap output rect (" + getRectString(trimapOutput->getRect()) + ") + must fully cover ROI (" +
           getRectString(roi) + ")");
    if (trimapOutput->getChannelFormat() != ML::Image::R)
      fail(std::string("output trimap should be single channel mask! ") + kSingleChannel);
  }
  if (!alphaOutput && !trimapOutput) {
    g_logWarning("At least the alpha or trimap output must be requested! nothing to do, returning");
    Matting::cancelRequest();
  }
  colorizedOutput = Matting::outputImage(host, handle, frame, Matting::LAYER_COLORIZED);
  if (colorizedOutput && !prefetchOnly && !ML::Util::rectACoversRectB(colorizedOutput->getRect(), roi))
    fail("colorized output must fully cover ROI");

  nGrowOptions = Matting::paramInt(modelInfo.params, "n_grow_options");
  // With fewer than two options there is nothing to choose, so the host isn't asked and
  // maskGrowOption keeps its initial value. Otherwise the valid range is 0 to nGrowOptions - 1.
  if (nGrowOptions >= 2) {
    maskGrowOption = host.getIntParam(handle, Matting::PARAM_TGN_GROW_OPTION, 0);
    if (maskGrowOption < 0)
      fail("mask grow option must be >= 0 (host returned " + std::to_string(maskGrowOption) + ")");
    if (maskGrowOption >= nGrowOptions)
      fail("mask grow option must be < " + std::to_string(nGrowOptions) + " (host returned" +
           std::to_string(maskGrowOption) + ")");
  }
  nFrames = Matting::paramInt(modelInfo.params, "n_frames");
  // The driver needs a current frame and a first colour input; a window of none is a configuration error.
  if (nFrames < 1) fail("Model configuration error: n_frames must be at least 1");
  // The current frame lands at index nFrames / 2: for frame 10, a window of three is 9, 10, 11 and
  // a window of four is 8, 9, 10, 11. The video tiling takes its reference mask from that index.
  for (int i = 0; i < nFrames; ++i) windowFrames.push_back(frame - nFrames / 2 + i);

  // Colour and mask are pushed once per frame in the same order, so index i of both lists belongs
  // to windowFrames[i].
  for (const int f : windowFrames) {
    const std::string n = std::to_string(f);
    auto color = Matting::inputImage(host, handle, f, roi, Matting::LAYER_COLOR);
    if (!color) fail("Color input is required for frame " + n);
    if (!prefetchOnly && !ML::Util::rectACoversRectB(color->getRect(), roi))
      fail("Color input for frame " + n + " (" + getRectString(color->getRect()) + ") must fully cover ROI (" +
           getRectString(roi) + ")");
    colorInputs.push_back(color);
    auto mask = Matting::inputImage(host, handle, f, roi, Matting::LAYER_MASK);
    if (!mask) fail("Mask input is required for frame " + n);
    if (!prefetchOnly && !ML::Util::rectACoversRectB(mask->getRect(), roi))
      fail("Mask input for frame " + n + " (" + getRectString(mask->getRect()) + ") must fully cover ROI (" +
           getRectString(roi) + ")");
    if (mask->getChannelFormat() != ML::Image::R)
      fail("Mask input for frame " + n + " must be single channel mask! " + kSingleChannel);
    maskInputs.push_back(mask);
  }
}

}  // namespace TGN
