// The graph editor: every animated value of a scene as curves over time (graphs mode) or as rows of keys (tracks
// mode), with the channel tree listed on the left, a number zone, a time bar and the toolbars along the bottom.
//
// One Gredit holds the whole state of one editor: its zones, settings, time mapping, vertical zooms and drag state.
// Its window (gredit_window.h) paints it and hands it the mouse; everything here also works without a window, which
// is how the tests drive it. Main thread only.
//
// Coordinates: zone rectangles are {left, top, right, bottom} with the origin at the bottom left of the client area
// and y upwards (top > bottom). Mouse positions arrive as client points with y from the top.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/math/ipoint.h"
#include "core/platform/types.h"
#include "ui/gl/icon_sheet.h"
#include "ui/graph/channel_node.h"
#include "ui/window/time_scrub.h"

class MrvI;
class ErrorCurveCache;
class TrackerErrorCache;

struct GlRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  /// A client point, y from the top.
  bool Holds(int x, int y, int clientH) const {
    const int yGL = clientH - 1 - y;
    return left <= x && x < right && bottom <= yGL && yGL < top;
  }
  int Width() const { return right - left; }
  int Height() const { return top - bottom; }
};

/// Graphs-mode tools (`canvas_mode`) and tracks-mode tools (`yard_mode`).
enum CanvasTool : int {
  kToolSelect = 0,
  kToolValues = 1,
  kToolSlideTime = 2,
  kToolAddKeys = 3,
  kToolDelete = 4,
  kToolIsolate = 5,
  kToolZoom = 6,
  kToolDeglitch = 7,
  kYardSelect = 10,
  kYardSlideTime = 11,
  kYardAddKeys = 12,
  kYardDelete = 13,
  kYardSelectTrackers = 14
};

/// Drag modes; the key tools' are 100 + the graphs tool and 200 + the tracks tool.
enum DragMode : int {
  kDragNone = 0,
  kDragRowSelect = 1,
  kDragListScroll = 2,
  kDragListThumb = 3,
  kDragChannelScale = 4,
  kDragChannelOffset = 5,
  kDragTimeThumb = 6,
  kDragScrub = 7,
  kDragZoomPan = 8,
  kDragTimeMarker = 9,
  kDragTimePan = 10,
  kDragTimePanRows = 11,
  kDragGutter = 12,
  kDragZoomToolPan = 13,
  kDragNumZoneSplit = 14,
  kDragTimeScrub = 55,
  kDragSelectKeys = 100,
  kDragAdjustKeys = 101,
  kDragTimeShiftKeys = 102,
  kDragAddKeys = 103,
  kDragDeleteKeys = 104,
  kDragIsolate = 105,
  kDragZoomRect = 106,
  kDragTrackSelectKeys = 210,
  kDragTrackTimeShift = 211,
  kDragTrackAddKeys = 212,
  kDragTrackDelete = 213,
  kDragTrackerRows = 214
};

/// List rows are this many pixels high.
inline constexpr int kRowHeight = 18;

class TipRecord;
class Gredit;

/// The editor's scrub: it moves the scene's frame and keeps the frame in the editor's view.
class GreditScrub : public TimeScrub {
 public:
  explicit GreditScrub(Gredit& editor) : editor_(editor) {}

 protected:
  int CurrentFrame() const override;
  void SetCurrentFrame(int frame) override;
  void FrameChanged() override;

 private:
  Gredit& editor_;
};

class Gredit {
 public:
  /// `viewIndex` 0 is the editor of a viewport layout, 1 to 60 floating editors.
  Gredit(MrvI& scene, int viewIndex);
  ~Gredit();
  Gredit(const Gredit&) = delete;
  Gredit& operator=(const Gredit&) = delete;

  /// The canvas's (`inCanvas`) or the list's context menu at a client point of `window`; its commands run at that
  /// point.
  void ContextMenu(HWND window, bool inCanvas, POINT point);
  /// Makes the icon sheets (and, where OpenGL's points are small, the scroll bar's end caps), then fills the toolbars.
  /// The window's OpenGL view is current.
  void MakeGLResources();
  /// Makes the list, toolbar and time bar icon sheets, plain pictures that either surface draws, and gives the
  /// toolbars theirs, then fills the toolbars.
  void MakeIconSheets();
  /// Fills the three toolbars with the buttons of the editor's mode, with their tips.
  void BuildToolbars();
  /// A toolbar button's tip, translated and in English, each followed by the command's key.
  void SetButtonTip(GLIconBar& toolbar, int command, const TipRecord& tip);

