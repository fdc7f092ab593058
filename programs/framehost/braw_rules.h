// What the Blackmagic RAW decoder decides apart from its kit: the names it derives from a frame's metadata, the
// picture aspect, the resource format it asks for, how it sends what comes back, and whether that is the right size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/image/meta_dict.h"
#include "programs/framehost/decoder.h"

/// "focal", "focus", "fnumber", "anamorphicSqueeze", and "shutter" or "exposure" from the shutter's type.
void AddBrawDerivedMetadata(MetaDict& metadata);

/// The clip's "aspect_ratio" ("2.39" or "16:9") unless it is to be ignored or makes no sense; else width ÷ height.
double BrawImageAspect(const MetaDict& clip, int width, int height, bool ignoreAspect);

/// The resource formats of the kit, as four-character codes.
inline constexpr uint32_t kBrawRgba = 0x61626772, kBrawBgra = 0x61726762, kBraw16il = 0x6C693631,
                          kBrawF32s = 0x73323366;
/// What the CPU pipeline (mask 1) asks for at each requested depth; GPU pipelines always take 16-bit.
uint32_t BrawResourceFormat(int pipelineMask, int depth);

struct BrawLayout {
  int rowBytes = 0;
  FrameHostPixelType pixelType = kPixelBgr8;
};
/// How a processed image of a format is sent; nothing for a format that is not served.
std::optional<BrawLayout> BrawLayoutOf(uint32_t format, int width, int depth);
/// A resource holds the rows, with at most 16384 bytes to spare, or width × height when that is more.
bool BrawSizeFits(int width, int height, int rowBytes, int64_t size);
