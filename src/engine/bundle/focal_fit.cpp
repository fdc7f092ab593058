#include "engine/bundle/focal_fit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/math/mat_view.h"
#include "engine/bundle/bundle_system.h"

double BundleSystem::FactoredInverseDiagonal(int column) const {
  // With A = L L', (A^-1)cc is the squared length of z = L^-1 e_c, and z is zero above c: only the rows from c on are
  // substituted. Tiled, L is in matD in the system's order, and the columns from colL on lie in its last tile, which
  // is in use throughout; whole, L is the factor of the pivoted copy.
  const bool tiled = blockSize > 0;
  const TiledMatrix& factor = tiled ? matD : pivoted.matrix;
  int start = column;
  if (!tiled) start = static_cast<int>(std::ranges::find(pivoted.permutation, column) - pivoted.permutation.begin());
  const int n = factor.Order();
  if (start < 0 || start >= n || (tiled && column < colL)) return NAN;
  std::vector<double> z(n - start);
  double sum = 0;
  for (int i = start; i < n; ++i) {
    const double* row = factor[i] + start;
    const double value = ((i == start ? 1 : 0) - DotProduct(row, z.data(), i - start)) / factor[i][i];
    z[i - start] = value;
    sum += value * value;
  }
  return sum;
}

namespace {

bool SolvesOneFocal(const CrankLens& lens) { return lens.isActive && lens.fovCol >= 0 && !lens.vr360; }

}  // namespace

void StartFocalSteps(CrankModel& model) {
  for (const auto& lens : model.lens) {
    if (SolvesOneFocal(*lens)) lens->focalLastStep = 0;
  }
}

void NoteFocalsBefore(CrankModel& model) {
  for (const auto& lens : model.lens) lens->focalBefore = lens->focal;
}

void NoteFocalSteps(CrankModel& model) {
  for (const auto& lens : model.lens) {
    if (SolvesOneFocal(*lens) && lens->focal > 0 && lens->focalBefore > 0)
      lens->focalLastStep = std::log(lens->focal / lens->focalBefore);
  }
}

void MeasureFocalFits(CrankModel& model, bool settled) {
  const BundleSystem* system = model.system.get();
  for (const auto& lens : model.lens) {
    if (!SolvesOneFocal(*lens)) continue;
    lens->focalRise = -1;
    if (!settled) lens->focalLastStep = 0;
    if (!settled || !system || !system->factorDamping) continue;
    double squares = 0;
    for (const CrankObject* object : lens->objects) {
      if (object->object >= 0 && object->object < std::ssize(system->rowSquares))
        squares += system->rowSquares[object->object];
    }
    const double variance = system->FactoredInverseDiagonal(lens->lFirst + lens->fovCol);
    if (!(variance > 0) || !std::isfinite(variance) || !(squares > 0)) continue;
    const double change = std::numbers::ln2 * lens->focal;
    lens->focalRise = std::sqrt(1 + change * change / variance / squares) - 1;
  }
}
