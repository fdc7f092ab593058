#include "engine/formats/footage_info.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/formats/reader.h"

FootageShape ShapeOfFootage(const Reader& reader, const ImgBuffer& firstFrame) {
  const auto stated = [&](const char* key) {
    const double value = std::atof(firstFrame.FindMeta(key).c_str());
    return value > 0 && value != 1 ? std::optional(value) : std::nullopt;
  };
  const int width = reader.Width(), height = reader.Height();
  const double squareAspect = double(width) / height;
  FootageShape shape;
  if (const auto pixelAspect = stated("pixelAspect"))
    shape.aspect = width * *pixelAspect / height;
  else if (width == 1440 && height == 1080)
    shape.aspect = 16.0 / 9;
  else if (width == 720)
    shape.aspect = 4.0 / 3;
  else
    shape.aspect = reader.ImageAspect() != 0 ? reader.ImageAspect() : squareAspect;
  shape.pixelAspect = stated("pixelAspect").value_or(shape.aspect / width * height);
  shape.squeeze = stated("anamorphicSqueeze");
  shape.mayBeSqueezed = !shape.squeeze && std::abs(shape.pixelAspect - 1) > 0.001 && width > 1000;
  shape.mayBe360 = squareAspect == 2;
  return shape;
}

int TimecodeToFrame(const std::string& text, int rate) {
  int hours, minutes, seconds, frames;
  char first, second, third;
  if (std::sscanf(text.c_str(), "%6d%c%6d%c%6d%c%6d", &hours, &first, &minutes, &second, &seconds, &third, &frames) !=
      7)
    return -1;
  int64_t count = ((std::abs(hours) * int64_t(60) + minutes) * 60 + seconds) * rate + frames;
  if ((second != first || second != third) && rate > 0) {
    const int64_t minute = int64_t(60) * rate, rest = count % (10 * minute);
    count -= 18 * (count / (10 * minute));
    // The two labels that a dropped minute lacks count as the last frame before it.
    if (rest >= minute) count += -2 * (rest / minute) + (rest % minute < 2 ? 1 - rest % minute : 0);
  }
  return int(std::clamp<int64_t>(hours < 0 ? -count : count, INT32_MIN, INT32_MAX));
}
