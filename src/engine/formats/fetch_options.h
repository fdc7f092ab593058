#pragma once

#include <cmath>
#include <cstdint>

#include "core/image/img_buffer.h"

/// What every frame read is asked for. The default is 8 bits without alpha. Frame hosts receive these very bytes.
struct FetchOptions {
  int32_t wantAlpha = 0;
  int32_t depth = kDepth8;  ///< an ImgDepth; kDepthOfSource keeps the file's own
  double rangeAdjust = 0;   ///< half stops of gain for floating-point footage

  float WhiteLevel() const { return float(std::exp2(rangeAdjust / 2)); }
};
static_assert(sizeof(FetchOptions) == 16);
