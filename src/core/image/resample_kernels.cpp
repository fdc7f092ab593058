/*
 * Turns kernel formulas into tables of two-dimensional weights, one entry for each pair of 64
 * vertical and 64 horizontal phases. BuildTable samples the kernel along one axis, AppendEntry
 * multiplies two such rows into a normalised entry, and the fixed-point values are then reordered
 * if the processor calls for it. The shared tables are function-local statics, so the first
 * request builds them and other threads wait for it. Code that reads the bicubic arrays directly
 * gets zeros until SampleWeightTables has run. The last functions translate between a choice index
 * and a resampling method.
 */
#include "core/image/resample_kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <numbers>
#include <numeric>

#include "core/image/cpu_features.h"
#include "core/os/assertion.h"

namespace {

constexpr int kPhases = ResampleTable::kPhases;
constexpr int kKernelCount = 4;
// Sizes the axis rows for the widest kernel; four-tap kernels leave the last two places at 0.
constexpr int kMostTaps = 6;
using AxisWeights = std::array<double, kMostTaps>;

double Lanczos(double d, int support) {
  // Evaluated directly at whole distances below the support too, where the sine of a multiple of pi leaves
  // weights of the order of 1e-17 rather than 0.
  if (d == 0) return 1;
  if (d >= support) return 0;
  constexpr double kPi = 3.141592653589793;
  constexpr double kPiSquared = 9.869604401089358;
  // Pi over the support, for supports 2 and 3 only; another support needs its own constant here.
  const double piOverSupport = support == 2 ? 1.5707963267948966 : 1.0471975511965976;
  return support * std::sin(kPi * d) * std::sin(piOverSupport * d) / (kPiSquared * (d * d));
}

/// Mitchell-Netravali with B = C = 1/3.
double Mitchell(double d) {
  // The two pieces meet at d = 1 with 1/18. At d = 0 the value is 8/9, so this kernel smooths even
  // at phase 0, with weights 1/18, 8/9, 1/18 and 0.
  if (d < 1) return ((7 * d - 12) * d * d + 16.0 / 3) / 6;
  return d < 2 ? (((-7.0 / 3 * d + 12) * d - 20) * d + 32.0 / 3) / 6 : 0;
}

void AppendEntry(ResampleTable& table, const AxisWeights& rows, const AxisWeights& columns) {
  const int taps = table.taps;
  std::vector<double> products(table.stride);
  for (int i = 0; i < taps * taps; ++i) products[i] = rows[i / taps] * columns[i % taps];
  // Sampled weights need not sum to 1: Lanczos2 halfway between pixels gives about 1.019 an axis,
  // or 1.038 for the product, so each value is divided by the sum.
  const double sum = std::accumulate(products.begin(), products.end(), 0.0);

  // Starts at minus the target, so after the loop it holds the rounded sum's surplus: a sum of
  // 16386 leaves 2, which the largest tap then loses.
  int excess = -ResampleTable::kFixedOne;
  for (double product : products) {
    table.floats.push_back(float(product * (1 / sum)));
    excess += table.fixed.emplace_back(int16_t(std::lrint(product * (ResampleTable::kFixedOne / sum))));
  }

  // The rounding error goes to the largest central tap, so that a flat area keeps its value.
  int16_t* centre = &table.fixed[table.fixed.size() - table.stride] + table.firstTap * (taps + 1);
  // The four central taps are 5, 6, 9 and 10 of 16, or 14, 15, 20 and 21 of 36. This counts on row
  // order, so it must happen before BuildTable interleaves.
  int16_t* largest = centre;
  for (int16_t* tap : {centre + 1, centre + taps, centre + taps + 1}) {
    if (*tap > *largest) largest = tap;
  }
  *largest = int16_t(*largest - excess);
}

ResampleTable BuildTable(ResampleKernel kernel, int taps) {
  // The stride rounds up to whole groups of 8: 16 weights stay 16, and 36 become 40.
  ResampleTable table{taps, taps / 2 - 1, (taps * taps + 7) & ~7, {}, {}};
  std::array<AxisWeights, kPhases> axis{};
  for (int phase = 0; phase < kPhases; ++phase) {
    for (int tap = 0; tap < taps; ++tap) {
      // The distance from the sample to the tap's pixel. Phase 32 with four taps gives 1.5, 0.5,
      // -0.5 and -1.5.
      axis[phase][tap] = ResampleKernelWeight(kernel, double(phase) / kPhases - (tap - table.firstTap));
    }
  }
  // Vertical phase outside, horizontal inside: Weights and FixedWeights index entries in this
  // order.
  for (const AxisWeights& rows : axis) {
    for (const AxisWeights& columns : axis) AppendEntry(table, rows, columns);
  }
  // Must be set before the loop, because FixedIndex returns its argument unchanged otherwise.
  table.interleaved = !HasCpuFeature(CpuFeatures::AVX2);
  if (table.interleaved) {
    for (size_t group = 0; group < table.fixed.size(); group += 8) {
      int16_t rowOrder[8];
      // Copied out first, since writing in place would overwrite values still to be moved. Places
      // 0 to 7 go to 0, 4, 1, 5, 2, 6, 3, 7; the floats keep row order.
      std::copy_n(&table.fixed[group], 8, rowOrder);
      for (int place = 0; place < 8; ++place) table.fixed[group + size_t(table.FixedIndex(place))] = rowOrder[place];
    }
  }
  return table;
}

template <ResampleKernel Kernel, int Taps>
const ResampleTable& TableOf() {
  static const ResampleTable table = BuildTable(Kernel, Taps);
  return table;
}

int TapsOf(ResampleKernel kernel) { return kernel == ResampleKernel::Lanczos3 ? 6 : 4; }

constexpr int kBicubicTaps = 4;
constexpr size_t kBicubicValues = size_t(kPhases) * kPhases * kBicubicTaps * kBicubicTaps;
int16_t bicubicFixed[kBicubicValues];
float bicubicFloats[kBicubicValues];

/// The Mitchell table, its sets moved into the process-wide storage.
ResampleTable BicubicTable() {
  ResampleTable table = BuildTable(ResampleKernel::Mitchell, kBicubicTaps);
  // Holds because 16 weights need no padding, so the stride equals the number of taps.
  MV_ASSERT(table.floats.size() == kBicubicValues && table.fixed.size() == kBicubicValues);
  std::copy(table.floats.begin(), table.floats.end(), bicubicFloats);
  std::copy(table.fixed.begin(), table.fixed.end(), bicubicFixed);
  table.floats = {};
  table.fixed = {};
  // From here on the accessors read the shared arrays, as they prefer these pointers to the
  // emptied vectors.
  table.sharedFloats = SampleWeightsFloat;
  table.sharedFixed = SampleWeights16;
  return table;
}

}  // namespace

