#include "widgets/paint/pref_pens.h"

#include <map>
#include <utility>

#include "core/platform/gdi.h"
#include "core/prefs/prefs.h"

namespace {

/// The pen of each colour preference and width, with the colour it was made of.
std::map<std::pair<UiColor, int>, std::pair<COLORREF, HPEN>>& PrefPens() {
  static std::map<std::pair<UiColor, int>, std::pair<COLORREF, HPEN>> pens;
  return pens;
}

}  // namespace

HPEN GetPrefPen(UiColor color, int width) {
  auto& [value, pen] = PrefPens()[{color, width}];
  if (!pen || value != PrefColor(color)) {
    if (pen) DeleteObject(pen);
    value = PrefColor(color);
    pen = CreatePen(PS_SOLID, width, value);
  }
  return pen;
}

void ReleasePrefPens() {
  for (const auto& [key, made] : PrefPens()) DeleteObject(made.second);
  PrefPens().clear();
}
