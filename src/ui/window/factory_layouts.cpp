// The viewport layouts that a scene starts with, by the names that the rooms and the layout keys use.

#include "ui/window/factory_layouts.h"

#include <array>

#include "core/prefs/preset_store.h"

namespace {

struct FactoryPane {
  const char* kind;
  // Edges as fractions from 0 to 1, not a position and a size: {.6, 0, 1, .5} starts at 60% of the
  // width, reaches the right edge and ends halfway down. Panes that share an edge must repeat the
  // same number, or a gap or an overlap appears.
  std::array<double, 4> area;  // left, top, right, bottom
};

struct FactoryLayout {
  const char* name;
  std::vector<FactoryPane> panes;
};

// The 3-D panes of the Quad layouts are the orthographic viewports.
const std::vector<FactoryLayout>& Layouts() {
  // Built at the first call and shared by later ones.
  static const std::vector<FactoryLayout> layouts{
      {"Camera", {{"cam", {0, 0, 1, 1}}}},
      {"Perspective", {{"perspect", {0, 0, 1, 1}}}},
      {"Quad",
       {{"cam", {0, 0, .5, .5}},
        {"topold", {.5, 0, 1, .5}},
        {"leftold", {0, .5, .5, 1}},
        {"frontold", {.5, .5, 1, 1}}}},
      {"Quad Perspective",
       {{"perspect", {0, 0, .5, .5}},
        {"perspB", {.5, 0, 1, .5}},
        {"perspC", {0, .5, .5, 1}},
        {"perspD", {.5, .5, 1, 1}}}},
      {"Top", {{"topold", {0, 0, 1, 1}}}},
      {"Bottom", {{"bottomold", {0, 0, 1, 1}}}},
      {"Left", {{"leftold", {0, 0, 1, 1}}}},
      {"Right", {{"rightold", {0, 0, 1, 1}}}},
      {"Front", {{"frontold", {0, 0, 1, 1}}}},
      {"Back", {{"backold", {0, 0, 1, 1}}}},
      {"Constrained Pts", {{"cam", {0, 0, .62, 1}}, {"axisctl", {.62, 0, 1, 1}}}},
      {"My Layout", {{"cam", {0, 0, .6, 1}}, {"topold", {.6, 0, 1, .5}}, {"frontold", {.6, .5, 1, 1}}}},
      {"Custom Layout", {{"cam", {0, 0, .5, 1}}, {"frontold", {.5, 0, 1, 1}}}},
      {"Phase Editor", {{"cam", {0, 0, 1, .45}}, {"phase", {0, .45, 1, 1}}}},
      {"Camera & Perspective", {{"cam", {0, 0, .5, 1}}, {"perspect", {.5, 0, 1, 1}}}},
      {"Camera & Graphs", {{"cam", {0, 0, 1, .6}}, {"gredit", {0, .6, 1, 1}}}},
      {"Vovedizove", {{"simul", {0, 0, 1, 1}}}},
      {"Camera & Side VovedIzove", {{"cam", {0, 0, .65, 1}}, {"simul", {.65, 0, 1, 1}}}},
      {"Camera & Bottom VovedIzove", {{"cam", {0, 0, 1, .7}}, {"simul", {0, .7, 1, 1}}}},
      {"Quad Phase",
       {{"cam", {0, 0, .5, .5}}, {"topold", {.5, 0, 1, .5}}, {"frontold", {0, .5, .5, 1}}, {"phase", {.5, .5, 1, 1}}}},
      {"Solver Output", {{"cam", {0, 0, .6, 1}}, {"solveout", {.6, 0, 1, 1}}}},
      {"Graph Editor", {{"gredit", {0, 0, 1, 1}}}},
      {"Splash", {{"splash", {0, 0, 1, 1}}}},
  };
  return layouts;
}

}  // namespace

// Layouts are matched by name alone, so one that already stands in the list under a factory name
// keeps its panes, whatever they are. Running this again on the same list therefore adds nothing.
void AddMissingFactoryLayouts(WFPreset& list) {
  for (const FactoryLayout& layout : Layouts()) {
    if (list.FindChildByName(layout.name) >= 0) continue;
    WFPreset& preset = list.NewChild(layout.name, "ViewLayout");
    for (const FactoryPane& pane : layout.panes) {
      const auto& [left, top, right, bottom] = pane.area;
      // The area is stored twice in a row, eight numbers to a pane: "topold" in "My Layout"
      // becomes .6, 0, 1, .5, .6, 0, 1, .5. The order left, top, right, bottom must hold in both
      // halves.
      const double numbers[] = {left, top, right, bottom, left, top, right, bottom};
      preset.AddValue(WFValue::FromComponents(pane.kind, WFVT_octet, numbers));
    }
  }
}

void AddFactoryLayoutsToSource(int source) {
  WFPresetStore& store = PresetStore();
  WFPreset* current = store.Current(source);
  // A source without a current preset, or with a locked one, is left before any transaction is
  // opened.
  if (!current || current->IsLocked()) return;
  // Opened before the lookup, because FindChildOfType may have to make the list, and that change
  // belongs in the same transaction as the layouts added to it.
  PresetTransaction transaction;
  WFPreset* list = store.FindChildOfType(current, "Viewport Layouts", "Viewport Layouts");
  if (list) AddMissingFactoryLayouts(*list);
  transaction.Accept("Factory layouts");
}
