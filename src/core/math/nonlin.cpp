/*
 * Minimises the RMS of the residuals by repeated linearisation. Each round of Solve evaluates the
 * current point, keeps its residuals in resid0, differentiates around it, solves for a step and
 * has TakeStep look for a length that lowers the RMS. During the loop u holds the state and SetX
 * derives x from it. Init must come first, since it sizes the matrices and fills centre and
 * halfRange.
 */
#include "core/math/nonlin.h"

#include <algorithm>
#include <cmath>

void NonLin::Init(int variables, int residuals) {
  nvar = variables;
  nres = residuals;
  for (Matrix* v : {&x, &u, &step, &uSaved, &halfRange, &centre}) v->Resize(nvar, 1);
  resid.Resize(nres, 1);
  residPlus.Resize(nres, 1);
  // With fewer residuals than variables, zero rows make the step the shortest one that fits.
  resid0.Resize(std::max(nres, nvar), 1);
  jac.Resize(std::max(nres, nvar), nvar);
  for (int i = 0; i < nvar; ++i) {
    const double lower = LowerLimit(i), upper = UpperLimit(i);
    centre[i] = (lower + upper) * 0.5;
    halfRange[i] = (upper - lower) * 0.5;
  }
}

void NonLin::SetX() {
  for (int i = 0; i < nvar; ++i) x[i] = centre[i] + halfRange[i] * u[i];
}

double NonLin::RmsHere() {
  SetX();
  Residuals();
  return std::sqrt(DotProduct(resid.Data(), resid.Data(), nres) / nres);
}

void NonLin::Differentiate() {
  const double h = DiffStep();
  for (int j = 0; j < nvar; ++j) {
    const int mode = DiffMode(j);
    const double held = x[j];
    if (mode != kForward && mode != kCentral) {
      jac.View().Columns(j, 1).Fill(0);
      continue;
    }
    // h is in normalised units, so dividing by h alone gives the slope per normalised unit. With
    // limits 0 and 10, halfRange is 5 and an h of 4e-5 moves x by 2e-4.
    x[j] = held + h * halfRange[j];
    Residuals();
    if (mode == kForward) {
      for (int k = 0; k < nres; ++k) jac(k, j) = (resid[k] - resid0[k]) / h;
    } else {
      for (int k = 0; k < nres; ++k) residPlus[k] = resid[k];
      x[j] = held - h * halfRange[j];
      Residuals();
      for (int k = 0; k < nres; ++k) jac(k, j) = (residPlus[k] - resid[k]) / (2 * h);
    }
    x[j] = held;
  }
}

// Tries the full step, then shorter ones. False, with u unchanged, when none improves on `rms`.
bool NonLin::TakeStep(int tries) {
  constexpr double kShortening = 0.81;
  uSaved = u;
  const auto moveBy = [&](double factor) {
    for (int i = 0; i < nvar; ++i) u[i] = uSaved[i] + factor * step[i];
  };
  moveBy(1);
  for (int i = 0; i < nvar; ++i) u[i] = std::clamp(u[i], -1.0, 1.0);
  double full = RmsHere();
  if (full < rms) return true;
  // A NaN would make every later comparison with best false; as infinity it loses to any finite
  // value.
  if (std::isnan(full)) full = HUGE_VAL;

  double best = full, bestFactor = 1, factor = 1;
  for (int k = 0; k < tries; ++k) {
    moveBy(factor *= kShortening);
    const double value = RmsHere();
    if (value < best) {
      best = value;
      bestFactor = factor;
    } else if (best < full && value > best) {
      // The RMS is rising again: after 5 for the full step, then 4, 2 and 2.5, the search keeps 2,
      // at factor 0.6561.
      break;
    }
  }
  moveBy(best < rms ? bestFactor : 0);
  return best < rms;
}

bool NonLin::Solve() {
  for (int i = 0; i < nvar; ++i) u[i] = (x[i] - centre[i]) / halfRange[i];
  const int maxIterations = MaxIterations(), tries = LineSearchTries();
  const double threshold = SvdThreshold();
  rms = 0;
  for (iteration = 1; iteration <= maxIterations; ++iteration) {
    rms = RmsHere();
    std::copy_n(resid.Data(), nres, resid0.Data());
    Differentiate();
    if (jac.SvdSolve(step, resid0, &singular, threshold) < 0) break;
    double largest = 0;
    for (int i = 0; i < nvar; ++i) largest = std::max(largest, std::abs(step[i]));
    // std::max passes over a NaN here, so the dot product is what catches a step that is not
    // finite.
    if (largest < MinStep() || !std::isfinite(DotProduct(step.Data(), step.Data(), nvar))) break;
    // One factor for all components keeps the direction: a largest of 0.2 with a limit of 0.08
    // gives -0.4.
    const double scale = -std::min(1.0, MaxStep() / largest);
    for (int i = 0; i < nvar; ++i) step[i] *= scale;
    if (!TakeStep(tries)) break;
  }
  SetX();
  return true;
}
