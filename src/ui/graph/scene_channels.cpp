#include "ui/graph/scene_channels.h"

#include "ui/graph/channel_node.h"

std::unique_ptr<ChannelNode> MakeShotChannel(Gredit&, int, int) { return nullptr; }
std::unique_ptr<ChannelNode> MakeStereoFork(Gredit&) { return nullptr; }
std::unique_ptr<ChannelNode> MakePhaseChannel(Gredit&, int) { return nullptr; }
std::unique_ptr<ChannelNode> MakeLightChannel(Gredit&, int) { return nullptr; }
std::unique_ptr<ChannelNode> MakeMeshChannel(Gredit&, int) { return nullptr; }
