// The solver's records of a camera or moving object and of its trackers. See crank_model.h for the conventions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/math/matrix3.h"
#include "engine/bundle/bundle_constraint.h"
#include "engine/bundle/crank_lens.h"

/// Normalised image coordinates. A weight of 0 means that the tracker is not seen.
struct CrankObservation {
  float x = 0, y = 0, weight = 0;

  MvPoint Point() const { return {x, y}; }
};

struct CrankTracker {
  /// Bits 1, 2 and 4 of a lock are X, Y and Z.
  static constexpr int kAllAxes = 7, kLockedAtZero = 8;

  bool SeenAt(int i) const { return obs[i].weight != 0; }
  /// Solved and seen. The span is tested first, since most trackers' observations of a frame are not in the cache.
  bool CountsAt(int i) const { return i >= firstFrame && i <= lastFrame && solved && SeenAt(i); }
  /// Sets validCount, firstFrame and lastFrame. Call it after adding observations: none outside the span counts.
  void CountObservations();
  /// The image motion per frame, taken toward the neighbour nearer to when its row was exposed.
  MvPoint VelocityAt(int i) const;
  /// Where the point of frame i was when the middle row was exposed.
  MvPoint ShutterCorrected(int i, double rollingShutter) const;
  /// Moves every observation to its ShutterCorrected place.
  void CorrectRollingShutter(double rollingShutter);

  CrankObject* owner = nullptr;
  int tracker = -1;  ///< scene index
  std::string name;
  std::vector<CrankObservation> obs;  ///< per frame
  int validCount = 0, firstFrame = -1, lastFrame = -1;

  /// In world coordinates for a camera's tracker, else in its object's. For a far tracker a direction of length
  /// worldSize.
  Vector pos, savedPos;
  bool solved = false, far = false;
  bool dropped = false;  ///< the adjuster took it out of the solution
  bool filler = false, blip = false, isSeed = false;
  int polar = 0;

  Vector lockPos;
  int axisLock = 0;      ///< axes drawn to lockPos, or to the link
  int linkAxisLock = 0;  ///< axes that the observations may not move
  CrankTracker* linkTracker = nullptr;
  int linkObject = -1;      ///< the link's object
  double linkDistance = 0;  ///< required of a link within one object
  int linkedBy = 0;         ///< by how many trackers of other objects

  /// Makes this a "Filler" copy of `other` that is seen only on frame indices first..last.
  void InitFiller(const CrankTracker& other, int first, int last);

  /// From ComputeSolveError: the RMS in half image widths (half turns for 360), and the sum of squared weights.
  double error = 0, errorWeight = 0;
  int pCol = -1;  ///< the first of its three columns
};

/// By the middle of the frame span, then by its start: neighbours in this order share frames.
bool CompareTrackers(const CrankTracker& a, const CrankTracker& b);

/// Frames f0..f1-1 share one position, pos, whose unknowns start at hCol.
struct HoldSegment {
  int f0 = 0, f1 = 0;
  int act = 0;  ///< its established frames
  int hCol = -1;
  Vector pos, saved;
};

/// Temporary constraints that pin whatever the user's constraints leave free (see gauge.h). Trackers are indices into
/// the object's list, -1 for none.
struct GaugeConstraints {
  static constexpr int kFirstValidFrame = -2;
  using Pair = std::array<int, 2>;

  int pinFlags = 0;   ///< the freedoms covered
  int pinFrame = -1;  ///< a frame whose pose is pinned
  Pair dirPair{-1, -1}, planePair{-1, -1}, distPair{-1, -1}, projPair{-1, -1};
  int holdA = -1, holdB = -1;
  int distFrameA = -1, distFrameB = -1;  ///< frames kept frameDistance apart
  Vector dirAxis1, dirAxis2, planeNormal, projAxis, holdAPos, holdBPos;
  double planeOffset = 0, frameDistance = 0;
};

