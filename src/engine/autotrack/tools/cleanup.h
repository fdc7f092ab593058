// Judges the trackers of a solved object against the solve, and removes or repairs the bad ones. Errors are in hpix.
#pragma once

#include <memory>
#include <string>
#include <vector>

class MrvI;
class SolvedViews;
struct CleanupTracker;

/// Bits of CleanupParams::fixes.
inline constexpr int kFixBadFrames = 0x1, kFixFarish = 0x2, kFixMakeFar = 0x4, kFixShort = 0x8, kFixHighError = 0x10,
                     kFixPercentage = 0x20, kFixSelectedOnly = 0x40, kFixUnsolved = 0x80, kFixByDisabling = 0x100,
                     kFixClearBlips = 0x200, kFixAutoOnly = 0x400;
/// Bits of CleanupParams::showing.
inline constexpr int kShowBadFrames = 0x1, kShowBadFrameTrackers = 0x2, kShowFarish = 0x4, kShowShort = 0x8,
                     kShowHighError = 0x10, kShowUnsolved = 0x20;

/// Starts with the factory values.
struct CleanupParams {
  double badFrameThreshold = 2;  ///< With kFixPercentage, the percentage of frames that should come out bad.
  double badFraction = 0.3;      ///< This share of bad frames makes a tracker high-error,
  double totalError = 2;         ///< and so does this solve error.
  int minFrames = 6;
  double minShift = 5;  ///< Less perspective shift makes a tracker far-ish.
  int fixes = -326, showing = 0;

  void LoadFromPrefs();
  void SaveToPrefs() const;
  void LoadFromScene(const MrvI& scene);
  void SaveToScene(MrvI& scene) const;
};

struct CleanupResults {
  struct BadFrame {
    int tracker, frame;
  };
  double threshold = 0;
  int validFrames = 0, behindCount = 0, unsolvedCount = 0;
  std::vector<BadFrame> badFrames;  ///< Grouped by tracker.
  std::vector<int> withBadFrames, farish, shortLived, highError, unsolvedOrBehind;

  /// Zero counts and empty lists; the threshold is kept.
  void Clear();
  /// Adds the other's counts and appends its lists.
  void Merge(const CleanupResults& other);
};

/// Changes go into the caller's transaction, and outdate the results.
class CleanupContext {
 public:
  /// Takes the scene's settings.
  explicit CleanupContext(MrvI& scene);
  CleanupContext(CleanupContext&&) noexcept;
  ~CleanupContext();

  /// Clears the results, then prepares the frames and gathers the trackers; with a solved path, finds the threshold
  /// and scans the trackers.
  void Analyse(int object);
  /// How the camera saw the object on each frame.
  void PrepareFrames();
  /// Lists the unsolved trackers among those analysed and keeps the solved ones for the scan.
  void GatherTrackers();
  /// The bad-frame threshold in hpix; in percentage mode from the histogram of the errors.
  void FindThreshold();
  /// Classifies the solved trackers and their frames, on the parallel server.
  void ScanTrackers();
  /// Classifies one solved tracker and its frames into `into`.
  void ScanTracker(const CleanupTracker& tracker, CleanupResults& into) const;
  /// One line for each fix that is turned on.
  std::string Report() const;
  void ApplyFixes();
  /// Clears the bad frames' positions, or disables the trackers on them.
  void FixBadFrames(bool disable);
  /// Ascending.
  std::vector<int> CollectDeletions() const;

  CleanupParams params;
  CleanupResults results;

 private:
  friend class CleanupHistTask;

  MrvI& scene_;
  int object_ = -1;
  std::unique_ptr<SolvedViews> views_;
  std::vector<CleanupTracker> solved_;
};

/// Analyses and fixes with the scene's settings, inside the caller's transaction. Returns the report.
std::string RunTrackerCleanup(MrvI& scene, int object);
