// Whether a solve's tracks fix its focal length, judged from the equations of its last adjustment.
//
// Along the focal length f, with every pose and point fitted again, the error's sum of squares E rises to second order
// as E0 + S * df^2, where S = 1 / (A^-1)ff is the focal's information once every other unknown is reduced out of the
// normal equations A. In the logarithm of f, which a lens's length is best measured in, a lens k times as long raises
// E by S * (f ln k)^2. A forward drive through a narrow view, over flat ground or along a straight road can leave S so
// small that a lens twice or half as long fits the tracks nearly as well: the focal length the solve ends with then
// depends on the path the solve took, and changes with every change to the tracks. Damping the steps adds to S, and
// along such a freedom by far more than the tracks do, so the solve's last equations are read undamped
// (MeasureFocalFitsUndamped, adjuster.h).
#pragma once

struct CrankModel;

/// Around the steps of an adjustment: before its first, before each step is applied, and after each is accepted.
void StartFocalSteps(CrankModel& model);
void NoteFocalsBefore(CrankModel& model);
void NoteFocalSteps(CrankModel& model);
/// After an adjustment, sets `focalRise` of each lens whose field of view it solved as one value, and keeps its
/// `focalLastStep`, when the adjustment `settled` (stopped by its own rule, not at a limit); otherwise nothing is
/// known of it. The rise is read from the factor of its last equations: what share the RMS error of the lens's
/// observations would rise by with the focal length doubled or halved and everything else fitted again, to second
/// order; -1 when the adjustment left no factor. A factor of damped equations can only overstate the rise, so a small
/// rise stays a sound finding.
void MeasureFocalFits(CrankModel& model, bool settled);
