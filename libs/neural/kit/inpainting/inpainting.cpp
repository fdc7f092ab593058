// Image inpainting: the request, the choice of hole-fill network, the mask's growing and feathering, and the blend
// of the filled region with the colour input. Everything from the model choice to the blend runs under the model
// context's backend lock.
#include "neural/kit/inpainting/inpainting.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/half.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/util.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <random>

namespace Inpainting {

namespace {

// Describes a planar float image at the origin, which imageToTensor and tensorToImage take as the
// layout of a tensor's values.
ML::Ptr<ML::Image> layout(int width, int height, ML::Image::ChannelFormat format) {
  return ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, width, height}, format, ML::Image::CHW, ML::DataType::F32));
}

// The images need only cover the region and may be larger, so each conversion works on a view cut
// to the region.
ML::Ptr<ML::Image> regionOf(const ML::Ptr<ML::Image>& image, const ML::Image::Rect& roi) {
  return ML::ImageImp::makeNewImageView(image, roi);
}

}  // namespace

/// Lama: one run at the region's size rounded up to multiples of "padOutMod".
class Lama {
 public:
  // The params come from the model entry; a missing key throws out of the constructor, and
  // ensureHoleFillModel then drops the half-made state.
  Lama(const std::shared_ptr<ML::ModelContext>& context, const nlohmann::json& params)
      : padOutMod(params.at("padOutMod").get<int32_t>()), imageTensors(context), maskTensors(context) {
    // The working size is a multiple of the modulus: zero or less has none (and would divide by zero).
    if (padOutMod < 1) ML::Util::fail("Lama padOutMod must be at least 1, got " + std::to_string(padOutMod));
    // The modulus is checked before the load, so a bad entry fails without loading a network.
    model = context->loadModel(params.at("f").get<std::string>(), "");
  }

  // Fills the region of the output from the colour and mask inputs. The whole region is written,
  // not just the hole, so render follows this network with blendOutput even when no feather is
  // set.
  void run(ML::ModelCommon& common, const RenderState& state) {
    const int W = state.roi.width(), H = state.roi.height(), m = padOutMod;
    // Rounds each side up to a multiple of m: with m = 8, W = 500 gives 507 - 3 = 504, and W = 512
    // gives 519 - 7 = 512, so a size that already fits is kept.
    const int Wp = (W + m - 1) - (W + m - 1) % m, Hp = (H + m - 1) - (H + m - 1) % m;
    const auto colorLayout = layout(Wp, Hp, ML::Image::RGB), maskLayout = layout(Wp, Hp, ML::Image::R);
    const auto image = imageTensors.getTensor({1, 3, Hp, Wp}, ML::DataType::F32);
    const auto mask = maskTensors.getTensor({1, 1, Hp, Wp}, ML::DataType::F32);
    common.imageToTensor(regionOf(state.colorInput, state.roi), colorLayout, image);
    // After prepareMask with a radius above zero, maskInput is the grown mask and no longer the
    // host's image.
    common.imageToTensor(regionOf(state.maskInput, state.roi), maskLayout, mask);
    // The fill is written into the input tensor, so the original colours are gone from it after
    // the run; blendOutput reads them again from colorInput.
    model->run({image, mask}, {image});
    common.tensorToImage(colorLayout, image, regionOf(state.output, state.roi));
  }

 private:
  int32_t padOutMod;
  std::shared_ptr<ML::BackendModel> model;
  ML::MultiTensor imageTensors, maskTensors;
};

/// MiGan: one run at the region's size with a tensor of seeded Gaussian noise.
class MiGan {
 public:
  // The noise tensor is created here but not filled; run fills it, because the seed belongs to the
  // request.
  MiGan(const std::shared_ptr<ML::ModelContext>& context, const nlohmann::json& params)
      : noiseNumel(params.at("noiseNumel").get<int64_t>()), imageTensors(context), maskTensors(context) {
    // A negative count would turn into a huge size_t when the noise buffer is resized; zero
    // passes.
    if (noiseNumel < 0) ML::Util::fail("MiGan noiseNumel must not be negative");
    model = context->loadModel(params.at("f").get<std::string>(), "");
    noise = context->createTensor({noiseNumel}, ML::DataType::F32);
  }

