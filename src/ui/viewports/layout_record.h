// The viewport layouts: "ViewLayout" presets in the scene's "Current" → "Viewport Layouts", one octet value a pane,
// named by the pane's kind key, holding the current placement and then the home placement (left, top, right, bottom,
// as fractions of the view area, y down).
#pragma once

#include <array>
#include <string_view>

#include "core/prefs/preset_store.h"
#include "ui/window/pane_kinds.h"

using Placement = std::array<double, 4>;

struct LayoutPane {
  PaneKind kind = PaneKind::Camera;
  Placement placement{};  ///< where the pane is now
  Placement home{};       ///< where restoring puts it back
};

/// Reads and writes the layouts of one holder. It owns nothing: open it again after the presets change.
struct ViewLayoutBuilder {
  /// Only the scene's layouts keep a home placement of their own; elsewhere it reads and writes as the current one.
  int source = WFSRC_SCENE;
  WFPreset* layouts = nullptr;
  WFPreset* layout = nullptr;

  /// The scene's layouts, without creating them; no layout is chosen.
  void OpenCurrent();
  /// The first layout of that exact name, or -1.
  int FindLayout(std::string_view name) const;
  /// Chooses the layout of that name; false, with none chosen, when there is none.
  bool ChooseLayout(std::string_view name);
  /// Appends an empty layout, chooses it and returns its index. Needs a transaction.
  int NewLayout(std::string_view name);
  int PaneCount() const { return layout ? layout->ValueCount() : 0; }

  /// The kind always; false, with the placements untouched, when the value holds no placements.
  bool ReadPane(int index, LayoutPane& pane) const;
  /// Replaces that pane's value.
  void WritePane(int index, const LayoutPane& pane);
  /// Appends a pane to the chosen layout and returns its index.
  int AddViewport(const LayoutPane& pane);
  /// Whether a pane of the chosen layout is of that kind; false without one.
  bool HasViewportOfKind(PaneKind kind) const;
  /// Makes the chosen layout hold the panes of `other`'s chosen one (none when it has none), each written as
  /// AddViewport writes it here. Values that hold no placements are not copied.
  void CopyViewports(const ViewLayoutBuilder& other);
  /// Makes the layouts copies of those of another holder, each pane's home placement set to its current one.
  /// Nothing happens without layouts or when `from` is these layouts. Needs a transaction.
  void ReplaceAll(const WFPreset& from);
};
