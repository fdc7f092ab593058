// The Rivada editor of the colour curves (window class "Rivada"): the curves of the shown channels over the curve
// range, the histograms of the frame behind them, and two markers that set the range. It lives in the Rivada dialog
// below the preprocessor dialog's controls. Every change is an undo step, after which the preview follows.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/math/vector.h"
#include "engine/preprocess/fetch_request.h"
#include "ui/gl/ogl_tip.h"
#include "ui/window/time_scrub.h"
#include "widgets/widget.h"

class ImgBuffer;
class PrepUI;
class ViewCanvas;
class ViewSurface;

/// Counts of one channel's values in bins over [lo, hi]. Workers add into it under its lock.
struct KurveHistogram {
  double lo = 0, hi = 1, binWidth = 1.0 / 256;
  int bins = 256;
  float smallest = 1, largest = 0;  ///< finite values seen; smallest > largest while none was
  std::vector<int32_t> counts = std::vector<int32_t>(256);
  int32_t peak = 0;
  std::mutex lock;

  void Reset(double low, double high, int binCount);
  /// Weighted mean over a window of `width` bins (made odd); the ends keep their counts.
  void Smooth(int width);
  /// Cuts a lone spike, one with nothing of note farther than `width` + 6 bins away, to 1.2 × what lies beyond.
  void ClipSpike(int width);
};

/// The luma and the three colour channels' histograms of an image, the luma of 8-bit pixels as (B + 2G + R) / 4.
/// A 16-bit or float image is binned over [lo, hi] in `bins`; an 8-bit one always in 256 bins over [0, 1].
void ComputeKurveHistograms(const ImgBuffer& image, double lo, double hi, int bins,
                            std::array<KurveHistogram, 4>& histograms);

/// Which histograms are drawn.
enum RivadaHistogram { kHistNone, kHistInput, kHistOutput };

class Rivada : public Widget, public TimeScrub {
 public:
  enum DragMode { kIdle = 0, kDragPoint = 10, kDragNewPoint = 11, kDragInput = 12, kDragOutput = 13, kScrub = 55 };
  /// What HitTest answers beside a channel's curve.
  static constexpr int kHitNothing = -1, kHitInputMarker = -2, kHitOutputMarker = -3;

  /// For the "Rivada" window of the Rivada dialog, which serves the open preprocessor dialog.
  explicit Rivada(WindowRef ref);
  ~Rivada() override;

  PrepUI& prep;
  int editChannel = 0;  ///< -1 for none
  int showBits = 1;
  int histMode = kHistInput;
  int kernel = 5;
  bool clipSpikes = true;
  std::array<double, 4> range{0, 0, 1, 1};   ///< least input and output, greatest input and output
  std::array<KurveHistogram, 5> histograms;  ///< Y, R, G, B, S; S is never filled
  int dragMode = kIdle;

  /// The plot's edges in client pixels.
  int Left() const { return 20; }
  int Top() const { return 10; }
  int Right() const;
  int Bottom() const;
  /// The x pixel of a curve input.
  double CurveToScreenX(double input) const;
  double Y(double output) const;
  MvPoint ScreenToCurve(MvPoint pixel) const;

  struct Hit {
    int channel = kHitNothing;  ///< or a marker
    int point = -1;
  };
  Hit HitTest(IPoint pixel) const;
  /// A control point of the channel, or its curve (point -1), within reach of the pixel.
  std::optional<Hit> HitTestCurve(int channel, MvPoint pixel) const;
  /// Inserts a point of the edit channel at a curve position; -1 when it lies within 8 pixels of a neighbour.
  int AddControlPoint(MvPoint at);
  void ComputeHistograms();
  void AutoSetMaxInput();
  void SetMaxOutputFromInput();
  /// Runs a popup-menu or key command (the curve commands, Undo and Redo); false for any other id.
  bool RunCommand(int command);
  static bool IsRivadaCommand(int command);
  /// Whether it draws with OpenGL; false before its first picture and where OpenGL can't be had.
  bool DrawsWithOpenGL() const;
  /// Reads the range again.
  void SetupView();
  std::string TipText(IPoint pixel) const;
  /// The hover tip, which the view's window hands every message.
  const OGLTip& Tip() const { return *tip_; }
  /// The frame that edits key: the current one in keys mode, else 0.
  int EditFrame() const;

  void MousePressEvent(MouseEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void MouseDoubleClickEvent(MouseEvent& event) override;
  void ResizeEvent(SizeEvent& event) override;
  MenuItems GetActions(IPoint point) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    return HandleMessage(message, wParam, lParam);
  }
  /// Every message of the view: refreshes, the end of a drag that lost the mouse, painting and the menu's commands,
  /// the rest as any widget takes them.
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  int CurrentFrame() const override;
  void SetCurrentFrame(int frame) override;
  void FrameChanged() override;

 private:
  void RunKnownCommand(int command);
  void Paint();
  void Draw(ViewCanvas& canvas);
  void DrawHistogram(ViewCanvas& canvas, int channel);
  void DrawCurve(ViewCanvas& canvas, int channel, int frame);
  void Changed();
  /// Takes back the drag under way; `release` lets the mouse go too, which a window that lost it need not.
  void CancelDrag(bool release = true);
  void DragTo(IPoint pixel);
  std::vector<MvPoint> Points(int channel) const;

  IPoint press_;
  bool moved_ = false;
  int dragPoint_ = -1;
  IPoint lastRightClick_;
  FetchRequest cachedRequest_;
  bool hasCachedRequest_ = false;
  std::shared_ptr<const ImgBuffer> cachedImage_;
  std::unique_ptr<ViewSurface> surface_;
  std::unique_ptr<GLViewTipHolder> tip_;
};

/// The procedure of window class "Rivada": the window's editor is made as the window is created, and takes every
/// message through Rivada::HandleMessage; a window without one answers as a plain window.
LRESULT RivadaWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/// The Rivada dialog: the editor, the channel enable and show buttons, and the histogram choice.
HWND CreateRivadaDialog(PrepUI& prep, HWND parent);