  // Runs at the region's exact size, without the rounding that Lama needs. The fill goes straight
  // to the output, and render blends it afterwards only when a feather is set.
  void run(ML::ModelCommon& common, const RenderState& state) {
    const int W = state.roi.width(), H = state.roi.height();
    const auto colorLayout = layout(W, H, ML::Image::RGB), maskLayout = layout(W, H, ML::Image::R);
    const auto image = imageTensors.getTensor({1, 3, H, W}, ML::DataType::F32);
    const auto mask = maskTensors.getTensor({1, 1, H, W}, ML::DataType::F32);
    common.imageToTensor(regionOf(state.colorInput, state.roi), colorLayout, image);
    common.imageToTensor(regionOf(state.maskInput, state.roi), maskLayout, mask);
    // The noise tensor starts uninitialised: the first run draws it whatever the seed, later runs when it changes.
    if (noiseSeed != state.seed) {
      noiseValues.resize(size_t(noiseNumel));
      gaussianNoise(state.seed, noiseValues.data(), noiseValues.size());
      noise->set(noiseValues.data());
      // Recorded after the upload, so an upload that throws is tried again by the next run with
      // this seed.
      noiseSeed = state.seed;
    }
    // The result replaces the image tensor's contents; the noise tensor is an input alone and
    // stays valid for later runs with the same seed.
    model->run({image, mask, noise}, {image});
    common.tensorToImage(colorLayout, image, regionOf(state.output, state.roi));
  }

 private:
  int64_t noiseNumel;
  // Empty until the first draw; an empty optional differs from each seed, including 0, which is
  // what forces that first draw.
  std::optional<int32_t> noiseSeed;
  std::shared_ptr<ML::BackendModel> model;
  std::shared_ptr<ML::BackendTensor> noise;
  ML::MultiTensor imageTensors, maskTensors;
  std::vector<float> noiseValues;
};

