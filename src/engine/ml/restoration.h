// The video-restoration and inpainting features through the plug-in: one frame of a shot denoised, retimed to a
// fractional source time, up-resolved, or with a masked hole filled, from that frame alone or through a frame range.
// Each runs the target's chosen model through the real plug-in and answers the new image or why there is none.
#pragma once

#include <map>
#include <string>

#include "core/image/img_buffer.h"

class MrvI;

enum class RestoreKind { Denoise, Retime, Upres, Inpaint, VideoInpaint };

struct RestoreFrameOptions {
  RestoreKind kind = RestoreKind::Denoise;
  int shot = -1;
  int frame = 0;                ///< the shot frame the result is for
  double sourceTime = 0;        ///< Retime: the fractional source frame shown
  float scale = 2;              ///< Upres: output pixels per input pixel
  ImgPtr mask;                  ///< Inpaint: 8-bit single channel at the shot's size, non-zero in the hole
  int maskGrow = 0;             ///< Inpaint: pixels the hole grows by
  float maskFeather = 0;        ///< Inpaint: soft edge of the blend, pixels
  int seed = 0;                 ///< Inpaint: noise seed of the models that take noise
  std::map<int, ImgPtr> masks;  ///< VideoInpaint: the hole of each frame of the range; frames without one have none
  int firstFrame = 0;           ///< VideoInpaint: the range the hole is filled through, both ends included
  int lastFrame = 0;
  int steps = 0;       ///< VideoInpaint: denoising steps; 0 is the model's default
  int modelIndex = 0;  ///< the target's model, in the order its configuration lists them
};

struct RestoreFrameResult {
  ImgPtr image;       ///< 8-bit colour; empty when nothing was made
  std::string error;  ///< why not, in the plug-in's or this function's words
};

RestoreFrameResult RestoreFrame(MrvI& scene, const RestoreFrameOptions& options);
