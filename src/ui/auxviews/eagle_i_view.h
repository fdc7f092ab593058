// The tracker tile view's widget, shared by its files: eagle_i.cpp (life, layout, settings, scrolling),
// eagle_i_paint.cpp (the tiles) and eagle_i_mouse.cpp (mouse, keys, menu, commands, tooltip).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/auxviews/eagle_i.h"
#include "ui/auxviews/tile_fetcher.h"
#include "ui/gl/ogl_tip.h"
#include "ui/gl/view_surface.h"
#include "ui/window/time_scrub.h"
#include "widgets/timer.h"
#include "widgets/widget.h"

class MrvI;

inline constexpr char kEagleIClass[] = "Simul";
/// Registers the window class; again changes nothing.
void RegisterTileViewClass();
/// Width of the view's own scroll bar at the right edge, in points.
inline constexpr int kTileScrollWidth = 8;
/// After the view opens and after a command of its menu, the repaint that clears what a menu left on some displays.
inline constexpr int kMenuGhostMilliseconds = 300;

class EagleI : public Widget, public TimeScrub {
 public:
  /// In a pane of `parent` (instances 0 to 3), or floating when `parent` is null (4 to 9).
  EagleI(MrvI& scene, HWND parent, int instance);
  ~EagleI() override;

  enum DragMode {
    kNoDrag = 0,
    kMove = 1,
    kOffset = 2,
    kThumb = 3,
    kPan = 4,
    kFrameScrub = 5,
    kMoveKeepOffset = 11,
    kTimeScrub = 55
  };
  /// Parts of a tile that a click can hit.
  enum TilePartKind { kTileBody = 0, kFrameLabel = 1, kNameLabel = 2, kStrobeLabel = 3, kGutter = 4 };
  struct Hit {
    int tracker = -1, frame = -1;
    IPoint inCell;
  };

  MrvI& scene;
  int instance;
  bool floating;
  // Settings, kept in the view-state cache.
  int xOffset = 0, yOffset = 0, spouses = 0;
  bool showFom = true, showErr = true, bigTiles = false, forceRow = false;
  // From the scene, before every paint, hit test, menu and command.
  TileGrid grid;
  /// From the grid by `Layout`: whole cells across the tile area, and where the view's own scroll bar begins.
  int columns = 1, tileAreaWidth = 0;
  std::vector<int> trackers;
  int trackerCount = 0;
  int layoutMode = 0, shot = 0, firstFrame = 0, lastFrame = 0, imageWidth = 0, imageHeight = 0, frameUIOffset = 0;
  double aspect = 1;
  int strobingTiles = 0, pendingTiles = 0;
  MvRect thumbRect{0, 0, -1, -1};
  /// Where the context menu was last opened: its commands act on the tile there, also from the keyboard.
  IPoint menuAt{-1, -1};
  bool thumbHot = false;
  /// With OpenGL, the one texture that tile pictures are uploaded into, and its size; 0 without one.
  unsigned tileTexture = 0;
  int textureWidth = 0, textureHeight = 0;