/// Moebius: latent diffusion with classifier-free guidance; its own blend model composites the fill.
class Moebius {
 public:
  // Reads and checks the parameters first, then loads the five networks, then creates the tensors
  // and host buffers whose sizes depend on the model alone. Tensors that depend on the region are
  // fetched in run.
  Moebius(const std::shared_ptr<ML::ModelContext>& context, const nlohmann::json& params)
      : imageTensors(context), maskTensors(context), blendTensors(context) {
    const std::string f = params.at("f").get<std::string>();
    modelResolution = params.at("modelResolution").get<int32_t>();
    embedDim = params.at("embed_dim").get<int32_t>();
    inChannels = params.at("in_channels").get<int32_t>();
    numEmbeddings = params.at("numEmbeddings").get<int32_t>();
    noiseOffset = params.at("noise_offset").get<float>();
    guidanceScale = params.at("guidance_scale").get<float>();
    const int32_t ratio = params.at("downsample_ratio").get<int32_t>();
    // The latent side is the resolution divided by the ratio: a ratio of zero or less has none.
    if (ratio < 1) ML::Util::fail("moebius downsample_ratio must be positive, got " + std::to_string(ratio));
    // Integer division: a resolution of 512 with a ratio of 8 gives a latent side of 64. A
    // resolution smaller than the ratio gives 0, which the check below rejects.
    latentSize = modelResolution / ratio;
    halfEmbeddings = numEmbeddings / 2;
    // The denoiser's input stacks the latent (E channels), the mask (1) and the condition latent
    // (E). An embed_dim of 4 therefore needs in_channels of 9; another value would break the
    // offsets that run uses.
    if (inChannels != 2 * embedDim + 1)
      ML::Util::fail("moebius in_channels (" + std::to_string(inChannels) + ") does not match 2 * embed_dim + 1");
    if (embedDim < 1 || latentSize < 1 || halfEmbeddings < 0)
      ML::Util::fail("moebius embed_dim and latent size must be positive");
    const auto& tables = params.at("scheduler").at("tables");
    timesteps = tables.at("timesteps").get<std::vector<int64_t>>();
    if (timesteps.empty()) ML::Util::fail("moebius scheduler has no timesteps");
    // The key has to be present, but its value may be null: then the denoising starts from pure
    // noise rather than from the noised encoder latent.
    const auto& initial = tables.at("init_add_noise");
    initAddNoise = !initial.is_null();
    if (initAddNoise) {
      sqrtAlpha = initial.at("sqrt_alpha").get<float>();
      sqrtOneMinusAlpha = initial.at("sqrt_one_minus_alpha").get<float>();
    }
    const int L = latentSize, E = embedDim;
    vaeEncoder = context->loadModel(f + "_vae_encoder", "");
    vaeDecoder = context->loadModel(f + "_vae_decoder", "");
    // The latent side is fixed at load time, so the network is tied to this entry's resolution and
    // not to the region's size.
    removalUnet = context->loadModel(f + "_removal_unet", freeDimOverrides({{"height", L}, {"width", L}}));
    scheduler = context->loadModel(f + "_scheduler", freeDimOverrides({{"B", 1}, {"C", E}, {"H", L}, {"W", L}}));
    blend = context->loadModel(f + "_blend", "");
    using ML::DataType;
    initLatent = context->createTensor({1, E, L, L}, DataType::F16);
    conditionLatent = context->createTensor({1, E, L, L}, DataType::F16);
    latentMask = context->createTensor({1, 1, L, L}, DataType::F16);
    // Four values that the encoder writes and the blend network reads; the code here passes them
    // on without looking at them.
    encoderAux = context->createTensor({4}, DataType::F32);
    decoderInput = context->createTensor({1, E, L, L}, DataType::F16);
    // A batch of two: both entries hold the same latents and differ just in their embedding
    // indices, so one run gives both predictions that the guidance needs.
    unetInput = context->createTensor({2, inChannels, L, L}, DataType::F16);
    timestep = context->createTensor({1}, DataType::I64);
    embeddingIndices = context->createTensor({2, halfEmbeddings}, DataType::I64);
    unetOutput = context->createTensor({2, E, L, L}, DataType::F16);
    guidedOutput = context->createTensor({1, E, L, L}, DataType::F32);
    sample = context->createTensor({1, E, L, L}, DataType::F32);
    stepIndex = context->createTensor({1}, DataType::I64);
    prevSample = context->createTensor({1, E, L, L}, DataType::F32);
    schedulerExtra = context->createTensor({1, E, L, L}, DataType::F32);
    decoderOutput = context->createTensor({1, 3, modelResolution, modelResolution}, DataType::F32);
    // Batch entry 0 takes the upper half of the embeddings and entry 1 the lower half:
    // numEmbeddings = 4 gives {2, 3} and {0, 1}. Swapping the halves would reverse the direction
    // of the guidance in run.
    std::vector<int64_t> indices(size_t(2 * halfEmbeddings));
    for (int k = 0; k < halfEmbeddings; ++k) {
      indices[size_t(k)] = halfEmbeddings + k;
      indices[size_t(halfEmbeddings + k)] = k;
    }
    // With no embeddings the vector is empty and there is nothing to upload.
    if (!indices.empty()) embeddingIndices->set(indices.data());
    // The host buffers have the model's sizes: every run reuses them.
    const size_t S = size_t(L) * size_t(L), ES = size_t(E) * S;
    initLatentValues.resize(ES);
    conditionLatentValues.resize(ES);
    latentMaskValues.resize(S);
    // With a noise offset, E further values follow the E * S noise values, one for each latent
    // channel.
    noiseValues.resize(ES + (noiseOffset != 0 ? size_t(E) : 0));
    latent.resize(ES);
    sampleValues.resize(ES);
    unetInputValues.resize(2 * size_t(inChannels) * S);
    unetOutputValues.resize(2 * ES);
    guidedValues.resize(ES);
  }

