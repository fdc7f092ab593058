// The decoder of the test host, which needs no vendor's kit: pattern clips named "pattern:WIDTHxHEIGHT:FRAMES" (and
// ":alpha" for a plane of alpha), decoded on worker threads like a camera's raw frames, and DNG files, each a clip
// of one frame and a still.
#pragma once

#include <memory>

#include "programs/framehost/decoder.h"

std::unique_ptr<AdvNetImpBase> MakeTestDecoder(AdvNetServer* server);
