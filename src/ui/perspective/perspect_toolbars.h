// The perspective view's movable toolbars, with what tells them how the view's commands stand.
#pragma once

#include <string_view>

#include "ui/gl/movable_toolbar.h"

class Perspect;

/// The name of the perspective views' arrangement among the presets, "/Scene/Current/Perspective View Toolbars".
inline constexpr char kPerspectToolbarsPreset[] = "Perspective View Toolbars";

/// How the view's commands stand, as its toolbar buttons show them: the view's switches, lock and frozen frame, the
/// scene's settings, view flags and path display, the creation objects (in the creation colour, 0x00BBGGRR), the mouse
/// modes and the toolbars' own visibility. Any other command it leaves as it is. Made on the stack for one refresh.
class PerspViewOracle final : public OGLMovableOracle {
 public:
  PerspViewOracle(const Perspect& view, PackedColor creationColor) : view(view), creationColor(creationColor) {}
  ToolbarButtonState Query(int id) override;

  const Perspect& view;
  PackedColor creationColor;
};

/// The colour of checked creation and navigation buttons: "Button checked middle" while the view's mode is theirs
/// (`mode`), else "Navigation Button".
PackedColor PerspectButtonColor(const Perspect& view, std::string_view mode);

/// The four icon sheets of a preview movie's toolbars, all drawn from the views' own 1x and 2x icon pictures.
enum class PreviewIconSheet {
  Plain,                 ///< as the views draw them
  WidePixels,            ///< twice as tall, so that a movie of wide pixels shows them in proportion
  LargeImage,            ///< twice the size
  WidePixelsLargeImage,  ///< twice as wide and four times as tall
};
/// The sheet for a movie: wide pixels (a pixel aspect above 1.5) and a large image (3840 or more pixels wide) are
/// tested apart.
PreviewIconSheet ChoosePreviewIconSheet(double pixelAspect, int width);
/// How many times their usual width and height the chosen sheet's icons are drawn.
MvPoint PreviewToolbarIconZoom(double pixelAspect, int width);
/// Gives an offscreen copy, already sized as its movie, the toolbars of the view it copies, each where and as it
/// stands there, laid out at the copy's size with the movie's icons. Nothing when the view has no toolbars.
void CopyToolbarsForPreview(Perspect& copy, const Perspect& view);

struct PerspectToolbars final : OGLMovableOracle {
  PerspectToolbars(Perspect& view, const ViewSurface& surface);
  PerspectToolbars(const PerspectToolbars&) = delete;
  ~PerspectToolbars();

  /// What the bars show whenever they are drawn: as `Perspect::RefreshToolbarStates` sets them, and for a command
  /// that neither answers, as the main window's commands say.
  ToolbarButtonState Query(int id) override;

  Perspect& view;
  /// What the bars are drawn on, kept for building them again.
  const ViewSurface& surface;
  MovableToolbarSet set;
};
