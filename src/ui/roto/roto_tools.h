// The roto panel's state that its mouse tools in the camera view read.
#pragma once

class MrvI;

/// Whether a roto panel holds the camera view's mouse: it does from its opening, and again each time it becomes the
/// current panel, until another panel takes it.
bool RotoOverlayInstalled(const MrvI& scene);

/// The latched creation button of the roto panel; the four latching buttons exclude each other.
enum class RotoCreateKind { None, Clicks, Circle, Box, ImportTracker };

/// The armed kind.
RotoCreateKind& RotoArmedCreate();
/// Whether Shift was held when the armed button was switched on: it then stays on after each use.
bool& RotoKeepMode();
/// The corner flag of points added while a spline is made by clicks.
bool& RotoNewPointCorner();
/// After one use of an armed button: it turns itself off unless it was switched on to stay or the "One spline at a
/// time" preference is off.
void ReleaseRotoButton(MrvI& scene);

/// A spline made by clicks and ended by a right click needs its centre, its handle and this many more points (the one
/// that follows the pointer among them), or it leaves no trace.
inline constexpr int kFewestSplinePoints = 5;

/// Keys a control point on the selected tracker's path over the current shot, after asking whether to follow its
/// relative motion (keeping the point where it is now) or its absolute position. False when nothing was done; in the
/// caller's transaction.
bool ImportTrackerToVertex(MrvI& scene, int spline, int vertex);
