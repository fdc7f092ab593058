#include "core/base/frame_offset.h"

int FrameNumberOffset = 0;
