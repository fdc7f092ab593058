#include "ui/graph/object_path_channels.h"

#include "ui/graph/channel_node.h"

std::unique_ptr<ChannelNode> MakeObjectPathChannel(Gredit&, int, int) { return nullptr; }
std::unique_ptr<ChannelNode> MakeObjectLockChannel(Gredit&, int, int) { return nullptr; }
std::unique_ptr<ChannelNode> MakeObjectLensChannel(Gredit&, int) { return nullptr; }
std::unique_ptr<ChannelNode> MakeGeoJointChannel(Gredit&, int, int) { return nullptr; }