  MrvI& scene;
  HWND hwnd = nullptr;
  const int viewIndex;
  const bool floating;
  /// Control with the middle button moves the current frame anywhere in the editor.
  GreditScrub scrub{*this};

  int clientW = 0, clientH = 0;
  GlRect canvasRect, scrollRect, listRect, timeBarRect, timeWidgetRect, toolboxRect, gutterSplitRect, numZoneRect,
      numSplitRect;
  GlRect toolbarRect[3];
  /// The buttons of the three toolbars, laid over toolbarRect: a press fires on release over the same button.
  GLIconBar toolbars[3];
  int xOffset = 0, yOffset = 0;  ///< List scroll; yOffset is 0 or negative.
  int gutterX = 306;
  int toolboxH = 72;
  int numZoneWid = 100;
  double worldRect[4] = {0, -0.02, 100, 1.02};
  double timeScale = 20, timeOffset = 0;  ///< x = frame × timeScale − timeOffset + canvas left.
  /// The time axis is the main time bar's: the window takes that mapping before each message and hands back what
  /// the message changed of it.
  int lockToMain = 0;
  int listOriginX = 0, listOriginY = 0;
  /// Shift was held at the message being handled; a tracker's deglitch then splits it instead.
  bool shiftHeld = false;

  // Settings (keys of the view state).
  int graff = 1;
  int canvas_mode = kToolValues;
  int yard_mode = kYardSelect;
  int show_number_zone = 1;
  int sort_alpha = 0;
  int only_selected = 0;
  int show_selected_nodes = 1;
  int show_time_slider = 1;
  int squish = 0;
  int color_bkg = 1;
  /// Repaint shortly after a command or opening, clearing what a closing menu left: the preference "menughost" as
  /// it was when the editor was made, then the editor's own.
  int killMenuGhosts = 0;
  int snap_grid = 1;
  int toolbox_mode = 2;
  int timerange_mode = 0;
  int64_t actShot_ruid = 0;
  struct ShotRange {
    int64_t id;
    double nrmZ, nrmO;
  };
  std::vector<ShotRange> shotRanges;
  double chan_scale[kUnitKindCount];
  std::vector<double> chan_offset;

  // Drag state.
  int showDragRect = 0, dragMode = kDragNone, pressX = 0, pressY = 0, dragX = 0, dragY = 0, dragMoved = 0;
  IPoint dragCursorPt;  ///< the client point the cursor goes back to when a hidden-cursor drag ends
  int savedA = 0, savedB = 0, dragFrame = 0;
  double savedScale = 0, savedOffset = 0;
  int selAnchor = -1, selAnchorWasSelected = 0;
  int dragNode = -1, dragSub = -1, dragGroup = -1;
  double dragSavedValue = 0;
  int autoScrollTimer = 0;
  int menuX = 0, menuY = 0;  ///< Client point of the last context menu.
  /// The Paste item of the graphs (0) and tracks (1) list menus as they last showed it: a menu opened where no
  /// channel lies keeps it so.
  bool listMenuPaste[2] = {true, true};
  int scrollHover = 0;
  int thumbRect[4] = {0, 0, -1, -1};

  // Painting.
  /// Backing pixels for each window pixel, set at each paint; line widths and point sizes are given in window pixels.
  double lineScale = 1;
  /// The largest point OpenGL draws, in backing pixels; 0 until the resources are made.
  double maxPointSize = 0;
  /// List and row icons (16-pixel cells), toolbox and toolbar icons (32) and time-bar icons (48), each drawn at twice
  /// that density; the scroll bar's two end caps (12), only where points cannot be drawn that large.
  std::unique_ptr<GLIconSheet> iconsA, iconsB, iconsC, capIcons;
  /// Vertices of the grid lines and curve strips being drawn, in window pixels; kept between paints so that steady
  /// painting allocates nothing, grown 4096 pairs at a time (PushVertex) and only ever emptied.
  std::vector<std::array<float, 2>> vertexBuf;
  void PushVertex(double x, double y);
  void PushVertex(const MvPoint& point) { PushVertex(point.x, point.y); }
  /// The number zone's underline widths, one for each listed sub-channel row shown, taken in the same order.
  std::deque<double> numUnderlines;

  std::unique_ptr<ErrorCurveCache> errorCurveCache;
  std::unique_ptr<TrackerErrorCache> trackerErrorCache;

