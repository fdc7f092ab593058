/*
 * Searches for a minimum by keeping three of the points met so far, x (the best), w and v, with
 * their values, beside a bracket lo..hi that closes in on x. Each pass steps from x, along a
 * parabola through the three points where its tests allow and by golden section otherwise, and
 * evaluates f once. It ends when the bracket is tight about x or the passes run out.
 */
#include "engine/planar/brent_minimize.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The golden ratio's complement, and the floor under the tolerance: single-precision epsilon × 1e-3.
constexpr float kGolden = 0.381966f;
constexpr int kMaxIterations = 100;
constexpr double kRelativeTolerance = 1e-6;
constexpr double kFloor = 1.1920929521291868e-10;

float WithSignOf(float magnitude, float sign) { return sign >= 0 ? std::fabs(magnitude) : -std::fabs(magnitude); }

}  // namespace

float BrentMinimize(const std::function<float(float)>& f, float a, float b) {
  if (!f) throw std::bad_function_call();
  const float g = a + kGolden * (b - a);
  float lo = std::min(a, g), hi = std::max(a, g);
  // The start lies outside the bracket. With a = 0 and b = 1 the bracket is 0..0.382 and x is 1;
  // the first step goes to 0.618, and if f is no higher there, hi becomes 1.
  float x = b, w = b, v = b;
  float fx = f(b), fw = fx, fv = fx;
  float d = 0, e = 0;
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    const float xm = (lo + hi) / 2;
    const float tol1 = static_cast<float>(std::fabs(double(x)) * kRelativeTolerance + kFloor);
    const float tol2 = 2 * tol1;
    if (std::fabs(double(x) - double(xm)) <= double(tol2) - (double(hi) - double(lo)) / 2) return x;
    bool golden = true;
    // On the first pass e is 0, so no parabola is fitted through three equal points.
    if (std::fabs(e) > tol1) {
      const float r = (x - w) * (fx - fv);
      float q = (x - v) * (fx - fw);
      float p = (x - v) * q - (x - w) * r;
      q = 2 * (q - r);
      if (q > 0) p = -p;
      q = std::fabs(q);
      const float etemp = e;
      e = d;
      // The parabola is taken only when every test holds, so a NaN from f (every comparison false) keeps the
      // golden step.
      if (std::fabs(p) < std::fabs(q * etemp / 2) && p > q * (lo - x) && p < q * (hi - x)) {
        d = p / q;
        const float u = x + d;
        if (u - lo < tol2 || hi - u < tol2) d = WithSignOf(tol1, xm - x);
        golden = false;
      }
    }
    if (golden) {
      e = x >= xm ? lo - x : hi - x;
      d = kGolden * e;
    }
    // A step shorter than the tolerance is stretched to it, since a point closer to x would tell
    // nothing new.
    const float u = std::fabs(d) >= tol1 ? x + d : x + WithSignOf(tol1, d);
    const float fu = f(u);
    if (fu <= fx) {
      if (u >= x)
        lo = x;
      else
        hi = x;
      v = w, w = x, x = u;
      fv = fw, fw = fx, fx = fu;
    } else {
      if (u < x)
        lo = u;
      else
        hi = u;
      if (fu <= fw || w == x) {
        v = w, fv = fw, w = u, fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u, fv = fu;
      }
    }
  }
  std::fputs("Too many iterations in brent", stdout);
  return x;
}
