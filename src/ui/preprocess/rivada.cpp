// The Rivada curve editor: display, hit testing, mouse editing and its menu's commands.
#include "ui/preprocess/rivada.h"

#include <algorithm>
#include <cmath>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/base/strings.h"
#include "core/image/img_buffer.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/gdi.h"
#include "core/platform/ids/graph_command_ids.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/color/color_grade.h"
#include "engine/color/shot_color.h"
#include "engine/frames/shot_cache.h"
#include "engine/preprocess/prep_mapper.h"
#include "engine/preprocess/prep_pipeline.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/project/shot_curves.h"
#include "ui/preprocess/prep_ui.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/editor.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"

namespace {

// The index is the channel number used throughout: in kChannelLetters, as the bit position in
// showBits and in SHOT_PREKURVEENA, and for 0 to 3 as the histogram index. Saturation, 4, has a
// curve but no histogram.
constexpr const char* kChannelNames[] = {"Luminance (Y)", "Red (R)", "Green (G)", "Blue (B)", "Saturation (S)"};
constexpr char kChannelLetters[] = "YRGBS";
constexpr int kChannels = 5;
/// How close in x two control points may come, in pixels.
constexpr int kPointGap = 8;

const char* ChannelName(int channel) {
  return channel >= 0 && channel < kChannels ? kChannelNames[channel] : "Unknown (?)";
}

// Projects p onto the line and limits t to the segment, so beyond an end the distance is to that
// end. For a = (0, 0), b = (10, 0), p = (12, 3), t = 1.2 becomes 1 and the result is 4 + 9 = 13. A
// segment of no length takes t = 1, which avoids dividing by zero.
double SquaredDistanceToSegment(MvPoint p, MvPoint a, MvPoint b) {
  const MvPoint ab = b - a;
  const double length = ab.x * ab.x + ab.y * ab.y;
  double t = length > 0 ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / length : 1;
  t = std::clamp(t, 0.0, 1.0);
  const MvPoint q = a + ab * t - p;
  return q.x * q.x + q.y * q.y;
}

}  // namespace

// ---- Histograms ----

void KurveHistogram::Reset(double low, double high, int binCount) {
  // At least one bin is kept, so binWidth never divides by zero. The extremes start at the
  // opposite ends of the range so that the first value counted can replace them; if nothing is
  // counted, largest stays at lo.
  lo = low;
  hi = high;
  bins = std::max(1, binCount);
  binWidth = (hi - lo) / bins;
  counts.assign(bins, 0);
  peak = 0;
  smallest = float(hi);
  largest = float(lo);
}

void KurveHistogram::Smooth(int width) {
  if (bins <= 2) return;
  // `| 1` makes the window odd, so that it has a middle bin, and the second term limits it for
  // short histograms.
  const int window = std::min(width | 1, (bins - 1) | 1), half = window >> 1;
  std::vector<double> weights(half + 1);
  // The cosine would reach zero one step past the window, so every bin inside it has some weight.
  // A width of 3 gives half = 1 and weights 1 and 0.707: counts 0, 10, 0 turn the middle bin into
  // 10 / 2.414, rounded to 4.
  for (int j = 0; j <= half; ++j) weights[j] = j == 0 ? 1 : std::cos(j * (M_PI / 2) / (half + 1));
  // The sums read this copy; reading counts would mix in neighbours that are already smoothed.
  const std::vector<int32_t> before = counts;
  peak = 0;
  for (int i = 0; i < bins; ++i) {
    // Near the ends the window shrinks evenly on both sides, so no index leaves the array and the
    // first and last bins keep their own counts.
    const int m = std::min({half, i, bins - 1 - i});
    double sum = 0, total = 0;
    for (int j = -m; j <= m; ++j) {
      sum += weights[std::abs(j)] * before[i + j];
      total += weights[std::abs(j)];
    }
    counts[i] = int32_t(std::rint(sum / total));
    peak = std::max(peak, counts[i]);
  }
}

// Lowers one dominant spike so that the rest of the histogram can be seen. It relies on peak being
// the true maximum of counts, so it has to follow the counting and any smoothing.
void KurveHistogram::ClipSpike(int width) {
  if (bins <= 0 || peak <= 0) return;
  const int radius = width + 6;
  int first = 0;
  while (first < bins && counts[first] != peak) ++first;
  if (first == bins) return;
  int last = first;
  while (last + 1 < bins && counts[last + 1] == peak) ++last;
  // A flat top counts as one spike, centred on the middle of the first run of bins that equal the
  // peak.
  const int middle = (first + last) >> 1;
  // Any bin of at least 15% of the peak outside the radius means the spike isn't alone, and the
  // histogram stays as it is. With a peak of 1000, a distant bin of 150 prevents clipping.
  const int32_t notable = int32_t(std::rint(0.15 * peak));
  for (int j = 0; j < bins; ++j)
    if (counts[j] >= notable && std::abs(j - middle) > radius) return;
  int32_t beyond = 0;
  for (int j = 0; j < bins; ++j)
    if (j < middle - radius || j >= middle + radius) beyond = std::max(beyond, counts[j]);
  // The new ceiling stands 20% above the tallest bin outside the spike, which keeps the spike
  // recognisable as the highest part. With a peak of 1000 and 100 as the tallest elsewhere, peak
  // becomes 120 and the spike's bins are cut to 120.
  peak = int32_t(std::rint(1.2 * beyond));
  for (int32_t& count : counts) count = std::min(count, peak);
}

namespace {

/// Bins rows of an image into the four histograms. Each worker counts into a set of its own, which is added into the
/// shared histograms under their locks.
class RivadaHistogramTask : public ParallelTask {
 public:
  // The bin count is read from the first histogram here, so the histograms must be reset to a
  // common size before a task is made.
  RivadaHistogramTask(const ImgBuffer& image, std::array<KurveHistogram, 4>& histograms)
      : image_(image), histograms_(histograms), width_(image.Width()), bins_(histograms[0].bins) {}

