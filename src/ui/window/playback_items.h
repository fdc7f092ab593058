// The playback buttons along the top of a side panel, which the play bar's commands serve.
#pragma once

#include <vector>

#include "core/platform/dialog.h"

/// Rewind, play, a frame back, to the end, `frameField` (the frame number), to the previous key, to the next key and a
/// frame forward, in that tab order, in the panel's top 41 units.
std::vector<DialogItem> PanelPlaybackItems(const DialogItem& frameField);
