/*
 * Works out what one Dinomatte request needs before anything is computed. The constructor reads
 * the model's sizes, picks the temporal sequences that cover the requested frame, probes the
 * host's cache for their decoder outputs and recurrent states, and derives from the gaps which
 * frames and mask boxes are still to be made. validate() and the fetch methods then read the rois
 * map filled there, so a frame needs its region recorded before its images are fetched. The key
 * builders at the end decide which requests can share a cached result.
 */
#include "neural/kit/log.h"
#include "neural/kit/matting/dinomatte.h"
#include "neural/kit/smoothing.h"
#include "neural/kit/util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace Dinomatte {

namespace {

std::vector<int64_t> shapeParam(const nlohmann::json& params, const char* key) {
  const auto found = params.find(key);
  if (found == params.end()) ML::Util::fail(std::string("Model configuration error: params lack \"") + key + "\"");
  return found->get<std::vector<int64_t>>();
}

// Rounds towards negative infinity, where C++ division truncates towards zero: -3 / 10 is 0, but
// this gives -1. A frame before zero therefore still gets a sequence that starts at or before it.
int floorDiv(int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

RenderState::RenderState(ML::Plugin::Host& host, void* handle, const ModelInfo& modelInfo, ML::Plugin::Target,
                         bool prefetchOnly)
    : host(host), handle(handle), modelInfo(modelInfo) {
  const nlohmann::json& params = modelInfo.params;
  mainH = Matting::paramInt(params, "mainH");
  mainW = Matting::paramInt(params, "mainW");
  cropH = Matting::paramInt(params, "cropH");
  cropW = Matting::paramInt(params, "cropW");
  cropPad = Matting::paramInt(params, "cropPad");
  dgfOutChannels = Matting::paramInt(params, "dgf_o_ch");
  h1Shape = shapeParam(params, "h1_shape");
  h2Shape = shapeParam(params, "h2_shape");
  h4Shape = shapeParam(params, "h4_shape");

  smoothWindow = 7;
  const bool shortMode = host.getIntParam(handle, Matting::PARAM_DINOMATTE_TEMPORAL, 0) == 1;
  warmupFrames = shortMode ? 0 : 5;
  seqLength = shortMode ? 3 : 10;
  numSeqs = shortMode ? 3 : 1;
  // Distance between sequence starts: 3 / 3 = 1 in the short mode, so three sequences overlap on a
  // frame, and 10 / 1 = 10 in the default mode, where they follow each other without overlap.
  seqStride = seqLength / numSeqs;
  frame = host.getCurrentFrameIdx(handle);

  alphaOutput = Matting::outputImage(host, handle, frame, Matting::LAYER_COLOR);
  foregroundOutput = Matting::outputImage(host, handle, frame, Matting::LAYER_FOREGROUND);
  trimapOutput = Matting::outputImage(host, handle, frame, Matting::LAYER_TRIMAP);
  colorizedOutput = Matting::outputImage(host, handle, frame, Matting::LAYER_COLORIZED);

  // Walks back from the latest start that is not after the frame. In the short mode frame 10 gets
  // the starts 10, 9 and 8; in the default mode frame 23 gets only 20.
  for (int s = floorDiv(frame, seqStride) * seqStride; int(seqs.size()) < numSeqs && frame < s + seqLength;
       s -= seqStride) {
    SeqInfo seq;
    seq.start = s;
    const float d = float(frame - s);
    // Rises towards the middle of the sequence and falls after it, never below 1, so the sum used
    // as divisor cannot be zero. Starts 10, 9 and 8 give frame 10 the weights 1, 2 and 1,
    // normalised to 0.25, 0.5 and 0.25.
    seq.weight = d < 0.5f * float(seqLength) ? d + 1 : float(seqLength) - d;
    seqs.push_back(std::move(seq));
  }
  std::reverse(seqs.begin(), seqs.end());
  float sum = 0;
  for (const SeqInfo& seq : seqs) sum += seq.weight;
  for (SeqInfo& seq : seqs) seq.weight /= sum;

  // Overlapping sequences ask for the same frames; the set merges them and keeps them ascending.
  // The requested frame is in it even when every decoder output is cached.
  std::set<int32_t> needed{frame};
  for (SeqInfo& seq : seqs) {
    seq.decOutput = ML::Util::getResultOrThrow(host.getCached(handle, makeDecOutputCacheKey(frame, seq.start)));
    if (seq.decOutput) continue;
    // The newest state wins because it leaves the fewest frames to run. The search ends at
    // seq.start, so states of warm-up frames are not looked up.
    for (int f = frame - 1; f >= seq.start; --f) {
      seq.state = ML::Util::getResultOrThrow(host.getCached(handle, makeStateCacheKey(f, seq.start)));
      if (seq.state) {
        seq.stateFrame = f;
        break;
      }
    }
    // For frame 23 and start 20, a cached state of frame 21 leaves only frame 22 to run, while no
    // state leaves 15 to 22, five of them warm-up. The requested frame itself is not listed in
    // seq.frames.
    const int first = seq.state ? seq.stateFrame + 1 : seq.start - warmupFrames;
    for (int f = first; f < frame; ++f) {
      seq.frames.push_back(f);
      needed.insert(f);
    }
  }
  neededFrames.assign(needed.begin(), needed.end());

  for (const int f : neededFrames) {
    rois[f] = ML::Util::getResultOrThrow(host.getROI(handle, f));
    if (prefetchOnly) {
      colorInputs[f] = fetchImage(f);
      maskInputs[f] = fetchMask(f);
    }
    for (int i = 0; i < smoothWindow; ++i) {
      // The window is centred, f - 3 to f + 3, so boxes are also wanted for frames outside
      // neededFrames. Each n lands in one of the two containers, which spares neighbouring windows
      // a second cache query.
      const int n = f + i - smoothWindow / 2;
      if (maskBboxes.count(n) || missingMaskBboxes.count(n)) continue;
      const ML::Ptr<ML::Buffer> cached = ML::Util::getResultOrThrow(host.getCached(handle, makeMaskBboxCacheKey(n)));
      // A record shorter than a rectangle cannot be one: the frame counts as not cached and its box is made again.
      if (cached && cached->size() >= sizeof(ML::Image::Rect)) {
        ML::Image::Rect rect;
        std::memcpy(&rect, cached->getData(), sizeof rect);
        maskBboxes[n] = rect;
        continue;
      }
      missingMaskBboxes.insert(n);
      // fetchMask looks the region up in rois, so it has to be recorded first.
      if (!rois.count(n)) rois[n] = ML::Util::getResultOrThrow(host.getROI(handle, n));
      if (prefetchOnly && !maskInputs.count(n)) maskInputs[n] = fetchMask(n);
    }
  }
}

void RenderState::validate() {
  // The colorized output does not count here: a request for it alone ends as cancelled.
  if (!alphaOutput && !trimapOutput && !foregroundOutput) {
    g_log("No alpha/trimap/foreground output requested, nothing to do!", ML::Logger::WARNING);
    Matting::cancelRequest();
  }
  const ML::Image::Rect& roi = ML::Util::mapAt(rois, frame);
  if (alphaOutput) {
    ML::Util::validateImageRectCoversROI(alphaOutput, "Alpha output", roi);
    if (alphaOutput->getChannelFormat() != ML::Image::R)
      ML::Util::fail("Alpha output must be single-channel R", ML::Exception::HOST);
  }
  if (trimapOutput) {
    ML::Util::validateImageRectCoversROI(trimapOutput, "Trimap output", roi);
    if (trimapOutput->getChannelFormat() != ML::Image::R)
      ML::Util::fail("Trimap output must be single-channel R", ML::Exception::HOST);
  }
  if (foregroundOutput) {
    ML::Util::validateImageRectCoversROI(foregroundOutput, "Foreground output", roi);
    ML::Util::validateIsColorImage(foregroundOutput, "Foreground output");
  }
}

namespace {

/// A frame's input of `layer` over its region of interest: missing is an internal error, not covering a host one.
ML::Ptr<ML::Image> fetchInput(const RenderState& state, int f, Matting::Layer layer, const std::string& missing,
                              const std::string& notCovering) {
  const ML::Image::Rect& roi = ML::Util::mapAt(state.rois, f);
  ML::Ptr<ML::Image> image = Matting::inputImage(state.host, state.handle, f, roi, layer);
  if (!image) ML::Util::fail(missing + std::to_string(f));
  if (!ML::Util::rectACoversRectB(image->getRect(), roi))
    ML::Util::fail(notCovering + std::to_string(f), ML::Exception::HOST);
  return image;
}

}  // namespace

ML::Ptr<ML::Image> RenderState::fetchImage(int f) const {
  return fetchInput(*this, f, Matting::LAYER_COLOR, "Color input required for frame ",
                    "Color input rect must fully cover ROI for frame ");
}

ML::Ptr<ML::Image> RenderState::fetchMask(int f) const {
  ML::Ptr<ML::Image> mask = fetchInput(*this, f, Matting::LAYER_MASK, "Rough mask required for frame ",
                                       "Rough mask rect must fully cover ROI for frame ");
  if (mask->getChannelFormat() != ML::Image::R)
    ML::Util::fail("Rough mask for frame " + std::to_string(f) + " must be single-channel R");
  return mask;
}

// Smooths centre and size separately over the window around f. maskBboxes must hold all seven
// frames by then, including those the constructor put in missingMaskBboxes.
ML::Image::Rect RenderState::getSmoothedFocusedRoi(int f) const {
  const std::vector<float> kernel = ML::Smoothing::get_gaussian_1d_kernel(2.0f, -1);
  std::vector<float> cx, cy, w, h;
  for (int i = 0; i < smoothWindow; ++i) {
    const ML::Image::Rect& r = ML::Util::mapAt(maskBboxes, f + i - smoothWindow / 2);
    cx.push_back(float(r.left + r.right) * 0.5f);
    cy.push_back(float(r.top + r.bottom) * 0.5f);
    // Adds a margin of 32 pixels on each side, since the size is halved around the centre below.
    w.push_back(float(r.width() + 64));
    h.push_back(float(r.height() + 64));
  }
  const float x = ML::Smoothing::get_smoothed_value(cx, kernel), y = ML::Smoothing::get_smoothed_value(cy, kernel);
  const float width = ML::Smoothing::get_smoothed_value(w, kernel);
  const float height = ML::Smoothing::get_smoothed_value(h, kernel);
  const ML::Image::Rect& roi = ML::Util::mapAt(rois, f);
  const ML::Image::Rect& own = ML::Util::mapAt(maskBboxes, f);
  const auto round = [](float v) { return int(std::lround(v)); };
  // The inner step clamps to the region of interest, the outer one then widens to the frame's own
  // box, which has the last word. A smoothed left edge of 68 with roi.left 80 and own.left 100
  // gives 80; with own.left 60 it gives 60.
  return {std::min(std::max(round(x - width / 2), roi.left), own.left),
          std::min(std::max(round(y - height / 2), roi.top), own.top),
          std::max(std::min(round(x + width / 2), roi.right), own.right),
          std::max(std::min(round(y + height / 2), roi.bottom), own.bottom)};
}

ML::Ptr<ML::String> RenderState::makeMaskBboxCacheKey(int f) const {
  return ML::MakeString("dinomatte_" + modelInfo.modelId + "_mask_bbox_" + std::to_string(f));
}

namespace {

// Carries the window settings so that the two temporal modes never share states or decoder
// outputs. The start is included because the same frame has a different history in each sequence.
// For model id m, default mode and start 20 this is dinomatte_m_w5_s10_n1_seq20.
std::string windowKey(const RenderState& state, int seqStart) {
  return "dinomatte_" + state.modelInfo.modelId + "_w" + std::to_string(state.warmupFrames) + "_s" +
         std::to_string(state.seqLength) + "_n" + std::to_string(state.numSeqs) + "_seq" + std::to_string(seqStart);
}

}  // namespace

ML::Ptr<ML::String> RenderState::makeStateCacheKey(int f, int seqStart) const {
  return ML::MakeString(windowKey(*this, seqStart) + "_state_" + std::to_string(f));
}

ML::Ptr<ML::String> RenderState::makeDecOutputCacheKey(int f, int seqStart) const {
  return ML::MakeString(windowKey(*this, seqStart) + "_dec_" + std::to_string(f));
}

}  // namespace Dinomatte
