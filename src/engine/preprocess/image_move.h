// How the points of a shot's images move when the images change, as when the preprocessor stabilises them.
#pragma once

#include <functional>
#include <optional>

#include "core/math/vector.h"

/// Where a point of a frame's image goes in its new image, in image coordinates; nothing where it has no place there.
using PointMove = std::function<std::optional<MvPoint>(const MvPoint&)>;
/// The move of each frame of the shot.
using ImageMove = std::function<PointMove(int frame)>;