 protected:
  struct Counts {
    std::array<std::vector<int32_t>, 4> bins;
    std::array<float, 4> smallest, largest;
  };
  // One worker's empty counts, with the extremes started at the opposite ends of the range as in
  // KurveHistogram::Reset.
  Counts Fresh() const {
    Counts counts;
    for (auto& channel : counts.bins) channel.assign(bins_, 0);
    counts.smallest.fill(float(histograms_[0].hi));
    counts.largest.fill(float(histograms_[0].lo));
    return counts;
  }
  // Takes one histogram's lock at a time, once for each block of rows rather than for each pixel.
  // Without `ranges` the shared extremes keep their reset values.
  void Merge(const Counts& counts, bool ranges) {
    for (int c = 0; c < 4; ++c) {
      KurveHistogram& shared = histograms_[c];
      const std::lock_guard hold(shared.lock);
      for (int i = 0; i < bins_; ++i) shared.counts[i] += counts.bins[c][i];
      if (ranges) {
        shared.smallest = std::min(shared.smallest, counts.smallest[c]);
        shared.largest = std::max(shared.largest, counts.largest[c]);
      }
    }
  }

  const ImgBuffer& image_;
  std::array<KurveHistogram, 4>& histograms_;
  const int width_, bins_;
};

/// 8-bit rows, read as blue, green, red: a bin for each byte value, the luma as (B + 2G + R) / 4.
class Rivada8bTask final : public RivadaHistogramTask {
 public:
  using RivadaHistogramTask::RivadaHistogramTask;
  // Bytes index the bins directly, so this needs the 256 bins that ComputeKurveHistograms sets for
  // such images.
  void Run(int first, int count, int) override {
    Counts counts = Fresh();
    std::vector<uint8_t> bytes(3 * size_t(width_));
    for (int y = first; y < first + count; ++y) {
      image_.GetRow8(0, y, width_, bytes.data());
      for (int x = 0; x < width_; ++x) {
        const uint8_t b = bytes[3 * x], g = bytes[3 * x + 1], r = bytes[3 * x + 2];
        ++counts.bins[1][r];
        ++counts.bins[2][g];
        ++counts.bins[3][b];
        // The weights add up to 4, so the shift brings the sum back to 0 to 255: b = 10, g = 20, r
        // = 30 gives 80 >> 2 = 20.
        ++counts.bins[0][(b + 2 * g + r) >> 2];
      }
    }
    Merge(counts, false);
  }
};

/// 16-bit and float rows over the histograms' range; a value that is not finite counts in the first bin.
class RivadaFloatTask final : public RivadaHistogramTask {
 public:
  using RivadaHistogramTask::RivadaHistogramTask;
  void Run(int first, int count, int) override {
    Counts counts = Fresh();
    const double lo = histograms_[0].lo, scale = bins_ / (histograms_[0].hi - lo);
    std::vector<float> values(3 * size_t(width_));
    for (int y = first; y < first + count; ++y) {
      image_.GetRowFloat(0, y, width_, values.data());
      for (int x = 0; x < width_; ++x) {
        const float r = values[3 * x], g = values[3 * x + 1], b = values[3 * x + 2];
        const float channel[4] = {0.2126f * r + 0.7152f * g + 0.0722f * b, r, g, b};
        for (int c = 0; c < 4; ++c) {
          const float v = channel[c];
          // Tested before the extremes and the bin are worked out: a NaN has no bin, and an
          // infinity would become the largest value, which AutoSetMaxInput turns into the input
          // range.
          if (!std::isfinite(v)) {
            ++counts.bins[c][0];
            continue;
          }
          // The extremes take the value before it is limited to the bins, so they can lie outside
          // lo to hi. That is how AutoSetMaxInput finds a maximum above the range now shown.
          counts.smallest[c] = std::min(counts.smallest[c], v);
          counts.largest[c] = std::max(counts.largest[c], v);
          // Values outside the range land in the end bins. With 256 bins over 0 to 1, 0.5 goes to
          // bin 128, while 1.0 scales to 256 and is held at 255.
          ++counts.bins[c][int(std::rint(std::min(double(bins_ - 1), std::max(0.0, (v - lo) * scale))))];
        }
      }
    }
    Merge(counts, true);
  }
};

}  // namespace

void ComputeKurveHistograms(const ImgBuffer& image, double lo, double hi, int bins,
                            std::array<KurveHistogram, 4>& histograms) {
  // Images that are neither 16-bit nor float ignore the caller's range and bin count and get a bin
  // for each byte value over 0 to 1.
  const bool wide = image.Is16Bit() || image.FloatKind() != kFloatKindNone;
  if (!wide) {
    lo = 0;
    hi = 1;
    bins = 256;
  }
  for (KurveHistogram& histogram : histograms) histogram.Reset(lo, hi, bins);
  const int height = image.Height();
  // An empty image leaves the histograms reset, with their bins all zero, rather than with counts
  // from an earlier call.
  if (image.Width() <= 0 || height <= 0) return;
  if (wide) {
    RivadaFloatTask task(image, histograms);
    RunParallel(task, height);
  } else {
    Rivada8bTask task(image, histograms);
    RunParallel(task, height);
  }
  // The peaks can only be found now, since a worker's own counts say nothing about the height of
  // the merged bins.
  for (KurveHistogram& histogram : histograms)
    histogram.peak = histogram.counts.empty() ? 0 : *std::max_element(histogram.counts.begin(), histogram.counts.end());
}

// ---- The editor ----

int Rivada::Right() const { return Width() - 20; }
int Rivada::Bottom() const { return Height() - 20; }

