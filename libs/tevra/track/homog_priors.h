// Priors on a region's motion during pixel matching: observations that hold the motion state of a level near a
// known homography. Two kinds exist. The size prior (a region's `priorSigma`) keeps every corner of the region within
// about sigma times the template's size of where the level started; it is written in the level's own frame (the
// reference and target crops' coordinates divided by the camera's zh). The information prior (a region's
// `priorInformation`, the information of the motion parameters from an earlier track) is written in the cameras'
// normalised coordinates, where its start motion was given.
//
// A prior names the motion kind's parameters of a homography P in its frame, in the order of the kind's state:
//   affine           (g00, g01, g02, g10, g11, g12) of G = P / p22
//   projective       the nine entries of P scaled to unit Frobenius norm
//   translation      (g02, g12)
//   similarity       ((g00 + g11) / 2, g02, (g10 - g01) / 2, g12)
//   scale, translate ((g00 + g11) / 2, g02, g12)
// The rotation kind has no prior (code 12). P is linked to the region's state by P(x) = L A(x) R, A(x) the state's
// homography in the region's centred coordinates (constraint_points.h).
#pragma once

#include "kyrrel/linalg/fixed_matrix.h"
#include "tevra/sumo/sumo.h"

struct HomogRegionLevel;

/// The prior parameters of P for a motion kind (at most nine values); false (code 12 under "bHomogObs") for the
/// rotation kind or an unknown one. The affine kinds read G = P / p22.
bool homogPriorParameters(int motion, const Kyr_Matrix33& P, double* parameters);

/// The information of the size prior for P at a level: `sigma` the region's prior share, `z` the level camera's zh,
/// `width` and `height` the template's size at the level. The affine kinds have diagonal weights a = (0.5/sigma)^2
/// on the linear entries and (z/width/sigma)^2, (z/height/sigma)^2 on the shifts. The projective kind weighs the
/// ratios g_i = p_i/p22 of the unit-norm state x: its cost x'Wx equals (sum g_i^2) sum_{i<8} w_i (x_i - g_i x_8)^2,
/// with w6 = w7 the perspective entries' weight (0.25 m / sigma / z)^2, m the template's smaller mapped side.
/// `W` is left empty when the template's size is 0 x 0 (no prior). Errors under "bAddHomogObs": code 18 when only
/// one side is 0 or the projective P has p22 = 0, code 12 for the rotation kind.
Kyr_Bool bHomogPriorInformation(int motion, const Kyr_Matrix33& P, double sigma, double z, int width, int height,
                                SumoMatrix& W);

/// Adds one prior observation on the region's motion state: its value the prior parameters of L A(x) R, its vector
/// those of `start` (nine zeros for the projective kind, whose cost is then x'Wx), its information W. Code 12 for
/// the rotation kind, code 1 when the observation cannot be made, both under "bHomogObs".
Kyr_Bool bHomogObs(Sumo& sumo, const HomogRegionLevel& fit, const Kyr_Matrix33& L, const Kyr_Matrix33& R,
                   const Kyr_Matrix33& start, const SumoMatrix& W);

/// The information of a motion state's parameters x (n x n row-major) as information over the prior parameters of
/// P(x) = L A(x) R (homogPriorParameters) about the state's present x, so that it can be given back as a prior over
/// the same parameters. False for the rotation kind, which has no prior parameters, or a map that cannot be undone.
bool bHomogInformationToPrior(int motion, const Kyr_Matrix33& L, const Kyr_Matrix33& R, const std::vector<double>& x,
                              const std::vector<double>& information, std::vector<double>& result);
