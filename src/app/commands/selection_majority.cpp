/*
 * Asks `has` once per position and compares twice the yes count with `count`, so odd counts cannot
 * tie.
 */
#include "app/commands/selection_majority.h"

#include <atomic>

namespace {

std::atomic<int> g_tieToggle = 0;

}  // namespace

int SelectionMajority(int count, int fallback, const std::function<bool(int position)>& has) {
  if (count <= 0) return fallback;
  int yes = 0;
  for (int position = 0; position < count; ++position) yes += has(position) ? 1 : 0;
  if (2 * yes > count) return 1;
  if (2 * yes < count) return 0;
  // The flip returns the new value.
  return g_tieToggle ^= 1;
}
