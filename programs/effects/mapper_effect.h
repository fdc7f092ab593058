// The image-mapper effect: its layer is a distortion map whose red and green say where in the "Image to map" layer
// each output pixel is sampled, and whose alpha weights the result. 16-bit and float projects only.
#pragma once

#include "programs/effects/effect_host.h"

namespace fx {

PF_Err MapperEntryPoint(PF_Cmd command, PF_InData* in, PF_OutData* out, PF_EffectWorld* output, void* extra);

/// The message of an 8-bit project, which the mapper renders nothing in.
inline constexpr char kMapperDepthMessage[] =
    "The project settings must have a pixel depth set to 16 bits or 32 bit floating point, please update it.";

}  // namespace fx
