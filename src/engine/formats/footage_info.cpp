/*
 * Turns a timecode into a frame count, taking it as drop-frame when its three separators are not
 * all alike.
 */
#include "engine/formats/footage_info.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int TimecodeToFrame(const std::string& text, int rate) {
  int hours, minutes, seconds, frames;
  char first, second, third;
  if (std::sscanf(text.c_str(), "%6d%c%6d%c%6d%c%6d", &hours, &first, &minutes, &second, &seconds, &third, &frames) !=
      7)
    return -1;
  int64_t count = ((std::abs(hours) * int64_t(60) + minutes) * 60 + seconds) * rate + frames;
  // Drop-frame skips two labels a minute except each tenth, 18 in ten minutes. At rate 30,
  // "00:01:00;02" counts 1802 - 2 = 1800, and "01:00:00;02" counts 108002 - 6 * 18 = 107894.
  if ((second != first || second != third) && rate > 0) {
    const int64_t minute = int64_t(60) * rate, rest = count % (10 * minute);
    count -= 18 * (count / (10 * minute));
    // The two labels that a dropped minute lacks count as the last frame before it.
    if (rest >= minute) count += -2 * (rest / minute) + (rest % minute < 2 ? 1 - rest % minute : 0);
  }
  return int(std::clamp<int64_t>(hours < 0 ? -count : count, INT32_MIN, INT32_MAX));
}