// `range` holds the lowest input, lowest output, highest input and highest output, in that order.
// With inputs 0 to 2 an input of 1 falls halfway across the graph. A range without width puts
// everything at the left edge instead of dividing by zero.
double Rivada::CurveToScreenX(double input) const {
  const double span = range[2] - range[0];
  return Left() + (Right() - Left()) * (span != 0 ? (input - range[0]) / span : 0);
}
// Outputs grow upwards while pixel rows grow downwards, hence the subtraction from the bottom.
double Rivada::Y(double output) const {
  const double span = range[3] - range[1];
  return Bottom() - (Bottom() - Top()) * (span != 0 ? (output - range[1]) / span : 0);
}
// The inverse of CurveToScreenX and Y. It doesn't limit the result, so a pixel outside the graph
// gives values outside the range, and DragTo clamps them itself. The lower bound of 1 keeps the
// division valid in a window smaller than its margins.
MvPoint Rivada::ScreenToCurve(MvPoint pixel) const {
  const double width = std::max(1, Right() - Left()), height = std::max(1, Bottom() - Top());
  return {range[0] + (pixel.x - Left()) * (range[2] - range[0]) / width,
          range[1] + (Bottom() - pixel.y) * (range[3] - range[1]) / height};
}

// The frame that edits are keyed on. With makekeys off they go to frame 0, although Points still
// reads the curve at the current frame.
int Rivada::EditFrame() const { return prep.makekeys ? Focus(prep.scene).CurrentFrame() : 0; }
int Rivada::CurrentFrame() const { return Focus(prep.scene).CurrentFrame(); }
void Rivada::SetCurrentFrame(int frame) { prep.SetCurrentFrame(frame); }
void Rivada::FrameChanged() { prep.FrameChanged(); }

// Reads the displayed range from the shot again; without a valid shot it falls back to 0 to 1 on
// both axes. DragTo calls it after taking back a marker's last move, since `range` would otherwise
// still hold that move's value.
void Rivada::SetupView() {
  range = {0, 0, 1, 1};
  if (prep.shot >= 0 && prep.shot < Db(prep.scene).Count(SHOT)) range = GetShotCurveRange(prep.scene, prep.shot);
}

std::vector<MvPoint> Rivada::Points(int channel) const {
  return GetCurvePoints(prep.scene, prep.shot, channel, Focus(prep.scene).CurrentFrame());
}

// Fills the four histograms from the finished frame or, in the other modes, from the image as it
// is just before the curves, then smooths and clips them for display. Without a valid shot or an
// image, default histograms replace the old ones.
void Rivada::ComputeHistograms() {
  MrvI& scene = prep.scene;
  const int frame = Focus(scene).CurrentFrame();
  std::shared_ptr<const ImgBuffer> image;
  if (prep.shot >= 0 && prep.shot < Db(scene).Count(SHOT) && Shots(scene).GetShotRawWidth(prep.shot) > 0) {
    ShotCache& cache = GetShotCache(scene, prep.shot);
    if (histMode == kHistOutput) {
      image = cache.GetImage(frame);
    } else {
      FetchRequest request(scene, prep.shot, frame, FULL_STAGE);
      request.rivadaFlags = 0;
      // The image before the curves is kept until the request differs. A failed read leaves
      // cachedImage_ empty, so the next call tries again even when the request is the same.
      if (!hasCachedRequest_ || !(request == cachedRequest_) || !cachedImage_) {
        cachedRequest_ = request;
        hasCachedRequest_ = true;
        cachedImage_.reset();
        if (ImgPtr raw = cache.ReadFrame(request.frame, false))
          cachedImage_ = PreprocessWithRequest(request, raw, true, kPassBeforeRivada);
      }
      image = cachedImage_;
    }
  }
  std::array<KurveHistogram, 4> four;
  // One bin for each pixel across the graph, between 1 and 1024, over the input range now
  // displayed.
  if (image) ComputeKurveHistograms(*image, range[0], range[2], std::min(1024, std::max(1, Right() - Left())), four);
  for (int c = 0; c < 4; ++c) {
    KurveHistogram& target = histograms[c];
    // Copied field by field, leaving each histogram's lock out of it.
    target.lo = four[c].lo;
    target.hi = four[c].hi;
    target.bins = four[c].bins;
    target.binWidth = four[c].binWidth;
    target.counts = std::move(four[c].counts);
    target.peak = four[c].peak;
    target.smallest = four[c].smallest;
    target.largest = four[c].largest;
    int k = kernel;
    // The finished frame is smoothed with the chosen kernel. The input histogram gets a lighter
    // treatment: kernels of 5 and 9 both become 3, and 3 or none means no smoothing. The width
    // really used also goes to ClipSpike, since smoothing spreads a spike over more bins.
    if (histMode == kHistOutput) {
      if (k != 0) target.Smooth(k);
    } else if (k > 4) {
      target.Smooth(3);
      k = 3;
    } else {
      k = 0;
    }
    if (clipSpikes) target.ClipSpike(k);
  }
}

// Tries the control points first and then the line, so a point can be picked although the curve
// runs through it. A hit on the line alone has point -1.
std::optional<Rivada::Hit> Rivada::HitTestCurve(int channel, MvPoint p) const {
  const double tolerance = PrefInt(Pref::hitlineTOL);
  const std::vector<MvPoint> points = Points(channel);
  int nearest = -1;
  // A squared distance in pixels, about 6.6 pixels of radius: a pointer off by 6 and 2 gives 40
  // and hits, one off by 6 and 3 gives 45 and misses. Of two points equally near, the later one
  // wins.
  double best = 43.2;
  for (int i = 0; i < int(points.size()); ++i) {
    const double dx = CurveToScreenX(points[i].x) - p.x, dy = Y(points[i].y) - p.y;
    if (dx * dx + dy * dy <= best) {
      best = dx * dx + dy * dy;
      nearest = i;
    }
  }
  if (nearest >= 0) return Hit{channel, nearest};
  const KurveSpline spline = KurveThrough(prep.scene, prep.shot, channel, points);
  // Samples the curve about every 4 pixels and tests the straight pieces between samples; a graph
  // 400 pixels wide gets 100 samples. At least two are needed, since the step divides by n - 1.
  const int n = std::max(2, (Right() - Left()) / 4);
  MvPoint previous;
  for (int i = 0; i < n; ++i) {
    const double input = range[0] + i * (range[2] - range[0]) / (n - 1);
    const MvPoint here(CurveToScreenX(input), Y(points.empty() ? 0 : spline(input)));
    // The box around the piece, widened by the tolerance, rejects most pieces cheaply before the
    // exact distance is worked out.
    if (i > 0 && p.x >= std::min(previous.x, here.x) - tolerance && p.x <= std::max(previous.x, here.x) + tolerance &&
        p.y >= std::min(previous.y, here.y) - tolerance && p.y <= std::max(previous.y, here.y) + tolerance &&
        SquaredDistanceToSegment(p, previous, here) < tolerance * tolerance)
      return Hit{channel, -1};
    previous = here;
  }
  return std::nullopt;
}

