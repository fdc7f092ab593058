// The camera view's movable toolbars, with what tells them how the view's commands stand.
#pragma once

#include "ui/gl/movable_toolbar.h"

class CamView;

/// A drag on a toolbar button of the camera view. One of each kind serves every camera view, which is passed in.
class CamMode {
 public:
  virtual ~CamMode() = default;
  virtual const char* Name() const = 0;
  /// True starts the drag.
  virtual bool MouseDown(CamView& view, int x, int y) = 0;
  /// 1 has the toolbar put the cursor back where the button was pressed; -1 keeps the button pressed.
  virtual int MouseUp(CamView& view, int x, int y, WPARAM keys) = 0;
  /// 1 redraws the toolbar, 2 every view.
  virtual int MouseDrag(CamView& view, int x, int y) = 0;
  /// Puts back what the drag changed.
  virtual void Cancel(CamView& view) = 0;
  virtual bool HidesCursor(CamView& view) = 0;
};

/// The gamma, exposure and roto overlay opacity drags.
CamMode& CamGammaMode();
CamMode& CamExposeMode();
CamMode& CamRotoAlphaMode();

/// How the view's commands stand, as its toolbar buttons show them: view flags, following, the selection lock and
/// modes, the channel, the roto overlay and the toolbars' own visibility. Any other command it leaves as it is. Built
/// on the stack for one refresh.
class CamViewOracle final : public OGLMovableOracle {
 public:
  explicit CamViewOracle(const CamView& view) : view(view) {}
  ToolbarButtonState Query(int id) override;

  const CamView& view;
};

struct CamToolbars final : OGLMovableOracle {
  explicit CamToolbars(CamView& view);
  CamToolbars(const CamToolbars&) = delete;
  ~CamToolbars();

  /// As CamViewOracle answers.
  ToolbarButtonState Query(int id) override;
  /// Gives the gamma and exposure buttons the drags that change those settings. Again after the bars are reloaded.
  void AttachDragModes();

  CamView& view;
  MovableToolbarSet set;
};

/// The camera view's commands that have icons, with the toolkit icon of each.
const std::vector<std::pair<int, std::string>>& CamToolbarIcons();
