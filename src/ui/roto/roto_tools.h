// The roto panel's state that its mouse tools in the camera view read.
#pragma once

/// The latched creation button of the roto panel.
enum class RotoCreateKind { None, Clicks };

/// The armed kind; a spline once made by clicks releases it.
RotoCreateKind& RotoArmedCreate();
/// The corner flag of points added while a spline is made by clicks.
bool& RotoNewPointCorner();

/// A spline made by clicks needs its centre, its handle and this many more points, or it leaves no trace.
inline constexpr int kFewestSplinePoints = 5;
