// The frame label that Save Sequence and the views can show in the bottom right corner.
#pragma once

#include <string>
#include <string_view>

#include "core/image/img_buffer.h"
#include "core/math/ipoint.h"

class MrvI;

/// Values of InterfaceState::burnin_mode; any other shows the frame number as the interface does.
inline constexpr int BURNIN_FRAME_NUMBER = 1, BURNIN_TIMESTAMP = 2, BURNIN_TIMECODE = 3;

/// The cells of a glyph sheet, from the left. The braces are the ends of the plate behind the label.
inline constexpr std::string_view kBurnInGlyphs = "{0123456789 .:;+-}";

/// With its braces.
std::string BurnInLabel(MrvI& scene, int shot, int frame);
/// The top left corner of a label of `length` cells.
IPoint BurnInOrigin(IPoint targetSize, IPoint cellSize, int length);
/// Grey glyphs with alpha, side by side.
ImgPtr MakeBurnInSheet(IPoint cellSize);

/// An 8-bit copy with the label in it; the image itself unless BURNIN_SAVE_SEQUENCE is on.
ImgPtr BurnInFrame(MrvI& scene, int shot, int frame, ImgPtr image);
