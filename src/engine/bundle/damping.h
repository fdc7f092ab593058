// The damping of the adjuster's steps, held on the model and reset by every call. A call starts by scaling full
// Gauss-Newton steps by 0.3, shrinks the scale on failures and grows it back after runs of six successes. Once the
// scale would drop below 0.125, or the factorisation fails, or a step is too large, it switches for the rest of the
// call to Levenberg-Marquardt damping of the diagonals: 1e-6 at first, tenfold per failure up to 100, and a sixth of a
// decade weaker per success.
#pragma once

struct CrankModel;

/// The state at the start of a call; the trouble mode "Always slow" solves every step by the SVD.
void ResetDamping(CrankModel& model);
/// Starts the Levenberg-Marquardt damping when it is due. Returns `lmLambda`: the diagonals are multiplied by 1 plus
/// it, and 0 leaves them alone.
double DampingForIteration(CrankModel& model);
/// After an iteration that could not take its step. False when the damping is already at its strongest.
bool StrengthenDamping(CrankModel& model);
/// After a step that raised the error by the fraction `rel` of the last accepted error. False when the damping is
/// already at its strongest, which ends the call.
bool DampRejectedStep(CrankModel& model, double rel);
/// After a step that lowered the error, or kept it, by the fraction -`rel`.
void DampAcceptedStep(CrankModel& model, double rel);
