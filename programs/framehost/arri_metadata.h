// The metadata of an ARRIRAW MXF clip's frames as the program names it: the clip's descriptive items, the frame's
// timecode, the shoot date and the lens and exposure values of its dynamic metadata. The records are the MXF reader's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/image/meta_dict.h"

/// One descriptive item, a JSON text: its members are stored by name (a lens squeeze as "anamorphicSqueeze");
/// the parser's message when the text is no JSON.
std::optional<std::string> AddDescriptiveItem(const std::string& json, MetaDict& metadata);

struct MxfTimecode {
  uint32_t rateNumerator = 24, rateDenominator = 1;
  bool dropFrame = false;
  int64_t start = 0;  // the first frame's count at the timecode rate
};
/// "timeCode" and "dropframe" of the frame with this index in the clip.
void AddTimecodeMetadata(const MxfTimecode& timecode, int64_t frameIndex, MetaDict& metadata);

struct MxfDynamicMetadata {
  std::optional<uint32_t> focusDistance, linearIris, nominalFocal, effectiveFocal;  // when present
  uint32_t exposureNumerator = 0, exposureDenominator = 1;
  uint32_t averagedFrames = 0, exposureIndex = 0;
  uint16_t ndFilterIndex = 0, colourTemperature = 0;
  float tint = 0;
  uint32_t rateNumerator = 0, rateDenominator = 1;
  std::optional<float> ndFilterDensity;
};
void AddLensAndExposureMetadata(const MxfDynamicMetadata& frame, MetaDict& metadata);

/// The modification time stamp of the clip's first identification record.
struct MxfTimeStamp {
  std::array<uint8_t, 2> year{};  // most significant byte first, as stored
  uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0, quarterMs = 0;
};
/// "shootDate" and "shootTime" of the time stamp; nothing without an identification record.
void AddShootDateMetadata(const std::optional<MxfTimeStamp>& stamp, MetaDict& metadata);
