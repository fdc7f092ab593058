// The camera view's movable toolbars, with what tells them how the view's commands stand.
#pragma once

#include "ui/gl/movable_toolbar.h"

class CamView;

struct CamToolbars final : OGLMovableOracle {
  explicit CamToolbars(CamView& view);
  CamToolbars(const CamToolbars&) = delete;
  ~CamToolbars();

  /// The channel buttons by the channel shown, gamma and exposure while they are changed, the rest as the commands say.
  ToolbarButtonState Query(int id) override;
  /// Gives the gamma and exposure buttons the drags that change those settings. Again after the bars are reloaded.
  void AttachDragModes();

  CamView& view;
  MovableToolbarSet set;
};