// Goes through the edit channel, then the other channels shown, then the two range markers. The
// edit channel comes first so that it wins where curves overlap, and it is tested even when its
// bit in showBits is off. The markers come last, so a curve close to one takes the click.
Rivada::Hit Rivada::HitTest(IPoint pixel) const {
  const MvPoint p(pixel.x, pixel.y);
  const auto tryChannel = [&](int channel) { return HitTestCurve(channel, p); };
  if (editChannel >= 0 && editChannel < kChannels)
    if (auto hit = tryChannel(editChannel)) return *hit;
  for (int channel = 0; channel < kChannels; ++channel)
    if ((showBits >> channel & 1) && channel != editChannel)
      if (auto hit = tryChannel(channel)) return *hit;
  // The input marker is a triangle with its tip on the axis at input 1, 14 pixels high and 8 to
  // each side at its base. At 7 pixels below the axis m is 0.5, so up to 4 pixels to either side
  // still hit.
  const double m = (p.y - Y(0)) / 14;
  if (m >= 0 && m <= 1 && m >= std::abs(p.x - CurveToScreenX(1)) / 8) return {kHitInputMarker, -1};
  // The same triangle turned on its side: its tip is at output 1 on the left axis and its base 14
  // pixels further left.
  const double o = (CurveToScreenX(0) - p.x) / 14;
  if (o >= 0 && o <= 1 && o >= std::abs(p.y - Y(1)) / 8) return {kHitOutputMarker, -1};
  return {};
}

std::string Rivada::TipText(IPoint pixel) const {
  const Hit hit = HitTest(pixel);
  if (hit.channel == kHitOutputMarker)
    return StringPrintf(Translate("Output value control. Maximum output value %.3lf. This marker controls where the "
                                  "output=1.0 value is. Drag it to control the maximum displayed output channel value.")
                            .c_str(),
                        range[3]);
  if (hit.channel == kHitInputMarker)
    return StringPrintf(Translate("Input value control. Maximum input value %.3lf. This marker controls where the "
                                  "input=1.0 value is. Drag it to control the maximum displayed input channel value.")
                            .c_str(),
                        range[2]);
  if (hit.channel < 0) return {};
  // A point of -1 is a hit on the line between points, so there are no coordinates to show.
  if (hit.point < 0)
    return ChannelName(hit.channel) + Translate(
                                          " channel. Right-click to make it on top as the edit channel; wider if "
                                          "it already is.");
  const std::vector<MvPoint> points = Points(hit.channel);
  const bool keyed = FindCurveKey(prep.scene, prep.shot, hit.channel, hit.point, Focus(prep.scene).CurrentFrame()) >= 0;
  return StringPrintf("%s CP%d at %.4lf, %.4lf%s", ChannelName(hit.channel), hit.point + 1, points[hit.point].x,
                      points[hit.point].y, keyed ? " keyed" : "");
}

void Rivada::Changed() {
  prep.Refresh();
  prep.RepaintAfterChange();
}

// Inserts a point into the edit channel so that the points stay sorted by input, and returns its
// index. With inputs 0, 0.5 and 1, a new 0.7 gets index 2. The caller must have begun the undo
// step.
int Rivada::AddControlPoint(MvPoint at) {
  MrvI& scene = prep.scene;
  const std::vector<MvPoint> points = Points(editChannel);
  int index = 0;
  while (index < int(points.size()) && points[index].x <= at.x) ++index;
  const double x = CurveToScreenX(at.x);
  // Both neighbours are checked before anything is inserted, so -1 means that the curve is
  // unchanged. The gap is in pixels, so how close two inputs may be depends on the displayed range
  // and the window's width.
  if (index > 0 && std::abs(x - CurveToScreenX(points[index - 1].x)) <= kPointGap) return -1;
  if (index < int(points.size()) && std::abs(CurveToScreenX(points[index].x) - x) <= kPointGap) return -1;
  InsertCurvePoint(scene, prep.shot, editChannel, index);
  SetCurvePointKey(scene, prep.shot, editChannel, index, EditFrame(), at);
  return index;
}

