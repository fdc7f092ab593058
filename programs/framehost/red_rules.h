// What the RED decoder decides from a clip's and a frame's metadata and from a request, apart from its kit: the
// names it derives, the timecode it reports, the picture aspect, the output layout and the HDRx track.
#pragma once

#include <optional>
#include <string>

#include "core/image/meta_dict.h"
#include "programs/framehost/decoder.h"

/// "fnumber", "exposure", "shutter", "focal", "focus", "iso", "pixelAspect", "anamorphicSqueeze", "shootDate" and
/// "shootTime", each from the "red_" names it comes from, when they are there.
void AddRedDerivedMetadata(MetaDict& metadata);

/// The timecode that `select` (0 default, 1 absolute, 2 edge) names, else the first that is not empty.
std::string ChooseRedTimecode(int select, const std::string& standard, const std::string& absolute,
                              const std::string& edge);

/// The picture's aspect: the clip's "clip_aspect_ratio" when it has one, else width ÷ height.
double RedImageAspect(std::optional<float> clipAspectRatio, int width, int height);

/// The layout sent for a requested depth (half floats for float requests); nothing for a depth the CPU and OpenCL
/// paths refuse.
std::optional<FrameHostPixelType> RedPixelTypeFor(int depth);

/// Which video track of an HDRx clip a request decodes, and whether the two are blended with the bias.
struct RedHdrChoice {
  int track = 0;
  bool blend = false;
  float bias = 0;
};
RedHdrChoice ChooseRedHdr(bool isHdrx, double exposure);
