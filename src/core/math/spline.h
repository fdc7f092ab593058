// Interpolating cubic splines. A spline is three arrays of the caller's: strictly increasing knots x, values y and
// second derivatives y2. The functions keep no state, and evaluation allocates nothing.
#pragma once

#include "core/math/vector.h"

/// Fills y2 for natural ends.
void SplineSecondDerivatives(const double* x, const double* y, int n, double* y2);
void SplineSecondDerivatives(const double* x, const MvPoint* y, int n, MvPoint* y2);
void SplineSecondDerivatives(const double* x, const Vector* y, int n, Vector* y2);

/// Held flat outside the knots; zero without any.
double CubicSplineEval(const double* x, const double* y, const double* y2, int n, double q);
MvPoint CubicSplineEval2(const double* x, const MvPoint* y, const MvPoint* y2, int n, double q);
Vector CubicSplineEval3(const double* x, const Vector* y, const Vector* y2, int n, double q);

enum class SplinePlace { NoKnots = -1, OneKnot = 0, Inside = 1, AtOrBeforeFirst = 2, AtOrAfterLast = 3 };

/// Continues along the end slopes outside the knots. Either output may be null; without knots neither is written.
SplinePlace CubicSplineEvalSlope(const double* x, const double* y, const double* y2, int n, double* value,
                                 double* slope, double q);

/// Closed curves: x has n + 1 entries, from 0 to the period x[n], where the curve is back at y[0].
void SplineSecondDerivativesPeriodic(const double* x, const double* y, int n, double* y2);
double CubicSplineEvalPeriodic(const double* x, const double* y, const double* y2, int n, double q);
