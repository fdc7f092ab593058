// Image conversion in horizontal bands on several threads: the destination takes the source's size and a chosen
// format and pixel type, and each band is converted on its own thread (the caller takes part).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kyrrel/image/image.h"

namespace ZT {

/// Keeps the destination's own format or pixel type.
constexpr uint32_t kKeepFormat = 13;
constexpr uint32_t kKeepType = 17;

/// `count` windows: n = min(count, height) row bands covering the image, then empty windows.
std::vector<Kyr_ImageWindow> splitWindows(uint32_t count, const Kyr_Image& image);

/// Runs `work` on items 0 .. count-1: with T the engine's parallel thread count and c = max(1, count / T), threads
/// take chunks of c from the start while a full chunk remains after them; the caller takes the rest. True when no
/// item failed.
bool runChunks(size_t count, const std::function<bool(size_t)>& work);

/// Converts `src` into `dst` (sized and reshaped as needed) in `threads` bands. True on success.
bool convertImageThreaded(int threads, const Kyr_Image& src, Kyr_Image& dst, uint32_t format, uint32_t type);

}  // namespace ZT
