#pragma once

#include <functional>
#include <span>
#include <vector>

#include "core/math/vector.h"

struct CrankLens;

/// A solved value and the copy that a rejected step goes back to.
struct ChannelKey {
  double value = 0, saved = 0;
  int frame = 0;      ///< a shot frame
  bool used = false;  ///< established frames lie near enough for it to be solved
  int column = -1;    ///< among its lens's columns
  int count = 0;      ///< frames recorded in the interval that starts here
};

/// One parameter of a lens of type 2 to 12, or its anamorphic distance, over the lens's frames.
struct SolveChannel {
  /// The first four are the stored solve modes.
  enum class Mode { Manual, Calculate, AtKeys, ByFrame, Driven, Empty };
  static constexpr int kAnaDist = -1, kDriver = -2;  ///< values of paramIndex

  struct KeyPlace {
    int key = 0;
    float fraction = 0;  ///< of the way to the next key
  };
  struct FrameValue {
    double value = 0, saved = 0;
    bool established = false;
  };
  SolveChannel() = default;
  /// `frames` are the lens's; `keyFrames` (ascending) and `valueAt` (by shot frame) describe the parameter's track.
  SolveChannel(int param, Mode solveMode, std::span<const int> frames, std::span<const int> keyFrames,
               const std::function<double(int)>& valueAt);
  SolveChannel(const SolveChannel&) = default;
  SolveChannel(SolveChannel&&) noexcept = default;
  SolveChannel& operator=(const SolveChannel&) = default;
  SolveChannel& operator=(SolveChannel&&) noexcept = default;
  ~SolveChannel();

  /// At frame index i; 0 when empty.
  double ValueAt(int i) const;
  /// The lens has become established at frame index i, which may free keys to be solved.
  void RecordFrame(int i);
  /// Carries `slope`, an observation's image derivative by this channel's value at frame index `row`, onto the free
  /// keys that move the channel there: weighted by how near each of the two keys lies, and for a driven channel by the
  /// slope of its spline, onto the driver's keys. `gradient` is indexed by the keys' columns.
  void AddKeyPartials(int row, const MvPoint& slope, std::span<MvPoint> gradient) const;

  /// Entries of `keys`, or for a driven channel its knots.
  int keyCount() const { return static_cast<int>(mode == Mode::Driven ? knotX.size() : keys.size()); }
  int knotCount() const { return static_cast<int>(knotX.size()); }

  Mode mode = Mode::Empty;
  int paramIndex = 0;
  int frameColumn = -1;  ///< ByFrame: its place in the lens's frameChannels
  int lastRecorded = -1;
  std::vector<ChannelKey> keys;         ///< Manual, Calculate and AtKeys
  std::vector<KeyPlace> frameMap;       ///< per frame, when there are two keys or more
  std::vector<FrameValue> frameValues;  ///< ByFrame

  /// Driven: a spline through the parameter's keys, laid out from 0 to 1 and read where the driver points.
  const SolveChannel* driver = nullptr;
  std::vector<double> knotX, knotY, knotY2;
};

/// The solve mode of a channel whose values come from a spline through its keys, placed by the driver.
inline constexpr int ALPMODE_DRIVEN = static_cast<int>(SolveChannel::Mode::Driven);

/// Sets `frameGradient` (one entry for each per-frame unknown of the lens) to the derivatives by the channels solved
/// frame by frame: channel k's derivative `derivs[k]` at its frameColumn.
void AddFrameChannelPartials(const CrankLens& lens, std::span<const MvPoint> derivs, std::span<MvPoint> frameGradient);