  // Encodes the region, denoises its latent over the scheduler's timesteps, decodes it, and lets
  // the blend network join the result with the input. The latent travels through host memory
  // between the networks, since they take different precisions and the guidance is computed on the
  // CPU.
  void run(ML::ModelCommon& common, const RenderState& state) {
    const int W = state.roi.width(), H = state.roi.height();
    const size_t E = size_t(embedDim), S = size_t(latentSize) * latentSize, C = size_t(inChannels);
    const auto colorLayout = layout(W, H, ML::Image::RGB), maskLayout = layout(W, H, ML::Image::R);
    const auto image = imageTensors.getTensor({1, 3, H, W}, ML::DataType::F32);
    const auto mask = maskTensors.getTensor({1, 1, H, W}, ML::DataType::F32);
    common.imageToTensor(regionOf(state.colorInput, state.roi), colorLayout, image);
    common.imageToTensor(regionOf(state.maskInput, state.roi), maskLayout, mask);
    // The encoder resolves the size difference: it takes tensors of the region's size and gives
    // latents of the fixed latent size.
    vaeEncoder->run({image, mask}, {initLatent, conditionLatent, latentMask, encoderAux});
    initLatent->get(initLatentValues.data());
    conditionLatent->get(conditionLatentValues.data());
    latentMask->get(latentMaskValues.data());
    // One generator for the noise and then the per-channel offsets.
    std::vector<float>& noise = noiseValues;
    // The order of the draws is part of the result: the noise comes first and the offsets last, so
    // for one seed the first E * S draws are the same with and without an offset.
    gaussianNoise(state.seed, noise.data(), noise.size());
    // Shifts a whole channel by one value: channel c gets noiseOffset times the draw at E * S + c,
    // on top of its per-pixel noise.
    if (noiseOffset != 0)
      for (size_t c = 0; c < E; ++c)
        for (size_t k = 0; k < S; ++k) noise[c * S + k] += noiseOffset * noise[E * S + c];
    // The start latent is either the encoder's latent scaled by sqrtAlpha plus noise scaled by
    // sqrtOneMinusAlpha, or the noise alone. It is kept in half precision, as the denoiser reads
    // it.
    for (size_t i = 0; i < E * S; ++i)
      latent[i] = ML::floatToHalf(
          initAddNoise ? sqrtAlpha * ML::halfToFloat(initLatentValues[i]) + sqrtOneMinusAlpha * noise[i] : noise[i]);
    // Lays out each batch entry as channels [0, E) latent, E mask, [E + 1, 2E + 1) condition. Mask
    // and condition do not change between steps, so they are written once and the loop refreshes
    // just the first E channels.
    for (size_t b = 0; b < 2; ++b) {
      uint16_t* entry = unetInputValues.data() + b * C * S;
      std::copy(latentMaskValues.begin(), latentMaskValues.end(), entry + E * S);
      std::copy(conditionLatentValues.begin(), conditionLatentValues.end(), entry + (E + 1) * S);
    }
    const size_t n = timesteps.size();
    for (size_t i = 0; i < n; ++i) {
      // Checked before each step, so a cancelled request stops within one step. The buffers left
      // behind are overwritten by the next run.
      if (state.host.isRenderCancelled(state.request))
        throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
      state.host.setProgress(state.request, float(i) / float(n));
      for (size_t b = 0; b < 2; ++b) std::copy(latent.begin(), latent.end(), unetInputValues.begin() + long(b * C * S));
      unetInput->set(unetInputValues.data());
      timestep->set(&timesteps[i]);
      removalUnet->run({unetInput, timestep, embeddingIndices}, {unetOutput});
      unetOutput->get(unetOutputValues.data());
      // Classifier-free guidance: entry 0 is the base and entry 1 the direction. A scale of 1
      // gives e1; with e0 = 0.2, e1 = 0.3 and a scale of 2 the result is 0.4.
      for (size_t j = 0; j < E * S; ++j) {
        const float e0 = ML::halfToFloat(unetOutputValues[j]), e1 = ML::halfToFloat(unetOutputValues[E * S + j]);
        guidedValues[j] = e0 + (e1 - e0) * guidanceScale;
        sampleValues[j] = ML::halfToFloat(latent[j]);
      }
      guidedOutput->set(guidedValues.data());
      sample->set(sampleValues.data());
      // The scheduler gets the position in the table, not the timestep value that the denoiser
      // gets.
      const int64_t index = int64_t(i);
      stepIndex->set(&index);
      // schedulerExtra is bound as the second output, but its values are not read back.
      scheduler->run({guidedOutput, sample, stepIndex}, {prevSample, schedulerExtra});
      // The sample is read back in full before the next step, so it takes the new sample.
      prevSample->get(sampleValues.data());
      // The latent is rounded to half precision after each step, and the next step's float sample
      // is made from these halves, so scheduler and denoiser work from the same values.
      for (size_t j = 0; j < E * S; ++j) latent[j] = ML::floatToHalf(sampleValues[j]);
    }
    decoderInput->set(latent.data());
    vaeDecoder->run({decoderInput}, {decoderOutput});
    const auto blended = blendTensors.getTensor({1, 3, H, W}, ML::DataType::F32);
    // The decoded picture has the model's resolution, while image, mask and the blended output
    // have the region's size. The output of this network is final: render does not call
    // blendOutput for it.
    blend->run({image, decoderOutput, mask, encoderAux}, {blended});
    common.tensorToImage(colorLayout, blended, regionOf(state.output, state.roi));
    // The loop's last report is (n - 1) / n, so completion is reported separately.
    state.host.setProgress(state.request, 1.0f);
  }

