// Interpolation kernels, tabulated for every pair of sub-pixel phases.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Numbered as shots store them.
enum class ResampleKernel { Linear = 0, Lanczos2 = 1, Lanczos3 = 2, Mitchell = 3 };

/// For a sample at (x, y) the phases are the fractions of x and y times kPhases, rounded down. Weight
/// `row * taps + column` of their entry belongs to the pixel (floor(x) - firstTap + column, floor(y) - firstTap + row).
struct ResampleTable {
  static constexpr int kPhases = 64;
  static constexpr int kFixedOne = 16384;

  int taps = 0;                // along each axis: 4 or 6
  int firstTap = 0;            // 1 or 2
  int stride = 0;              // values in an entry, padded with zeros to a multiple of 8
  std::vector<float> floats;   // each entry sums to 1
  std::vector<int16_t> fixed;  // each entry sums to exactly kFixedOne
  /// Each group of 8 fixed-point values holds the group's values 0, 2, 4, 6 and then 1, 3, 5, 7, which suits the
  /// narrower vectors of a processor without AVX2. Tables built on such a processor are.
  bool interleaved = false;
  /// Set when the sets lie in process-wide storage instead of `floats` and `fixed`: the bicubic table's are
  /// SampleWeightsFloat and SampleWeights16.
  const float* sharedFloats = nullptr;
  const int16_t* sharedFixed = nullptr;

  const float* Weights(int phaseX, int phaseY) const {
    return (sharedFloats ? sharedFloats : floats.data()) + (phaseY * kPhases + phaseX) * stride;
  }
  const int16_t* FixedWeights(int phaseX, int phaseY) const {
    return (sharedFixed ? sharedFixed : fixed.data()) + (phaseY * kPhases + phaseX) * stride;
  }
  /// Where weight `tap` of an entry of FixedWeights lies.
  int FixedIndex(int tap) const {
    const int place = tap & 7;
    return interleaved ? (tap & ~7) + (place & 1 ? 4 : 0) + place / 2 : tap;
  }
};

/// Built on first use, from any thread. Linear has no table: asking for it is a fatal check.
const ResampleTable& GetResampleTable(ResampleKernel kernel);
/// The bicubic table of the 4 x 4 samplers, GetResampleTable's for Mitchell: the Mitchell-Netravali cubic with
/// B = C = 1/3, its sets held in SampleWeights16 and SampleWeightsFloat. Filled on first use, which start-up makes.
const ResampleTable& SampleWeightTables();
/// The bicubic sets, [vertical phase][horizontal phase][16 weights]: 16-bit fixed point summing to 16384 for the
/// integer samplers (laid out as the processor's `interleaved` says), and floats summing to 1. Process-wide and never
/// freed; they hold the table once SampleWeightTables has run, and are read without locking.
extern const int16_t* const SampleWeights16;
extern const float* const SampleWeightsFloat;
/// A new table, laid out for this processor as it appears now. Linear has none: asking for it is a fatal check.
ResampleTable BuildResampleTable(ResampleKernel kernel);
/// Builds all three tables now; start-up does, before any worker can ask for them. Later calls do nothing.
void BuildResampleKernelTables();
/// The Lanczos tables alone, float and fixed-point; start-up builds them once the command line is read.
void BuildLanczos2Tables();
void BuildLanczos3Tables();
/// The kernel's value at a distance in pixels.
double ResampleKernelWeight(ResampleKernel kernel, double distance);

/// How trackers subsample the image inside their pattern.
struct ResamplingMethod {
  int factor = 1;
  ResampleKernel kernel = ResampleKernel::Linear;
  bool operator==(const ResamplingMethod&) const = default;
};
/// The choices that dialogs offer, in index order.
std::vector<std::string> GetResamplingNames();
/// An index out of range means no resampling.
ResamplingMethod ResamplingMethodAt(int index);
/// 0 for a method that is not offered.
int ResamplingIndexOf(ResamplingMethod method);
