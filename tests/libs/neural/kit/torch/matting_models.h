// The networks of the matting models as tiny TorchScript files: identities of their inputs, so that a model's whole
// tiled path can be compared with its input pixel for pixel.
#pragma once

#include <filesystem>
#include <string>

namespace matting_models {

/// The image converters the matting models need in `folder`/imgcvt, beyond the kit tests' common ones.
void writeConverters(const std::filesystem::path& folder);

/// The TGN networks of model `id` for tiles of `height` × `width` in `folder`/matting and `folder`/imgcvt. The
/// features are the colour tile's red channel at full size and the quarter-size mask; the decoder gives the red
/// channel as alpha (grow option g adds g / 8, clamped) and trimap logits whose third channel is that alpha; the
/// merge keeps the window's centre frame; the flow is zero; colorize multiplies the colour by the alpha; the blends
/// keep weighted running means.
void writeTgn(const std::filesystem::path& folder, const std::string& id, int height, int width, int growOptions);

/// The Dinomatte networks of model `id` for a main size of `mainH` × `mainW`: the encoder passes the colour's red
/// channel on as d1 (one channel) with the mask at d4; the decoder writes d1 as its coarse alpha and low-resolution
/// output, adds one to each hidden state and passes d1 on as the dgf feature; dgf resamples the low-resolution
/// output to the region and crops the crop box; fga-initialize gives the colour with the alpha as fourth channel;
/// colorize multiplies the colour by the alpha; the blends take the weighted sum of the windows.
void writeDinomatte(const std::filesystem::path& folder, const std::string& id);

/// The OFMD networks of model `id`: zero flows, a gate of ones, and a refinement that gives the mean of the tile's
/// matte and the mattes of the neighbour slots marked valid, so that still frames give the matte back.
void writeOfmd(const std::filesystem::path& folder, const std::string& id, int temporalRange, bool halfFlow,
               const std::string& flowId, const std::string& globalFlowId);

}  // namespace matting_models
