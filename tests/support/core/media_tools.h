// Test pictures, and running the independent programs that media tests compare with.
#pragma once

#include <string>

#include "core/image/img_buffer.h"

/// Runs a command line, split at blanks, in `folder`. Fails the test unless it succeeds; returns its output.
std::string RunTool(const std::string& folder, const std::string& commandLine);

/// Smooth ramps that differ in each channel and direction, with a flat patch; `alpha` adds a ramp as alpha.
ImgPtr RampImage(int width, int height, int depth, bool alpha = false);

/// The largest difference of colour, and of alpha when `a` has a plane, on a scale of 0 to 1. Huge for unequal sizes.
double ImageDifference(const ImgBuffer& a, const ImgBuffer& b);
