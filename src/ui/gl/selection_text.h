#pragma once

#include <string>

class MrvI;

/// For the views' status lines: the one selected item's name, the distance between two trackers, or a count.
std::string DescribeSelection(MrvI& scene);