 private:
  // latentSize and halfEmbeddings are derived in the constructor; the others are read from the
  // model entry.
  int32_t modelResolution = 0, latentSize = 0, embedDim = 0, inChannels = 0, numEmbeddings = 0, halfEmbeddings = 0;
  float noiseOffset = 0, guidanceScale = 0;
  std::vector<int64_t> timesteps;
  bool initAddNoise = false;
  float sqrtAlpha = 0, sqrtOneMinusAlpha = 0;
  std::shared_ptr<ML::BackendModel> vaeEncoder, vaeDecoder, removalUnet, scheduler, blend;
  std::shared_ptr<ML::BackendTensor> initLatent, conditionLatent, latentMask, encoderAux, decoderInput, unetInput,
      timestep, embeddingIndices, unetOutput, guidedOutput, sample, stepIndex, prevSample, schedulerExtra,
      decoderOutput;
  // These three follow the region's size and are asked for again in each run, unlike the fixed
  // tensors above.
  ML::MultiTensor imageTensors, maskTensors, blendTensors;
  /// Host buffers of the encoder's latents, the noise, the current latent and the network values between steps.
  std::vector<uint16_t> initLatentValues, conditionLatentValues, latentMaskValues;
  std::vector<float> noiseValues;
  std::vector<uint16_t> latent;
  std::vector<float> sampleValues;
  std::vector<uint16_t> unetInputValues, unetOutputValues;
  std::vector<float> guidedValues;
};

// The explicit array() keeps each pair a two-element list, while the outer braces, holding one
// pair that starts with a string, become a JSON object.
nlohmann::json freeDimOverrides(const std::vector<std::pair<std::string, int64_t>>& sizes) {
  nlohmann::json pairs = nlohmann::json::array();
  for (const auto& [name, size] : sizes) pairs.push_back(nlohmann::json::array({name, size}));
  return nlohmann::json{{"free_dim_overrides", pairs}};
}

void gaussianNoise(int32_t seed, float* out, size_t count) {
  // The cast wraps a negative seed, so -1 seeds with 4294967295 and each int32 seed gives its own
  // stream.
  std::mt19937 generator(static_cast<uint32_t>(seed));
  constexpr double kTwoToMinus32 = 2.3283064365386963e-10, kTwoPi = 6.283185307179586;
  for (size_t i = 0; i < count; ++i) {
    const double a = generator(), b = generator();
    // Adding 0.5 keeps u1 strictly between 0 and 1, so the logarithm stays finite. The smallest
    // u1, from a = 0, is about 1.16e-10, which bounds the values to about ±6.8.
    const double u1 = (a + 0.5) * kTwoToMinus32, u2 = (b + 0.5) * kTwoToMinus32;
    out[i] = static_cast<float>(std::sqrt(-2.0 * std::log(u1)) * std::cos(kTwoPi * u2));
  }
}

