// Small models of the kit's signatures, written as TorchScript files, so that the learned features run end to end
// through the host, the kit and the backend.
#pragma once

#include <string>

namespace ml_test_models {

/// A second-generation segmentation model "<id>_enc" and "<id>_dec_single" in `folder`: the encoder passes the
/// grey level on at every scale; the decoder marks what lies within 0.3 grey of the mean at the positive points.
void WriteSegmentationModel(const std::string& folder, const std::string& id);

/// A second-generation segmentation model "<id>" that also finds objects named by a text: its encoder is the one
/// above, its decoder marks the bright part (above half grey) of the prompt's box; the text detector "<id>_gd" is the
/// kit tests' (query 0 boxes what is above 0.2 grey, named by every word of the text; query 2 is the whole frame,
/// unnamed). The vocabulary "vocab.txt" knows "bright", "disc" and ".".
void WriteTextSegmentationModel(const std::string& folder, const std::string& id);

/// A flow model "<id>" of the "raft" kind in `folder`: one translation for the whole picture, found by Lucas and
/// Kanade's iteration, scaled to region pixels.
void WriteFlowModel(const std::string& folder, const std::string& id);

/// A mask-propagation model "<id>" of the "qt" kind in `folder`/qt: the memory encoder keeps the mean grey under an
/// object's key-frame mask as its summary, and each frame keeps what lies within 0.3 grey of it; masks are hard, and
/// runs code them exactly.
void WritePropagationModel(const std::string& folder, const std::string& id);
/// The propagation model's positional encoder in `folder`/qt replaced by one that loads but fails when it runs.
void WriteFailingPositionEncoder(const std::string& folder);

/// A neural-net spot model folder `folder`/`name` (kernel 9, channels last, or first when `channelAxis` is 1): the
/// response is how much of a soft bright spot the 9 × 9 neighbourhood holds, 1 where it is centred. Its second input is
/// the minimum contrast: from 0.5 up it sees nothing. With a `batch`, it fails on batches of any other size.
void WriteSpotModel(const std::string& folder, const std::string& name, int kind, int channelAxis = 0, int batch = 0);

/// The converters the image paths of the kit need (8-bit colour and grey in, float planes, 8-bit grey out) and the
/// logits-to-mask network, in `folder`/imgcvt.
void WriteImageConverters(const std::string& folder);

/// The restoration models in `folder`: a FastDVDNet "<id>_stage1" and "<id>_stage2" that give back the middle frame,
/// a retiming network "<id>_rife" that blends its two frames by the timestep, with its blend network for 128 × 128
/// tiles and a motion estimate of none, and an inpainting mask model "<id>_mask" (grow as a square) with a Lama
/// "<id>_lama" that paints the hole mid-grey; the gamma converter.
void WriteRestorationModels(const std::string& folder, const std::string& id);

}  // namespace ml_test_models
