/*
 * Maps a depth code to a string literal, which the caller must not free.
 */
#include "core/image/depth_names.h"

const char* DepthName(int depth) {
  switch (depth) {
    case 0: return "8-bit int";
    case 1: return "16-bit int";
    case 2: return "16-bit float";
    case 3: return "32-bit float";
    case 100: return "obsolete 16-bit float";
    case -1: return "Any";
    default: return "Unknown";
  }
}
