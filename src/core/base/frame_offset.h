#pragma once

/// Added to frame indices wherever they are shown. The active shot sets it.
extern int FrameNumberOffset;