// Blurs along the rows into scratch, then along the columns into out. The second pass reads rows
// above and below the one it writes, so scratch and out must be different memory; out must hold
// width * height values.
void MaskOps::feather(const uint8_t* mask, float* out, std::vector<float>& scratch, int width, int height,
                      float sigma) {
  const size_t pixels = size_t(width) * height;
  if (sigma <= 0) {
    for (size_t i = 0; i < pixels; ++i) out[i] = mask[i] ? 1.0f : 0.0f;
    return;
  }
  // Three standard deviations on each side, and at least one pixel: sigma = 2 gives R = 6 and 13
  // weights.
  const int R = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<float> weights(size_t(2 * R + 1));
  const float d = (sigma + sigma) * sigma;
  float sum = 0;
  for (int k = 0; k <= 2 * R; ++k) sum += weights[k] = std::exp(-static_cast<float>((k - R) * (k - R)) / d);
  // The cut-off tails make the raw sum arbitrary; dividing by it keeps a fully masked area at 1,
  // up to rounding.
  for (float& weight : weights) weight /= sum;
  scratch.resize(pixels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      float value = 0;
      for (int k = 0; k <= 2 * R; ++k) {
        // Samples beyond the border repeat the edge pixel, so a hole that reaches the border does
        // not fade there.
        const int xx = std::clamp(x - R + k, 0, width - 1);
        value += weights[k] * (mask[size_t(y) * width + xx] ? 1.0f : 0.0f);
      }
      scratch[size_t(y) * width + x] = value;
    }
  for (int y = 0; y < height; ++y) {
    float* row = out + size_t(y) * width;
    // The row is built up by adding weighted rows, so it has to start from zero.
    std::fill(row, row + width, 0.0f);
    for (int k = 0; k <= 2 * R; ++k) {
      const float* from = scratch.data() + size_t(std::clamp(y - R + k, 0, height - 1)) * width;
      for (int x = 0; x < width; ++x) row[x] += weights[k] * from[x];
    }
  }
}

// The query flag is ignored here, so a query makes the same host calls as a render. Images may
// still be null afterwards; validate checks them. Only a pointer to info is kept, so info must
// outlive the state.
RenderState::RenderState(ML::Plugin::Host& host, void* request, bool, const ModelInfo& info)
    : host(host), request(request), modelInfo(&info) {
  currentFrame = host.getCurrentFrameIdx(request);
  roi = ML::Util::getResultOrThrow(host.getROI(request, currentFrame));
  output = ML::Util::getResultOrThrow(host.getOutputImage(request, currentFrame, 0));
  colorInput = ML::Util::getResultOrThrow(host.getInputImage(request, currentFrame, roi, 0));
  maskInput = ML::Util::getResultOrThrow(host.getInputImage(request, currentFrame, roi, kMaskLayer));
  seed = host.getIntParam(request, HostParamInpainting_Seed, 0);
  maskGrow = host.getIntParam(request, HostParamInpainting_MaskGrow, 0);
  maskFeather = host.getFloatParam(request, HostParamInpainting_MaskFeather, 0);
  if (maskGrow < 0) ML::Util::fail("Inpainting mask grow must not be negative", ML::Exception::HOST);
  if (maskFeather < 0) ML::Util::fail("Inpainting mask feather must not be negative", ML::Exception::HOST);
}

// Each null check precedes the checks that look into the image. A missing output counts as
// cancellation, whereas a missing colour input is reported as the host's error.
void validateColourRequest(const ML::Ptr<ML::Image>& output, const ML::Ptr<ML::Image>& colorInput,
                           const ML::Image::Rect& roi, const std::string& feature) {
  if (!output) {
    g_logWarning("Attempting to render " + feature + " without providing output image. nothing to do, returning!");
    throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
  }
  ML::Util::validateImageRectCoversROI(output, "output", roi);
  ML::Util::validateIsColorImage(output, "output");
  if (!colorInput) ML::Util::fail("Color input image is required!", ML::Exception::HOST);
  ML::Util::validateImageRectCoversROI(colorInput, "Color input", roi);
  ML::Util::validateIsColorImage(colorInput, "Color input");
}

