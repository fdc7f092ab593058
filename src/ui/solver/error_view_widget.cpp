#include "ui/solver/error_view_widget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/base/strings.h"
#include "core/image/easy_dib.h"
#include "core/math/color.h"
#include "core/os/assertion.h"
#include "core/platform/dib.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "engine/frames/prefetch.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_client.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/solver/error_view.h"
#include "ui/window/main_window.h"
#include "ui/window/time_bar.h"
#include "widgets/paint/painter.h"
#include "widgets/widget.h"

namespace {

constexpr int kStripWidth = 480, kStripHeight = 28;

Color ColorOf(UiColor color) { return Color::FromPacked(PrefColor(color)); }

/// The strip leaves out a fill in pure black.
void FillUnlessBlack(Painter& painter, const MvRect& rect, Color color) {
  if (color.Packed() != 0) painter.Fill(rect, color);
}

struct ViewRange {
  int first = 0, last = -1;
};
/// Sets the strip's view range to the active shot's first and last frame; leaves it when there is no active shot.
void ResetRange(MrvI& scene) {
  const int shot = Focus(scene).ActiveShot();
  if (shot < 0 || shot >= Db(scene).Count(SHOT)) return;
  MainWindowState& state = WindowState(scene);
  state.errorViewFirst = Shots(scene).GetShotStart(shot);
  state.errorViewLast = Shots(scene).GetShotEnd(shot);
}
/// The strip's view range, taken from the active shot while it has none.
ViewRange Range(MrvI& scene) {
  const MainWindowState& state = WindowState(scene);
  if (state.errorViewLast < state.errorViewFirst) ResetRange(scene);
  return {state.errorViewFirst, state.errorViewLast};
}

/// Row colours from the bottom: below `low` the first, then the second up to `high`, then the third, with the
/// boundary rows mixed by their fractions and rounded to whole channel values, as a stored colour is (the bar's top
/// row mixes the rounded colour again with the background).
Color Band(double row, double low, double high, Color a, Color b, Color c) {
  const double lowRow = std::floor(low), highRow = std::floor(high);
  if (row < lowRow) return a;
  if (row == lowRow) return Color::FromPacked(b.Mixed(a, float(low - lowRow)).Packed());
  if (row < highRow) return b;
  if (row == highRow) return Color::FromPacked(c.Mixed(b, float(high - highRow)).Packed());
  return c;
}

}  // namespace

namespace {

constexpr const char* kHpix =
    "in horizontal pixels (hpix): pixels of the image's width, a vertical miss counted in the same pixels";

}  // namespace

std::string ErrorPlotTip(const ErrorViewer* viewer) {
  if (!viewer || !viewer->valid) return "Solver error: nothing to show for the active object yet.";
  if (viewer->showGeo) return "Solver error: the selected GeoH object's error on each frame, in per cent.";
  if (viewer->showFom) return "Solver error: the selected tracker's figure of merit on each frame (not solved yet).";
  if (viewer->showCount)
    return "Solver error: how many trackers are tracked on each frame and the next (the camera is not solved yet).";
  if (viewer->showObjectError)
    return std::string("Solver error: the RMS error of the active object's solved trackers on each frame, ") + kHpix +
           ". Drag to scrub.";
  return std::string("Solver error: the worst error of the selected trackers on each frame, ") + kHpix +
         ". Drag to scrub.";
}

ErrorBox DescribeErrorBox(const ErrorViewer* viewer, int frame) {
  ErrorBox box;
  if (!viewer || viewer->shown == 0) return box;
  char buffer[64] = "";
  if (viewer->showGeo) {
    box.color = UiColor::ErrVuGeo;
    std::snprintf(buffer, sizeof buffer, "%.2lf %%", viewer->shown);
    box.tip = "The selected GeoH object's largest error over the range, in per cent.";
  } else if (viewer->showFom) {
    box.color = UiColor::ErrVuFOM;
    std::snprintf(buffer, sizeof buffer, "%.4lf", viewer->shown);
    box.tip = "The selected tracker's largest figure of merit over the range.";
  } else if (viewer->showCount) {
    const int index = frame - viewer->firstFrame;
    const int c = index >= 0 && index < viewer->frameCount ? viewer->count[index] : -10;
    box.color = c >= viewer->goodCount   ? std::optional(UiColor::ErrVuGood)
                : c >= viewer->poorCount ? std::optional(UiColor::ErrVuPoor)
                : c >= 0                 ? std::optional(UiColor::ErrVuBad)
                                         : std::nullopt;
    if (c >= 0) std::snprintf(buffer, sizeof buffer, "%g#", double(c));
    box.tip = "How many trackers are tracked on the current frame and the next.";
  } else {
    box.color = viewer->shown < PrefDouble(Pref::rmsPoor)  ? UiColor::ErrVuGood
                : viewer->shown < PrefDouble(Pref::rmsBad) ? UiColor::ErrVuPoor
                                                           : UiColor::ErrVuBad;
    // The object's error is written in capitals, the selected trackers' in lower case, so that the two read apart.
    const bool solve = viewer->showObjectError || viewer->shownIsSolveError;
    std::snprintf(buffer, sizeof buffer, solve ? "%.3lf HPIX" : "%.3lf hpix", viewer->shown);
    box.tip = solve ? std::string("The solve's error: the RMS error of the active object's solved trackers, ") + kHpix +
                          ", as the Summary and Solver panels show it."
                    : std::string("The worst error of the selected trackers over the range, ") + kHpix + ".";
  }
  box.text = buffer;
  return box;
}

