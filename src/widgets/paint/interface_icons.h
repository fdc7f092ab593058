#pragma once

#include <memory>
#include <string_view>

class ImgBuffer;

/// A named icon (icon_table.cpp) as a light 8-bit image with alpha, for textures and overlays. Callers that ask for the
/// same name and size share one image. Null for an unknown name. Any thread.
std::shared_ptr<const ImgBuffer> LoadInterfaceIcon(std::string_view name, int size = 64);
