#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/formats/footage_info.h"

class MrvI;
class WFPreset;

/// The choices of the shot settings; what is left out stays as it is.
struct ShotSettings {
  std::optional<int> interlace;  ///< comes first: the rate and range below count fields in a field mode
  std::optional<double> rate;
  std::optional<int> start, end;
  std::optional<double> aspect;  ///< of the source images
  std::optional<double> backPlateWidth, squeeze;
  std::optional<double> rollingShutter;  ///< 0 turns it off
  std::optional<double> rangeAdjust;
  std::optional<int> processDepth, storeDepth;  ///< each an ImgDepth
  std::optional<int> stereo, vrmode;
  std::optional<bool> keepAlpha, matchFrameNumbers;
  std::optional<int> timeShift;  ///< only while the images change
};

/// The working record of a shot that is being opened or edited.
class ShotInfo : public ShotInfoData {
 public:
  ShotInfo(MrvI& scene, int shot, std::string fileName);

  /// Reads the first frame and fills the record. With `reset`, which needs a transaction, the shot takes its range,
  /// rate and aspect from the footage.
  bool ReadFromShot(bool reset);
  /// An undo step of its own, which converts the range and rate. False when the shot has that mode already.
  bool SetInterlace(int mode);
  /// In undo steps of its own.
  void Apply(const ShotSettings& settings);

  /// Labels and values for the dialogs.
  std::vector<std::pair<std::string, std::string>> InfoRows() const;

  void SavePreset(WFPreset& preset) const;
  /// In the caller's transaction.
  void ApplyPreset(const WFPreset& preset);

  MrvI& scene;
};

/// Where a shot's footage lies in time.
struct ShotTiming {
  ShotTiming() = default;
  ShotTiming(MrvI& scene, int shot);

  bool hasFrameNames = false;
  int firstFrameNumber = 0, start = 0, end = 0, frameCount = 10;
  double rate = 0;
  std::string timecode;  ///< of the first frame; may be empty
  int timecodeFrame = 0;
};