// Starts every mouse action. A drag opens an undo step and a nested one inside it; DragTo rolls
// back the nested one at each move, and the release accepts the whole or CancelDrag drops it.
void Rivada::MousePressEvent(MouseEvent& event) {
  MrvI& scene = prep.scene;
  if (event.Right()) {
    // A right click during a drag or a scrub calls it off and does nothing else, so it can't also
    // delete a point or open the menu.
    if (dragMode >= kDragPoint && dragMode <= kDragOutput) return CancelDrag();
    if (dragMode == kScrub) {
      CancelScrub();
      dragMode = kIdle;
      return;
    }
    const Hit hit = HitTest(event.pos);
    lastRightClick_ = event.pos;
    if (hit.channel >= 0 && hit.point < 0) {
      editChannel = hit.channel;
      Invalidate();
    } else if (hit.channel >= 0) {
      // A point whose single key is on frame 0 isn't animated, so removing that key means removing
      // the point. Other points lose just their key on the edited frame, unless Shift asks for the
      // whole point to go.
      const bool onlyAtZero = CountShotCurveItems(scene, prep.shot, hit.channel, hit.point) == 1 &&
                              FindCurveKey(scene, prep.shot, hit.channel, hit.point, 0) == 0;
      Db(scene).Begin();
      if (event.Shift() || onlyAtZero) {
        DeleteCurvePoint(scene, prep.shot, hit.channel, hit.point);
        Db(scene).Accept("Delete curve control point"_tr);
      } else {
        DeleteCurvePointKeys(scene, prep.shot, hit.channel, hit.point, EditFrame(), 0);
        Db(scene).Accept("Remove CP key on frame"_tr);
      }
      Changed();
    } else {
      ShowActions(event.pos);
    }
    return;
  }
  if (event.Middle() && event.Control() && dragMode == kIdle) {
    dragMode = kScrub;
    BeginScrub(scene, window, Shots(scene).GetShotCamera(prep.shot), MK_CONTROL, event.pos);
    return;
  }
  if (!event.Left() || dragMode != kIdle) return;
  const Hit hit = HitTest(event.pos);
  press_ = event.pos;
  moved_ = false;
  if (hit.channel == kHitOutputMarker || hit.channel == kHitInputMarker) {
    Db(scene).Begin();
    // The nested step begins with nothing changed yet, so a rollback in DragTo returns to the
    // range at the moment of the press.
    Db(scene).SubStart();
    CaptureMouse();
    dragMode = hit.channel == kHitOutputMarker ? kDragOutput : kDragInput;
    return;
  }
  if (hit.channel < 0) return;
  editChannel = hit.channel;
  const int enabled = Db(scene).GetOr(0, SHOT, prep.shot, SHOT_PREKURVEENA);
  const bool off = !(enabled >> hit.channel & 1);
  if (hit.point < 0) {
    Db(scene).Begin();
    // Asked before the point is added, because the new point itself changes the curve from its
    // defaults.
    const bool atDefaults = IsShotCurveAtDefaults(scene, prep.shot, hit.channel);
    dragPoint_ = AddControlPoint(ScreenToCurve(MvPoint(event.pos.x, event.pos.y)));
    // Too close to a neighbour: the step is cancelled, and dragMode stays idle without the mouse
    // being captured.
    if (dragPoint_ < 0) {
      Db(scene).Cancel();
      return;
    }
    // Only a curve that was still at its defaults is switched on by editing it. One that has a
    // shape but is off stays off.
    if (off && atDefaults) SetShotCurveEnables(scene, prep.shot, enabled | 1 << hit.channel);
    // Started after the insertion and the enabling, so that the rollback at each move keeps both
    // and takes back only the point's movement.
    Db(scene).SubStart();
    CaptureMouse();
    dragMode = kDragNewPoint;
    Changed();
    return;
  }
  dragPoint_ = hit.point;
  Db(scene).Continue(StringPrintf("Drag CP %c%d", kChannelLetters[hit.channel], hit.point));
  if (off && IsShotCurveAtDefaults(scene, prep.shot, hit.channel))
    SetShotCurveEnables(scene, prep.shot, enabled | 1 << hit.channel);
  // As for a new point, the enabling stays outside the nested step and survives the rollback at
  // each move.
  Db(scene).SubStart();
  CaptureMouse();
  dragMode = kDragPoint;
  Changed();
}

void Rivada::MouseDoubleClickEvent(MouseEvent& event) {
  if (!event.Left() || dragMode != kIdle) return;
  const Hit hit = HitTest(event.pos);
  if (hit.channel < 0 || hit.point < 0) return;
  MrvI& scene = prep.scene;
  Db(scene).Begin();
  // Toggles between 1 and 0; any other corner value becomes 1.
  SetCurveCorner(scene, char(GetCurveCorner(scene, prep.shot, hit.channel, hit.point) == 1 ? 0 : 1), prep.shot,
                 hit.channel, hit.point);
  Db(scene).Accept("Change CP corner type"_tr);
  Changed();
}

// Applies one pointer position to the drag in progress. Each call first rolls back the previous
// one, so the result depends on the state at the press and the pointer now, not on the path
// between them.
void Rivada::DragTo(IPoint pixel) {
  MrvI& scene = prep.scene;
  if (dragMode == kDragPoint || dragMode == kDragNewPoint) {
    // Up to 2 pixels either way count as a click without movement, so picking a point doesn't
    // shift it. Once moved_ is set the limit is gone, and the point can be brought back near its
    // start.
    if (!moved_ && std::abs(pixel.x - press_.x) <= 2 && std::abs(pixel.y - press_.y) < 3) return;
    moved_ = true;
    Db(scene).SubCancel();
    // Read after the rollback, so the neighbours and the dragged point stand as they did at the
    // press.
    const std::vector<MvPoint> points = Points(editChannel);
    double x = pixel.x;
    // Holds the point at least 8 pixels from its neighbours, so it can't pass them and the order
    // by input is kept. With the left neighbour at pixel 100, a pointer at 103 gives 108.
    if (dragPoint_ >= 1 && x - CurveToScreenX(points[dragPoint_ - 1].x) <= kPointGap)
      x = std::rint(CurveToScreenX(points[dragPoint_ - 1].x) + kPointGap);
    if (dragPoint_ + 1 < int(points.size()) && CurveToScreenX(points[dragPoint_ + 1].x) - x <= kPointGap)
      x = std::rint(CurveToScreenX(points[dragPoint_ + 1].x) - kPointGap);
    SetupView();
    MvPoint target = ScreenToCurve(MvPoint(x, pixel.y));
    // The pointer may be far outside the graph while the mouse is captured; the point stops at the
    // edge of the range.
    target.x = std::clamp(target.x, range[0], range[2]);
    target.y = std::clamp(target.y, range[1], range[3]);
    SetCurvePointKey(scene, prep.shot, editChannel, dragPoint_, EditFrame(), target);
    ShowStatus(StringPrintf("CP%d moved to %.3lf, %.3lf", dragPoint_ + 1, target.x, target.y));
  } else if (dragMode == kDragInput || dragMode == kDragOutput) {
    const bool input = dragMode == kDragInput;
    if (!moved_ && (input ? std::abs(pixel.x - press_.x) <= 2 : std::abs(pixel.y - press_.y) <= 3)) return;
    moved_ = true;
    Db(scene).SubCancel();
    SetupView();
    const MvPoint under = ScreenToCurve(MvPoint(pixel.x, pixel.y));
    const double value = input ? under.x : under.y;
    // Zero or less can't be divided by: no maximum would put 1.0 at such a place.
    if (value <= 0) return;
    std::array<double, 4> now = range;
    double& maximum = input ? now[2] : now[3];
    // Picks the maximum that brings the value 1.0 under the pointer. For a range starting at 0
    // with a maximum of 2, the marker is halfway; dragged to a quarter, the value there is 0.5 and
    // the maximum becomes 4, with 1.0 at a quarter. The limit of 1 keeps the marker from passing
    // the end of the graph.
    maximum = std::clamp(maximum / value, 1.0, 1000.0);
    SetShotCurveRange(scene, prep.shot, now);
  }
  Changed();
}

