// Makers of the channel nodes of shots, stereo pairs, phases, lights and meshes, for the forks of the tree. Each
// returns null where the scene holds no such item.
#pragma once

#include <memory>

class ChannelNode;
class Gredit;

/// `camera` is the shot's camera object, -1 when it has none.
std::unique_ptr<ChannelNode> MakeShotChannel(Gredit& owner, int shot, int camera);
std::unique_ptr<ChannelNode> MakeStereoFork(Gredit& owner);
std::unique_ptr<ChannelNode> MakePhaseChannel(Gredit& owner, int phase);
std::unique_ptr<ChannelNode> MakeLightChannel(Gredit& owner, int light);
std::unique_ptr<ChannelNode> MakeMeshChannel(Gredit& owner, int mesh);
