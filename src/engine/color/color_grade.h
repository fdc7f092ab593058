// A shot's colour corrections at one frame, as plain values, and their export as ".cube" files.
#pragma once

#include <array>
#include <string>
#include <vector>

/// A natural cubic spline, held flat beyond its knots. A knot given twice is a corner. Without knots it is 0.
class KurveSpline {
 public:
  KurveSpline() = default;
  KurveSpline(std::vector<double> x, std::vector<double> y);

  double operator()(double input) const;
  double LastOutput() const { return y_.empty() ? 0 : y_.back(); }

 private:
  std::vector<double> x_, y_, bend_;
};

using GradeColor = std::array<double, 3>;

/// The Rivada curves.
struct KurveSet {
  enum Channel { kLuma, kRed, kGreen, kBlue, kSaturation, kChannelCount };

  unsigned enabled = 0;  ///< a bit for each Channel
  double minInput = 0, minOutput = 0, maxInput = 1, maxOutput = 1;
  std::array<KurveSpline, kChannelCount> curves;

  bool IsOn(int channel) const { return enabled >> channel & 1; }
  /// The red, green and blue curves.
  GradeColor ApplyChannels(GradeColor color) const;
  /// The luma and saturation curves, which follow them, and the clamp to the output range.
  GradeColor ApplyLuma(GradeColor color) const;
};

/// The defaults change nothing.
struct ColorGrade {
  double low = 0, mid = 0.5, high = 1;
  double exposure = 0;  ///< half stops
  double saturation = 1;
  double hueDegrees = 0;
  KurveSet kurves;
};

/// Levels and exposure, then hue and saturation, then the curves.
GradeColor ComputeExportColor(const ColorGrade& grade, GradeColor color);

/// The whole grade: a cube of `sides` cells a side, or a 1-D table of 8 × `sides` when channels don't mix.
bool WriteColorGradeLut(const ColorGrade& grade, int sides, const std::string& path);

/// The curves alone: a 1-D table of 16 × `sides` for red, green and blue, then a cube for luma and saturation.
bool WriteRivadaCube(const KurveSet& kurves, int sides, const std::string& path);

/// Where the Rivada editor proposes to write the curves of a shot. Creates the folder.
std::string DefaultRivadaCubePath(const std::string& shotFile);