  void LoadTileSizes();
  /// With OpenGL, makes `tileTexture` at least width × height (see EnsurePictureTexture).
  void EnsureTexture(int width, int height);
  /// Takes the client size into the grid.
  void Layout();
  void RebuildTrackerList();
  /// Opens or closes the trackers' tiles at `frame` in a few visible steps towards an expansion of `n` frames.
  void AnimateExpansion(const std::vector<int>& trackers, int frame, int n, bool open);
  void ToggleExpansion(int tracker, int frame);
  void SelectTileTracker(int tracker, bool on);
  /// Slots of a client point: the tracker's index in `trackers` and the tile frame's index.
  bool HitTest(IPoint point, int& trackerSlot, int& frameSlot, IPoint* inCell = nullptr) const;
  /// The tracker and frame under a client point, with the frame slot counted from the current frame in row mode.
  Hit Resolve(IPoint point);
  /// The tracker's tile frames: its keys, their expansions and the current frame; the current frame alone in grid mode.
  std::vector<int> TileFrames(int tracker) const;
  /// In row mode the index among the tracker's tile frames that stands at the row's reference column; else 0.
  int CurrentFrameSlot(int tracker) const;
  /// The last frame of the tracked run that starts at the key `frame`.
  int NextKeyFrame(int tracker, int frame) const { return ::NextKeyFrame(scene, tracker, frame, lastFrame); }
  // The tiles' strobe and expansion bytes, kept on the trackers.
  int GetStrobe(int tracker, int frame) const { return GetTileByte(scene, kStrobeScratch, tracker, frame); }
  void SetStrobe(int tracker, int frame, int value) const { SetTileByte(scene, kStrobeScratch, tracker, frame, value); }
  void FillStrobe(int tracker, int value) const { FillTileBytes(scene, kStrobeScratch, tracker, lastFrame, value); }
  int GetExpand(int tracker, int frame) const { return GetTileByte(scene, kExpandScratch, tracker, frame); }
  void SetExpand(int tracker, int frame, int value) const { SetTileByte(scene, kExpandScratch, tracker, frame, value); }
  void FillExpand(int tracker, int value) const { FillTileBytes(scene, kExpandScratch, tracker, lastFrame, value); }
  int ContentRows() const;
  int MaxYOffset() const { return std::max(0, ContentRows() * grid.cellHeight - Size().y); }
  int MaxXOffset() const { return layoutMode == 1 ? std::max(0, (columns - 1) * grid.cellWidth) : 0; }
  int TilePart(int tracker, int frame, IPoint inCell) const;
  /// Where the frame number's and the "S" label's band ends below a tile's top, for a label of that measured size:
  /// the text's height less the font's descent, and 4 points.
  int LabelBandBottom(const MvPoint& textSize) const;
  std::string NameLabel(int tracker) const;
  MvPoint TextSize(std::string_view text) const;
  /// The label font's ascent: how far above its baseline a text's box begins.
  double TextAscent() const;
  std::string TipTextFor(int tracker, int frame) const;
  /// The tooltip at a client point, as the view answers its tip message; none off the tiles.
  std::optional<std::string> TipText(IPoint at);
  void RedrawTip();
  /// The hover tip, which the view's window hands every message.
  const OGLTip& Tip() const { return *tip_; }

  void Paint();
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ResizeEvent(SizeEvent& event) override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void MouseDoubleClickEvent(MouseEvent& event) override;
  void MouseWheelEvent(WheelEvent& event) override;
  void KeyPressEvent(KeyEvent& event) override;
  MenuItems GetActions(IPoint pos) override;

 protected:
  void FrameChanged() override;

 private:
  void SaveSettings();
  void ReadSettings();
  /// Everything the view shows: the current frame's highlight, each tracker's tiles, the scroll bar.
  void RenderTiles(ViewCanvas& canvas);
  void PaintTracker(ViewCanvas& canvas, int slot);
  void PaintScrollBar(ViewCanvas& canvas);
  void ScrollBarMouse(IPoint point, bool doubleClick);
  void SetYOffset(int offset);
  void PressTile(MouseEvent& event);
  void StartMove(const Hit& hit, bool keepOffset, IPoint at);
  /// Where a move drag puts the tracker for a mouse point: the image follows the mouse, `fine` at a twentieth.
  MvPoint DragPosition(IPoint point, bool fine);
  void DragMove(const MouseEvent& event);
  void DragOffset(const MouseEvent& event);
  void EndDrag(bool accept);
  void ShiftRightClick(IPoint at);
  /// The context menu at a client point, whose commands then act on the tile there.
  void ShowContextMenu(IPoint at);
  void RunCommand(int id);
  /// The tip message's answer: the text of the tile under the pointer, false off the tiles.
  bool FillTipText(std::string& text);
  void RepaintNow();
  /// While the thumb is lit: lets it go dark once the cursor has left it, also when it left the window directly.
  void CheckThumbHover();

  std::unique_ptr<ViewSurface> surface_;
  std::unique_ptr<GLViewTipHolder> tip_;
  std::unique_ptr<TileFetcher> fetcher_;
  Timer timer_;
  Timer hoverTimer_;
  /// One repaint shortly after opening, which clears what a closing menu left behind ("menughost").
  Timer ghostTimer_;
  bool registered_ = false;
  // The drag.
  int dragMode_ = kNoDrag, dragTracker_ = -1, dragFrame_ = -1;
  IPoint anchor_{}, home_{};
  MvPoint start_{}, unitsPerPoint_{}, correction_{};
  double fine_ = 1;
  int startXOffset_ = 0, startYOffset_ = 0, thumbStartY_ = 0;
};

/// The view of a "Simul" window, or null.
EagleI* EagleIOfWindow(HWND window);
