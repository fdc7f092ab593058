// The children of a shot's node: its image preprocessor's settings, the stabiliser's results and its roto masks.
#pragma once

#include <memory>

class ChannelNode;
class Gredit;

/// `fieldShift` is 1 for a shot whose timeline counts fields, whose preprocessor keys are per source frame.
std::unique_ptr<ChannelNode> MakeShotLensChannel(Gredit& owner, int shot, int fieldShift);
/// `child` 0 "Filtering", 2 "Color", 3 "Rgn. Of Interest" or 4 "Stabilizer In" (which works on timeline frames).
std::unique_ptr<ChannelNode> MakeShotPreprocessorChannel(Gredit& owner, int shot, int child, int fieldShift);
std::unique_ptr<ChannelNode> MakeRotoFork(Gredit& owner, int shot);
/// "Stabilizer Out": the stabiliser's rotation and the warped image's edges, computed for every frame shown.
std::unique_ptr<ChannelNode> MakeStabilizerOutChannel(Gredit& owner, int shot);
