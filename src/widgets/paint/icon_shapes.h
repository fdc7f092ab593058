// The application's icons, as drawings that render sharply at any size. This file knows nothing of windows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

/// One icon. The drawing language is described at the top of icon_table.cpp.
struct IconShape {
  std::string_view name;
  std::string_view drawing;
};

std::span<const IconShape> AllIconShapes();

/// Null when no icon has that name.
const IconShape* FindIconShape(std::string_view name);

/// Renders `size` x `size` RGBA pixels, top row first. `ink` (0x00BBGGRR) colours the
/// parts that have no colour of their own.
std::vector<uint8_t> RasterizeIcon(const IconShape& shape, int size, uint32_t ink, float opacity = 1);
