#pragma once

#include <string>

class MrvI;

/// For the views' status lines: the one selected item's name, the distance between two trackers, or a count.
std::string DescribeSelection(MrvI& scene);
/// A view's tip for a note: "Note3, all cameras", or with the frames (as the shot shows them) and the camera of its
/// shot, "Note3, frames 1 to 10, Camera01".
std::string NoteTipText(const MrvI& scene, int note);
