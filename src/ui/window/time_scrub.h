#pragma once

#include "core/math/ipoint.h"
#include "core/platform/types.h"

class MrvI;

/// A drag whose horizontal travel moves the current frame: faster with Shift, slower with Control. It captures the
/// mouse and hides the cursor, which it puts back afterwards. `keys` are the MK_ bits of the message.
class TimeScrub {
 public:
  virtual ~TimeScrub() = default;

  /// Within the range of the object's shot.
  void BeginScrub(MrvI& scene, HWND window, int object, WPARAM keys, IPoint point);
  void ScrubTo(WPARAM keys, IPoint point);
  void EndScrub();
  /// Goes back to the frame at which it began, or at which Shift or Control last changed. Both this and the end
  /// release the mouse, scrubbing or not.
  void CancelScrub();
  bool IsScrubbing() const { return window_; }

 protected:
  // The scene's own frame, unless a view has one of its own.
  virtual int CurrentFrame() const;
  virtual void SetCurrentFrame(int frame);
  virtual void FrameChanged();

 private:
  /// The cursor goes back where the press was, and shows again.
  void PutCursorBack();

  MrvI* scene_ = nullptr;
  HWND window_ = nullptr;
  int shot_ = 0, baseFrame_ = 0, anchorX_ = 0;
  WPARAM modifiers_ = 0;
  IPoint press_;
};
