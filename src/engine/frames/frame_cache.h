// The frames that are kept in memory, and the one budget that all shots share. Safe on any thread.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "engine/preprocess/fetch_request.h"

/// One shot's frames, by source frame number.
class FrameCache {
 public:
  FrameCache();
  FrameCache(const FrameCache&) = delete;
  ~FrameCache();

  /// Null unless the frame was made for a matching request. Counts as a use.
  ImgPtr Lookup(const FetchRequest& request);
  bool Holds(const FetchRequest& request) const;
  /// Replaces what the frame had, and evicts others to make room.
  void Insert(const FetchRequest& request, ImgPtr image);

  /// Removes the frame; false when it wasn't cached.
  bool DropFrame(int frame);
  /// The same, for callers that don't know whether it is.
  void DropOne(int frame);
  void Clear();
  /// These count, and with `drop` drop.
  int DropOutside(int first, int last, bool drop);
  int DropIfStale(const FetchRequest& request, bool drop);
  /// The most frames to keep; 0 for no cap.
  void SetFrameCap(int frames);

  /// The lowest-numbered frame's image, or null; and the numbers of all.
  ImgPtr FirstImage() const;
  std::vector<int> Frames() const;
  /// A byte for each frame number up to the highest cached since the last Clear: 1 when it is cached. Waits only for
  /// the flags' own lock, not for the registry.
  std::vector<uint8_t> CopyFlags() const;
  /// Whether frames came or went since the last call.
  bool TakeChange();
  /// Whether the budget has room to read ahead, in a shot of that length with that many reads under way.
  bool HasRoomToPrefetch(int shotFrames, int inProgress) const;

 private:
  friend class FrameCacheRegistry;
  struct Entry {
    FetchRequest request;
    ImgPtr image;
    int64_t bytes;
  };

  void DropEndFartherFrom(int frame);
  void Touch(int frame);
  void SetFlag(int frame, uint8_t present);

  std::map<int, Entry> entries_;
  // Written under the registry's lock and this one; read under this one alone.
  mutable std::mutex flagsMutex_;
  std::vector<uint8_t> flags_;
  int64_t bytes_ = 0;
  int frameCap_ = 0, lastAccessed_ = -1;
  bool changed_ = true;
};

class FrameCacheRegistry {
 public:
  static FrameCacheRegistry& Instance();

  /// Holds until the preferences are next applied, which set the limit themselves.
  void SetLimit(int64_t bytes);
  /// The limit, less what is held back after memory ran short.
  int64_t Capacity();
  int64_t TotalBytes();

  /// For when memory runs out: evicts some frames, and lowers the capacity for a while. Returns how many went.
  int Relieve();
  /// Lets the pressure subside; follows every read.
  void PressureStep();
  bool UnderPressure();
  bool NearlyFull();

 private:
  friend class FrameCache;

  bool EvictOne();
  void EvictDownTo(int64_t bytes);

  std::recursive_mutex mutex_;       // also guards every FrameCache
  std::vector<FrameCache*> caches_;  // least recently used first
  int64_t total_ = 0, limit_ = 0, reserve_ = 0;
  std::atomic<double> pressure_ = 0;  // written under the lock; read without it where none is the common case
  int preferencesSeen_ = -1;
};
