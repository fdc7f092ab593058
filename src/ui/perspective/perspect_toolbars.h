// The perspective view's movable toolbars, with what tells them how the view's commands stand.
#pragma once

#include "ui/gl/movable_toolbar.h"

class Perspect;

/// The name of the perspective views' arrangement among the presets, "/Scene/Current/Perspective View Toolbars".
inline constexpr char kPerspectToolbarsPreset[] = "Perspective View Toolbars";

struct PerspectToolbars final : OGLMovableOracle {
  PerspectToolbars(Perspect& view, const ViewSurface& surface);
  PerspectToolbars(const PerspectToolbars&) = delete;
  ~PerspectToolbars();

  /// Mode and navigation buttons while theirs is chosen, the handle buttons by the handles shown, the view's switches
  /// by the view, the rest as the main window's commands say.
  ToolbarButtonState Query(int id) override;

  Perspect& view;
  /// What the bars are drawn on, kept for building them again.
  const ViewSurface& surface;
  MovableToolbarSet set;
};
