/*
 * Hands image points back unchanged, so distorting and undistorting cancel out exactly.
 */
#include "scene/items/mrvi.h"

// No lens distorts.
MvPoint ObjectAccess::UndistortImagePoint(int, int, const MvPoint& uv) const { return uv; }
MvPoint ObjectAccess::DistortImagePoint(int, int, const MvPoint& uv) const { return uv; }
