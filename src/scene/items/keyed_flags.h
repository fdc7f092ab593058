#pragma once

#include "scene/db/scene.h"

/// A list of one word per frame: flags in the low bits, and `keyShift` bits higher the marks of the flags that were
/// set at that very frame. A flag holds from its mark until the next. Soft locks and stereo locks are kept this way.
struct KeyedFlagList {
  Scene& scene;
  Address list;
  int allFlags, keyShift;

  int Word(int frame) const { return frame < 0 ? 0 : scene.Get<int>(list, frame); }
  int Flags(int frame) const { return Word(frame) & allFlags; }
  int Marks(int frame) const { return Word(frame) >> keyShift & allFlags; }

  /// Makes `mask` the only marks at the frame, and carries what changed forward over a shot of `length` frames.
  void SetKey(int frame, int flags, int mask, int length);
  /// From the frame on, the masked flags lose their marks and stay as they were before it.
  void Truncate(int frame, int mask, int length);
  /// The flags that are on somewhere from `first` to `last`, and as marks those that are not on throughout.
  int Summary(int first, int last) const;
};
