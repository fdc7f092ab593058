// Small TorchScript models written as real model files, and the same modules run directly through LibTorch, so that
// a run through the kit and the backend can be compared with the truth.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_models {

/// forward(x) = 2·x + 1 on any tensor.
void writeAffine(const std::filesystem::path& file);
/// forward(x: [1, H, W, 3] float) = a 3×3 box blur per channel with zero padding, same shape: a local operator,
/// so that tiles with enough overlap reproduce the untiled result.
void writeBlur(const std::filesystem::path& file);
/// forward(a, b) = (a + b, a · b).
void writeTwoOutputs(const std::filesystem::path& file);

/// The image converters a test needs in `folder`/imgcvt: HWC-U8-RGB to CHW-F32-RGB (÷255) and back (×255, rounded
/// and clamped), the same between CHW-U8-RGB and CHW-F32-RGB, between HWC-U8-R and CHW-F32-R, and GET_IMAGE_STATS_F32
/// (minimum, maximum).
void writeImageHelpers(const std::filesystem::path& folder);

/// A per-axis constant-velocity Kalman correction: inputs x [4, 1] (positions, then velocities, already predicted),
/// z [2, 1], position variance, position–velocity covariance and velocity variance [2, 1] each, process noise q [1],
/// measurement noise r [2, 1] and the measurement matrix [2, 4]; outputs the new x and the three variances.
void writeKalman(const std::filesystem::path& file);

/// An up-resolution network of a whole-number `scale`: x [1, 3, T, T] → [1, 3, scale·T, scale·T], each pixel
/// repeated and blended with its left and upper neighbours, so that every output pixel depends on a small window and
/// tiles with overlap reproduce the whole.
void writeUpres(const std::filesystem::path& file, int scale);
/// A same-size enhancement network: x [1, 3, T, T] → each pixel blended with its left and upper neighbours.
void writeEnhance(const std::filesystem::path& file);
/// A depth network: x [1, 3, H, W] → [1, 1, H, W], each pixel the mean of its three channels.
void writeChannelMean(const std::filesystem::path& file);
/// The resampling network: (image [1, 3, H, W], parameters [1, 7, 1, 1], size [1, 2, 1, 1] int32) → [1, 3, h, w],
/// nearest sampling of output pixel (p0 + i, p1 + j) at ((p0 + i + 0.5 − ox) / s + ox − x0, likewise in y).
void writeUpresSampler(const std::filesystem::path& file);

/// The three networks of a point tracker named `id` in `folder`, for three feature channels, correlation radius 1
/// and one level: the frame encoder averages 4 × 4 pixels; the query encoder takes the 3 × 3 features around each
/// query; the tracker moves each point by at most three feature pixels an iteration to where the features best match
/// its query's (visibility and confidence logits 5).
void writePointTracker(const std::filesystem::path& folder, const std::string& id);

/// A face detector "<id>_detector" and its suppression "<id>_nms": the box of the pixels whose red is above one
/// half, score 0.9, with eyes, nose and mouth at fixed places of the box; the suppression keeps the first 256 rows.
void writeFaceDetector(const std::filesystem::path& folder, const std::string& id);

/// The four networks of a photo restoration model `id`: restoration (x, mask) → (x / 2 + 1/4) where the mask is 0
/// and 1/2 where it is 1; scratches: the pixels whose red is above 0.95; face enhancement: 1 − x; blend:
/// before + (enhanced − before) · row weight · column weight.
void writePhotoRestoration(const std::filesystem::path& folder, const std::string& id);

/// The face crop "warp_affine_crop" (frame [1, 3, H, W], crop-to-frame transform [2, 3]) → the nearest-pixel crop
/// [1, 3, 112, 112], and a re-identification model `name`: crop → [1, 512], the crop's 8 × 8 block means, then zeros.
void writeReId(const std::filesystem::path& folder, const std::string& name);

/// A deinterlacing network that weaves: (upper, lower) → (lower, upper).
void writeWeave(const std::filesystem::path& file);

/// A segmentation model `id` of one class, the bright pixels, and the logits-to-masks conversion (a softmax).
void writeSegmentation(const std::filesystem::path& folder, const std::string& id);
/// The colourised output's network "mask_blur": (image, mask) → the image, halved where the mask is 0.
void writeMaskBlur(const std::filesystem::path& file);

/// forward(x) = x + 1, in the input's own type.
void writeIncrement(const std::filesystem::path& file);
/// A video super-resolution network "nv_vsr": (x [1, H, W, 4] 8-bit, quality [1] whole) → each pixel repeated 2 × 2
/// with the quality added, [1, 2H, 2W, 4].
void writeVideoUpres(const std::filesystem::path& file);
/// An SDR-to-HDR network "nv_hdr": (x [1, H, W, 4] 8-bit, settings [4] whole) → [1, H, W, 4] with red and green
/// x / 255 · contrast / 100 and x / 255 · saturation / 100, blue middle grey / 100 and alpha maximum luminance / 1000.
void writeSdrToHdr(const std::filesystem::path& file);

/// A first-generation segmentation model `id` in `folder` for an execution canvas of H × W: the encoder keeps the
/// grey level of each 4 × 4 cell in the first 16 embedding channels; the single decoder marks the cells inside the
/// prompt box brighter than 0.2 (logits ±10, predicted IoU 0.9, stability 0.96); the batched decoder marks, for
/// each query point, the cells within 0.05 grey of the point's cell and brighter than 0.2 (IoU 0.95, stability
/// 0.97, one mask a point). Also the converters of its masks: logits to anti-aliased masks (logit / 20 + 1/2,
/// clamped) and single-channel floats to bytes.
void writeSam1(const std::filesystem::path& folder, const std::string& id);
/// An open-vocabulary detector `name`: the text encoder gives each token its id as features; the image encoder keeps
/// the grey level of its 100 × 150 input in map 1; the decoder answers query 0 with the box of the pixels brighter
/// than 0.2 (score 0.9, every token scored 1), query 1 with score 0.3, query 2 with the whole image (score 0.5, no
/// token scored) and query 3 with score 0.4.
void writeTextDetector(const std::filesystem::path& folder, const std::string& name);

/// The converter of interleaved half-float RGBA to single-precision RGBA in `folder`/imgcvt.
void writeHalfToFloat(const std::filesystem::path& folder);

/// Runs the module of `file` on float inputs of the given shapes; returns each output's values.
std::vector<std::vector<float>> runDirect(const std::filesystem::path& file,
                                          const std::vector<std::vector<float>>& inputs,
                                          const std::vector<std::vector<int64_t>>& shapes);

}  // namespace test_models