void Rivada::MouseMoveEvent(MouseEvent& event) {
  if (dragMode == kScrub) return ScrubTo(event.Shift() ? MK_SHIFT : 0, event.pos);
  if (dragMode != kIdle) DragTo(event.pos);
}

void Rivada::MouseReleaseEvent(MouseEvent& event) {
  MrvI& scene = prep.scene;
  if (dragMode == kScrub && event.Middle()) {
    EndScrub();
    dragMode = kIdle;
    return;
  }
  // A scrub belongs to the middle button, so a left release during it changes nothing.
  if (!event.Left() || dragMode == kIdle || dragMode == kScrub) return;
  switch (dragMode) {
    case kDragPoint: Db(scene).Accept(StringPrintf("Drag CP %c%d", kChannelLetters[editChannel], dragPoint_)); break;
    case kDragNewPoint: Db(scene).Accept("Add control point"_tr); break;
    case kDragInput: Db(scene).Accept("Adjust kurve input range"_tr); break;
    case kDragOutput: Db(scene).Accept("Adjust kurve output range"_tr); break;
    default: break;
  }
  // Idle before the mouse is released: giving up the capture can bring WM_CAPTURECHANGED, and
  // HandleMessage would cancel a drag that still looked active.
  dragMode = kIdle;
  ReleaseMouse();
  Changed();
}

// Drops the open undo step, nested changes included. `release` is false when another window has
// already taken the capture. The mode is set to idle before the release for the same reason as in
// MouseReleaseEvent.
void Rivada::CancelDrag(bool release) {
  if (Db(prep.scene).IsHolding()) Db(prep.scene).Cancel();
  dragMode = kIdle;
  if (release) ReleaseMouse();
  Changed();
}

void Rivada::ResizeEvent(SizeEvent&) { Invalidate(); }

void Rivada::AutoSetMaxInput() {
  const int mode = histMode;
  // The histograms of the values that enter the curves are needed whichever mode is displayed, so
  // the mode is switched for one computation and then restored.
  histMode = kHistInput;
  ComputeHistograms();
  histMode = mode;
  // The maximum never goes below 1. A brightest value of 3.5 gives 3.5 and one of 0.8 gives 1, as
  // do 8-bit images, whose extremes aren't gathered. Smoothing and spike clipping leave `largest`
  // alone, so they don't affect the result.
  double largest = 1;
  for (int c = 0; c < 4; ++c) largest = std::max(largest, double(histograms[c].largest));
  MrvI& scene = prep.scene;
  Db(scene).Begin();
  std::array<double, 4> now = GetShotCurveRange(scene, prep.shot);
  now[2] = largest;
  SetShotCurveRange(scene, prep.shot, now);
  Db(scene).Accept("Set Rivada max input value"_tr);
  Changed();
}

void Rivada::SetMaxOutputFromInput() {
  MrvI& scene = prep.scene;
  Db(scene).Begin();
  std::array<double, 4> now = GetShotCurveRange(scene, prep.shot);
  // Gives both axes the same maximum, so with equal lower ends an unchanged value lies on the
  // graph's diagonal.
  now[3] = now[2];
  SetShotCurveRange(scene, prep.shot, now);
  Db(scene).Accept("Set Rivada max output value"_tr);
  Changed();
}

bool Rivada::RunCommand(int command) {
  // False tells HandleMessage to pass the command on to the base class, without reporting any
  // event.
  if (!IsRivadaCommand(command)) return false;
  // Keys and the popup menu both come here; the command port's clients see each command start and end.
  ReportUIEvent(command, window, UIEventType::Started);
  RunKnownCommand(command);
  ReportUIEvent(command, window, UIEventType::Done);
  return true;
}

