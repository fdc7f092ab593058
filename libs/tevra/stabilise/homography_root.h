// Fractional powers of a 3x3 matrix (through repeated square roots) and the split of a homography into translation,
// rotation, scale, shear and perspective.
#pragma once

#include <string_view>
#include <vector>

#include "kyrrel/linalg/fixed_matrix.h"

namespace Dlm {
class Logger;
}

/// X = the principal square root of A by Newton's iteration from the identity; code 20 after 1000 steps.
Kyr_Bool bMatrix33SquareRoot(const Kyr_Matrix33* A, Kyr_Matrix33* X);

/// A^(i / 2^levels) for every i, each computed on first use from the repeated square roots.
struct Matrix33GeneralRoot {
  unsigned levels = 0;
  std::vector<Kyr_Matrix33> roots;  ///< roots[j] = A^(2^j / N)
  std::vector<int> filled;
  std::vector<Kyr_Matrix33> powers;
};

Kyr_Bool bMatrix33GeneralRootInit(const Kyr_Matrix33* A, unsigned levels, Matrix33GeneralRoot* table);
/// R = A^x for x >= 0: x below 1 takes the nearest tabled fraction, x of 1 and more squares the power of x / 2.
Kyr_Bool bMatrix33GeneralRoot(Matrix33GeneralRoot* table, Kyr_Matrix33* R, double x);
void vMatrix33GeneralRootFree(Matrix33GeneralRoot* table);

struct HomographyDecomposition {
  double rotation = 0;
  double translation[2] = {0, 0};
  double scale = 1;
  double shear[2] = {0, 1};  ///< skew, aspect
  double perspective[2] = {0, 0};
};

/// H (scaled to h22 = 1) = [[A + t g^T, t], [g^T, 1]] with A = R(angle) scale R(rotation) [[1, skew], [0, aspect]]
/// R(angle)^T. False when h22 is 0 or A's first column is zero.
bool decomposeHomography(const Kyr_Matrix33& H, HomographyDecomposition& decomposition, double angle);
void composeHomography(const HomographyDecomposition& decomposition, Kyr_Matrix33& H, double angle);

/// Components of a decomposition, as bits of `blendHomographyDecompositions`.
enum HomographyComponent : unsigned {
  BLEND_TRANSLATION_X = 1,
  BLEND_TRANSLATION_Y = 2,
  BLEND_ROTATION = 4,  ///< along the shorter way round
  BLEND_SCALE = 8,     ///< geometrically
  BLEND_SKEW = 16,
  BLEND_ASPECT = 32,
  BLEND_PERSPECTIVE_X = 64,
  BLEND_PERSPECTIVE_Y = 128,
};
/// out = w to + (1 - w) from for each chosen component; the others of `out` stay. `out` may be `from` or `to`.
void blendHomographyDecompositions(HomographyDecomposition& out, const HomographyDecomposition& from,
                                   const HomographyDecomposition& to, unsigned components, double w);

/// Writes the decomposition of H (translation, scale, rotation and shear, for a reference angle of 0) to the
/// logger at Debug, when that level is enabled: "<frame>: <label> = " and one line a component.
void vLogHomographyDecomposition(Dlm::Logger& logger, std::string_view label, const Kyr_Matrix33& H, int frame);
