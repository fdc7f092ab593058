// Finds the bright and dark spots of one size in a grey image.
#pragma once

#include <vector>

#include "engine/autotrack/blips/blip_filters.h"
#include "scene/db/values.h"

/// In raster order, unlinked and of no object. `polarity` below 0 finds only dark spots, above 0 only bright ones.
std::vector<Blip> DetectSpots(const Image16& grey, const BlipFilterSize& size, int polarity, BlurWorkspace& workspace);
/// Keeps about the `target` strongest, in their order: amplitudes are compared in steps of 64.
void KeepStrongestBlips(std::vector<Blip>& blips, double target);
/// Whether the quadric fitted to the 5 by 5 pixels around one is a round peak or pit near it.
bool FitBlipPeak(const uint16_t* pixel, int stride);