namespace {

/// What follows a command: the dialog and the preview refreshed, or nothing more.
enum class Then { Refresh, Nothing };

/// One command of the curve editor's keys and menu. `command` tells rows that share a handler apart.
struct CurveCommand {
  int command;
  Then (*run)(Rivada& editor, int command);
};

/// One undo step under a translated name.
void Step(MrvI& scene, const char* name, const std::function<void()>& change) {
  // `change` is run before Step returns, which lets the handlers' lambdas capture their locals by
  // reference.
  Db(scene).Begin();
  change();
  Db(scene).Accept(Translate(name));
}

void EnableCurve(MrvI& scene, int shot, int channel) {
  // Sets the channel's bit and keeps the others: bits 00101 with channel 1 become 00111.
  SetShotCurveEnables(scene, shot, Db(scene).GetOr(0, SHOT, shot, SHOT_PREKURVEENA) | 1 << channel);
}

/// The channel (0 Y, 1 R, 2 G, 3 B) of one of four commands listed in that order.
int ChannelOf(int command, const int (&commands)[4]) {
  // The command must be in the list. Another one would give 4, past the end of the callers' four
  // names, so a table row has to pair CopyTo and CopyFrom with commands from their own lists.
  return int(std::ranges::find(commands, command) - std::begin(commands));
}

constexpr int kCopyTo[4] = {IDM_KURVE_COPYTO_Y, IDM_KURVE_COPYTO_R, IDM_KURVE_COPYTO_G, IDM_KURVE_COPYTO_B};
constexpr int kCopyFrom[4] = {IDM_KURVE_COPYFROM_Y, IDM_KURVE_COPYFROM_R, IDM_KURVE_COPYFROM_G, IDM_KURVE_COPYFROM_B};

Then ResetCurve(Rivada& editor, int) {
  MrvI& scene = editor.prep.scene;
  // With no edit channel, -1, no undo step is made.
  if (editor.editChannel >= 0)
    Step(scene, "Reset channel",
         [&] { ResetShotCurve(Db(scene), Address(SHOT, editor.prep.shot), editor.editChannel); });
  return Then::Refresh;
}

Then ResetAllCurves(Rivada& editor, int) {
  MrvI& scene = editor.prep.scene;
  // One step for all five curves, so a single undo brings them back together.
  Step(scene, "Reset all channels", [&] {
    for (int c = 0; c < kChannels; ++c) ResetShotCurve(Db(scene), Address(SHOT, editor.prep.shot), c);
  });
  return Then::Refresh;
}

Then CopyTo(Rivada& editor, int command) {
  MrvI& scene = editor.prep.scene;
  const int shot = editor.prep.shot, target = ChannelOf(command, kCopyTo);
  const char* names[] = {"Copy to Y", "Copy to  R", "Copy to G", "Copy to B"};
  // The edit channel copied over itself is left as it is, but still switched on.
  if (editor.editChannel >= 0)
    Step(scene, names[target], [&] {
      CopyShotCurve(scene, shot, editor.editChannel, target);
      EnableCurve(scene, shot, target);
    });
  return Then::Refresh;
}

Then CopyFrom(Rivada& editor, int command) {
  MrvI& scene = editor.prep.scene;
  const int shot = editor.prep.shot, source = ChannelOf(command, kCopyFrom);
  const char* names[] = {"Copy from Y", "Copy from R", "Copy from G", "Copy from B"};
  if (editor.editChannel >= 0)
    Step(scene, names[source], [&] {
      // The reverse of CopyTo: here the edit channel is the one overwritten and switched on.
      CopyShotCurve(scene, shot, source, editor.editChannel);
      EnableCurve(scene, shot, editor.editChannel);
    });
  return Then::Refresh;
}

Then CopyLumaToRgb(Rivada& editor, int) {
  MrvI& scene = editor.prep.scene;
  const int shot = editor.prep.shot;
  Step(scene, "Copy Y to RGB", [&] {
    for (int c = 1; c <= 3; ++c) CopyShotCurve(scene, shot, 0, c);
    // Clears the bits of Y, R, G and B, keeps saturation's, and then switches on R, G and B. Y
    // goes off because its shape now sits in the three colours: 0x11 becomes 0x1E.
    const int bits = Db(scene).GetOr(0, SHOT, shot, SHOT_PREKURVEENA) & ~0xF;
    SetShotCurveEnables(scene, shot, bits | 0xE);
  });
  // The view follows the copy: it shows red, green and blue, and edits red.
  editor.editChannel = 1;
  editor.showBits = 0xE;
  return Then::Refresh;
}

/// The histogram's smoothing: none, or a kernel of 3, 5 or 9 bins.
Then ChooseFilter(Rivada& editor, int command) {
  editor.kernel = command == IDM_KURVE_FILTLOW    ? 3
                  : command == IDM_KURVE_FILTMID  ? 5
                  : command == IDM_KURVE_FILTHIGH ? 9
                                                  : 0;
  return Then::Refresh;
}

// Concerns the display of the histograms, not the saturation curve that the menu's wording may
// suggest, and makes no undo step.
Then ToggleClipSpikes(Rivada& editor, int) {
  editor.clipSpikes = !editor.clipSpikes;
  return Then::Refresh;
}

Then SetMaxInput(Rivada& editor, int) {
  editor.AutoSetMaxInput();
  // AutoSetMaxInput already ends with Changed, so Nothing avoids a second refresh; SetMaxOutput
  // does likewise.
  return Then::Nothing;
}

Then SetMaxOutput(Rivada& editor, int) {
  editor.SetMaxOutputFromInput();
  return Then::Nothing;
}

Then UndoOrRedo(Rivada& editor, int command) {
  MrvI& scene = editor.prep.scene;
  if (command == IDM_EDIT_UNDO)
    Db(scene).Undo();
  else
    Db(scene).Redo();
  Focus(scene).SyncActiveObject();
  return Then::Refresh;
}

Then WriteMap(Rivada& editor, int) {
  MrvI& scene = editor.prep.scene;
  // Beside the lens presets, named after the shot's footage, where the colour maps are looked for.
  std::string path = DefaultRivadaCubePath(Db(scene).GetS(SHOT, editor.prep.shot, SHOT_NAME));
  if (!ChooseFileName(true, path, {{"Iridas Cube", "*.cube"}}, "Write .cube ColorMap File"_tr, editor.prep.controls))
    return Then::Nothing;
  // A cube holds one fixed set of curves, so keyed curves are written as they stand on the current
  // frame.
  if (!WriteRivadaCube(GetShotKurves(scene, editor.prep.shot, Focus(scene).CurrentFrame()),
                       PrefInt(Pref::colorMapSides), path))
    // Said, so that a map that was never written doesn't look written.
    MessageBox(editor.window, "Couldn't write this color map file."_tr, "Moravelle", MB_OK | MB_ICONEXCLAMATION);
  // The colour maps are read again, so that the new one can be chosen at once.
  if (HWND main = MainWindowOf(scene)) SendMessage(main, WM_COMMAND, IDM_FILE_LOOKSCRIPT);
  return Then::Refresh;
}

// This table decides which commands the editor takes. A menu item without a row here would do
// nothing, since RunCommand refuses it. Undo and redo are listed although the menu lacks them, so
// that they work when they arrive as WM_COMMAND.
constexpr CurveCommand kCurveCommands[] = {
    {IDM_KURVE_RESET1, ResetCurve},
    {IDM_KURVE_RESETALL, ResetAllCurves},
    {IDM_KURVE_COPYTO_Y, CopyTo},
    {IDM_KURVE_COPYTO_R, CopyTo},
    {IDM_KURVE_COPYTO_G, CopyTo},
    {IDM_KURVE_COPYTO_B, CopyTo},
    {IDM_KURVE_COPYFROM_Y, CopyFrom},
    {IDM_KURVE_COPYFROM_R, CopyFrom},
    {IDM_KURVE_COPYFROM_G, CopyFrom},
    {IDM_KURVE_COPYFROM_B, CopyFrom},
    {IDM_KURVE_COPY_Y_TO_RGB, CopyLumaToRgb},
    {IDM_KURVE_FILTNONE, ChooseFilter},
    {IDM_KURVE_FILTLOW, ChooseFilter},
    {IDM_KURVE_FILTMID, ChooseFilter},
    {IDM_KURVE_FILTHIGH, ChooseFilter},
    {IDM_KURVE_SATURATE, ToggleClipSpikes},
    {IDM_KURVE_SETMAXINP, SetMaxInput},
    {IDM_KURVE_SETMAXOUT, SetMaxOutput},
    {IDM_KURVE_WRITEMAP, WriteMap},
    {IDM_EDIT_UNDO, UndoOrRedo},
    {IDM_EDIT_REDO, UndoOrRedo},
};

const CurveCommand* FindCurveCommand(int command) {
  const auto row = std::ranges::find(kCurveCommands, command, &CurveCommand::command);
  return row != std::end(kCurveCommands) ? row : nullptr;
}

}  // namespace