struct CrankObject {
  /// What rot and pos mean for a tracker at X, with rotations acting on column vectors:
  enum class Kind {
    /// camera space is rot * (X - pos), or rot * X for a far tracker: rot is the rotation of cameraFromWorld, and
    /// pos the camera's centre in the world
    Camera,
    /// camera space is rot * X + pos: (rot, pos) is cameraFromObject
    InCamera,
    /// world space is rot * X + pos: (rot, pos) is worldFromObject; for moving objects that keep angles
    InWorld,
  };
  /// The stored solver modes.
  enum class Mode {
    Automatic,
    Refine,
    Tripod,
    RefineTripod,
    FromSeeds,
    FromPath,
    Indirect,
    Disabled,
    Stereo,
    Individual,
    GeoH
  };
  /// The stored choices of what to do with a tracker that looks far.
  enum class FarMode { Convert, Never, MakeZwt, Disable };
  enum class Eye { None, Left, Right };
  /// Bit 1 << k of a frame's locks, and pathWeight[k]: k = 0 to 2 for x, y, z and 3 to 5 for tilt, pan, roll.
  static constexpr int kPositionLocks = 7, kAngleLocks = 56, kRollLock = 32;
  static constexpr int kLinkTargetUnknown = -999;

  bool IsCamera() const { return kind == Kind::Camera; }
  /// False in the modes that leave an object out of every solve.
  bool TakesPart() const { return mode != Mode::Disabled && mode != Mode::Individual && mode != Mode::GeoH; }
  CrankObject& Camera() const { return *lens->cameraRec; }
  CrankObject* Partner() const;
  bool ValidAt(int i) const { return i >= 0 && i < nframe && camValid[i]; }
  bool HeldAt(int i) const { return !holdIndex.empty() && holdIndex[i] >= 0; }
  bool ExcludedAt(int i) const { return !excluded.empty() && excluded[i]; }
  /// The lock bits of the unknowns that may not move at a frame.
  int HardLocksAt(int i) const;
  /// Whether pose column k (three turns, then x, y, z) is locked at frame i: bits 0-2 lock the position, bits 3-5 the
  /// turns.
  bool LocksPoseColumn(int i, int k) const { return HardLocksAt(i) & (k >= 3 ? 1 << (k - 3) : 8 << k); }
  /// Sets camValid and keeps its count.
  void SetValid(int i, bool valid = true);

  /// With no observations yet.
  CrankTracker& AddTracker();
  /// A copy of `other` that is seen only on frame indices first..last.
  CrankTracker& AddFiller(const CrankTracker& other, int first, int last);
  void SortTrackers();
  /// Makes `holds` from per-frame flags, and fades the near trackers out inside them.
  void BuildHolds(const std::vector<uint8_t>& holdFlags);
  /// Makes the object keep angles, from its present poses; a moving object becomes InWorld.
  void PreparePathArrays();

  /// The pose as the scene has it, as a Transform (row vectors, see core/math/transform.h): from the object's
  /// coordinates to the world's, which for a camera is worldFromCamera. InCamera goes through its camera's pose.
  Transform GetPose(int i) const;
  void SetPose(int i, const Transform& worldFromObject);
  /// These keep rot and angles in step.
  void SetRotation(int i, const Matrix3& rotation);
  void SetAngles(int i, const Vector& tiltPanRoll);
  /// Adds a step of the frame's three rotation unknowns: its angles when kept, else small turns about X, Y and Z.
  void Turn(int i, const Vector& step);
  /// Row k is the axis about which rotation unknown k turns rot * v.
  Matrix3 TurnAxes(int i) const;
  /// Puts the locked components of a valid frame (-1: of all) on the lock path.
  void ApplyPathLocks(int i = -1);
  /// Estimators find every pose as if the object were a camera among fixed trackers. These convert a frame (-1: all
  /// valid ones) from that form to the stored one, and back.
  void UpdateWorldRotations(int i = -1);
  void UpdateRelativeRotations(int i = -1);

