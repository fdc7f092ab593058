#include "widgets/lists/folder_icon.h"

#include <cstdint>

#include "widgets/paint/painter.h"

namespace {

/// A channel as the byte a device context is given, wrapped as the platform does.
int ChannelByte(float channel) { return int(std::int64_t(channel * 255) % 256); }

}  // namespace

Color FolderIconRenderer::OutlineFor(Color fill, Color background) {
  return {(fill.r + 0.15f * background.r) / 2, (fill.g + 0.15f * background.g) / 2, (fill.b + 0.15f * background.b) / 2,
          (fill.a + 1) / 2};
}

void FolderIconRenderer::Draw(Painter& painter, const MvRect& rect) {
  // One seventh of the height is the tab's height; half of that is kept clear above and below.
  const int step = static_cast<std::uint16_t>((rect.bottom - rect.top) / 7), clear = step / 2;
  const int tabTop = rect.top + clear, bodyTop = tabTop + step, middle = rect.left + (rect.right - rect.left) / 2,
            bodyBottom = rect.bottom - clear;
  const bool filled =
      fill.IsSet() && (ChannelByte(fill.r) != 0 || ChannelByte(fill.g) != 0 || ChannelByte(fill.b) != 0);
  if (filled) {
    painter.Fill({rect.left, tabTop, middle, bodyTop}, fill);
    painter.Fill({rect.left, bodyTop, rect.right, bodyBottom}, fill);
  }
  if (!outline.IsSet()) return;
  const IPoint corners[] = {{rect.left, tabTop},   {middle, tabTop},         {middle, bodyTop},
                            {rect.right, bodyTop}, {rect.right, bodyBottom}, {rect.left, bodyBottom},
                            {rect.left, tabTop}};
  for (size_t corner = 1; corner < std::size(corners); ++corner)
    painter.Line(corners[corner - 1], corners[corner], outline);
}
