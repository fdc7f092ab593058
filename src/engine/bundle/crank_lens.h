// The solver's record of one camera's shot and lens. See crank_model.h for the conventions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/bundle/lens_partials.h"
#include "engine/bundle/solve_channel.h"
#include "scene/items/lens_types.h"
#include "scene/items/stereo_values.h"

struct CrankModel;
struct CrankObject;

/// Frames first..end-1, over which a stereo value is held to one unknown.
struct FlagSegment {
  int first = 0, end = 0;
  int count = 0;  ///< its frames that both eyes have established
  int column = -1;
  double value = 0, saved = 0;
};

/// The runs of frames whose flags have `bit`.
std::vector<FlagSegment> BuildFlagSegments(const std::vector<uint16_t>& flags, int bit);

/// The stereo geometry asked of a pair of cameras; only the left eye's is used.
struct StereoRig {
  /// Angles are radians. An axis' lock bit in `flags` is 1 << axis.
  enum Axis { kDistance, kDirection, kElevation, kVergence, kTilt, kRoll, kAxes };
  enum class Mode { AsIs, Known, Fixed, Varying };
  static constexpr int kHoldDistance = 64, kHoldVergence = 128;
  using Values = StereoValues;

  int dominance = 0;  ///< 0 left, 1 right, 2 centre-left, 3 centre-right
  bool RightIsDominant() const { return dominance & 1; }

  std::array<Mode, kAxes> mode{};
  std::array<std::vector<double>, kAxes> value;   ///< per frame, for Known and Varying
  std::array<std::vector<double>, kAxes> weight;  ///< per frame, linear; absent means 1
  std::vector<uint16_t> flags;                    ///< per frame; may be absent
  std::vector<FlagSegment> distanceHolds, vergenceHolds;
  double identiWeight = 0;  ///< ties the two fields of view together; linear, 0 for off
  double iodScale = 1;      ///< the typical inter-ocular distance, the unit of its errors; never 0
  bool solved = false;      ///< some axis is constrained, or identiWeight is set

  Values averages{}, savedAverages{};  ///< the unknowns of the Fixed axes
  std::array<int, kAxes> column{-1, -1, -1, -1, -1, -1};
};

double& ClassicValue(LensParams& lens, int param);

struct CrankLens {
  /// The stored lens modes.
  enum class FovMode { Known, Fixed, Zoom, Estimate };

  /// 1 / tan(horizontal fov / 2) at a frame index.
  double FocalAt(int i) const { return focal * focalAt[i]; }
  LensParams ParamsAt(int i) const;
  /// The other eye's lens, or null.
  CrankLens* Partner() const;
  /// Sets lensValid, keeps its count, and records the frame with every channel.
  void MarkValid(int i);
  /// The lens-row column of a ClassicParam, or -1.
  int ClassicColumn(int param) const;
  /// The per-frame lens unknowns of a frame: one for each channel solved frame by frame.
  int perFrameDist() const { return static_cast<int>(frameChannels.size()); }
  /// `channels`, then the two special ones that exist.
  std::vector<SolveChannel*> AllChannels();
  /// Call once the channels are made: points the driven ones at the driver and fills frameChannels.
  void ConnectChannels();

  CrankModel* model = nullptr;
  int camera = -1, shot = -1;  ///< scene indices
  CrankObject* cameraRec = nullptr;
  std::vector<CrankObject*> objects;  ///< the camera and the moving objects it hosts

  std::vector<int> frames;  ///< the shot frame of each frame index
  int frameCount = 0, frameStep = 1;
  int imageWidth = 1;  ///< pixels
  double aspect = 1, squeeze = 1;
  bool vr360 = false, survey = false;

  FovMode fovMode = FovMode::Known;
  double focal = 1;             ///< solved for Fixed and Estimate
  std::vector<double> focalAt;  ///< per frame; solved for Zoom
  double startFocal = 1;
  /// For a field of view solved as one value, what the last adjustment that solved it says of it when it settled
  /// (engine/bundle/focal_fit.h): by its equations, the share by which the RMS error would rise with the focal length
  /// doubled or halved, -1 when not known; and how far its last accepted step moved the focal length, as the
  /// logarithm of the ratio.
  double focalRise = -1, focalLastStep = 0;
  double focalBefore = 1;  ///< before the step being taken
  std::vector<uint8_t> lensValid;
  int lensValidCount = 0;
  /// Optional, per frame: a locked focal value (0 for none) and its weight (0 for a hard lock).
  std::vector<double> fovLock, fovLockWeight;
  double balance = 0;  ///< scales fovLockWeight

  int lensType = kLensClassic;
  LensParams classic;                                ///< type 1
  std::array<bool, kClassicParamCount> calculate{};  ///< type 1
  std::vector<SolveChannel> channels;                ///< other types: one for each parameter
  std::unique_ptr<SolveChannel> anaDistChannel;      ///< added to the depth that the vertical coordinate sees
  std::unique_ptr<SolveChannel> drivenChannel;
  std::vector<SolveChannel*> frameChannels;  ///< those solved frame by frame

  /// The readout time over the frame time. Unless it is calculated, the observations are already corrected for it.
  double rollingShutter = 0;
  bool calcRollingShutter = false;

  StereoRig rig;

  // The last accepted state.
  double savedFocal = 1, savedRollingShutter = 0;
  std::vector<double> savedFocalAt;
  LensParams savedClassic;

  // The adjuster's layout; -1 where there is no unknown. The single columns count from lFirst.
  bool isActive = false, zoomPerFrame = false;
  int stereoLinks = 0;
  /// A left eye's lens whose field of view is tied to its partner's (the rig's identiWeight) on frames both can be
  /// compared on; set by the activity pass.
  bool identiTie = false;
  int lFirst = -1, lCount = 0, fovCol = -1, shutterCol = -1;
  /// Classic values: quadratic, cubic, quartic, the centre's u then v (two columns), eccentricity, squash slope and the
  /// squash reference field of view.
  int d2Col = -1, d3Col = -1, d4Col = -1, uvctrCol = -1, eccCol = -1, squashSlopeCol = -1, squashFovCol = -1;
  /// Per frame: the blocks of the zoom and of the per-frame channel values, and their places in them.
  std::vector<int> zoomBlk, zoomCol, distBlk, distCol;
  /// During a partials pass, of a Classic lens that is not 360.
  std::unique_ptr<PartiaLens> lensPartials;
};
