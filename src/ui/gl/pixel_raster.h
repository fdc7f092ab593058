// Shapes and pictures written straight into pixels, for a view that paints into a bitmap of its own without OpenGL.
// Going through the platform's painter for each of the thousands of marks of a busy view costs more than the marks.
//
// Coordinates are logical pixels counted from the window's corner, as the view canvas's back ends take them: the
// centre of the first pixel is (0.5, 0.5). A device pixel is covered when its centre lies inside the shape, counting
// the left and top edges in and the right and bottom edges out, so that neighbouring shapes meet without a seam and
// without overlapping. Whatever lies outside the pixels is clipped.
#pragma once

#include <span>

#include "core/math/color.h"
#include "core/math/rect.h"
#include "core/platform/batch_drawing.h"

/// Fills every pixel.
void FillPixels(const PixelTarget& target, const Color& color);
/// A triangle for each three corners.
void FillTrianglePixels(const PixelTarget& target, std::span<const MvPoint> corners, const Color& color);
/// A line for each two points, `width` logical pixels wide, with flat ends.
void DrawSegmentPixels(const PixelTarget& target, std::span<const MvPoint> ends, double width, const Color& color);
/// Stretches a picture over `area` without smoothing, each pixel taking the picture pixel under its centre. False,
/// drawing nothing, for a picture with an alpha channel, which this does not blend.
bool StretchPixels(const PixelTarget& target, const PixelView& picture, const MvRectD& area);
