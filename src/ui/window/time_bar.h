// The time bar widget. ShowTimeBar and the scale functions are in main_window.h.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "scene/items/playback_ranges.h"
#include "scene/items/scene_client.h"
#include "ui/window/time_scrub.h"
#include "widgets/widget.h"

class MrvI;
class Painter;

/// Window class "TimeBar". A click or drag goes to a frame, or moves an end of the playback range by its flag; Shift
/// drags an end of the shot. The middle button pans, a right drag or the wheel zooms, and Control with the middle
/// button scrubs.
class TimeBar : public Widget, public TimeScrub, public SceneClient {
 public:
  TimeBar(MrvI& scene, HWND parent, const RECT& rect);

  double X(int frame) const;
  /// The pixel of a frame: X rounded to the nearest whole pixel, halves to the even one, as the bar paints it.
  int PixelOf(int frame) const;
  int FrameAt(int x) const;

  IPoint SizeHint() override;
  void PaintEvent() override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseWheelEvent(WheelEvent& event) override;
  void ResizeEvent(SizeEvent& event) override;
  void FocusOutEvent() override;
  /// The size cursor over the current frame and the playback marks, with Shift over the shot's ends.
  CursorShape CursorAt() override;
  void ContextMenuEvent(ShowMenuEvent& event) override;
  MenuItems GetActions(IPoint point) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  /// Takes up the zoom and the saved playback ranges kept in the bar's view state; without a saved zoom the bar shows
  /// the whole current shot.
  void LoadViewState();
  /// Keeps the zoom (per pixel of width, so that any width shows the same frames) and the saved ranges.
  void SaveViewState();

 private:
  void GoToX(int x);
  /// The right-click menu for a press on the frame `clicked`: eleven groups, each after a separator.
  MenuItems ClickedFrameActions(int clicked);
  /// An item that sends its command to the main window, which carries it out as its menu does.
  MenuItem MakeMenuItem(int id, bool enabled);
  /// One enabled item for each command, in order.
  MenuItems MakeMenuItemList(std::initializer_list<int> ids);
  // The bar's own items, which act on the clicked frame.
  MenuItems MakeNavigateMenuItems(int clicked);
  MenuItems MakeSetShotMenuItems(int clicked);
  MenuItems MakeRangeMenuItems();
  MenuItems MakeSetPlaybackShotMenuItems(int clicked);
  /// Field-rate shots count fields: twice their footage's frames.
  bool FieldRate(int shot) const;
  int ShotFrameCount(int shot) const;

  enum class Drag { None, ShotStart, ShotEnd, PlayStart, PlayEnd, Scrub, Frame, Zoom, Pan };

  Drag drag_ = Drag::None;
  IPoint last_;
  int savedOffset_ = 0, savedValue_ = 0;
  double savedScale_ = 0;
  bool atEdge_ = false;
  std::pair<int, int> savedRange_;
};

HWND OpenTimeBar(MrvI& scene, HWND parent, const RECT& rect);

/// While the frame is dragged along the time bar, frames are read as the pointer reaches them, not ahead of it: the
/// prefetch waits while the count is above 0.
struct PrefetchPauses : SceneAttachment {
  int prefetch_disable_count = 0;
};

/// The commands of the time bar's menu that the main window carries out, so that keys can be given them too.
void RegisterTimeBarCommands();
/// The names that keys know those commands by: "TimeBar/" and the English label.
std::vector<std::pair<int, std::string>> TimeBarKeyActions();
/// The time bar's LoadViewState, or the whole shot fitted when there is no bar.
void LoadTimeBarViewState(MrvI& scene);
/// Fits the playback range into the time bar; the current frame moves into the range when it lies outside.
void ZoomTimeBarToPlayback(MrvI& scene);
