// What a finished solve says about a camera that no lens and no move could give. A solve can end with a small error
// and still be wrong: a zoom solved as a fixed lens comes out as a telephoto that travels to imitate the zoom, forward
// motion solved in Tripod mode as a lens wider than any made, a pan solved as a free move as a camera that travels
// while nothing in the images shows it, and a path that drifts as frames whose error rises at one end. Each check
// reads only the solver's model, so it runs on any finished solve.
#pragma once

#include <string>
#include <vector>

struct CrankModel;
struct CrankObject;

struct SolveWarningLimits {
  double narrowestFov = 2;            ///< degrees, horizontal: narrower is a zoom solved as a fixed lens
  double narrowestTravellingFov = 5;  ///< narrower on a camera solved as travelling: travel along the view taken for a
                                      ///< long lens
  double widestFov = 150;             ///< wider is motion solved in Tripod mode
  int fewestTrackers = 6;             ///< on a frame of a camera that travels
  int fewestTripod = 4;               ///< on a frame of a tripod camera
  double endErrorRatio = 1.8;         ///< the error of the first or last tenth of the frames against the median frame's
  double endErrorMargin = 0.25;  ///< pixels: ends closer than this to the median frame's error are not warned about
  double climbRatio = 1.3;  ///< a warned end's run of frames reaches inward while their error stays above this much of
                            ///< the median frame's
  double turnOnlyMisfit = 1.25;  ///< a pure turn about one spot that shows what the solved camera sees within this of
                                 ///< the tracks' error (a turn that fits the tracks within 1.6 times the solve's error)
  double turnOnlyRatio = 1.6;    ///< or that fits the tracks within this of the solve's median residual
  double turnOnlyTravel = 0.05;  ///< and a path longer than this part of the trackers' median distance
  /// A lens twice or half as long as the solved one that the equations of the last adjustment foresee fitting the
  /// tracks with an RMS error less than this share higher is one the tracks can't tell from it, by the yardstick the
  /// full-auto solve holds a lens to already: it believes that a lens bends lines only when that lowers the error by
  /// a tenth.
  double focalRise = 0.10;
  /// A settled adjustment whose last step still moved the focal length by more than this share (a logarithm) was
  /// stopped by the flatness of the error along it, a step lowering it by less than a millionth, not by having found
  /// it: where the tracks fix the focal length, the steps shrink far below this before the error stops falling.
  double focalStillMoving = 1e-4;
};

/// The warnings about one solved camera, each a line for the solver output: the camera's name, ": *** Warning: " and
/// plain words that say what came out and what to try. Empty when nothing looks wrong. Frames are named as the shot's
/// frames plus `shownOffset`, as the interface numbers them. `trackedWide`: the camera was tracked with the wider
/// search of the Fast motion profile already, so a frame held by too few trackers is not told to choose it.
std::vector<std::string> CameraWarnings(const CrankObject& camera, int shownOffset = 0,
                                        const SolveWarningLimits& limits = {}, bool trackedWide = false);

struct ErrorCarrierLimits {
  double share = 0.5;          ///< the named trackers carry at least this part of the object's squared error
  int most = 5;                ///< and are no more than this many
  double ratio = 3;            ///< each with an error at least this many times the object's
  double withoutRatio = 0.75;  ///< and the object's error without them at most this part of what it is
};

/// A line for the solver output naming the few trackers that carry most of an object's error, with their errors and
/// the object's error without them, in horizontal pixels: one bad tracker raises the error of a whole solve, and the
/// figure alone doesn't say where to look. Empty when the error is spread over the trackers.
std::string ErrorCarriers(const CrankObject& object, const ErrorCarrierLimits& limits = {});
