// How the Rivada editor draws itself: the plot frame, the range markers, the histograms behind the curves, and the
// curves of the shown channels with their control points.
#include <cmath>
#include <stdexcept>

#include "engine/color/shot_color.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/key_track.h"
#include "scene/items/scene_focus.h"
#include "ui/gl/view_surface.h"
#include "ui/preprocess/prep_ui.h"
#include "ui/preprocess/rivada.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"

namespace {

constexpr UiColor kChannelColors[] = {UiColor::RivadaYChannel, UiColor::RivadaRChannel, UiColor::RivadaGChannel,
                                      UiColor::RivadaBChannel, UiColor::RivadaSChannel};
constexpr int kChannels = 5;

/// The order in which curves and histograms are drawn: the shown ones but the edit channel, last the edit channel.
std::vector<int> DrawOrder(int showBits, int edit) {
  std::vector<int> order;
  for (int channel = kChannels - 1; channel >= 0; --channel)
    if ((showBits >> channel & 1) && channel != edit) order.push_back(channel);
  if (edit >= 0 && edit < kChannels) order.push_back(edit);
  return order;
}

PrepUI& OpenDialog() {
  PrepUI* prep = OpenPrepUI();
  if (!prep) throw std::logic_error("The Rivada editor needs an open image preprocessor");
  return *prep;
}

}  // namespace

// The editor's lifetime is here, with the surface it draws on.
Rivada::Rivada(WindowRef ref) : Widget(ref), prep(OpenDialog()) {
  SetupView();
  tip_ = std::make_unique<GLViewTipHolder>(
      window,
      [](HWND view, IPoint at, std::string& text) {
        text.clear();
        return SendMessage(view, kMsgTipText, WPARAM(&text), LPARAM((at.y & 0xFFFF) << 16 | (at.x & 0xFFFF))) != 0;
      },
      nullptr, Size());
  OGLTip::TTipHandler(tip_.get(), window, WM_CREATE, 0, 0);
}

Rivada::~Rivada() {
  surface_.reset();
  if (prep.editor == this) prep.editor = nullptr;
}

bool Rivada::DrawsWithOpenGL() const { return surface_ && surface_->IsOpenGL(); }

void Rivada::Paint() {
  SetupView();
  // OpenGL as the other views draw, or the window's device context where there is none.
  if (!surface_) surface_ = std::make_unique<ViewSurface>(window, true);
  // While a background job writes the scene the view only clears itself rather than read it.
  if (const auto& busy = TheToolkitHost().sceneBusy; busy && busy())
    return surface_->PaintBackground(UiColor::RivadaBackground);
  surface_->Paint(UiColor::RivadaBackground, [&](ViewCanvas& canvas) { Draw(canvas); });
}

void Rivada::Draw(ViewCanvas& canvas) {
  const double w = Width(), h = Height();
  canvas.SetColor(UiColor::RivadaFrame);
  const MvPoint frame[] = {{20, 10}, {w - 20, 10}, {w - 20, h - 20}, {20, h - 20}};
  canvas.Polyline(frame, true);
  bool overInput = false, overOutput = false, under = false;
  if (histMode != kHistNone) {
    ComputeHistograms();
    for (int c = 0; c < 4; ++c) {
      if (histograms[c].largest > histograms[c].hi) (histMode == kHistInput ? overInput : overOutput) = true;
      if (histograms[c].smallest < histograms[c].lo && histograms[c].smallest <= histograms[c].largest) under = true;
    }
  }
  // The range markers: the input marker's apex at input 1 on the bottom edge, the output marker's at output 1 on the
  // left edge.
  const double x1 = std::round(CurveToScreenX(1)), y0 = std::round(Y(0)), x0 = std::round(CurveToScreenX(0)),
               y1 = std::round(Y(1));
  canvas.SetColor(overInput ? UiColor::RivadaOverrange : UiColor::RivadaRangeMarks);
  canvas.FillTriangle({x1, y0}, {x1 - 8, y0 + 14}, {x1 + 8, y0 + 14});
  canvas.SetColor(overOutput ? UiColor::RivadaOverrange : UiColor::RivadaRangeMarks);
  canvas.FillTriangle({x0, y1}, {x0 - 14, y1 - 8}, {x0 - 14, y1 + 8});
  if (under) {
    canvas.SetColor(UiColor::RivadaOverrange);
    canvas.FillCircle({x0 - 10, y0 + 10}, 5);
  }
  const std::vector<int> order = DrawOrder(showBits, editChannel);
  if (histMode != kHistNone)
    for (const int c : order) DrawHistogram(canvas, c);
  const int frameNow = Focus(prep.scene).CurrentFrame();
  canvas.SetSmooth(true);
  for (const int c : order) DrawCurve(canvas, c, frameNow);
  canvas.SetSmooth(false);
}

void Rivada::DrawHistogram(ViewCanvas& canvas, int c) {
  if (c < 0 || c >= 4 || histograms[c].bins <= 0 || histograms[c].peak <= 0) return;
  const KurveHistogram& histogram = histograms[c];
  std::vector<MvPoint> outline;
  for (int i = 0; i < histogram.bins; ++i) {
    const double input = i == 0                    ? histogram.lo
                         : i == histogram.bins - 1 ? histogram.hi
                                                   : histogram.lo + (i + 0.5) * histogram.binWidth;
    outline.push_back({std::round(CurveToScreenX(input)),
                       std::round(Bottom() - double(Bottom() - Top()) * histogram.counts[i] / histogram.peak)});
  }
  // The edit channel's histogram is filled in below its outline, faintly in its own colour.
  if (c == editChannel) {
    canvas.SetColor(kChannelColors[c], 0.25f);
    const double base = Bottom();
    for (size_t i = 0; i + 1 < outline.size(); ++i) {
      const MvPoint strip[4] = {{outline[i].x, base}, outline[i], outline[i + 1], {outline[i + 1].x, base}};
      canvas.FillConvex(strip);
    }
  }
  canvas.SetColor(kChannelColors[c]);
  canvas.SetSmooth(true);
  canvas.SetLineWidth(1.5);
  canvas.Polyline(outline);
  canvas.SetLineWidth(1);
}

void Rivada::DrawCurve(ViewCanvas& canvas, int c, int frame) {
  const std::vector<MvPoint> points = Points(c);
  const KurveSpline spline = KurveThrough(prep.scene, prep.shot, c, points);
  const int n = (Right() - Left()) / 4;
  canvas.SetColor(kChannelColors[c]);
  canvas.SetLineWidth(c == editChannel ? 3 : 1);
  if (n >= 2) {
    std::vector<MvPoint> line;
    for (int i = 0; i < n; ++i) {
      const double input = range[0] + i * (range[2] - range[0]) / (n - 1);
      line.push_back({std::round(CurveToScreenX(input)), std::round(Y(points.empty() ? 0 : spline(input)))});
    }
    canvas.Polyline(line);
  }
  canvas.SetLineWidth(1);
  // Keyed control points are solid, the others rings.
  for (int i = 0; i < int(points.size()); ++i) {
    const MvPoint at{std::round(CurveToScreenX(points[i].x)), std::round(Y(points[i].y))};
    canvas.SetColor(kChannelColors[c]);
    canvas.FillCircle(at, 6);
    if (FindCurveKey(prep.scene, prep.shot, c, i, frame) < 0) {
      canvas.SetColor(UiColor::RivadaBackground);
      canvas.FillCircle(at, 3);
    }
  }
}
