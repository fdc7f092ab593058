#pragma once

#include <functional>
#include <span>
#include <vector>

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
  /// An unknown that moves the channel at a frame: a key's column, or a place among the frame's own unknowns.
  struct Influence {
    bool perFrame;
    int column;
    double slope;
  };

  SolveChannel() = default;
  /// `frames` are the lens's; `keyFrames` (ascending) and `valueAt` (by shot frame) describe the parameter's track.
  SolveChannel(int param, Mode solveMode, std::span<const int> frames, std::span<const int> keyFrames,
               const std::function<double(int)>& valueAt);

  /// At frame index i; 0 when empty.
  double ValueAt(int i) const;
  /// The lens has become established at frame index i, which may free keys to be solved.
  void RecordFrame(int i);
  std::vector<Influence> InfluencesAt(int i) const;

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
