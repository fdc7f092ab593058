#include "ui/solver/solver_output_view.h"

#include <algorithm>

namespace {
std::vector<HWND>& Views() {
  static std::vector<HWND> views;
  return views;
}
}  // namespace

std::vector<HWND> SolverOutputViews() {
  std::erase_if(Views(), [](HWND view) { return !view; });
  return Views();
}
