// Small TorchScript networks of the video-restoration and inpainting models, with the signatures the kit runs them
// with. They call the backend's restoration layers by name, so the backend library must be loaded first.
#pragma once

#include <filesystem>
#include <string>

namespace restore_models {

/// A network of `inputs` arguments whose every run fails: it reshapes its first input to a shape no tile has.
void writeFailing(const std::filesystem::path& file, int inputs);
/// Converters between HWC and CHW float images (RGB both ways, one channel from HWC to CHW), and the gamma
/// converter, in `folder`/imgcvt.
void writeFloatHelpers(const std::filesystem::path& folder);
/// A FastDVDNet stage (a, b, c, noise) → b, or with `blur` the 3 × 3 box blur of b with zero padding.
void writeFastDVDNetStage(const std::filesystem::path& file, bool blur);
/// The flow-aligned denoiser (frames [N, 3, H, W], unit [1], flows [2N − 2, 2, H/4, W/4]) → the middle frame, or with
/// `blur` its 3 × 3 box blur; and "spynet" in the same folder: a pair [2, 3, H, W] → its first two channels averaged
/// over 4 × 4 blocks.
void writeFlowAligned(const std::filesystem::path& file, bool blur);
/// RIFE (a, b, t): both frames warped by a zero flow through qln.warp_flow, then (1 − t)·a + t·b.
void writeRife(const std::filesystem::path& file);
/// A sampler (image, grid) → three grid samplings of the image summed: two by padding mode 2, which samples by the
/// border rule, and one by mode 1.
void writeUnknownPaddingSampler(const std::filesystem::path& file);
/// The blend (current, tile, row weights [1, 1, 1, H], column weights [1, 1, 1, W]) → current + tile · row · column.
void writeBlend(const std::filesystem::path& file);
/// Motion estimation: (image1, image2, scale) → a zero flow; its maximum: flow → the largest |dx|, |dy| as [1, 1, 1,
/// 2].
void writeFlowEstimation(const std::filesystem::path& flowFile, const std::filesystem::path& maxFile);
/// BasicVSR++ (frames [N, 3, H, W], scale [1]) → the frames, or with `blur` each frame's 3 × 3 box blur.
void writeVsr(const std::filesystem::path& file, bool blur);
/// The up-resolution sampler (tiles [N, 3, H, W], placement [1, 1, 1, 7]) through qln.upsample_for_upres.
void writeUpresSampler(const std::filesystem::path& file);
/// A three-frame flow network of half-precision tensors, which the backend hands over in single precision (it fails
/// otherwise): (a, b, c, rescale) → ((a − b)·4 + rescale, (c − b)·4 + rescale) over the first two channels; its
/// visualisation `vizFile`: flow → (dx, dy, 0).
void writeHalfFlow(const std::filesystem::path& file, const std::filesystem::path& vizFile);
/// Converters between HWC float images and CHW half-precision tensors (RGB in, RG out), in `folder`/imgcvt.
void writeHalfHelpers(const std::filesystem::path& folder);

/// The inpainting mask model "<id>_mask": (mask [1, 1, H, W], radius [1]) → the mask above one half, grown by the
/// radius as a square, as bytes.
void writeMaskGrow(const std::filesystem::path& file);
/// Lama (image, mask) → the image with the hole painted (0.2, 0.6, 0.9).
void writeLama(const std::filesystem::path& file);
/// MiGan (image, mask, noise) → the image with the hole painted the logistic of the first noise value.
void writeMiGan(const std::filesystem::path& file);

/// The five Moebius networks "<stem>_…" for E latent channels of side L and resolution R: the encoder gives a zero
/// latent, a condition of one half, the mask averaged to L × L and the aux values 1, 2, 3, 4; the denoiser predicts 0
/// for the first batch entry and 1 for the second; the scheduler adds a tenth of the guided output; the decoder fills
/// the picture with the latent's mean; the blend paints the hole with the decoded mean times the first aux value.
void writeMoebius(const std::filesystem::path& folder, const std::string& stem, int E, int L, int R);

/// The MiniMax networks "<stem>_…" of a model with two latent channels, a temporal chunk of 2 and latents of half
/// the execution frame's side: the encoders average each 2 × 2 block of the first two channels of the chunk's last
/// frame (6 caches); the transformer predicts the colour latents it is given; the scheduler takes the prediction as
/// the new sample; the decoders map the first latent channel back to all three colours (8 caches).
void writeMiniMax(const std::filesystem::path& folder, const std::string& stem);

}  // namespace restore_models