void RenderState::validate() {
  validateColourRequest(output, colorInput, roi, "Inpainting");
  if (!maskInput) ML::Util::fail("Mask input image is required!", ML::Exception::HOST);
  ML::Util::validateImageRectCoversROI(maskInput, "Mask input", roi);
  ML::Util::validateIsSingleChannelImage(maskInput, "Mask input");
}

// modelContext is copied into the base rather than moved, because the tensor members after it are
// built from the same parameter.
Context::Context(std::shared_ptr<ML::ModelContext> modelContext, std::shared_ptr<ML::ModelCommon> modelCommon)
    : ModelBase(modelContext, std::move(modelCommon)),
      maskTensors(modelContext),
      grownMaskTensors(modelContext),
      radiusTensors(modelContext),
      colorTensors(modelContext),
      resultTensors(modelContext) {}

Context::~Context() = default;

// A query ends once the state's host calls are made. A render then loads the network, prepares the
// mask, fills the hole and blends, in that order, since each step uses what the one before left in
// the state or the members.
void Context::render(ML::Plugin::Host& host, void* request, bool query, const ModelInfo& info, ML::Plugin::Target) {
  RenderState state(host, request, query, info);
  if (query) return;
  state.validate();
  // The results are dropped; the calls come before the lock so that time spent on getting at the
  // pixels is not spent holding it.
  state.colorInput->getData();
  state.maskInput->getData();
  ML::BackendLock lock(modelContext->backendMutex());
  ensureHoleFillModel(state);
  bool blend;
  // The hole grows by twice the feather on top of maskGrow: a feather of 3 and a grow of 4 give a
  // radius of 10. The blur is centred on the grown edge, so along a straight edge the alpha is
  // still about 0.98 two sigmas further in.
  if (state.maskFeather > 0 && !moebius) {
    prepareMask(state, static_cast<int>(std::ceil(2 * state.maskFeather)) + state.maskGrow, true);
    blend = true;
  } else {
    // Without a feather only Lama is blended, with a hard alpha, because it rewrites the whole
    // region. It therefore needs prepareMask even at radius 0; the other two need it just to grow
    // the mask.
    blend = lama != nullptr;
    if (state.maskGrow > 0 || lama) prepareMask(state, state.maskGrow, blend);
  }
  // After ensureHoleFillModel exactly one of the three pointers is set, so the last branch can use
  // lama unchecked.
  if (moebius)
    moebius->run(*modelCommon, state);
  else if (miGan)
    miGan->run(*modelCommon, state);
  else
    lama->run(*modelCommon, state);
  if (blend) blendOutput(state);
}

// Keeps the network of the last model entry and replaces it when the entry's id changes. The id is
// the whole test: changed params under the same id do not cause a reload.
void Context::ensureHoleFillModel(const RenderState& state) {
  const ModelInfo& info = *state.modelInfo;
  if (!holeFillModelId.empty() && info.modelId == holeFillModelId) return;
  // Cleared before the models are dropped, so a load that fails below leaves no id that would pass
  // for a loaded model.
  holeFillModelId.clear();
  moebius.reset();
  miGan.reset();
  lama.reset();
  maskModel.reset();
  const std::string name = info.params.at("name").get<std::string>();
  state.host.setPluginStage(state.request, ML::Plugin::PREPARING);
  // Puts the stage back to NORMAL on leaving the function, whether the load succeeds or throws.
  struct StageBack {
    const RenderState& state;
    ~StageBack() { state.host.setPluginStage(state.request, ML::Plugin::NORMAL); }
  } stageBack{state};
  try {
    if (name == "moebius")
      moebius = std::make_shared<Moebius>(modelContext, info.params);
    else if (name == "migan")
      miGan = std::make_shared<MiGan>(modelContext, info.params);
    else if (name == "lama")
      lama = std::make_shared<Lama>(modelContext, info.params);
    else
      ML::Util::fail("unknown hole filling model: " + name);
    // The mask network belongs to the entry too; it is loaded inside the try so that its failure
    // also discards the fill network.
    maskModel = modelContext->loadModel(info.modelId + "_mask", "");
  } catch (...) {
    moebius.reset();
    miGan.reset();
    lama.reset();
    // Whatever was thrown becomes an INTERNAL error that carries the first error's message after
    // the source position.
    throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::INTERNAL,
                        ML::Util::sourcePrefix(std::source_location::current()) + ML::Util::getCurrentErrorMessage());
  }
  // Set last, so a non-empty id means that both the fill network and the mask network are loaded.
  holeFillModelId = info.modelId;
}

