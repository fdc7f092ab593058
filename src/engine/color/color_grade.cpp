/*
 * Computes a shot's graded colours and writes them as text ".cube" tables. The writers sample a
 * colour function, either the whole grade or the curves alone, on a grey ramp or on a cube of
 * evenly spaced colours. The text is built in memory and written once at the end, so a refused
 * size leaves the file untouched.
 */
#include "engine/color/color_grade.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/math/spline.h"

namespace {

using ColorFunction = std::function<GradeColor(GradeColor)>;

constexpr int kMostSides = 300;  // the largest cube that can be read back

bool HasLevels(const ColorGrade& grade) { return grade.low != 0 || grade.mid != 0.5 || grade.high != 1; }
bool HasHueOrSaturation(const ColorGrade& grade) { return grade.saturation != 1 || grade.hueDegrees != 0; }

// The gamma is chosen so that `mid` comes out as 0.5: with low 0, high 1 and mid 0.25 it is log
// 0.5 / log 0.25 = 0.5, and 0.25 to the power 0.5 is 0.5. This needs `mid` strictly between `low`
// and `high`.
double ApplyLevels(const ColorGrade& grade, double value) {
  const double span = grade.high - grade.low, level = (value - grade.low) / span;
  // The negated test also sends NaN to 0.
  if (!(level > 0)) return 0;
  const double gamma = std::log(0.5) / std::log((grade.mid - grade.low) / span);
  const double result = std::pow(level, gamma) * float(std::exp2(grade.exposure / 2));
  // Only set levels cap the result at 1. Exposure alone may pass it: 0.8 at exposure 2 gives 0.8 ×
  // 2 = 1.6.
  return HasLevels(grade) ? std::min(1.0, result) : result;
}

// Turns the two colour differences by the hue angle and scales them by the saturation. A grey has
// both differences at 0, so within 0 to 1 it passes unchanged.
GradeColor ApplyHueAndSaturation(const ColorGrade& grade, const GradeColor& color) {
  const auto [r, g, b] = color;
  const double angle = grade.hueDegrees * std::numbers::pi / 180, cosine = std::cos(angle), sine = std::sin(angle);
  const double luma = 0.299 * r + 0.587 * g + 0.114 * b, blue = (b - luma) * 0.564, red = (r - luma) * 0.713;
  double u = grade.saturation * (cosine * blue - sine * red), v = grade.saturation * (sine * blue + cosine * red);
  const double squared = u * u + v * v, shrink = squared > 0.5 ? 1 / std::sqrt(squared) : 1;
  u = std::clamp(u * shrink, -0.5, 0.5);
  v = std::clamp(v * shrink, -0.5, 0.5);
  GradeColor result = {luma + 1.403 * v, luma - 0.344 * u - 0.714 * v, luma + 1.773 * u};
  for (double& value : result) value = std::clamp(value, 0.0, 1.0);
  return result;
}

void AppendColor(std::string& text, const GradeColor& color) {
  AppendPrintf(text, "%.5f %.5f %.5f\n", color[0], color[1], color[2]);
}

void AppendGreyRamp(std::string& text, int count, double top, const ColorFunction& map) {
  for (int i = 0; i < count; ++i) {
    const double grey = i * (top / (count - 1));
    AppendColor(text, map({grey, grey, grey}));
  }
}

// Red varies fastest and blue slowest, the order in which the ".cube" reader fills its cells. With
// 2 sides the second line is for the colour (top, 0, 0).
void AppendCube(std::string& text, int sides, double top, const ColorFunction& map) {
  const double step = top / (sides - 1);
  for (int b = 0; b < sides; ++b)
    for (int g = 0; g < sides; ++g)
      for (int r = 0; r < sides; ++r) AppendColor(text, map({r * step, g * step, b * step}));
}

}  // namespace

KurveSpline::KurveSpline(std::vector<double> x, std::vector<double> y)
    : x_(std::move(x)), y_(std::move(y)), bend_(x_.size()) {
  const int count = int(x_.size());
  // Each run between doubled knots is solved as a spline of its own, which makes the corner: for x
  // = 0, 0.5, 0.5, 1 the runs are entries 0 to 1 and 2 to 3. With fewer than two knots bend_ stays
  // 0.
  for (int start = 0, end = 2; end <= count; ++end) {
    if (end < count && x_[end - 1] != x_[end]) continue;
    SplineSecondDerivatives(&x_[start], &y_[start], end - start, &bend_[start]);
    start = end;
  }
}

double KurveSpline::operator()(double input) const {
  return CubicSplineEval(x_.data(), y_.data(), bend_.data(), int(x_.size()), input);
}

