// How far solved trackers lie from where they were tracked, frame by frame, kept by each graph editor so that
// repaints stay cheap. The per-frame work runs on the parallel server while the main thread waits; each task writes
// only its own frames and reads the scene.
//
// Errors are in pixels of the object's shot: e = sqrt((W/2 (u − u'))² + (W/2 (v − v') / aspect)²) between the
// tracked and the projected position in normalised image coordinates. On a 360-degree shot they are angles between
// the viewing directions, in pixels of W / 2π a radian.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/graph/channel_node.h"

class MrvI;
class ErrorCurveTask;
class TkErrorCacheTask;

/// The RMS and largest error over an object's solved trackers.
class ErrorCurveCache {
 public:
  explicit ErrorCurveCache(MrvI& scene) : scene_(scene) {}
  /// which 0: RMS, otherwise the largest error. Leaves the curve alone when no tracker is measured.
  void GetCurve(int object, int first, int last, bool selectedOnly, int which, Curve& out);

  int TrackerCount() const { return static_cast<int>(trackers_.size()); }
  int First() const { return first_; }
  int Last() const { return last_; }
  /// How often the cache was filled.
  int Fills() const { return fills_; }

 private:
  friend class ErrorCurveTask;
  bool IsStale(int object, int first, int last, bool selectedOnly) const;
  void Fill(int object, int first, int last, bool selectedOnly);
  void MeasureFrame(int index);

  MrvI& scene_;
  uint64_t sceneId_ = 0, objectId_ = 0;
  // The scene's edit serial at the fill; the change count goes back to values it had, at a save or a continued step.
  int object_ = -1, selectedOnly_ = 0, editSerial_ = -1, first_ = 0, last_ = -1, fills_ = 0;
  std::vector<int> trackers_;
  double aspect_ = 1;
  int imageW_ = 0, imageH_ = 0;
  std::vector<double> maxError_, rmsError_;
  std::vector<int> errorCount_;
};

/// Each tracker's own error, computed once per scene change.
class TrackerErrorCache {
 public:
  explicit TrackerErrorCache(MrvI& scene) : scene_(scene) {}
  void GetCurve(int tracker, int first, int last, Curve& out);
  int Fills() const { return fills_; }

 private:
  friend class TkErrorCacheTask;
  struct Entry {
    int tracker;
    uint64_t id;
    std::vector<double> errors;  ///< −1 where there is none.
  };
  bool IsStale(int tracker, int first, int last) const;
  void Clear(int tracker, int first, int last);
  void Compute(int entry);
  void MeasureFrame(Entry& entry, int index);

  MrvI& scene_;
  uint64_t sceneId_ = 0, objectId_ = 0;
  int object_ = -1, editSerial_ = -1, first_ = 0, last_ = -1;
  bool vr360_ = false;
  double aspect_ = 1, pixelsPerRadian_ = 0;
  int imageW_ = 0, imageH_ = 0, fills_ = 0;
  std::vector<Entry> entries_;
};