const int16_t* const SampleWeights16 = bicubicFixed;
const float* const SampleWeightsFloat = bicubicFloats;

const ResampleTable& GetResampleTable(ResampleKernel kernel) {
  if (kernel == ResampleKernel::Lanczos2) return TableOf<ResampleKernel::Lanczos2, 4>();
  if (kernel == ResampleKernel::Lanczos3) return TableOf<ResampleKernel::Lanczos3, 6>();
  MV_ASSERT(kernel == ResampleKernel::Mitchell);
  return SampleWeightTables();
}

const ResampleTable& SampleWeightTables() {
  static const ResampleTable table = BicubicTable();
  return table;
}

// Nothing is cached: each call computes a table that owns its values, for Mitchell too.
ResampleTable BuildResampleTable(ResampleKernel kernel) {
  MV_ASSERT(kernel != ResampleKernel::Linear);
  return BuildTable(kernel, TapsOf(kernel));
}

void BuildLanczos2Tables() { GetResampleTable(ResampleKernel::Lanczos2); }

void BuildLanczos3Tables() { GetResampleTable(ResampleKernel::Lanczos3); }

void BuildResampleKernelTables() {
  for (auto kernel : {ResampleKernel::Lanczos2, ResampleKernel::Lanczos3, ResampleKernel::Mitchell}) {
    GetResampleTable(kernel);
  }
}

double ResampleKernelWeight(ResampleKernel kernel, double distance) {
  // The kernels are even, and Lanczos and Mitchell expect a distance that is not negative.
  const double d = std::abs(distance);
  switch (kernel) {
    case ResampleKernel::Lanczos2: return Lanczos(d, 2);
    case ResampleKernel::Lanczos3: return Lanczos(d, 3);
    case ResampleKernel::Mitchell: return Mitchell(d);
    default: return d < 1 ? 1 - d : 0;
  }
}

// In the order of the resampling choice index.
constexpr const char* ResamplingMethodNames[] = {"No resampling", "Linear x 4",    "Lanczos2 x 4",
                                                 "Lanczos3 x 4",  "Mitchell2 x 4", "Linear x 8",
                                                 "Lanczos2 x 8",  "Lanczos3 x 8",  "Mitchell2 x 8"};
// Four kernels at two factors, plus the entry for no resampling.
static_assert(std::size(ResamplingMethodNames) == 2 * kKernelCount + 1);

std::vector<std::string> GetResamplingNames() {
  return {std::begin(ResamplingMethodNames), std::end(ResamplingMethodNames)};
}

ResamplingMethod ResamplingMethodAt(int index) {
  if (index < 1 || index > 2 * kKernelCount) return {};
  // Depends on the enum's numbering. Index 7 gives factor 8 and kernel 6 % 4 = 2, Lanczos3,
  // matching its name in the list.
  return {index <= kKernelCount ? 4 : 8, ResampleKernel((index - 1) % kKernelCount)};
}

int ResamplingIndexOf(ResamplingMethod method) {
  // Searches downwards, so a method without a match ends at 0.
  int index = 2 * kKernelCount;
  while (index > 0 && ResamplingMethodAt(index) != method) --index;
  return index;
}