bool Rivada::IsRivadaCommand(int command) { return FindCurveCommand(command) != nullptr; }

// The command must have a row, because the lookup's result is used without a null test; RunCommand
// checks that first.
void Rivada::RunKnownCommand(int command) {
  if (FindCurveCommand(command)->run(*this, command) == Then::Nothing) return;
  if (prep.rivada) SendMessage(prep.rivada, kMsgRefresh);
  Changed();
}

// Builds the menu anew from the current state, so the check marks match kernel and clipSpikes.
// Each item goes through RunCommand, the same path that WM_COMMAND takes.
MenuItems Rivada::GetActions(IPoint) {
  auto item = [this](const char* text, int command) {
    return MenuItem(
        Translate(text), [this, command] { RunCommand(command); }, command);
  };
  return {item("Reset curve", IDM_KURVE_RESET1),
          item("Reset all curves", IDM_KURVE_RESETALL),
          {},
          {"Copy to"_tr, MenuItems{item("Luma", IDM_KURVE_COPYTO_Y), item("Red", IDM_KURVE_COPYTO_R),
                                   item("Green", IDM_KURVE_COPYTO_G), item("Blue", IDM_KURVE_COPYTO_B)}},
          {"Copy from"_tr, MenuItems{item("Luma", IDM_KURVE_COPYFROM_Y), item("Red", IDM_KURVE_COPYFROM_R),
                                     item("Green", IDM_KURVE_COPYFROM_G), item("Blue", IDM_KURVE_COPYFROM_B)}},
          item("Copy Y to RGB", IDM_KURVE_COPY_Y_TO_RGB),
          {},
          item("No filtering", IDM_KURVE_FILTNONE).Checked(kernel == 0),
          item("Low filtering", IDM_KURVE_FILTLOW).Checked(kernel == 3),
          item("Medium filtering", IDM_KURVE_FILTMID).Checked(kernel == 5),
          item("High filtering", IDM_KURVE_FILTHIGH).Checked(kernel == 9),
          item("Enable saturation", IDM_KURVE_SATURATE).Checked(clipSpikes),
          {},
          item("Auto-set max input", IDM_KURVE_SETMAXINP),
          item("Set max output from input", IDM_KURVE_SETMAXOUT),
          item("Write Rivada cubemap", IDM_KURVE_WRITEMAP)};
}

LRESULT Rivada::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  OGLTip::TTipHandler(tip_.get(), window, message, wParam, lParam);
  // The pointer over the view gives it the keys, as over the other views, unless an edit field is being typed in.
  FocusOnClick(window, message);
  if (message == WM_TIMER && wParam == OGLTip::kTimerId) return 0;
  if (message == kMsgRefresh) {
    Invalidate();
    return 0;
  }
  if (message == kMsgFlushGL) return 1;
  // The tip of a client point, into the string that wParam points to; 1 when there is one.
  if (message == kMsgTipText) {
    auto& text = *reinterpret_cast<std::string*>(wParam);
    text = TipText({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    return text.empty() ? 0 : 1;
  }
  // The channels shown and edited, the histograms and their smoothing are the view's own state in the presets.
  if (message == WM_CREATE) {
    ViewStateEdit edit;
    VuCache::OpenView(edit, IDC_PREP_RIVADA, 0, false, window);
    // Stored values are brought into range before use: editChannel indexes the channel tables,
    // with -1 for none, and showBits keeps only the five channels' bits. WM_CREATE then still goes
    // on to the base class.
    editChannel = std::clamp(edit.GetInt("editKurv", editChannel), -1, 4);
    showBits = edit.GetInt("showKurv", showBits) & 0x1F;
    histMode = std::clamp(edit.GetInt("histMode", histMode), 0, 2);
    kernel = edit.GetInt("kernel", kernel);
  }
  if (message == WM_SAVEVIEWSTATE) {
    ViewStateEdit edit;
    if (VuCache::SaveViewState(edit, window)) {
      edit.SetInt("editKurv", editChannel);
      edit.SetInt("showKurv", showBits);
      edit.SetInt("histMode", histMode);
      edit.SetInt("kernel", kernel);
    }
    return 0;
  }
  if (message == WM_DESTROY) VuCache::CloseView(window);
  // Another window took the mouse: a drag ends as a right click would end it, and a scrub stops.
  if (message == WM_CAPTURECHANGED && HWND(lParam) != window) {
    if (dragMode >= kDragPoint && dragMode <= kDragOutput) CancelDrag(false);
    if (dragMode == kScrub) {
      CancelScrub();
      dragMode = kIdle;
    }
  }
  if (message == WM_PAINT) {
    Paint();
    return 0;
  }
  // The low word holds the command's number. Commands without a row in the table fall through to
  // the base class.
  if (message == WM_COMMAND && RunCommand(LOWORD(wParam))) return 0;
  return Widget::WindowProc(message, wParam, lParam);
}

LRESULT RivadaWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Widget::HandleMessage<Rivada>(window, message, wParam, lParam);
}
