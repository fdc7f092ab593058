// Adds trackers to a solved object from the blip trails that no tracker uses, each with its solved position.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/math/color.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/tools/solved_views.h"

struct HarvestSettings {
  /// Numbered as the buttons that choose them.
  enum Kind : int { kAnyKind = 2106, kSpots = 2107, kCorners = 2108 };

  HarvestSettings();

  int interestStart = 0, interestStop = 0;
  double lostness = 3;  ///< The farthest a point may lie, in sizes of the solved scene.
  int minLength = 10;
  double maxAverageError = 2, maxPeakError = 10;  ///< Hpix.
  int minAmplitude = 1000;
  int minOverlap = 10;  ///< Frames inside the range of interest.
  Kind kind = kAnyKind;
  bool useLasso = false;
  int wanted = 1000;
  bool setColor = false;
  PackedColor color;
  bool selectNew = true;
  bool makeRegular = false;  ///< Otherwise the new trackers are zero-weighted.
};

inline constexpr char kAddManyCaption[] = "Moravelle: Add more trackers";
inline constexpr char kAddManyTripodRefusal[] = "Tripod mode inappropriate for this operation, stopping.";
inline constexpr char kAddManyUnsolvedRefusal[] = "Current camera/object must already be solved, stopping.";
/// Why no trackers can be added to the object; null when they can.
const char* AddManyRefusal(const MrvI& scene, int object);

/// One use of the command. The scene must not change between the steps.
class HarvestJob {
 public:
  /// `lasso` is a polygon in the image of `frame`. Prepares the cameras, starts the settings as last used, over the
  /// playback range, and measures the scene.
  HarvestJob(MrvI& scene, int object, int frame, std::span<const MvPoint> lasso = {});

  /// How the camera saw the object on each frame of the shot.
  void PrepareCameras();
  /// The mean and the extent of the object's solved points, which with `lostness` say how far a new one may lie.
  void MeasureScene();
  /// Follows the free trails, triangulates them on the parallel server, and returns how many could be. Of the
  /// settings only `lostness` matters here.
  int FetchCandidates();
  /// Chooses among them, and returns how many meet the settings.
  int SelectCandidates();
  int ChosenCount() const { return int(chosen_.size()); }
  /// As the undo step "Add many more trackers". Remembers the settings.
  void CreateTrackers();

  HarvestSettings settings;

 private:
  friend class HarvesterTask;

  /// A free trail of the object's blips, as fetched before it is triangulated.
  struct BlipTrail {
    struct Point {
      double u, v;
      int frame;
    };
    std::vector<Point> points;
    int count = 0, firstBlip = 0;
    int amplitude = 0;  ///< The integer mean of the blips'.
    int kind = 0;       ///< The type of its last blip.
  };

  struct HarvestCandidate {
    TrailBlip start;
    int lastFrame = 0, length = 0, amplitude = 0;
    bool isCorner = false, inLasso = true;
    int lassoCell = 0;
    Vector position;
    double averageError = 0, peakError = 0;  // Half image widths.
  };

  std::optional<HarvestCandidate> Evaluate(const BlipTrail& trail) const;
  void PlaceInLasso(HarvestCandidate& candidate) const;
  void SpreadOverLasso();

  MrvI& scene_;
  int object_, frame_;
  std::vector<MvPoint> lasso_;
  std::optional<SolvedViews> views_;
  Vector centre_;         ///< Of the solved points.
  double sceneSize_ = 0;  ///< The diagonal of the box around them, or the world size without any.
  std::vector<HarvestCandidate> candidates_, chosen_;
};

/// The whole command with the settings last used; returns the number added, 0 where it is refused.
int AddManyTrackers(MrvI& scene, int object, int frame, std::span<const MvPoint> lasso = {});

/// The outline of the last lasso selection in a camera view, in image coordinates; empty before the first and after
/// the scene is replaced. The command keeps the new trackers inside it when asked to.
std::vector<MvPoint>& LastLasso(MrvI& scene);