GradeColor KurveSet::ApplyChannels(GradeColor color) const {
  // Relies on kRed, kGreen and kBlue following one another in Channel. A channel whose curve is
  // off keeps its value.
  for (int c = 0; c < 3; ++c)
    if (IsOn(kRed + c)) color[c] = curves[kRed + c](color[c]);
  return color;
}

GradeColor KurveSet::ApplyLuma(GradeColor color) const {
  const auto [r, g, b] = color;
  const double luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
  if (IsOn(kSaturation)) {
    const double chroma = curves[kSaturation](luma);
    const double cb = chroma * (0.5 * b - 0.1146f * r - 0.3854f * g),
                 cr = chroma * (0.5 * r - 0.4542f * g - 0.0458f * b);
    color = {luma + 1.5748f * cr, luma - 0.1873f * cb - 0.4681f * cr, luma + 1.8556f * cb};
  }
  // One factor for all three channels keeps their ratios: luma 0.5 with a curve value of 0.6
  // multiplies each by 1.2. At luma 0 the division has no result, so the gain stays 1.
  const double gain = IsOn(kLuma) && luma != 0 ? curves[kLuma](luma) / luma : 1;
  for (double& value : color) value = std::min(maxOutput, std::max(minOutput, value * gain));
  return color;
}

// A stage at its defaults is skipped, so a default grade returns the colour as given, without
// clamping.
GradeColor ComputeExportColor(const ColorGrade& grade, GradeColor color) {
  if (HasLevels(grade) || grade.exposure != 0)
    for (double& value : color) value = ApplyLevels(grade, value);
  if (HasHueOrSaturation(grade)) color = ApplyHueAndSaturation(grade, color);
  return grade.kurves.enabled ? grade.kurves.ApplyLuma(grade.kurves.ApplyChannels(color)) : color;
}

bool WriteColorGradeLut(const ColorGrade& grade, int sides, const std::string& path) {
  const auto map = [&](GradeColor color) { return ComputeExportColor(grade, color); };
  std::string text;
  if (HasHueOrSaturation(grade) || grade.kurves.IsOn(KurveSet::kLuma)) {
    // A cube needs two sides to span 0 to 1; a 1-D table of 8 entries a side has one at any size.
    if (sides < 2 || sides > kMostSides) return false;
    AppendPrintf(text, "LUT_3D_SIZE %d\n", sides);
    AppendCube(text, sides, 1, map);
  } else {
    // The upper bound keeps 8 × `sides` within an int.
    if (sides < 1 || sides > std::numeric_limits<int>::max() / 8) return false;
    AppendPrintf(text, "LUT_1D_SIZE %d\n", 8 * sides);
    AppendGreyRamp(text, 8 * sides, 1, map);
  }
  return WriteWholeFile(path, text);
}

bool WriteRivadaCube(const KurveSet& kurves, int sides, const std::string& path) {
  if (sides < 2 || sides > kMostSides) return false;
  std::string text;
  if (kurves.IsOn(KurveSet::kRed) || kurves.IsOn(KurveSet::kGreen) || kurves.IsOn(KurveSet::kBlue)) {
    AppendPrintf(text, "LUT_1D_SIZE %d\nLUT_1D_INPUT_RANGE %lf %lg\n", 16 * sides, kurves.minInput, kurves.maxInput);
    // A reader spreads the entries over the header's range, so the samples span that range, from the minimum input to
    // the maximum: sampled from 0, every entry would stand for another input whenever the minimum isn't 0.
    const auto map = [&](GradeColor color) {
      for (double& value : color) value += kurves.minInput;
      return kurves.ApplyChannels(color);
    };
    AppendGreyRamp(text, 16 * sides, kurves.maxInput - kurves.minInput, map);
  }
  if (kurves.IsOn(KurveSet::kLuma) || kurves.IsOn(KurveSet::kSaturation)) {
    // The cube receives what the 1-D table puts out; a channel without a curve still ends at the
    // maximum input. Red ending at 1.2, with the others off and a maximum input of 1, makes the
    // top 1.2.
    const auto topOf = [&](int channel) {
      return kurves.IsOn(channel) ? kurves.curves[channel].LastOutput() : kurves.maxInput;
    };
    const double top = std::max({topOf(KurveSet::kRed), topOf(KurveSet::kGreen), topOf(KurveSet::kBlue)});
    AppendPrintf(text, "LUT_3D_SIZE %d\nLUT_3D_INPUT_RANGE %lg %lg\n", sides, 0.0, top);
    AppendCube(text, sides, top, [&](GradeColor color) { return kurves.ApplyLuma(color); });
  }
  return WriteWholeFile(path, text);
}

std::string DefaultRivadaCubePath(const std::string& shotFile) {
  const std::string folder = ApplicationFolder() + "/scripts/LensPresets", name = SplitPath(shotFile).name;
  CreateDirectories(folder);
  return MakePath(folder, name.empty() ? "colormap" : name, "cube");
}