// Runs the mask network to get a binary hole of the region, grown by radius pixels. It can leave
// two things for the rest of the render: a replaced state.maskInput and the alpha that blendOutput
// reads.
void Context::prepareMask(RenderState& state, int radius, bool feather) {
  const int W = state.roi.width(), H = state.roi.height();
  const auto mask = maskTensors.getTensor({1, 1, H, W}, ML::DataType::F32);
  modelCommon->imageToTensor(regionOf(state.maskInput, state.roi), layout(W, H, ML::Image::R), mask);
  const auto radiusTensor = radiusTensors.getTensor({1}, ML::DataType::F32);
  const float radiusValue = static_cast<float>(radius);
  radiusTensor->set(&radiusValue);
  const auto grown = grownMaskTensors.getTensor({1, 1, H, W}, ML::DataType::U8);
  maskModel->run({mask, radiusTensor}, {grown});
  maskBytes.assign(size_t(W) * H, 0);
  grown->get(maskBytes.data());
  // At radius 0 the fill network keeps the host's own mask; the bytes then serve the alpha alone.
  if (radius > 0) {
    maskValues.resize(maskBytes.size());
    for (size_t i = 0; i < maskBytes.size(); ++i) maskValues[i] = maskBytes[i] ? 1.0f : 0.0f;
    // The image is built on maskValues, a member, so that memory outlives this call. It carries
    // the region's own coordinates, so regionOf cuts it just like the host's mask.
    state.maskInput = ML::Ptr<ML::Image>(
        new ML::ImageImp(state.roi, ML::Image::R, ML::Image::HWC, ML::DataType::F32, maskValues.data(), 0, 0));
  }
  if (feather) {
    alpha.resize(maskBytes.size());
    // Blurs the grown hole, not the original one. With maskFeather at 0, as for Lama without a
    // feather, alpha becomes the hard mask.
    MaskOps::feather(maskBytes.data(), alpha.data(), featherScratch, W, H, state.maskFeather);
  }
}

// Needs the alpha of this render's prepareMask with feather set, and an output that the network
// has already written.
void Context::blendOutput(const RenderState& state) {
  const int W = state.roi.width(), H = state.roi.height();
  const size_t pixels = size_t(W) * H;
  const auto colorLayout = layout(W, H, ML::Image::RGB);
  const auto color = colorTensors.getTensor({1, 3, H, W}, ML::DataType::F32);
  const auto result = resultTensors.getTensor({1, 3, H, W}, ML::DataType::F32);
  modelCommon->imageToTensor(regionOf(state.colorInput, state.roi), colorLayout, color);
  modelCommon->imageToTensor(regionOf(state.output, state.roi), colorLayout, result);
  colorPixels.resize(3 * pixels);
  resultPixels.resize(3 * pixels);
  color->get(colorPixels.data());
  result->get(resultPixels.data());
  for (size_t plane = 0; plane < 3; ++plane)
    for (size_t i = 0; i < pixels; ++i) {
      const float c = colorPixels[plane * pixels + i];
      float& r = resultPixels[plane * pixels + i];
      // One alpha plane serves the three colour planes. Alpha 0 gives back the input exactly; c =
      // 0.2, r = 0.6 and alpha 0.25 give 0.3.
      r = c + (r - c) * alpha[i];
    }
  result->set(resultPixels.data());
  modelCommon->tensorToImage(colorLayout, result, regionOf(state.output, state.roi));
}

// A namespace-scope object, so Context is registered for this model type during static
// initialisation.
const ML::ModelRegistration<Context> kRegistration("inpainting");

}  // namespace Inpainting