namespace {

class ErrorViewWidget : public Widget, public SceneClient {
 public:
  // A child of the main window, placed by the window layout at the end of the status line.
  ErrorViewWidget(MrvI& scene, HWND parent, const RECT& rect) : Widget("ErrorView", parent, kNoActivate) {
    SetScene(&scene);
    ResetRange(scene);
    SetGeometry({kStripWidth, kStripHeight}, {int(rect.left), int(rect.bottom - kStripHeight)});
    SetWindowText(window, "Solver error");
    SetDescription("Solver error");
  }

  ~ErrorViewWidget() override { DrawDibClose(drawDib_); }

  void ResizeEvent(SizeEvent& event) override {
    Widget::ResizeEvent(event);
    plotWidth = ErrorPlotWidth(ClientRect().Width(), Unit());
  }

  void PaintEvent() override {
    Painter painter(this);
    const MvRect area = ClientRect();
    const int width = int(area.Width()), height = int(area.Height());
    plotWidth = ErrorPlotWidth(width, Unit());
    // While a background job writes the scene the strip shows only its background rather than read it.
    if (WindowState(ShownScene()).sceneBusy) return painter.Fill(area, ColorOf(UiColor::UIBackground));
    const ViewRange range = Range(ShownScene());
    ErrorViewer* viewer = GetErrorViewer(ShownScene(), range.first, range.last);
    const Color background = ColorOf(UiColor::UIBackground);
    if (viewer && viewer->valid && plotWidth > 0 && height > 0) {
      if (!plotImage || plotImage->Width() != plotWidth || plotImage->Height() != height) {
        plotImage = std::make_shared<EasyDIB>();
        plotImage->Create(plotWidth, height);
      }
      RenderErrorPlot(*viewer, *plotImage, Focus(ShownScene()).CurrentFrame());
      const BITMAPINFOHEADER header = DibHeader(*plotImage);
      DrawDibDraw(drawDib_, painter.dc, 0, 0, plotWidth, height, &header, plotImage->Bits(), 0, 0, plotWidth, height);
    } else {
      FillUnlessBlack(painter, MvRect(0, 0, plotWidth, height), background);
    }
    const int separator = Scaled(2);
    FillUnlessBlack(painter, MvRect(plotWidth, 0, plotWidth + separator, height), background);
    const MvRect box(plotWidth + separator, 0, width, height);
    const ErrorBox shown = DescribeErrorBox(viewer, Focus(ShownScene()).CurrentFrame());
    const Color fill = shown.color ? ColorOf(*shown.color) : background;
    const std::string& text = shown.text;
    FillUnlessBlack(painter, box, fill);
    if (!text.empty()) {
      painter.SetFont(Font().With(FontSpec::kBold));
      const int inset = height / 5;
      painter.Text(MvRect(box.left + inset, 0, box.right - inset, height), text, ColorOf(UiColor::ErrVuText),
                   DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
  }

  // The strip has no label of its own: the tooltip says what the plot and the number are.
  WidgetToolTip GetToolTip(IPoint pos) override {
    if (WindowState(ShownScene()).sceneBusy) return {"Solver error"};
    const ViewRange range = Range(ShownScene());
    const ErrorViewer* viewer = GetErrorViewer(ShownScene(), range.first, range.last);
    if (pos.x < plotWidth) return {ErrorPlotTip(viewer)};
    const ErrorBox box = DescribeErrorBox(viewer, Focus(ShownScene()).CurrentFrame());
    return {box.tip.empty() ? "Solver error: nothing to show for the active object yet." : "Solver error: " + box.tip};
  }

  void MousePressEvent(MouseEvent& event) override {
    if (!event.Left() || dragging || event.pos.x >= plotWidth) return;
    frameAtPress = Focus(ShownScene()).CurrentFrame();
    // As on the time bar: the cache gives up what it read ahead, and reads nothing ahead until the scrub ends.
    if (const int shot = Focus(ShownScene()).ActiveShot(); shot >= 0 && shot < Db(ShownScene()).Count(SHOT))
      TrimShotCache(ShownScene(), shot);
    Focus(ShownScene()).SetFrame(FrameAt(event.pos.x));
    int& pauses = Attached<PrefetchPauses>(ShownScene()).prefetch_disable_count;
    MV_ASSERT(++pauses < 100);
    Windows(ShownScene()).RedrawAll();
    dragging = 1;
    GrabMouse(CursorShape::Up);
  }
  void MouseMoveEvent(MouseEvent& event) override {
    // A release that went to another window leaves dragging set; a move with the button up does not scrub.
    if (!dragging || GetAsyncKeyState(VK_LBUTTON) >= 0) return;
    // The scrub takes the keyboard, so that another window's taking it abandons the scrub; a text being typed keeps
    // it.
    if (!TypingInTextField()) SetFocus();
    const int frame = FrameAt(event.pos.x);
    if (frame != Focus(ShownScene()).CurrentFrame()) {
      Focus(ShownScene()).SetFrame(frame);
      Windows(ShownScene()).RedrawAll();
    }
  }
  void MouseReleaseEvent(MouseEvent& event) override {
    if (!event.Left() || !dragging) return;
    EndPrefetchPause();
    dragging = 0;
    ReleaseMouse();
  }
  void FocusOutEvent() override {
    if (!dragging) return;
    EndPrefetchPause();
    Focus(ShownScene()).SetFrame(frameAtPress);
    Windows(ShownScene()).RedrawAll();
    dragging = 0;
  }
  void MouseDoubleClickEvent(MouseEvent& event) override {
    if (!event.Right()) return;
    ResetRange(ShownScene());
    Windows(ShownScene()).RedrawAll();
  }

 private:
  static bool TypingInTextField() {
    const HWND focus = GetFocus();
    if (!focus) return false;
    const std::string kind = ToLower(GetClassNameStr(focus));
    return kind == "redit" || kind == "edit";
  }
  void EndPrefetchPause() {
    int& count = Attached<PrefetchPauses>(ShownScene()).prefetch_disable_count;
    MV_ASSERT(count > 0);
    --count;
  }

  int FrameAt(int x) const {
    const ViewRange range = Range(ShownScene());
    const int frames = std::max(1, range.last - range.first + 1);
    const int frame = range.first + int(std::floor(double(x) * frames / std::max(plotWidth, 1)));
    return std::clamp(frame, range.first, std::max(range.first, range.last));
  }

  /// 1 while a press in the plot scrubs the frame; the frame at the press, put back when the scrub is abandoned.
  int dragging = 0;
  int frameAtPress = 0;
  /// The plot part's width in pixels; the box and the separator take the rest.
  int plotWidth = 0;
  /// The rendered plot, kept while its size stays.
  std::shared_ptr<EasyDIB> plotImage;
  HANDLE drawDib_ = DrawDibOpen();
};

}  // namespace

int ErrorPlotWidth(int width, int unit) {
  const int box = 4 * unit;
  return box <= width ? width - box : width - width / 3;
}

void RenderErrorPlot(const ErrorViewer& v, EasyDIB& image, int currentFrame) {
  const int columns = image.Width(), height = image.Height();
  const int frames = std::max(1, v.lastFrame - v.firstFrame + 1);
  const Color back = ColorOf(UiColor::ErrVuBack), good = ColorOf(UiColor::ErrVuGood),
              poor = ColorOf(UiColor::ErrVuPoor), bad = ColorOf(UiColor::ErrVuBad);
  const double scale = v.plotMax > 0 ? height / v.plotMax : 0;
  const int markColumn = int(std::floor(double(columns) * (currentFrame - v.firstFrame) / frames));
  for (int i = 0; i < columns; ++i) {
    const int from = std::max(0, int(std::floor(double(i) * frames / columns)));
    const int to = std::min(v.frameCount - 1, int(std::ceil(double(i + 1) * frames / columns)) - 1);
    double value = 0, squares = 0;
    long counted = 0;
    bool any = false;
    for (int f = from; f <= to; ++f) {
      if (v.showCount) {
        value = any ? std::min(value, double(v.count[f])) : double(v.count[f]);
      } else if (v.showObjectError) {
        squares += v.sumSq[f];
        counted += v.count[f];
      } else {
        value = std::max(value, v.peak[f]);
      }
      any = true;
    }
    if (v.showObjectError) value = counted ? std::sqrt(squares / double(counted)) : 0;
    const double bar = value * scale;
    const int top = int(std::floor(bar));
    for (int row = 0; row < height; ++row) {
      Color band;
      if (v.showGeo)
        band = ColorOf(UiColor::ErrVuGeo);
      else if (v.showFom)
        band = ColorOf(UiColor::ErrVuFOM);
      else if (v.showCount)
        band = Band(row, v.poorCount * scale, v.goodCount * scale, bad, poor, good);
      else
        band = Band(row, PrefDouble(Pref::rmsPoor) * scale, PrefDouble(Pref::rmsBad) * scale, good, poor, bad);
      Color color = row < top ? band : row == top ? back.Mixed(band, float(bar - top)) : back;
      if (i == markColumn && row % 3 == 0)
        color = row < top   ? ColorOf(UiColor::ErrVuMarkLow)
                : row > top ? ColorOf(UiColor::ErrVuMarkHigh)
                            : Color::FromPacked(~color.Packed() & 0xFFFFFF);
      image.SetPixel(i, height - 1 - row, color.Packed());
    }
  }
}

HWND CreateErrorView(MrvI& scene, HWND parent, const RECT& rect) {
  auto* view = new ErrorViewWidget(scene, parent, rect);
  ForgetWhenDestroyed(scene, view, &MainWindowState::errorViewWindow);
  return view->window;
}