  CrankModel* model = nullptr;
  CrankLens* lens = nullptr;
  int cameraOrdinal = -1;            ///< the index of `lens` in the model
  int object = -1, lockSource = -1;  ///< scene indices; `object` is also its index in the model
  std::string name;
  Kind kind = Kind::Camera;
  Eye stereo = Eye::None;
  int partner = -1;

  Mode mode = Mode::Automatic, configuredMode = Mode::Automatic;
  bool ignored = false, configuredIgnored = false;
  bool tripod = false;            ///< has no position unknowns
  bool placedAfterwards = false;  ///< the run gives it a coordinate system of its own once solved (auto-place)
  bool rollLock = false;          ///< roll never moves; needs angles
  bool gaugeByFrame = false;      ///< a wholly free solution is pinned at its first frame, not by three trackers
  FarMode noFarConvert = FarMode::Convert;
  int transition = 0;    ///< frames over which weights ramp
  double worldSize = 1;  ///< the unit of position unknowns
  double weight = 1;
  double balance = 1;  ///< the weight of its locks and gauge against its observations

  int nframe = 0;  ///< its lens's frameCount
  /// Per frame, in the frames that Kind gives them.
  std::vector<Matrix3> rot, savedRot;
  std::vector<Vector> pos, savedPos;
  std::vector<Vector> angles, savedAngles;  ///< optional: tilt, pan, roll
  bool keepAngles = false;                  ///< angles are held per frame and follow every pose
  std::vector<uint8_t> camValid;
  int camValidCount = 0;

  std::vector<std::unique_ptr<CrankTracker>> trackers;
  bool hasTrackers = false;
  int measurements = 0;

  // Optional, per frame. Locks count only while the model's `constrain` is set.
  std::vector<uint8_t> pathIsLocked, pathZap;  ///< all locks, and the hard ones among them
  std::array<std::vector<double>, 6> pathWeight;
  std::vector<Vector> pathLock, rotateLock;
  std::vector<uint8_t> distLock;              ///< the distance lock is hard
  std::vector<double> distValue, distWeight;  ///< from the origin, or of a moving object from its camera
  std::vector<uint8_t> excluded;              ///< the frame does not move the trackers
  std::vector<uint8_t> holdFlag;              ///< the frame is in a hold region
  std::vector<int> holdIndex;                 ///< into `holds`, or -1
  std::vector<HoldSegment> holds;

  std::vector<std::unique_ptr<BundleConstraint>> cnsTraces;
  GaugeConstraints gauge;

  // Kept by seeding and growth; the adjuster does not read them.
  Transform seedPose;  ///< a pose from the seed: the scene's of the first frame, or the estimators'
  int linkTarget = kLinkTargetUnknown, glitchMode = 0, coordState = 0, pendingGrowth = 0;
  bool refineStarted = false, rescaled = false;
  std::vector<uint8_t> noNewTrackerFrames;
  std::vector<int> addedFrames, addedTrackers;

  // Set by the adjuster.
  double error = 0;  ///< RMS, in horizontal pixels
  bool active = false;
  bool stereoActive = false;  ///< of a left eye: both eyes are active and share a frame
  int solvedTrackers = 0;
  double obsWeight = 1;
  std::vector<int> oBlk, oCol;  ///< per frame: its block and the first of its unknowns there, or -1
  /// Per frame, when it has holds: the first column of the reduced system that holds its position, or -1 where the
  /// position is an unknown of the frame's block.
  std::vector<int> posCol;
  int PosColAt(int i) const { return posCol.empty() ? -1 : posCol[i]; }
};

/// The stereo side of an object in a shot's left eye, the value 1 of `SHOT_STEREO`; the right eye is 2.
inline constexpr CrankObject::Eye CRSTEREO_LEFT = CrankObject::Eye::Left;

/// Between a stored rotation and (tilt, pan, roll); they agree with the angles of the scene's paths.
Vector RotationToAngles(const Matrix3& rotation, bool objectConvention);
Matrix3 AnglesToRotation(const Vector& tiltPanRoll, bool objectConvention);