  // The time axis.
  double FrameToX(double frame) const { return frame * timeScale - timeOffset + canvasRect.left; }
  double XToFrame(double x) const { return (x + timeOffset - canvasRect.left) / timeScale; }
  /// The frames visible in the canvas.
  int FirstVisibleFrame() const;
  int LastVisibleFrame() const;

  // The vertical axis of graphs mode.
  double ChanOffset(int group) const { return group >= 0 && group < int(chan_offset.size()) ? chan_offset[group] : 0; }
  void SetChanOffset(int group, double value);
  /// The values of one sub-channel at the canvas's bottom and top.
  void ValueBand(const ChannelNode& node, int sub, double& y0, double& y1) const;

  /// Computes every zone from the client size and the settings.
  void Layout(int width, int height);
  /// A fresh, numbered tree with the stored key selection copied in.
  std::unique_ptr<ChannelRoot> MakeRoot();
  /// Whether a node takes part in the visible tree.
  bool TakesPart(ChannelNode& node);

 private:
  int NumberNodes(ChannelNode& node, int serial);
  int NumberRows(ChannelNode& node, int row);
};

/// Makes the scroll bar's end-cap sprites, tinted in the scroll knob's colours, when OpenGL's largest point
/// (`maxPointSize`, device pixels) is under 20; otherwise there are none and the caps are drawn as points.
void MakeCapIcons(Gredit& editor);

/// The node with that serial in the visible tree, or null.
ChannelNode* FindNodeByNumber(Gredit& editor, ChannelNode& node, int serial);

// Time range and horizontal view limits.

/// The editor's frame range: the active shot's, or the merged range of all shots.
void GetTimeRange(const Gredit& editor, int& first, int& last, bool merged);
/// Keeps the pan inside the range.
void ClampTimeOffset(Gredit& editor);
/// Pans so that the frame lies between the 15 % and 85 % marks of the canvas.
void ScrollFrameIntoView(Gredit& editor, double frame);
/// Fits the frame range into the canvas.
void ResetTimeZoom(Gredit& editor, bool allShots);
/// When the active shot has changed, keeps the time zoom of the shot shown before and takes the new one's, or a fresh
/// one for a shot not seen yet. Locked to the main time bar, with a merged time range, or between the two shots of a
/// stereo pair, the zoom stays.
void SwitchShotTimeZoom(Gredit& editor);
/// The time scroller's mapping, which spreads the editor's whole frame range over the time bar, and its inverse.
double ScrollerX(const Gredit& editor, double frame);
double ScrollerFrame(const Gredit& editor, double x);
/// Pans so that the frame lies at x.
void PlaceFrameAt(Gredit& editor, double frame, double x);

// Vertical normalisation.

struct CurveRange {
  double min = 1e30, max = -1e30;
  int serial = -1, sub = 0, unit = 0, group = 0;
};
void CollectCurveRanges(Gredit& editor, ChannelNode& node, int first, int last, std::vector<CurveRange>& out,
                        int unitFilter);
/// mode 0 fits a unit's combined range, mode 1 fits each offset group apart; `keyFlags` & 4 (Shift) fits all units.
void AutoFitChannels(Gredit& editor, ChannelNode& root, int mode, ChannelNode& node, int sub, int keyFlags,
                     bool wholeShot);
void ResetChannelZooms(Gredit& editor);
/// One step of a scale drag (dragMode kDragChannelScale, of unit dragGroup) or an offset drag (kDragChannelOffset, of
/// group dragGroup) of `node`'s sub-channel dragSub, for the pointer at y. A scale step moves each offset group that
/// was in view so that it stays in view; an offset step snaps the value 0 to the canvas grid with `snap_grid`.
void DragChannelZoom(Gredit& editor, ChannelNode& root, ChannelNode& node, int y, bool wholeShot);
/// "<name> range: nominal a to b, total c to d": the values at the canvas's nominal band and at its edges.
std::string ChannelRangeText(const Gredit& editor, const ChannelNode& node, int sub);
/// Shows that text in the main window's status line, unless a log line of the last few seconds is showing.
void ShowChannelRange(const Gredit& editor, const ChannelNode& node, int sub);
/// Maps the band a..b of normalised heights onto 0..1 for every listed and drawn sub-channel of the shown nodes.
void ZoomChannelsToBand(Gredit& editor, ChannelNode& root, double a, double b);
